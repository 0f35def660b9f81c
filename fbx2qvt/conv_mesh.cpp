#include "fbx2qvt/conv_mesh.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/object_loops.h"
#include "fbx2qvt/conv_layer.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_material.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_skin.h"
#include "fbx2qvt/conv_matrix.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

// The material of each triangle from the material elements, read from their
// index arrays directly (material numbers of the node): with an element
// mapped per polygon, entry t of each element in turn (an element too short
// for it, one mapped to the whole mesh say, says nothing for triangle t);
// otherwise entry 0 of each element mapped to the whole mesh, the last one
// deciding for every triangle. A number outside the node's materials, or no
// element that says anything, gives the default material 0.
struct MaterialRule {
  std::vector<const FbxLayerElementMaterial*> elements;
  bool byPolygon = false;
  int whole = 0;  // the material of every triangle when not byPolygon
  int base = 0, count = 0;

  MaterialRule(const FbxMesh& mesh, int base_, int count_) : base(base_), count(count_) {
    for (int e = 0; e < mesh.GetElementMaterialCount(); ++e) {
      const FbxLayerElementMaterial* m = mesh.GetElementMaterial(e);
      elements.push_back(m);
      if (m && m->GetMappingMode() == FbxLayerElement::eByPolygon) byPolygon = true;
    }
    if (byPolygon) return;
    for (const FbxLayerElementMaterial* m : elements) {
      // An element without index entries says nothing.
      if (!m || m->GetMappingMode() != FbxLayerElement::eAllSame || m->GetIndexArray().GetCount() < 1) continue;
      whole = Material(m->GetIndexArray().GetAt(0));
    }
  }
  int Material(int i) const { return i >= 0 && i < count ? base + i : 0; }
  int Of(int t) const {
    if (!byPolygon) return whole;
    int value = 0;
    for (const FbxLayerElementMaterial* m : elements) {
      if (!m || t >= m->GetIndexArray().GetCount()) continue;
      value = Material(m->GetIndexArray().GetAt(t));
    }
    return value;
  }
};

// The per-polygon smoothing element 0 of a mesh, or null when it has none.
const FbxLayerElementSmoothing* PolygonSmoothing(const FbxMesh& mesh) {
  const FbxLayerElementSmoothing* smoothing = mesh.GetElementSmoothing(0);
  return smoothing && smoothing->GetMappingMode() == FbxLayerElement::eByPolygon ? smoothing : nullptr;
}

// Smoothing groups from the per-polygon smoothing element 0, computed from
// the normals by the geometry converter. Null when the mesh has no such
// element (every triangle then has groups 0). Touches nothing but the mesh:
// meshes may be computed side by side. The mesh's edge lists serve only
// this computation (nothing the reading of the triangles asks needs them)
// and are freed when it is done.
const FbxLayerElementSmoothing* ComputeSmoothing(FbxManager* manager, FbxMesh& mesh) {
  if (mesh.GetPolygonCount() == 0) return nullptr;
  const FbxGeometryConverter converter(manager);
  converter.ComputeEdgeSmoothingFromNormals(&mesh);
  converter.ComputePolygonSmoothingFromEdgeSmoothing(&mesh, 0);
  mesh.ReleaseEdges();
  return PolygonSmoothing(mesh);
}

// Corner vectors of one kind from element 0 of the kind: per corner or per
// control point; any other mapping reads nothing.
template <class E>
struct CornerVectors {
  const E* element = nullptr;
  bool byCorner = false;
  explicit CornerVectors(const E* e) {
    if (!e) return;
    const FbxLayerElement::EMappingMode mapping = e->GetMappingMode();
    byCorner = mapping == FbxLayerElement::eByPolygonVertex;
    if (byCorner || mapping == FbxLayerElement::eByControlPoint) element = e;
  }
  // The value of source corner c of triangle t, when there is one.
  bool Read(const FbxMesh& mesh, int t, int c, Vec3& out) const {
    if (!element) return false;
    const int n = byCorner ? 3 * t + c : mesh.GetPolygonVertex(t, c);
    const int item = n < 0 ? -1 : ConvLayerDirectItem(*element, n);
    if (item < 0) return false;
    out = ConvNarrowVector(element->GetDirectArray().GetAt(item));
    return true;
  }
};

