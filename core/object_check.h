// Checks that the normal and batching steps make before they index arrays
// through the indices an object record carries.
#pragma once

#include <atomic>

#include "core/scene.h"
#include "support/thread_pool.h"

// True when every corner of every triangle names a vertex of the object's
// vertex array (and the arrays are there for the counts given). A large
// object is checked in blocks on the thread pool.
inline bool ObjectIndicesValid(const ExportObject& object) {
  if (object.triangleCount <= 0) return true;
  if (object.triangles == nullptr || object.vertexCount <= 0 || object.vertices == nullptr) return false;
  std::atomic<bool> valid(true);
  ParallelFor(object.triangleCount, 1 << 15, [&](int begin, int end) {
    for (int t = begin; t < end; ++t)
      for (int j = 0; j < 3; ++j) {
        const int v = object.triangles[t].corners[j];
        if (v < 0 || v >= object.vertexCount) {
          valid.store(false, std::memory_order_relaxed);
          return;
        }
      }
  });
  return valid.load(std::memory_order_relaxed);
}

// The number of shape sets whose arrays are present: the object must carry
// the shape-animated flag; the count is limited to kMaxShapeSets, and a set
// with frames must have positions and triangle frames for the object's
// vertices and triangles (else no set is used).
inline int ObjectShapeSetCount(const ExportObject& object) {
  if ((object.flags & kObjectShapeAnimated) == 0) return 0;
  int count = object.shapeSetCount < kMaxShapeSets ? object.shapeSetCount : kMaxShapeSets;
  for (int s = 0; s < count; ++s) {
    const ShapeSet& set = object.shapeSets[s];
    if (set.frameCount <= 0) continue;
    if ((object.vertexCount > 0 && set.positions == nullptr) || (object.triangleCount > 0 && set.frames == nullptr))
      return 0;
  }
  return count < 0 ? 0 : count;
}
