// Output object records: what the mesh file writer and the append mode write
// per object, built from the batch lists once the streams have given them
// their global ranges.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/object_check.h"
#include "core/object_loops.h"
#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

// Fills one shape set in batch output order. Output vertex v of frame f goes to record f *
// vertexCount + v, with the position of its source vertex in that frame and the normal and tangent
// of its source triangle's corner. Returns 1 when an allocation fails; whatever was allocated
// stays in out, where MeshFreeObjects frees it.
int BuildShapeSet(const ExportObject& object, const ShapeSet& set, const MeshBatchList& list, int vertexCount,
                  MeshShapeSet& out) {
  out.frameCount = set.frameCount > 0 ? set.frameCount : 0;
  if (out.frameCount == 0) return 0;
  // With no output vertices each frame still gets one record, so no array is allocated with zero
  // size. For example, 4 frames and 0 vertices give 4 records, which is 12 position floats.
  const long long records = static_cast<long long>(out.frameCount) * (vertexCount > 0 ? vertexCount : 1);
  out.positions = MemAllocZeroed<float>(3 * records);
  out.normals = MemAllocZeroed<float>(3 * records);
  out.tangents = MemAllocZeroed<float>(4 * records);
  out.keyTimes = MemAllocZeroed<float>(out.frameCount);
  if (out.positions == nullptr || out.normals == nullptr || out.tangents == nullptr || out.keyTimes == nullptr)
    return 1;
  // Without source key times the copied array stays all zero.
  if (set.keyTimes != nullptr) std::memcpy(out.keyTimes, set.keyTimes, sizeof(float) * out.frameCount);

  for (int f = 0; f < out.frameCount; ++f) {
    // The source frames are laid out per object vertex and per object triangle, while the output
    // is laid out per output vertex.
    const float* framePositions = set.positions + static_cast<long long>(f) * object.vertexCount * 3;
    const ShapeTriangleFrame* frames = set.frames + static_cast<long long>(f) * object.triangleCount;
    // v runs through all batches in order, the same order in which the skin records are filled.
    long long v = static_cast<long long>(f) * vertexCount;
    for (int b = 0; b < list.batchCount; ++b)
      for (int k = 0; k < list.batches[b].vertexCount; ++k, ++v) {
        const MeshVertexSource source = MeshListVertexSource(list, b, k);
        MeshVertexView view;
        MeshListVertex(list, b, k, view);
        const float* p = framePositions + 3 * view.sourceVertex;
        const ShapeTriangleFrame& frame = frames[source.triangle];
        const Vec3& n = frame.normals[source.corner];
        const Vec3& t = frame.tangents[source.corner];
        float* op = out.positions + 3 * v;
        op[0] = p[0], op[1] = p[1], op[2] = p[2];
        float* on = out.normals + 3 * v;
        on[0] = n.x, on[1] = n.y, on[2] = n.z;
        float* ot = out.tangents + 4 * v;
        // The fourth tangent value is always 0.0, whatever the vertex's tangent sign is.
        ot[0] = t.x, ot[1] = t.y, ot[2] = t.z, ot[3] = 0.0f;
      }
  }
  return 0;
}

