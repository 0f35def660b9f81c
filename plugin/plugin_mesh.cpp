/*
 * Reads one host mesh node into the ExportObject and PluginSourceNode at the current object count.
 * The node's materials are appended first. Then the arrays are allocated and filled with
 * scene-space positions, corners, face normals, UV sets and colours. Finally the node's Physique
 * and Skin weights are read. When the object transform mirrors, corners 1 and 2 are swapped
 * consistently in positions, UVs and colours.
 */
#include "plugin/plugin_mesh.h"

#include <cstring>

#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_material.h"
#include "plugin/plugin_matrix.h"
#include "plugin/plugin_skin.h"
#include "plugin/plugin_tables.h"
#include "support/memory.h"

namespace {

// The source name of the 3ds Max 8 build's assertion reports.
constexpr const char* kAssertSource = "ExportqvtFile";

// Triangle corner of face corner c: corners 1 and 2 change places when the
// object transform mirrors, so that the winding stays as the game wants it.
int DestCorner(int c, bool mirror) { return mirror && c != 0 ? 3 - c : c; }

// Reads the node's materials; *base is the first of them, *subCount the
// number of sub-materials faces choose from by material id (0: all use base).
int ReadNodeMaterials(INode* node, TimeValue t, int* base, int* subCount) {
  PluginSceneTables& tables = PluginTables();
  *base = tables.materialCount;
  *subCount = 0;
  Mtl* material = node->GetMtl();
  // A node without a material gets one made from its wire colour, and subCount stays 0.
  if (!material) return PluginAddWireColorMaterial(node->GetWireColor());
  const int n = material->NumSubMtls();
  if (n <= 0) return PluginReadMaterial(material, t);
  for (int i = 0; i < n; ++i) {
    Mtl* sub = material->GetSubMtl(i);
    // A missing sub-material is replaced by the parent, so exactly n records are appended and
    // material ids keep their offsets.
    if (PluginReadMaterial(sub ? sub : material, t) != 0) return 1;
  }
  *subCount = n;
  return 0;
}

// A colour component from 0 to 1 as a byte, cut toward zero; components
// outside the range (or not numbers) are clamped first.
uint32_t ColorByte(float component) {
  // The negated test also sends NaN to 0, because NaN fails every comparison. For example, 0.5
  // gives 127, since 127.5 is cut toward zero.
  if (!(component > 0.0f)) return 0;
  if (component >= 1.0f) return 255;
  return static_cast<uint32_t>(component * 255.0f);
}

// The UV channel of a material's bitmap (1-based reference), channel 1
// without one.
int BitmapChannel(int bitmap) {
  const PluginSceneTables& tables = PluginTables();
  // A zero or out-of-range bitmap reference falls back to the texture channel.
  if (bitmap <= 0 || bitmap > tables.bitmapCount) return kMapChannelTexture;
  return tables.bitmaps[bitmap - 1].uvChannel;
}

// (u, v) of map vertex index of a channel, when the channel has it.
bool MapValue(const UVVert* verts, int count, DWORD index, float* u, float* v) {
  // Compared unsigned: an index of 2^31 or more is past any count.
  if (!verts || count <= 0 || index >= static_cast<DWORD>(count)) return false;
  *u = verts[index].x;
  *v = verts[index].y;
  return true;
}

void ReadUvSets(const Mesh& mesh, ExportObject& object, bool mirror) {
  const PluginSceneTables& tables = PluginTables();
  const UVVert* tVerts = mesh.tVerts();
  const TVFace* tvFace = mesh.tvFace();
  const int tVertCount = mesh.getNumTVerts();
  if (!tVerts || !tvFace || tVertCount <= 0) return;  // every value stays 0
  for (int f = 0; f < object.triangleCount; ++f) {
    Triangle& triangle = object.triangles[f];
    // Set 0 always uses the mesh's texture vertices; sets 1 and 2 use the channels of the opacity
    // and specular bitmaps.
    int channels[2] = {kMapChannelTexture, kMapChannelTexture};
    if (triangle.material >= 0 && triangle.material < tables.materialCount) {
      const Material& material = tables.materials[triangle.material];
      channels[0] = BitmapChannel(material.opacityBitmap);
      channels[1] = BitmapChannel(material.specularBitmap);
    }
    for (int c = 0; c < 3; ++c) {
      float uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
      MapValue(tVerts, tVertCount, tvFace[f].t[c], &uv[0][0], &uv[0][1]);
      for (int s = 1; s < 3; ++s) {
        const int channel = channels[s - 1];
        // A channel the mesh lacks copies set 0's values, while a supported channel without faces
        // leaves zeros.
        if (!mesh.mapSupport(channel)) {
          uv[s][0] = uv[0][0];
          uv[s][1] = uv[0][1];
          continue;
        }
        const TVFace* faces = mesh.mapFaces(channel);
        if (faces) MapValue(mesh.mapVerts(channel), mesh.getNumMapVerts(channel), faces[f].t[c], &uv[s][0], &uv[s][1]);
      }
      // u goes to elements 0 to 2 and v to elements 3 to 5 of each set, at the destination corner.
      const int d = DestCorner(c, mirror);
      for (int s = 0; s < 3; ++s) {
        triangle.uv[s][d] = uv[s][0];
        triangle.uv[s][3 + d] = uv[s][1];
      }
    }
  }
}

void ReadColors(const Mesh& mesh, ExportObject& object, bool mirror) {
  const VertColor* colors = mesh.vertCol();
  const TVFace* faces = mesh.vcFace();
  const int colorCount = mesh.getNumVertCol();
  for (int f = 0; f < object.triangleCount; ++f) {
    for (int c = 0; c < 3; ++c) {
      uint32_t packed = 0xFFFFFFFFu;
      // Missing colour data, or an index past the count, leaves opaque white (0xFFFFFFFF).
      if (colors && faces && colorCount > 0 && faces[f].t[c] < static_cast<DWORD>(colorCount)) {
        const VertColor& color = colors[faces[f].t[c]];
        // The colour is packed as ARGB with alpha 255; for example, (1, 0.5, 0) gives 0xFFFF7F00.
        packed = 0xFF000000u | ColorByte(color.x) << 16 | ColorByte(color.y) << 8 | ColorByte(color.z);
      }
      object.triangles[f].colors[DestCorner(c, mirror)] = packed;
    }
  }
}

}  // namespace

