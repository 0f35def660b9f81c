// Loops over every triangle of a scene's objects on the thread pool: the
// objects side by side, and a large object's triangles in blocks.
//
// The body gets (object index, first triangle, end triangle) and must touch
// only what belongs to those triangles (or combine its findings in a way that
// does not depend on the order, such as setting flags); anything that must
// happen in order stays outside.
#pragma once

#include "core/scene.h"
#include "support/thread_pool.h"

// Triangles of one block of a large object.
constexpr int kTrianglesPerBlock = 16384;

template <class Body>
void ForEachTriangleBlock(const ExportObject* objects, int objectCount, const Body& body) {
  if (objects == nullptr) return;
  ParallelFor(objectCount, 1, [&](int objectBegin, int objectEnd) {
    for (int o = objectBegin; o < objectEnd; ++o) {
      if (objects[o].triangles == nullptr) continue;
      ParallelFor(objects[o].triangleCount, kTrianglesPerBlock, [&](int begin, int end) { body(o, begin, end); });
    }
  });
}
