// Batches of an object: sorted triangles cut by (flags, material), corners
// turned into output vertices and merged within each batch.
//
// Merging: a corner merges into the first earlier kept vertex of its batch
// that MeshCompareVertices finds equal. Equal vertices share their source
// vertex, so only the kept vertices of the same source vertex can match; they
// are kept in one list per source vertex in output order, and a corner scans
// only its own list -- the same first match as a scan over every kept vertex
// of the batch, without its quadratic cost.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/object_check.h"
#include "support/memory.h"

namespace {

uint32_t BatchFlags(uint32_t triangleFlags) {
  uint32_t flags = 0;
  if (triangleFlags & (kTriangleLit | kTriangleDecal)) flags |= kBatchLit;
  if (triangleFlags & kTriangleRoad) flags |= kBatchRoad;
  if (triangleFlags & kTriangleSign) flags |= kBatchSign;
  return flags;
}

bool Near(float a, float b) { return std::fabs(a - b) <= kVertexMergeTolerance; }

// The fields MeshCompareVertices looks at, packed, so that the merge scans
// 76 bytes per candidate instead of a whole MeshVertex.
struct VertexKey {
  int sourceVertex;
  int material;
  uint32_t color;
  float uv[3][2];
  Vec3 normal;
  Vec3 tangent;
  float tangentSign;
};

void MakeKey(VertexKey& k, const Triangle& tri, int corner, int material) {
  k.sourceVertex = tri.corners[corner];
  k.material = material;
  k.color = tri.colors[corner];
  for (int s = 0; s < 3; ++s) {
    k.uv[s][0] = tri.uv[s][corner];
    k.uv[s][1] = tri.uv[s][3 + corner];
  }
  k.normal = tri.normals[corner];
  k.tangent = tri.tangents[corner];
  k.tangentSign = tri.handedness ? -1.0f : 1.0f;
}

// The rule of MeshCompareVertices on packed keys (true when equal).
bool KeysEqual(const VertexKey& a, const VertexKey& b) {
  if (a.sourceVertex != b.sourceVertex || a.material != b.material || a.color != b.color) return false;
  for (int s = 0; s < 3; ++s)
    if (!Near(a.uv[s][0], b.uv[s][0]) || !Near(a.uv[s][1], b.uv[s][1])) return false;
  return Near(a.normal.x, b.normal.x) && Near(a.normal.y, b.normal.y) && Near(a.normal.z, b.normal.z) &&
         Near(a.tangent.x, b.tangent.x) && Near(a.tangent.y, b.tangent.y) && Near(a.tangent.z, b.tangent.z) &&
         Near(a.tangentSign, b.tangentSign);
}

// The output vertex of a kept corner, every field set: the corner's
// attributes, and the skin record -- the object's record for the source
// vertex, or zeros when there are no influences -- with the bind pose in
// scene space.
void MakeVertex(MeshVertex& v, const ExportObject& object, const VertexKey& k, int triangle, int corner,
                int outputIndex) {
  v.position = object.vertices[k.sourceVertex];
  v.normal = k.normal;
  v.tangent = k.tangent;
  v.tangentSign = k.tangentSign;
  for (int s = 0; s < 3; ++s) v.uv[s][0] = k.uv[s][0], v.uv[s][1] = k.uv[s][1];
  v.color = k.color;
  v.material = k.material;
  if (object.influences != nullptr)
    v.skin = object.influences[k.sourceVertex];
  else
    std::memset(static_cast<void*>(&v.skin), 0, sizeof v.skin);
  Mat44TransformPoint(v.skin.bindPosition, object.worldMatrix, v.position);
  Mat44TransformVector(v.skin.bindNormal, object.worldMatrix, v.normal);
  Mat44TransformVector(v.skin.bindTangent, object.worldMatrix, v.tangent);
  v.skin.bindTangentSign = v.tangentSign;
  v.sourceVertex = k.sourceVertex;
  v.duplicate = 0;
  v.outputIndex = outputIndex;
  v.sourceTriangle = triangle;
  v.corner = corner;
}

// Scratch of the merge, kept across batches and objects. Between batches
// every entry of head and tail is -1 (each batch resets the entries it set),
// so an object only grows them to its vertex count: many objects over one
// large shared vertex array (the track map's blocks) cost nothing per object.
struct MergeScratch {
  std::vector<VertexKey> keys;  // per kept vertex of the batch
  std::vector<int> next;        // per kept vertex: the next kept vertex of its source vertex
  std::vector<int> head;        // per source vertex: its first kept vertex, -1 none
  std::vector<int> tail;
};

// Grows the batch's vertex array (by doubling) to hold at least needed
// vertices.
bool Reserve(MeshVertex*& vertices, long long& capacity, long long needed) {
  if (needed <= capacity) return true;
  long long grown = capacity > 0 ? capacity : 64;
  while (grown < needed) grown *= 2;
  const long long limit = INT_MAX / static_cast<long long>(sizeof(MeshVertex));
  if (grown > limit) grown = limit;
  if (grown < needed) return false;
  void* block = MemRealloc(vertices, static_cast<int>(grown * static_cast<long long>(sizeof(MeshVertex))));
  if (block == nullptr) return false;
  vertices = static_cast<MeshVertex*>(block);
  capacity = grown;
  return true;
}

// Already in batch order (keys never fall): the exchange sort would swap
// nothing.
bool InKeyOrder(const MeshSortedTriangle* t, int count) {
  for (int i = 1; i < count; ++i)
    if (t[i].flags > t[i - 1].flags || (t[i].flags == t[i - 1].flags && t[i].material < t[i - 1].material))
      return false;
  return true;
}

int BuildObject(const ExportObject& object, MeshBatchList& list, MergeScratch& scratch) {
  const int triangleCount = object.triangleCount;
  MeshSortedTriangle* sorted = MemAllocZeroed<MeshSortedTriangle>(triangleCount);
  if (sorted == nullptr) return 1;
  list.triangles = sorted;
  list.triangleCount = triangleCount;
  for (int i = 0; i < triangleCount; ++i) {
    const Triangle& tri = object.triangles[i];
    MeshSortedTriangle& s = sorted[i];
    for (int j = 0; j < 3; ++j) s.corners[j] = tri.corners[j];
    s.material = tri.material;
    s.flags = BatchFlags(tri.flags);
    s.triangle = i;
  }
  if (!InKeyOrder(sorted, triangleCount)) MeshSortTriangles(sorted, triangleCount);

  int batchCount = 1;
  for (int i = 1; i < triangleCount; ++i)
    if (sorted[i].flags != sorted[i - 1].flags || sorted[i].material != sorted[i - 1].material) ++batchCount;
  list.batches = MemAllocZeroed<MeshBatch>(batchCount);
  list.vertices = MemAllocZeroed<MeshVertex*>(batchCount);
  if (list.batches == nullptr || list.vertices == nullptr) return 1;
  list.batchCount = batchCount;
  for (int i = 0, b = -1; i < triangleCount; ++i) {
    if (b < 0 || sorted[i].flags != list.batches[b].flags || sorted[i].material != list.batches[b].material) {
      MeshBatch& batch = list.batches[++b];
      batch.flags = sorted[i].flags;
      batch.material = sorted[i].material;
      batch.firstTriangle = i;
    }
    ++list.batches[b].triangleCount;
  }

  if (scratch.head.size() < static_cast<size_t>(object.vertexCount)) {
    scratch.head.resize(static_cast<size_t>(object.vertexCount), -1);
    scratch.tail.resize(static_cast<size_t>(object.vertexCount), -1);
  }
  for (int b = 0; b < batchCount; ++b) {
    MeshBatch& batch = list.batches[b];
    scratch.keys.clear();
    scratch.next.clear();
    // Room for as many vertices as the object has (a batch seldom needs
    // more), at most one per corner; grown by doubling.
    MeshVertex*& vertices = list.vertices[b];
    long long capacity = 0;
    const long long corners = 3LL * batch.triangleCount;
    if (!Reserve(vertices, capacity, corners < object.vertexCount ? corners : object.vertexCount)) return 1;
    scratch.keys.reserve(static_cast<size_t>(capacity));
    scratch.next.reserve(static_cast<size_t>(capacity));
    VertexKey key;
    for (int i = batch.firstTriangle; i < batch.firstTriangle + batch.triangleCount; ++i) {
      MeshSortedTriangle& s = sorted[i];
      const Triangle& tri = object.triangles[s.triangle];
      for (int j = 0; j < 3; ++j) {
        MakeKey(key, tri, j, batch.material);
        int index = -1;
        for (int k = scratch.head[key.sourceVertex]; k >= 0; k = scratch.next[k])
          if (KeysEqual(key, scratch.keys[k])) {
            index = k;
            break;
          }
        if (index < 0) {
          index = static_cast<int>(scratch.keys.size());
          if (!Reserve(vertices, capacity, index + 1LL)) return 1;
          MakeVertex(vertices[index], object, key, s.triangle, j, index);
          scratch.keys.push_back(key);
          scratch.next.push_back(-1);
          int& last = scratch.tail[key.sourceVertex];
          if (last < 0)
            scratch.head[key.sourceVertex] = index;
          else
            scratch.next[last] = index;
          last = index;
        }
        s.corners[j] = index;
      }
    }
    for (const VertexKey& k : scratch.keys) scratch.head[k.sourceVertex] = scratch.tail[k.sourceVertex] = -1;

    const int vertexCount = static_cast<int>(scratch.keys.size());
    batch.vertexCount = vertexCount;
    // Give back the unused room.
    if (vertexCount < capacity) {
      void* block = MemRealloc(vertices, static_cast<int>(sizeof(MeshVertex)) * vertexCount);
      if (block != nullptr) vertices = static_cast<MeshVertex*>(block);
    }
  }
  return 0;
}

}  // namespace

