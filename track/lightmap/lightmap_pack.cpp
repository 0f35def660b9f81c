// Packing lightmaps into 1024 x 1024 atlas pages.
//
// Lightmaps are placed leaf by leaf in the receiver tree's depth-first order,
// so neighbours share a page. Each page keeps a height profile (the lowest
// free row of every column); a lightmap goes where the highest profile entry
// under it is lowest, the leftmost of equal places. Only the last page takes
// lightmaps: once a lightmap does not fit, a new page is started and the
// earlier ones are closed.
#include <cstring>
#include <vector>

#include "support/memory.h"
#include "track/lightmap/lightmap_mesh.h"

namespace {

constexpr float kPageUnit = 0.0009765625f;  // 1 / 1024
constexpr uint32_t kUncovered = 0xFF000000u;  // opaque black where no lightmap lies

// Finds the place of a width x height lightmap in the current page: the
// leftmost column x whose window x .. x + width - 1 has the lowest highest
// profile entry y, taken only below the page height. A sliding-window
// maximum (a queue of columns with falling heights) gives every window's
// height in one pass. Returns false when it does not fit.
bool FindPlace(const int (&profile)[kLightmapPageSize], int width, int height, int& x, int& y) {
  int best = kLightmapPageSize, bestX = -1;
  std::vector<int> queue(kLightmapPageSize);
  int head = 0, tail = 0;
  for (int column = 0; column < kLightmapPageSize; ++column) {
    while (tail > head && profile[queue[tail - 1]] <= profile[column]) --tail;
    queue[tail++] = column;
    const int start = column - width + 1;
    if (start < 0) continue;
    if (queue[head] < start) ++head;
    const int windowHeight = profile[queue[head]];
    if (windowHeight < best) {
      best = windowHeight;
      bestX = start;
    }
  }
  if (bestX < 0 || best + height > kLightmapPageSize) return false;
  x = bestX;
  y = best;
  return true;
}

// Places the triangle's lightmap in the last page when it fits there.
bool TryPlace(LightmapMesh& mesh, LightmapTriangle& tri) {
  int x, y;
  if (!FindPlace(mesh.heightProfile, tri.width, tri.height, x, y)) return false;
  for (int c = x; c < x + tri.width; ++c) mesh.heightProfile[c] = y + tri.height;
  tri.page = mesh.pageCount;
  for (int k = 0; k < 3; ++k) {
    tri.atlasU[k] = (static_cast<float>(x) + tri.texelU[k]) * kPageUnit;
    tri.atlasV[k] = (static_cast<float>(y) + tri.texelV[k]) * kPageUnit;
  }
  uint32_t* page = mesh.pages[mesh.pageCount - 1].pixels;
  for (int r = 0; r < tri.height; ++r)
    std::memcpy(page + static_cast<int64_t>(y + r) * kLightmapPageSize + x, tri.pixels + static_cast<int64_t>(r) * tri.width,
                sizeof(uint32_t) * tri.width);
  return true;
}

// Packs one triangle. A lightmap always fits an empty page (larger ones were
// never rendered), so a second try on a new page cannot fail.
int PackTriangle(LightmapMesh& mesh, LightmapTriangle& tri) {
  if (tri.pixels == nullptr) return 0;
  bool placed = false;
  if (mesh.pageCount > 0) placed = TryPlace(mesh, tri);
  if (!placed) {
    if (LightmapAddPage(mesh) != 0) return 1;
    TryPlace(mesh, tri);
  }
  // The page holds the texels now.
  MemFree(tri.pixels);
  tri.pixels = nullptr;
  return 0;
}

}  // namespace

int LightmapAddPage(LightmapMesh& mesh) {
  // The page array grows by doubling; its capacity is the next power of two.
  int capacity = 1;
  while (capacity < mesh.pageCount) capacity *= 2;
  if (mesh.pageCount == 0 || mesh.pageCount == capacity) {
    const int grown = mesh.pageCount == 0 ? 1 : 2 * capacity;
    void* block = MemRealloc(mesh.pages, static_cast<int>(sizeof(LightmapPage)) * grown);
    if (block == nullptr) return 1;
    mesh.pages = static_cast<LightmapPage*>(block);
  }
  const int64_t texels = static_cast<int64_t>(kLightmapPageSize) * kLightmapPageSize;
  uint32_t* pixels = static_cast<uint32_t*>(MemAlloc(static_cast<int>(texels * sizeof(uint32_t))));
  if (pixels == nullptr) return 1;
  for (int64_t i = 0; i < texels; ++i) pixels[i] = kUncovered;
  LightmapPage& page = mesh.pages[mesh.pageCount++];
  page.width = kLightmapPageSize;
  page.height = kLightmapPageSize;
  page.pixels = pixels;
  std::memset(mesh.heightProfile, 0, sizeof mesh.heightProfile);
  return 0;
}

int LightmapPackNode(LightmapMesh& mesh, int node) {
  // Depth first: the node's own triangles, then child 1's subtree, then
  // child 2's; an explicit stack keeps deep trees off the call stack.
  std::vector<int> pending(1, node);
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    if (n < 1 || n > mesh.nodeCount) continue;
    const LightmapNode& current = mesh.nodes[n - 1];
    for (int t = current.firstTriangle; t < current.firstTriangle + current.triangleCount; ++t)
      if (PackTriangle(mesh, mesh.triangles[t]) != 0) return 1;
    if (current.child2 != 0) pending.push_back(current.child2);
    if (current.child1 != 0) pending.push_back(current.child1);
  }
  return 0;
}

int LightmapPackAll(LightmapMesh& mesh) { return mesh.nodeCount > 0 ? LightmapPackNode(mesh, 1) : 0; }