int PluginReadMeshNode(TimeValue t, INode* node) {
  if (!node) return 1;
  PluginSceneTables& tables = PluginTables();
  // The slot at objectCount must already exist; it is filled here, but the count is not advanced.
  const int n = tables.objectCount;
  ExportObject& object = tables.objects[n];
  PluginSourceNode& source = tables.sources[n];

  int created = 0;
  // created marks a temporary TriObject that every exit path below must delete.
  TriObject* tri = PluginConvertToTriObject(node->EvalWorldState(t).obj, &created);
  if (!tri) return 1;
  Mesh& mesh = tri->GetMesh();
  // Face normals are built here so that getFaceNormal below returns values.
  mesh.checkNormals(1);
  const Matrix3 objectTM = node->GetObjectTM(t);
  // A negative-determinant object transform mirrors, and that parity drives every corner swap
  // below.
  const bool mirror = objectTM.Parity() != 0;

  int base = 0;
  int subCount = 0;
  const int vertexCount = mesh.getNumVerts();
  const int triangleCount = mesh.getNumFaces();
  Triangle* triangles = nullptr;
  Vec3* vertices = nullptr;
  Vec3* worldVertices = nullptr;
  // Materials come first so that base and subCount are known; when reading them fails, nothing is
  // allocated.
  bool read = ReadNodeMaterials(node, t, &base, &subCount) == 0;
  if (read) {
    triangles = MemAllocZeroed<Triangle>(triangleCount);
    vertices = MemAllocZeroed<Vec3>(vertexCount);
    worldVertices = MemAllocZeroed<Vec3>(vertexCount);
    // A zero count may give a null array; only a null array for a positive count is an error.
    if ((triangleCount > 0 && !triangles) || (vertexCount > 0 && (!vertices || !worldVertices))) {
      PluginLogMessage("ERROR: out of memory while reading mesh %s (%d triangles, %d vertices)", object.name,
                       triangleCount, vertexCount);
      MemFree(triangles);
      MemFree(vertices);
      MemFree(worldVertices);
      read = false;
    }
  }
  if (!read) {
    if (created) tri->DeleteMe();
    return 1;
  }

  const char* name = node->GetName();
  SceneCopyName(object.name, name ? name : "");
  object.mirrored = 0;
  object.triangleCount = triangleCount;
  object.triangles = triangles;
  object.vertexCount = vertexCount;
  object.vertices = vertices;
  source.worldVertices = worldVertices;

  for (int f = 0; f < triangleCount; ++f) {
    // The material id, modulo the sub-material count, picks among this node's own records; for
    // example, base 4, subCount 3 and id 5 give material 6.
    triangles[f].material = subCount > 0 ? base + mesh.getFace(f).getMatID() % subCount : base;
  }

  Mat44 objectMatrix;
  PluginConvertObjectMatrix(objectMatrix, objectTM);
  for (int i = 0; i < vertexCount; ++i) {
    const Point3& p = mesh.getVert(i);
    vertices[i] = Vec3{p.x, p.y, p.z};
    // Each vertex goes through the object matrix into scene space with Y and Z swapped, so
    // vertices and worldVertices end up equal.
    Mat44TransformPoint(worldVertices[i], objectMatrix, vertices[i]);
    vertices[i] = worldVertices[i];
  }

  for (int f = 0; f < triangleCount; ++f) {
    const Face& face = mesh.getFace(f);
    Triangle& triangle = triangles[f];
    for (int c = 0; c < 3; ++c) triangle.corners[DestCorner(c, mirror)] = static_cast<int>(face.v[c]);
    const Point3& normal = mesh.getFaceNormal(f);
    // The face normal is copied as the host gives it, without the object transform or the Y/Z
    // swap.
    triangle.faceNormal = Vec3{normal.x, normal.y, normal.z};
    triangle.smoothingGroups = face.smGroup;
  }
  ReadUvSets(mesh, object, mirror);
  ReadColors(mesh, object, mirror);

  if (created) tri->DeleteMe();
  // The weights are read from the node after the temporary mesh is deleted.
  PluginReadPhysiqueWeights(node);
  PluginReadSkinWeights(node);
  return 0;
}

TriObject* PluginConvertToTriObject(Object* object, int* created) {
#if QVT_MAX_NULL_ASSERTS
  if (!object) assert1(36, kAssertSource);
  if (!created) assert1(37, kAssertSource);
#endif
  // *created is reset first, so every null return leaves it at 0.
  if (created) *created = 0;
  if (!object || !object->CanConvertToType(kClassTriObject)) return nullptr;
  Object* converted = object->ConvertToType(0, kClassTriObject);
  if (!converted) return nullptr;
  // A conversion that returns the same object is the node's own and must not be deleted; a
  // different one is new and is flagged through created.
  if (converted != object) {
    if (created) {
      *created = 1;
    } else {
      // Nobody could delete it later: give it back at once.
      converted->DeleteMe();
      return nullptr;
    }
  }
  return static_cast<TriObject*>(converted);
}
