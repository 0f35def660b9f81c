// The part of a mesh that the map stages work on: a selection of triangles
// as a working object of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "support/thread_pool.h"

// The numbers t in [0, triangleCount) for which keep(t) is true, in
// ascending order. keep runs on all threads at once, slice by slice, so it
// must only read.
template <typename Keep>
std::vector<int> MapListTriangles(int triangleCount, const Keep& keep) {
  constexpr int kSlice = 1 << 15;
  const int slices = triangleCount > 0 ? (triangleCount + kSlice - 1) / kSlice : 0;
  std::vector<std::vector<int>> found(static_cast<size_t>(slices));
  ParallelFor(slices, 1, [&](int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const int last = s + 1 == slices ? triangleCount : (s + 1) * kSlice;
      for (int t = s * kSlice; t < last; ++t)
        if (keep(t)) found[s].push_back(t);
    }
  });
  std::vector<int> list;
  for (const std::vector<int>& part : found) list.insert(list.end(), part.begin(), part.end());
  return list;
}

// Fills out (overwritten; release with MapFreeSelection) with the triangles t
// of mesh whose keep[t] is nonzero: the vertices they use get new numbers 0,
// 1, 2... in ascending order of their old numbers, with their positions
// (positions[old], or the mesh's own vertices when positions is null); the
// kept triangles are copied whole, in order, with their three corners
// renumbered. Of out only the vertex count, vertices, triangle count and
// triangles are set, and the identity matrices. The mesh's corners must lie
// in its vertex array (ObjectIndicesValid). Returns 0; 1 when memory runs out
// (out is then empty).
int MapSelectTriangles(const ExportObject& mesh, const uint8_t* keep, const Vec3* positions, ExportObject& out);

// Frees what MapSelectTriangles put into out and zero-fills it.
void MapFreeSelection(ExportObject& out);

// Logs "ERROR: ..." naming the stage and returns false when mesh has corners
// outside its vertex array or arrays missing for its counts.
bool MapCheckMesh(const ExportObject& mesh, const char* stage);
