// Degenerate triangles: repeated corners, corners outside the vertex array
// (which would be read out of bounds), and slivers below an area threshold.
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "core/object_loops.h"
#include "support/geometry.h"

namespace {

bool Degenerate(const ExportObject& object, const Triangle& triangle, double minimumArea) {
  const int* c = triangle.corners;
  if (c[0] == c[1] || c[0] == c[2] || c[1] == c[2]) return true;
  for (int i = 0; i < 3; ++i) {
    if (c[i] < 0 || c[i] >= object.vertexCount) return true;
  }
  if (object.vertices == nullptr) return true;
  return TriangleAreaFloatEdges(object.vertices[c[0]], object.vertices[c[1]], object.vertices[c[2]]) <
         minimumArea;
}

// The survivors of one object, moved to the front.
void Compact(ExportObject& object, const std::vector<char>& degenerate) {
  const int n = object.triangleCount;
  std::vector<int> kept;  // old indices of the survivors, in order
  kept.reserve(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    if (!degenerate[static_cast<size_t>(t)]) kept.push_back(t);
  }
  const int survivors = static_cast<int>(kept.size());
  if (survivors == n) return;
  // Forward copies: kept[j] >= j, so nothing is overwritten before it is read.
  for (int j = 0; j < survivors; ++j) object.triangles[j] = object.triangles[kept[static_cast<size_t>(j)]];
  // Every frame of every shape set keeps one triangle frame per triangle:
  // they follow the survivors, frame f then starting at f times the new count.
  const int sets = object.shapeSetCount < kMaxShapeSets ? object.shapeSetCount : kMaxShapeSets;
  for (int s = 0; s < sets; ++s) {
    ShapeSet& set = object.shapeSets[s];
    if (set.frames == nullptr) continue;
    for (size_t f = 0; f < static_cast<size_t>(set.frameCount > 0 ? set.frameCount : 0); ++f) {
      for (int j = 0; j < survivors; ++j) {
        std::memmove(&set.frames[f * static_cast<size_t>(survivors) + static_cast<size_t>(j)],
                     &set.frames[f * static_cast<size_t>(n) + static_cast<size_t>(kept[static_cast<size_t>(j)])],
                     sizeof(ShapeTriangleFrame));
      }
    }
  }
  object.triangleCount = survivors;
}

}  // namespace

void SceneRemoveDegenerateTriangles(ExportObject* objects, int objectCount, double minimumArea) {
  if (objects == nullptr) return;
  // The test of each triangle on its own, on the thread pool; the survivors
  // of each object then move in order.
  std::vector<std::vector<char>> degenerate(static_cast<size_t>(objectCount > 0 ? objectCount : 0));
  for (int i = 0; i < objectCount; ++i)
    if (objects[i].triangles != nullptr && objects[i].triangleCount > 0)
      degenerate[static_cast<size_t>(i)].resize(static_cast<size_t>(objects[i].triangleCount));
  ForEachTriangleBlock(objects, objectCount, [&](int o, int begin, int end) {
    for (int t = begin; t < end; ++t)
      degenerate[static_cast<size_t>(o)][static_cast<size_t>(t)] =
          Degenerate(objects[o], objects[o].triangles[t], minimumArea) ? 1 : 0;
  });
  ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      if (!degenerate[static_cast<size_t>(i)].empty()) Compact(objects[i], degenerate[static_cast<size_t>(i)]);
  });
}
