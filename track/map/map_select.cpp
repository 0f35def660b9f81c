/*
 * Cuts a chosen set of a mesh's triangles out as a compact working object, and gives the map
 * stages shared mesh checks and error logging. MapSelectTriangles first marks every vertex that a
 * kept triangle uses, then numbers the marked vertices in ascending order, allocates, and copies
 * positions and renumbered triangles. MapFreeSelection undoes those allocations. MapCheckMesh
 * reuses the parallel corner check of MapListTriangles with a keep that accepts nothing.
 */
#include "track/map/map_select.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "support/memory.h"

int MapSelectTriangles(const ExportObject& mesh, const uint8_t* keep, const Vec3* positions, ExportObject& out) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  Mat44Identity(out.localMatrix);
  Mat44Identity(out.worldMatrix);
  if (positions == nullptr) positions = mesh.vertices;
  const int vertexCount = mesh.vertexCount > 0 ? mesh.vertexCount : 0;
  // -1 marks an unused vertex and kept corners set 0; the pass below turns each 0 into the next
  // new number, so kept corners 9, 2 and 5 give 2→0, 5→1 and 9→2.
  std::vector<int> number(static_cast<size_t>(vertexCount), -1);
  int triangles = 0;
  for (int t = 0; t < mesh.triangleCount; ++t) {
    if (!keep[t]) continue;
    ++triangles;
    for (int k = 0; k < 3; ++k) number[mesh.triangles[t].corners[k]] = 0;
  }
  int vertices = 0;
  for (int& n : number)
    if (n == 0) n = vertices++;
  // With no kept triangle nothing is allocated: out stays zeroed with identity matrices, and the
  // result is 0.
  if (triangles == 0) return 0;
  out.vertices = MemAllocZeroed<Vec3>(vertices);
  out.triangles = MemAllocZeroed<Triangle>(triangles);
  if (out.vertices == nullptr || out.triangles == nullptr) {
    MapFreeSelection(out);
    return 1;
  }
  for (int v = 0; v < vertexCount; ++v)
    if (number[v] >= 0) out.vertices[number[v]] = positions[v];
  Triangle* copy = out.triangles;
  for (int t = 0; t < mesh.triangleCount; ++t) {
    if (!keep[t]) continue;
    *copy = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) copy->corners[k] = number[copy->corners[k]];
    ++copy;
  }
  out.vertexCount = vertices;
  out.triangleCount = triangles;
  return 0;
}

void MapFreeSelection(ExportObject& out) {
  MemFree(out.vertices);
  MemFree(out.triangles);
  std::memset(static_cast<void*>(&out), 0, sizeof out);
}

bool MapMeshArraysPresent(const ExportObject& mesh) {
  return mesh.triangleCount >= 0 && mesh.vertexCount >= 0 &&
         (mesh.triangleCount == 0 || (mesh.triangles != nullptr && mesh.vertexCount > 0 && mesh.vertices != nullptr));
}

void MapLogBadMesh(const char* stage) {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log("ERROR: %s: the merged mesh names a vertex outside its vertex array", stage);
}

bool MapCheckMesh(const ExportObject& mesh, const char* stage) {
  // The keep accepts nothing, so the list stays empty and only the corner check and its logging
  // count.
  std::vector<int> none;
  return MapListTriangles(mesh, stage, [](int) { return false; }, none);
}