std::string Upper(const char* text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// The 1-based UV element (0 for none) that a slot whose bitmap is `bitmap`
// (1-based, 0 for none) reads, starting from `start`:
// - a UV-set name other than "" and "default" (any case) chooses the first
//   element of that name, compared without regard to case;
// - otherwise the first element whose upper-cased name occurs inside the
//   upper-cased bitmap name (an element without name matches any bitmap);
// - when nothing matches, start stays.
int SlotUvElement(const ConvTables& tables, const std::vector<const FbxLayerElementUV*>& uvs, int bitmap, int start) {
  if (bitmap <= 0 || bitmap > tables.bitmapCount) return start;
  const Bitmap& b = tables.bitmaps[bitmap - 1];
  const int count = static_cast<int>(uvs.size());
  if (b.uvSetName[0] != '\0' && !ConvSameTextIgnoringCase(b.uvSetName, "default")) {
    for (int e = 0; e < count; ++e) {
      if (uvs[e] && ConvSameTextIgnoringCase(uvs[e]->GetName(), b.uvSetName)) return e + 1;
    }
    return start;
  }
  const std::string name = Upper(b.name);
  for (int e = 0; e < count; ++e) {
    if (uvs[e] && name.find(Upper(uvs[e]->GetName())) != std::string::npos) return e + 1;
  }
  return start;
}

// The (u, v) of source corner c of triangle t from UV element e (1-based);
// false when the element is missing, mapped or referenced otherwise than
// per control point or per corner with direct or indexed reference, or the
// value is absent.
bool ReadUv(const FbxMesh& mesh, const std::vector<const FbxLayerElementUV*>& uvs, int e, int t, int c, float& u,
            float& v) {
  if (e <= 0 || e > static_cast<int>(uvs.size())) return false;
  const FbxLayerElementUV* uv = uvs[e - 1];
  if (!uv) return false;
  const FbxLayerElement::EMappingMode mapping = uv->GetMappingMode();
  const FbxLayerElement::EReferenceMode reference = uv->GetReferenceMode();
  if (mapping != FbxLayerElement::eByPolygonVertex && mapping != FbxLayerElement::eByControlPoint) return false;
  if (reference != FbxLayerElement::eDirect && reference != FbxLayerElement::eIndexToDirect) return false;
  int n = mapping == FbxLayerElement::eByPolygonVertex ? 3 * t + c : mesh.GetPolygonVertex(t, c);
  int item = n < 0 ? -1 : ConvLayerDirectItem(*uv, n);
  if (item < 0) return false;
  FbxVector2 value = uv->GetDirectArray().GetAt(item);
  u = static_cast<float>(value[0]);
  v = static_cast<float>(value[1]);
  return true;
}

// UV elements of the three slots of each material the mesh can use (the
// default material 0 and the node's own): slot 0 for the material's diffuse
// bitmap, slot 1 its opacity bitmap, slot 2 its specular bitmap. Slot 0
// starts at the first UV element, the others at none.
struct UvSlots {
  std::vector<const FbxLayerElementUV*> uvs;
  std::vector<int> slots;  // 3 per material: the default one, then base + 0 ..
  int base = 0;

  UvSlots(const ConvTables& tables, const FbxMesh& mesh, int base_, int count) : base(base_) {
    for (int e = 0; e < mesh.GetElementUVCount(); ++e) uvs.push_back(mesh.GetElementUV(e));
    slots.resize(3 * (static_cast<size_t>(count) + 1));
    for (int k = 0; k <= count; ++k) {
      const Material& material = tables.materials[k == 0 ? 0 : base + k - 1];
      int* e = &slots[3 * static_cast<size_t>(k)];
      e[0] = SlotUvElement(tables, uvs, material.diffuseBitmap, 1);
      e[1] = SlotUvElement(tables, uvs, material.opacityBitmap, 0);
      e[2] = SlotUvElement(tables, uvs, material.specularBitmap, 0);
    }
  }
  const int* Of(int material) const {
    return &slots[3 * static_cast<size_t>(material == 0 ? 0 : material - base + 1)];
  }
};

// Everything one triangle of the mesh holds, read at once.
struct TriangleReader {
  const FbxMesh& mesh;
  const MaterialRule& materials;
  const UvSlots& uvSlots;
  const FbxLayerElementSmoothing* smoothing;
  CornerVectors<FbxLayerElementNormal> normals;
  CornerVectors<FbxLayerElementTangent> tangents;
  CornerVectors<FbxLayerElementBinormal> binormals;
  Mat44 g;
  int swap;

  // Every field of the record: corners (exchanged under swap), material,
  // colours 0xFFFFFFFF, UV sets (a slot without a usable value takes slot
  // 0's, slot 0 takes (0, 0)), a zero face frame and handedness, corner
  // vectors through G and normalised (absent ones zero), smoothing groups,
  // flags 0.
  void Read(int t, Triangle& triangle) const {
    std::memset(static_cast<void*>(&triangle), 0, sizeof triangle);
    for (int c = 0; c < 3; ++c) triangle.corners[ConvDestCorner(c, swap)] = mesh.GetPolygonVertex(t, c);
    triangle.material = materials.Of(t);
    for (int c = 0; c < 3; ++c) triangle.colors[c] = 0xFFFFFFFFu;
    const int* e = uvSlots.Of(triangle.material);
    for (int c = 0; c < 3; ++c) {
      float uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
      for (int s = 0; s < 3; ++s) {
        if (!ReadUv(mesh, uvSlots.uvs, e[s], t, c, uv[s][0], uv[s][1]) && s > 0) {
          uv[s][0] = uv[0][0];
          uv[s][1] = uv[0][1];
        }
      }
      const int d = ConvDestCorner(c, swap);
      for (int s = 0; s < 3; ++s) {
        triangle.uv[s][d] = uv[s][0];
        triangle.uv[s][3 + d] = uv[s][1];
      }
    }
    for (int c = 0; c < 3; ++c) {
      const int d = ConvDestCorner(c, swap);
      normals.Read(mesh, t, c, triangle.normals[d]);
      tangents.Read(mesh, t, c, triangle.tangents[d]);
      binormals.Read(mesh, t, c, triangle.binormals[d]);
    }
    for (int c = 0; c < 3; ++c) {
      ConvVectorToScene(triangle.normals[c], g);
      ConvVectorToScene(triangle.tangents[c], g);
      ConvVectorToScene(triangle.binormals[c], g);
    }
    if (smoothing) {
      const int item = ConvLayerDirectItem(*smoothing, t);
      if (item >= 0) triangle.smoothingGroups = static_cast<uint32_t>(smoothing->GetDirectArray().GetAt(item));
    }
  }
};

// Triangles read per block on the thread pool: each triangle is a function
// of the mesh alone and goes into its own record.
constexpr int kTrianglesPerJob = SizeGate(2048, 16);
// Triangles from which a mesh counts as large for its memory.
constexpr int kLargeMesh = SizeGate(1 << 16, 256);
constexpr int kPointsPerJob = SizeGate(16384, 64);

}  // namespace

