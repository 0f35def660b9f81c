// The receiver mesh of the lightmaps: every lit triangle of the merged map
// mesh, grouped by a tree with large leaves so that neighbouring triangles
// are packed together and share runs.
#include <climits>
#include <vector>

#include "core/object_check.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "track/lightmap/lightmap_mesh.h"

int LightmapBuildMesh(LightmapMesh& mesh, const ExportObject* objects, int count) {
  // Freeing first lets a reused mesh start empty, and every failure path below leaves it zeroed.
  LightmapFree(mesh);
  // A null array or a negative count means no objects at all.
  if (objects == nullptr || count < 0) count = 0;

  // Receivers and the vertices they use, renumbered in vertex order.
  std::vector<std::vector<int>> remap(count);
  // These are 64-bit so that the overflow check below sees a count past INT_MAX before it is
  // narrowed.
  int64_t vertexCount = 0, triangleCount = 0;
  for (int o = 0; o < count; ++o) {
    const ExportObject& object = objects[o];
    // Skipped objects keep an empty remap, which the second pass tests instead of repeating these
    // checks.
    if (object.triangleCount <= 0 || !ObjectIndicesValid(object)) continue;
    std::vector<int>& map = remap[o];
    // -1 marks a vertex that no lit triangle uses; the loop below marks used vertices with 0.
    map.assign(object.vertexCount, -1);
    for (int t = 0; t < object.triangleCount; ++t) {
      if ((object.triangles[t].flags & kTriangleLit) == 0) continue;
      ++triangleCount;
      for (int k = 0; k < 3; ++k) map[object.triangles[t].corners[k]] = 0;
    }
    // Used vertices are numbered in vertex order, continuing from earlier objects. For example,
    // object 0 using vertices 2 and 5 gives them 0 and 1; object 1's first used vertex then gets
    // 2.
    for (int v = 0; v < object.vertexCount; ++v)
      if (map[v] == 0) map[v] = static_cast<int>(vertexCount++);
    // The check runs per object, so it trips before the counts can grow further. It keeps 3 *
    // count within int for the index array and the casts below.
    if (vertexCount > INT_MAX / 3 || triangleCount > INT_MAX / 3) return 1;
  }

  // BvhBuild takes flat index triples, so the indices are gathered next to the receivers.
  std::vector<int> indices(3 * triangleCount);
  std::vector<LightmapTriangle> source(triangleCount);
  if (vertexCount > 0) {
    mesh.vertices = MemAllocZeroed<Vec3>(vertexCount);
    if (mesh.vertices == nullptr) return 1;
  }
  if (triangleCount > 0) {
    mesh.triangles = MemAllocZeroed<LightmapTriangle>(triangleCount);
    // The comma expression frees the vertices already allocated, then returns 1.
    if (mesh.triangles == nullptr) return LightmapFree(mesh), 1;
  }
  mesh.vertexCount = static_cast<int>(vertexCount);
  mesh.triangleCount = static_cast<int>(triangleCount);
  int next = 0;
  for (int o = 0; o < count; ++o) {
    const std::vector<int>& map = remap[o];
    if (map.empty()) continue;
    const ExportObject& object = objects[o];
    for (int v = 0; v < object.vertexCount; ++v)
      if (map[v] >= 0) mesh.vertices[map[v]] = object.vertices[v];
    for (int t = 0; t < object.triangleCount; ++t) {
      const Triangle& from = object.triangles[t];
      if ((from.flags & kTriangleLit) == 0) continue;
      LightmapTriangle& to = source[next];
      // Resetting gives page 0, zero size and null pixels, meaning no lightmap yet.
      to = LightmapTriangle{};
      for (int k = 0; k < 3; ++k) {
        to.corners[k] = map[from.corners[k]];
        indices[3 * next + k] = to.corners[k];
      }
      to.normal = from.faceNormal;
      ++next;
    }
  }

  BvhTree tree = {};
  tree.leafSize = kLightmapLeafSize;
  // Each Vec3 is read as three consecutive floats.
  tree.vertices = reinterpret_cast<const float*>(mesh.vertices);
  tree.indices = indices.data();
  tree.triangleCount = mesh.triangleCount;
  if (BvhBuild(tree) != 0 || tree.nodeCount < 1) {
    BvhFree(tree);
    LightmapFree(mesh);
    return 1;
  }
  // Receivers are put into the tree's order through sourceIndex, so each node's firstTriangle
  // range indexes mesh.triangles directly.
  for (int i = 0; i < mesh.triangleCount; ++i) mesh.triangles[i] = source[tree.triangles[i].sourceIndex];
  mesh.nodes = MemAllocZeroed<LightmapNode>(tree.nodeCount);
  if (mesh.nodes == nullptr) {
    BvhFree(tree);
    LightmapFree(mesh);
    return 1;
  }
  mesh.nodeCount = tree.nodeCount;
  for (int n = 0; n < tree.nodeCount; ++n) {
    const BvhNode& from = tree.nodes[n];
    LightmapNode& to = mesh.nodes[n];
    Vec3Set(to.min, from.min[0], from.min[1], from.min[2]);
    Vec3Set(to.max, from.max[0], from.max[1], from.max[2]);
    to.child1 = from.child1;
    to.child2 = from.child2;
    to.firstTriangle = from.firstTriangle;
    to.triangleCount = from.triangleCount;
  }
  // The mesh keeps only copies of the nodes, so the tree can go.
  BvhFree(tree);
  return 0;
}

void LightmapFree(LightmapMesh& mesh) {
  // Per-item arrays are reached through their containers, so they are freed while the counts and
  // pointers are still set.
  for (int i = 0; i < mesh.triangleCount; ++i) MemFree(mesh.triangles[i].pixels);
  for (int i = 0; i < mesh.pageCount; ++i) MemFree(mesh.pages[i].pixels);
  for (int i = 0; i < mesh.nodeCount; ++i) MemFree(mesh.nodes[i].runs);
  MemFree(mesh.vertices);
  MemFree(mesh.triangles);
  MemFree(mesh.pages);
  MemFree(mesh.nodes);
  MemFree(mesh.outputIndices);
  MemFree(mesh.outputPositions);
  MemFree(mesh.outputUVs);
  // Zeroing resets the counts and pointers, so a later call frees nothing twice.
  mesh = LightmapMesh{};
}
