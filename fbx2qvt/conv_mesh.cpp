#include "fbx2qvt/conv_mesh.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fbx2qvt/conv_layer.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_material.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_skin.h"
#include "fbx2qvt/conv_walk.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

namespace {

// Triangle materials from the material elements, read from their index
// arrays directly (material numbers of the node).
void ReadTriangleMaterials(const FbxMesh& mesh, ExportObject& object, int base, int count) {
  const int elements = mesh.GetElementMaterialCount();
  auto material = [&](int i) { return i >= 0 && i < count ? base + i : 0; };
  bool byPolygon = false;
  for (int e = 0; e < elements; ++e) {
    const FbxLayerElementMaterial* m = mesh.GetElementMaterial(e);
    if (m && m->GetMappingMode() == FbxLayerElement::eByPolygon) byPolygon = true;
  }
  if (!byPolygon) {
    for (int e = 0; e < elements; ++e) {
      const FbxLayerElementMaterial* m = mesh.GetElementMaterial(e);
      if (!m || m->GetMappingMode() != FbxLayerElement::eAllSame) continue;
      // An element without index entries says nothing.
      if (m->GetIndexArray().GetCount() < 1) continue;
      int value = material(m->GetIndexArray().GetAt(0));
      for (int t = 0; t < object.triangleCount; ++t) object.triangles[t].material = value;
    }
    return;
  }
  for (int t = 0; t < object.triangleCount; ++t) {
    for (int e = 0; e < elements; ++e) {
      const FbxLayerElementMaterial* m = mesh.GetElementMaterial(e);
      // Entry t of each element in turn; an element too short for it (one
      // mapped to the whole mesh, say) says nothing for this triangle.
      if (!m || t >= m->GetIndexArray().GetCount()) continue;
      object.triangles[t].material = material(m->GetIndexArray().GetAt(t));
    }
  }
}

// Smoothing groups from the per-polygon smoothing element 0.
void ReadSmoothing(ConvSceneState& state, FbxMesh& mesh, ExportObject& object) {
  if (mesh.GetPolygonCount() == 0) return;
  FbxGeometryConverter converter(state.manager);
  converter.ComputeEdgeSmoothingFromNormals(&mesh);
  converter.ComputePolygonSmoothingFromEdgeSmoothing(&mesh, 0);
  const FbxLayerElementSmoothing* smoothing = mesh.GetElementSmoothing(0);
  if (!smoothing || smoothing->GetMappingMode() != FbxLayerElement::eByPolygon) return;
  for (int t = 0; t < object.triangleCount; ++t) {
    int item = ConvLayerDirectItem(*smoothing, t);
    if (item >= 0) object.triangles[t].smoothingGroups = static_cast<uint32_t>(smoothing->GetDirectArray().GetAt(item));
  }
}

// Corner vectors of one kind from element 0 into the field `member` of each
// triangle, at the exchanged corners. Returns 1 when the mesh has no element
// of the kind.
template <class E>
int ReadCornerVectors(const FbxMesh& mesh, const E* element, ExportObject& object, Vec3 (Triangle::*member)[3],
                      int swap) {
  if (!element) return 1;
  const FbxLayerElement::EMappingMode mapping = element->GetMappingMode();
  if (mapping != FbxLayerElement::eByPolygonVertex && mapping != FbxLayerElement::eByControlPoint) return 0;
  for (int t = 0; t < object.triangleCount; ++t) {
    for (int c = 0; c < 3; ++c) {
      int n = mapping == FbxLayerElement::eByPolygonVertex ? 3 * t + c : mesh.GetPolygonVertex(t, c);
      int item = n < 0 ? -1 : ConvLayerDirectItem(*element, n);
      if (item < 0) continue;
      (object.triangles[t].*member)[ConvDestCorner(c, swap)] = ConvNarrowVector(element->GetDirectArray().GetAt(item));
    }
  }
  return 0;
}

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

// UV sets 1 to 3 of every triangle: slot 0 for the material's diffuse
// bitmap, slot 1 its opacity bitmap, slot 2 its specular bitmap. Slot 0
// starts at the first UV element, the others at none; a slot without a
// usable value takes slot 0's, and slot 0 takes (0, 0).
void ReadUvSets(const ConvTables& tables, const FbxMesh& mesh, ExportObject& object, int swap) {
  std::vector<const FbxLayerElementUV*> uvs;
  for (int e = 0; e < mesh.GetElementUVCount(); ++e) uvs.push_back(mesh.GetElementUV(e));
  // The elements depend on the material only: computed once per material.
  std::vector<int> slots(static_cast<size_t>(tables.materialCount) * 3, -1);
  for (int t = 0; t < object.triangleCount; ++t) {
    Triangle& triangle = object.triangles[t];
    int m = triangle.material;
    if (m < 0 || m >= tables.materialCount) m = 0;
    int* e = &slots[static_cast<size_t>(m) * 3];
    if (e[0] < 0) {
      const Material& material = tables.materials[m];
      e[0] = SlotUvElement(tables, uvs, material.diffuseBitmap, 1);
      e[1] = SlotUvElement(tables, uvs, material.opacityBitmap, 0);
      e[2] = SlotUvElement(tables, uvs, material.specularBitmap, 0);
    }
    for (int c = 0; c < 3; ++c) {
      float uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
      for (int s = 0; s < 3; ++s) {
        if (!ReadUv(mesh, uvs, e[s], t, c, uv[s][0], uv[s][1]) && s > 0) {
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
  }
}

}  // namespace

int ConvTriangulateNodeMesh(ConvSceneState& state, FbxNode* node) {
  FbxNodeAttribute* attribute = node->GetNodeAttribute();
  FbxMesh* mesh = FbxCast<FbxMesh>(attribute);
  if (mesh && mesh->IsTriangleMesh()) return 0;
  FbxGeometryConverter converter(state.manager);
  return converter.Triangulate(attribute, true, false) ? 0 : 1;
}

int ConvReadMeshNode(ConvSceneState& state, FbxNode* node) {
  if (ConvTriangulateNodeMesh(state, node) != 0) return 1;
  FbxMesh* mesh = node->GetMesh();
  if (!mesh) return 1;
  ConvTables& tables = state.tables;
  const int n = tables.objectCount;
  ExportObject& object = tables.objects[n];
  SourceNode& source = tables.sources[n];

  const int triangleCount = mesh->GetPolygonCount();
  const int vertexCount = mesh->GetControlPointsCount();
  Triangle* triangles = MemAllocZeroed<Triangle>(triangleCount);
  Vec3* vertices = MemAllocZeroed<Vec3>(vertexCount);
  Vec3* worldVertices = MemAllocZeroed<Vec3>(vertexCount);
  // An empty array holds no block; a count that got none is out of memory.
  const bool failed = (triangleCount != 0 && !triangles) || (vertexCount != 0 && (!vertices || !worldVertices));
  int base = 0;
  if (failed) {
    ConvLogMessage("ERROR: out of memory while reading mesh %s (%d triangles, %d vertices)", node->GetName(),
                   triangleCount, vertexCount);
  }
  if (failed || ConvReadNodeMaterials(state, node, base) != 0) {
    MemFree(triangles);
    MemFree(vertices);
    MemFree(worldVertices);
    return 1;
  }
  object.triangleCount = triangleCount;
  object.triangles = triangles;
  object.vertexCount = vertexCount;
  object.vertices = vertices;
  source.worldVertices = worldVertices;

  ReadTriangleMaterials(*mesh, object, base, tables.materialCount - base);

  Mat44 g;
  ConvFbxMatrixToMat44Mirrored(g, ConvGetNodeGeometricTransform(state, node));
  const int swap = Mat44IsMirrored(g) == 0 ? 1 : 0;

  for (int j = 0; j < vertexCount; ++j) {
    Mat44TransformPoint(worldVertices[j], g, ConvNarrowVector(mesh->GetControlPointAt(j)));
    vertices[j] = worldVertices[j];
  }
  for (int t = 0; t < triangleCount; ++t) {
    Triangle& triangle = triangles[t];
    for (int c = 0; c < 3; ++c) triangle.corners[ConvDestCorner(c, swap)] = mesh->GetPolygonVertex(t, c);
    triangle.smoothingGroups = 0;
  }
  ReadSmoothing(state, *mesh, object);

  if (ReadCornerVectors(*mesh, mesh->GetElementNormal(0), object, &Triangle::normals, swap) != 0) {
    object.missingData |= kMissingNormals;
  }
  if (ReadCornerVectors(*mesh, mesh->GetElementTangent(0), object, &Triangle::tangents, swap) != 0) {
    object.missingData |= kMissingTangents;
  }
  if (ReadCornerVectors(*mesh, mesh->GetElementBinormal(0), object, &Triangle::binormals, swap) != 0) {
    object.missingData |= kMissingBinormals;
  }
  for (int t = 0; t < triangleCount; ++t) {
    for (int c = 0; c < 3; ++c) {
      ConvVectorToScene(triangles[t].normals[c], g);
      ConvVectorToScene(triangles[t].tangents[c], g);
      ConvVectorToScene(triangles[t].binormals[c], g);
    }
  }

  ReadUvSets(tables, *mesh, object, swap);
  for (int t = 0; t < triangleCount; ++t) {
    for (int c = 0; c < 3; ++c) triangles[t].colors[c] = 0xFFFFFFFFu;
  }

  ConvReadSkinWeights(state, node);
  ConvReadBlendShapes(state, node, g, swap);
  return 0;
}