int ConvTriangulateNodeMesh(ConvSceneState& state, FbxNode* node) {
  FbxNodeAttribute* attribute = node->GetNodeAttribute();
  FbxMesh* mesh = FbxCast<FbxMesh>(attribute);
  if (mesh && mesh->IsTriangleMesh()) return 0;
  FbxGeometryConverter converter(state.manager);
  return converter.Triangulate(attribute, true, false) ? 0 : 1;
}

void ConvTriangulateNodeMeshes(ConvSceneState& state, const std::vector<FbxNode*>& nodes,
                               ConvSmoothedMeshes* smoothed) {
  ConvTriangulateMeshes(state.manager, nodes, state.smoothingGroupsUnused ? nullptr : smoothed);
}

void ConvTriangulateMeshes(FbxManager* manager, const std::vector<FbxNode*>& nodes, ConvSmoothedMeshes* smoothed) {
  // The meshes to cut, each once, and their polygons for the grain.
  std::vector<FbxMesh*> meshes;
  meshes.reserve(nodes.size());
  std::unordered_set<const FbxMesh*> listed;
  long long polygons = 0;
  for (FbxNode* node : nodes) {
    FbxMesh* mesh = node ? FbxCast<FbxMesh>(node->GetNodeAttribute()) : nullptr;
    if (!mesh || !listed.insert(mesh).second) continue;
    meshes.push_back(mesh);
    polygons += mesh->GetPolygonCount();
  }
  const int count = static_cast<int>(meshes.size());
  // The meshes go in waves of about kTrianglesPerBlock polygons a thread,
  // in small jobs (a mesh's cut and smoothing cost far more than a turn at
  // the pool). Each wave's copies take their places, which frees the polygon
  // lists they replace, before their smoothing builds the edge lists and
  // before the next wave is cut: the copies, the old lists and the edges of
  // every mesh are never held at once. A scene whose polygons all fit one
  // block is one job: waking the pool would cost more than its work.
  const int grain = ObjectGrain(polygons, count);
  const int jobGrain = grain >= count ? grain : std::max(1, grain / 16);
  const int wave = std::max(1, grain * std::max(1, ThreadPoolThreadCount()));
  std::vector<std::unique_ptr<FbxMesh>> copies(static_cast<size_t>(std::min(wave, count)));
  std::vector<FbxMesh*> triangles(copies.size());
  const FbxGeometryConverter converter(manager);
  FbxGeometryConverter placer(manager);
  for (int first = 0; first < count; first += wave) {
    const int n = std::min(wave, count - first);
    // A copy reads its own mesh only; a large mesh is cut in blocks inside.
    ParallelFor(n, jobGrain, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        const FbxMesh* mesh = meshes[static_cast<size_t>(first + i)];
        if (!mesh->IsTriangleMesh()) copies[static_cast<size_t>(i)] = converter.TriangulatedCopy(mesh);
      }
    });
    // The triangles-only mesh each listed node then shows (null when the cut
    // gave nothing).
    for (int i = 0; i < n; ++i) {
      FbxMesh* mesh = meshes[static_cast<size_t>(first + i)];
      std::unique_ptr<FbxMesh>& copy = copies[static_cast<size_t>(i)];
      FbxMesh*& shown = triangles[static_cast<size_t>(i)];
      shown = mesh->IsTriangleMesh() ? mesh : nullptr;
      if (copy) shown = FbxCast<FbxMesh>(placer.PlaceTriangulated(mesh, std::move(copy), true));
      if (shown && shown->GetPolygonCount() == 0) shown = nullptr;
    }
    if (!smoothed) continue;
    // Each smoothing touches its own mesh only; a large mesh is smoothed in
    // blocks inside.
    ParallelFor(n, jobGrain, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        if (FbxMesh* mesh = triangles[static_cast<size_t>(i)]) ComputeSmoothing(manager, *mesh);
      }
    });
    for (int i = 0; i < n; ++i) {
      if (triangles[static_cast<size_t>(i)]) smoothed->insert(triangles[static_cast<size_t>(i)]);
    }
  }
}

