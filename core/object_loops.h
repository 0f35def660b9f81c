// Loops over every triangle of a scene's objects on the thread pool: the
// objects side by side, and a large object's triangles in blocks.
//
// The body gets (object index, first triangle, end triangle) and must touch
// only what belongs to those triangles (or combine its findings in a way that
// does not depend on the order, such as setting flags); anything that must
// happen in order stays outside.
#pragma once

#include "core/scene.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

// Triangles of one block of a large object.
constexpr int kTrianglesPerBlock = SizeGate(16384, 64);

// Objects one job of a loop over objects takes: about kTrianglesPerBlock
// triangles' worth on average, so that thousands of small objects do not
// cost a job (and a turn at the pool's lock) each. At least 1.
inline int ObjectGrain(long long triangles, int objectCount) {
  if (objectCount <= 0) return 1;
  const long long perObject = triangles / objectCount;
  const long long grain = kTrianglesPerBlock / (perObject > 0 ? perObject : 1);
  return grain < 1 ? 1 : grain > objectCount ? objectCount : static_cast<int>(grain);
}

inline int ObjectGrain(const ExportObject* objects, int objectCount) {
  long long triangles = 0;
  for (int o = 0; objects != nullptr && o < objectCount; ++o)
    if (objects[o].triangleCount > 0) triangles += objects[o].triangleCount;
  return ObjectGrain(triangles, objectCount);
}

template <class Body>
void ForEachTriangleBlock(const ExportObject* objects, int objectCount, const Body& body) {
  if (objects == nullptr) return;
  ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int objectBegin, int objectEnd) {
    for (int o = objectBegin; o < objectEnd; ++o) {
      if (objects[o].triangles == nullptr) continue;
      ParallelFor(objects[o].triangleCount, kTrianglesPerBlock, [&](int begin, int end) { body(o, begin, end); });
    }
  });
}
