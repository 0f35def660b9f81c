// The part of a mesh that the map stages work on: a selection of triangles
// as a working object of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "support/thread_pool.h"

// True when the mesh has its arrays for its counts (no negative counts).
bool MapMeshArraysPresent(const ExportObject& mesh);
// Logs "ERROR: <stage>: the merged mesh names a vertex outside its vertex
// array".
void MapLogBadMesh(const char* stage);

// Lists into list, in ascending order, the triangles t of mesh for which
// keep(t) is true, checking on the way that every corner of every triangle
// lies in the vertex array; keep is asked only about triangles that pass.
// The triangles are read in slices on all threads at once, so keep must only
// read. Returns false, list empty and the fault logged (MapLogBadMesh), when
// the arrays are missing or a corner lies outside the vertex array.
template <typename Keep>
bool MapListTriangles(const ExportObject& mesh, const char* stage, const Keep& keep, std::vector<int>& list) {
  list.clear();
  if (!MapMeshArraysPresent(mesh)) {
    MapLogBadMesh(stage);
    return false;
  }
  constexpr int kSlice = 1 << 15;
  const int count = mesh.triangleCount;
  const int slices = count > 0 ? (count + kSlice - 1) / kSlice : 0;
  std::vector<std::vector<int>> found(static_cast<size_t>(slices));
  std::vector<uint8_t> bad(static_cast<size_t>(slices), 0);
  ParallelFor(slices, 1, [&](int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const int last = s + 1 == slices ? count : (s + 1) * kSlice;
      for (int t = s * kSlice; t < last; ++t) {
        const int* c = mesh.triangles[t].corners;
        if (c[0] < 0 || c[0] >= mesh.vertexCount || c[1] < 0 || c[1] >= mesh.vertexCount || c[2] < 0 ||
            c[2] >= mesh.vertexCount) {
          bad[s] = 1;
          continue;
        }
        if (keep(t)) found[s].push_back(t);
      }
    }
  });
  for (uint8_t b : bad)
    if (b != 0) {
      MapLogBadMesh(stage);
      return false;
    }
  for (const std::vector<int>& part : found) list.insert(list.end(), part.begin(), part.end());
  return true;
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

// MapListTriangles without a list: false, with the fault logged, when mesh
// has corners outside its vertex array or arrays missing for its counts.
bool MapCheckMesh(const ExportObject& mesh, const char* stage);