int ConvPrepareMeshNode(ConvSceneState& state, FbxNode* node, ConvMeshFill& fill, const ConvSmoothedMeshes* smoothed) {
  if (ConvTriangulateNodeMesh(state, node) != 0) return 1;
  FbxMesh* mesh = node->GetMesh();
  if (!mesh) return 1;
  // A large mesh: what the triangulation freed on the pool's threads goes
  // back to the system before the triangles take their place.
  if (mesh->GetPolygonCount() >= kLargeMesh) MemReleaseFree();
  ConvTables& tables = state.tables;
  const int n = tables.objectCount;
  ExportObject& object = tables.objects[n];
  ConvSourceNode& source = tables.sources[n];

  // Every record is written whole by the fill: not cleared first.
  const int triangleCount = mesh->GetPolygonCount();
  const int vertexCount = mesh->GetControlPointsCount();
  const int triangleBytes = MemArrayBytes<Triangle>(triangleCount);
  const int vertexBytes = MemArrayBytes<Vec3>(vertexCount);
  Triangle* triangles = triangleBytes > 0 ? static_cast<Triangle*>(MemAlloc(triangleBytes)) : nullptr;
  Vec3* vertices = vertexBytes > 0 ? static_cast<Vec3*>(MemAlloc(vertexBytes)) : nullptr;
  Vec3* worldVertices = vertexBytes > 0 ? static_cast<Vec3*>(MemAlloc(vertexBytes)) : nullptr;
  // An empty array holds no block; a count that got none is out of memory.
  const bool failed = (triangleCount != 0 && !triangles) || (vertexCount != 0 && (!vertices || !worldVertices));
  // Held by the record at once, so that a throw below (the materials) leaves
  // them to its release; the counts follow once the reading goes on.
  object.triangles = triangles;
  object.vertices = vertices;
  source.worldVertices = worldVertices;
  int base = 0;
  if (failed) {
    ConvLogMessage("ERROR: out of memory while reading mesh %s (%d triangles, %d vertices)", node->GetName(),
                   triangleCount, vertexCount);
  }
  if (failed || ConvReadNodeMaterials(state, node, base) != 0) {
    MemFree(triangles);
    MemFree(vertices);
    MemFree(worldVertices);
    object.triangles = nullptr;
    object.vertices = nullptr;
    source.worldVertices = nullptr;
    return 1;
  }
  object.triangleCount = triangleCount;
  object.vertexCount = vertexCount;

  fill.object = n;
  fill.mesh = mesh;
  ConvFbxMatrixToMat44Mirrored(fill.g, ConvGetNodeGeometricTransform(state, node));
  fill.swap = Mat44IsMirrored(fill.g) == 0 ? 1 : 0;
  fill.materialBase = base;
  fill.materialCount = tables.materialCount - base;
  // The groups matter only to smoothing by groups; a conversion that does
  // not smooth by groups leaves them 0 and spares the edge search.
  // ConvTriangulateNodeMeshes may have computed them already.
  if (state.smoothingGroupsUnused) {
    fill.smoothing = nullptr;
  } else if (smoothed && smoothed->count(mesh) != 0) {
    fill.smoothing = PolygonSmoothing(*mesh);
  } else {
    fill.smoothing = ComputeSmoothing(state.manager, *mesh);
  }
  if (!mesh->GetElementNormal(0)) object.missingData |= kMissingNormals;
  if (!mesh->GetElementTangent(0)) object.missingData |= kMissingTangents;
  if (!mesh->GetElementBinormal(0)) object.missingData |= kMissingBinormals;
  // The skin needs the vertex count only.
  ConvReadSkinWeights(state, node);
  return 0;
}