// Returns 1 at the first failed allocation. The fields set so far remain in out, so the record can
// still be freed.
int BuildObject(const ExportObject& object, const MeshBatchList& list, MeshObject& out) {
  // Cut to the field: the first kNameSize - 1 characters.
  size_t length = 0;
  while (length < static_cast<size_t>(kNameSize - 1) && object.name[length] != '\0') ++length;
  std::memcpy(out.name, object.name, length);
  out.name[length] = '\0';
  out.flags = object.flags;
  out.localMatrix = object.localMatrix;
  out.inverseBindMatrix = object.inverseBindMatrix;
  // The parent index is stored one-based so that 0 can mean no parent; a parentIndex of 2 is
  // stored as 3.
  out.parent = object.hasParent ? object.parentIndex + 1 : 0;
  if (object.childCount > 0 && object.children != nullptr) {
    out.children = MemDuplicate(object.children, object.childCount);
    if (out.children == nullptr) return 1;
    out.childCount = object.childCount;
  }

  int vertexCount = 0;
  if (list.batchCount > 0) {
    out.batches = MemAllocZeroed<MeshBatch>(list.batchCount);
    if (out.batches == nullptr) return 1;
    out.batchCount = list.batchCount;
    for (int b = 0; b < list.batchCount; ++b) {
      out.batches[b] = list.batches[b];
      // A batch's first triangle is local to the list, so the object's global first triangle is
      // added. A local value of 5 with an object base of 120 gives 125.
      out.batches[b].firstTriangle += list.firstTriangle;
      vertexCount += list.batches[b].vertexCount;
    }
  }
  out.vertexCount = vertexCount;
  out.firstVertex = list.firstVertex;

  // Skin records whenever the writers will look for them (skinned flag) or
  // the object carries influences. The batch vertices hold a complete record
  // for every vertex (count 0 and zero weights where there are no
  // influences), so no record is ever written from uninitialised memory.
  if ((object.influences != nullptr || (object.flags & kObjectSkinned) != 0) && vertexCount > 0) {
    // Every record is written whole below.
    out.skins = static_cast<VertexInfluence*>(MemAlloc(MemArrayBytes<VertexInfluence>(vertexCount)));
    if (out.skins == nullptr) return 1;
    int v = 0;
    for (int b = 0; b < list.batchCount; ++b)
      for (int k = 0; k < list.batches[b].vertexCount; ++k) MeshListVertexSkin(list, b, k, out.skins[v++]);
  }

  const int setCount = ObjectShapeSetCount(object);
  for (int s = 0; s < setCount; ++s) {
    // The count is raised before each build, so it includes a set whose build failed part way.
    out.shapeSetCount = s + 1;
    if (BuildShapeSet(object, object.shapeSets[s], list, vertexCount, out.shapeSets[s]) != 0) return 1;
  }
  return 0;
}

}  // namespace

int MeshBuildObjects(int objectCount, const ExportObject* objects, const MeshBatchList* lists,
                     MeshObject* meshObjects) {
  // Null arrays are only an error when there are objects to build.
  if (objects == nullptr || lists == nullptr || meshObjects == nullptr) return objectCount > 0 ? 1 : 0;
  // Each object builds its own record: objects on the thread pool, the
  // results gathered in order.
  std::vector<char> failed(static_cast<size_t>(objectCount > 0 ? objectCount : 0), 0);
  ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
    for (int o = begin; o < end; ++o) {
      // Each record is zeroed first, so after a failed build it holds null pointers and zero
      // counts for MeshFreeObjects.
      std::memset(static_cast<void*>(&meshObjects[o]), 0, sizeof(MeshObject));
      // Each thread writes only its own objects' entries. A char vector keeps those entries in
      // separate bytes, where a packed vector of bool would share bits between threads.
      if (BuildObject(objects[o], lists[o], meshObjects[o]) != 0) failed[static_cast<size_t>(o)] = 1;
    }
  });
  // A single failed object makes the whole call return 1, and every record stays freeable.
  return std::find(failed.begin(), failed.end(), 1) != failed.end() ? 1 : 0;
}

int MeshFreeObjects(int objectCount, MeshObject* meshObjects) {
  if (meshObjects == nullptr) return 0;
  for (int o = 0; o < objectCount; ++o) {
    MeshObject& m = meshObjects[o];
    MemFree(m.children);
    MemFree(m.batches);
    MemFree(m.skins);
    // Every slot up to kMaxShapeSets is passed, whatever shapeSetCount says. Slots that were never
    // built are still zero from the memset in MeshBuildObjects.
    for (int s = 0; s < kMaxShapeSets; ++s) {
      MemFree(m.shapeSets[s].positions);
      MemFree(m.shapeSets[s].normals);
      MemFree(m.shapeSets[s].tangents);
      MemFree(m.shapeSets[s].keyTimes);
    }
    std::memset(static_cast<void*>(&m), 0, sizeof m);
  }
  return 0;
}