int MeshCompareVertices(const MeshVertex& a, const MeshVertex& b) {
  if (a.sourceVertex != b.sourceVertex || a.material != b.material || a.color != b.color) return 1;
  for (int s = 0; s < 3; ++s)
    if (!Near(a.uv[s][0], b.uv[s][0]) || !Near(a.uv[s][1], b.uv[s][1])) return 1;
  if (!Near(a.normal.x, b.normal.x) || !Near(a.normal.y, b.normal.y) || !Near(a.normal.z, b.normal.z)) return 1;
  if (!Near(a.tangent.x, b.tangent.x) || !Near(a.tangent.y, b.tangent.y) || !Near(a.tangent.z, b.tangent.z))
    return 1;
  if (!Near(a.tangentSign, b.tangentSign)) return 1;
  return 0;
}

int MeshBuildBatches(int objectCount, const ExportObject* objects, MeshBatchList* lists) {
  if (objects == nullptr || lists == nullptr) return objectCount > 0 ? 1 : 0;
  int result = 0;
  MergeScratch scratch;
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    MeshBatchList& list = lists[o];
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    if (object.triangleCount <= 0 || object.triangles == nullptr) continue;
    if (!ObjectIndicesValid(object) || BuildObject(object, list, scratch) != 0) {
      MeshFreeBatches(1, &list);
      // A batch left unfinished may have left entries set: start afresh.
      scratch.head.clear();
      scratch.tail.clear();
      result = 1;
    }
  }
  return result;
}

int MeshFreeBatches(int objectCount, MeshBatchList* lists) {
  if (lists == nullptr) return 0;
  for (int o = 0; o < objectCount; ++o) {
    MeshBatchList& list = lists[o];
    if (list.vertices != nullptr)
      for (int b = 0; b < list.batchCount; ++b) MemFree(list.vertices[b]);
    MemFree(list.vertices);
    MemFree(list.batches);
    MemFree(list.triangles);
    std::memset(static_cast<void*>(&list), 0, sizeof list);
  }
  return 0;
}
