// Degenerate triangles: repeated corners, corners outside the vertex array
// (which would be read out of bounds), and slivers below an area threshold.
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/cleanup/cleanup.h"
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

}  // namespace

void SceneRemoveDegenerateTriangles(ExportObject* objects, int objectCount, double minimumArea) {
  if (objects == nullptr) return;
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    const int n = object.triangleCount;
    if (object.triangles == nullptr || n <= 0) continue;
    std::vector<int> kept;  // old indices of the survivors, in order
    kept.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
      if (!Degenerate(object, object.triangles[t], minimumArea)) kept.push_back(t);
    }
    const int survivors = static_cast<int>(kept.size());
    if (survivors == n) continue;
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
}