void ConvFillMesh(const ConvSceneState& state, const ConvMeshFill& fill) {
  const ConvTables& tables = state.tables;
  const ExportObject& object = tables.objects[fill.object];
  const FbxMesh& mesh = *fill.mesh;
  Vec3* vertices = object.vertices;
  Vec3* worldVertices = tables.sources[fill.object].worldVertices;
  const Mat44& g = fill.g;
  ParallelFor(object.vertexCount, kPointsPerJob, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      Mat44TransformPoint(worldVertices[j], g, ConvNarrowVector(mesh.GetControlPointAt(j)));
      vertices[j] = worldVertices[j];
    }
  });

  const MaterialRule materials(mesh, fill.materialBase, fill.materialCount);
  const UvSlots uvSlots(tables, mesh, fill.materialBase, fill.materialCount);
  const TriangleReader reader = {mesh,
                                 materials,
                                 uvSlots,
                                 fill.smoothing,
                                 CornerVectors<FbxLayerElementNormal>(mesh.GetElementNormal(0)),
                                 CornerVectors<FbxLayerElementTangent>(mesh.GetElementTangent(0)),
                                 CornerVectors<FbxLayerElementBinormal>(mesh.GetElementBinormal(0)),
                                 g,
                                 fill.swap};
  Triangle* triangles = object.triangles;
  ParallelFor(object.triangleCount, kTrianglesPerJob, [&](int begin, int end) {
    for (int t = begin; t < end; ++t) reader.Read(t, triangles[t]);
  });
}

int ConvReadMeshNode(ConvSceneState& state, FbxNode* node) {
  ConvMeshFill fill;
  if (ConvPrepareMeshNode(state, node, fill) != 0) return 1;
  ConvFillMesh(state, fill);
  ConvReadBlendShapes(state, node, fill.g, fill.swap);
  return 0;
}
