// Edges, edge smoothing from normals and smoothing groups from edge
// smoothing.
//
// Why patches and colouring: smoothing groups say "two polygons that share
// a group bit are smoothed where they meet". Polygons joined by smooth edges
// must share a bit, so every patch of such polygons gets one; two patches
// that meet at a hard edge must share none, which is a colouring of the
// patch adjacency graph. Greedy colouring in patch order keeps the result
// fixed for a given mesh; a hard-edged cube needs only three bits, as
// opposite faces never meet.
#include "platform/fbx/fbx_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace fbx {
namespace {

// Next corner of the same polygon, per corner (-1 for polygons of fewer
// than 2 corners), and the polygon of every corner.
void CornerLinks(const std::vector<int>& starts, std::vector<int>& nextCorner, std::vector<int>& polygonOf) {
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  const size_t corners = starts.empty() ? 0 : static_cast<size_t>(starts.back());
  nextCorner.assign(corners, -1);
  polygonOf.assign(corners, -1);
  for (int p = 0; p < polygons; ++p) {
    const int first = starts[p], end = starts[p + 1];
    for (int k = first; k < end; ++k) {
      polygonOf[k] = p;
      if (end - first >= 2) nextCorner[k] = (k + 1 < end) ? k + 1 : first;
    }
  }
}

bool SameNormal(const FbxVector4& a, const FbxVector4& b) {
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (!(la > 0.0) || !(lb > 0.0)) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return cosine >= 0.99996;  // about 0.5 degrees
}

int Find(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

void BuildMeshEdges(const std::vector<int>& polygonVertices, const std::vector<int>& starts, MeshEdges& edges) {
  std::vector<int> nextCorner, polygonOf;
  CornerLinks(starts, nextCorner, polygonOf);
  edges.edgeCorner.clear();
  edges.cornerEdge.assign(nextCorner.size(), -1);
  // Sorting (pair key, corner) groups the corners of each edge with its
  // first corner in front, without a hash table's allocations; the edges
  // are then numbered in the order of their first corners.
  struct Use {
    uint64_t key;
    int corner;
  };
  std::vector<Use> uses;
  uses.reserve(nextCorner.size());
  for (size_t k = 0; k < nextCorner.size(); ++k) {
    if (nextCorner[k] < 0) continue;
    uint32_t a = static_cast<uint32_t>(polygonVertices[k]);
    uint32_t b = static_cast<uint32_t>(polygonVertices[static_cast<size_t>(nextCorner[k])]);
    if (a > b) std::swap(a, b);
    uses.push_back({(static_cast<uint64_t>(a) << 32) | b, static_cast<int>(k)});
  }
  std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) {
    return x.key != y.key ? x.key < y.key : x.corner < y.corner;
  });
  // First corner of each edge, marked on the corner.
  std::vector<int> firstOf(nextCorner.size(), -1);
  for (size_t i = 0; i < uses.size(); ++i) {
    const bool first = i == 0 || uses[i].key != uses[i - 1].key;
    firstOf[static_cast<size_t>(uses[i].corner)] = first ? uses[i].corner : firstOf[static_cast<size_t>(uses[i - 1].corner)];
  }
  for (size_t k = 0; k < nextCorner.size(); ++k) {
    if (firstOf[k] == static_cast<int>(k)) {
      edges.cornerEdge[k] = static_cast<int>(edges.edgeCorner.size());
      edges.edgeCorner.push_back(static_cast<int>(k));
    }
  }
  for (size_t k = 0; k < nextCorner.size(); ++k) {
    if (firstOf[k] >= 0) edges.cornerEdge[k] = edges.cornerEdge[static_cast<size_t>(firstOf[k])];
  }
}

void ComputeEdgeSmoothing(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                          const MeshEdges& edges, const std::vector<FbxVector4>& cornerNormals,
                          std::vector<int>& edgeSmooth) {
  std::vector<int> nextCorner, polygonOf;
  CornerLinks(starts, nextCorner, polygonOf);
  edgeSmooth.assign(edges.edgeCorner.size(), 1);
  if (cornerNormals.size() < nextCorner.size()) return;
  for (size_t k = 0; k < edges.cornerEdge.size() && k < nextCorner.size(); ++k) {
    const int e = edges.cornerEdge[k];
    if (e < 0 || nextCorner[k] < 0) continue;
    const size_t f = static_cast<size_t>(edges.edgeCorner[static_cast<size_t>(e)]);
    if (f == k || !edgeSmooth[e]) continue;
    const size_t kn = static_cast<size_t>(nextCorner[k]);
    const size_t fn = static_cast<size_t>(nextCorner[f]);
    // Match the ends by control point: the other polygon usually runs the
    // edge the other way.
    bool same;
    if (polygonVertices[k] == polygonVertices[f]) {
      same = SameNormal(cornerNormals[k], cornerNormals[f]) && SameNormal(cornerNormals[kn], cornerNormals[fn]);
    } else {
      same = SameNormal(cornerNormals[k], cornerNormals[fn]) && SameNormal(cornerNormals[kn], cornerNormals[f]);
    }
    if (!same) edgeSmooth[e] = 0;
  }
}

void ComputePolygonSmoothingGroups(const std::vector<int>& starts, const MeshEdges& edges,
                                   const std::vector<int>& edgeSmooth, std::vector<int>& groups) {
  std::vector<int> nextCorner, polygonOf;
  CornerLinks(starts, nextCorner, polygonOf);
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  groups.assign(static_cast<size_t>(polygons), 0);

  // Patches: polygons joined by smooth edges.
  std::vector<int> parent(static_cast<size_t>(polygons));
  std::iota(parent.begin(), parent.end(), 0);
  auto otherPolygon = [&](size_t k) {
    const int e = k < edges.cornerEdge.size() ? edges.cornerEdge[k] : -1;
    if (e < 0 || nextCorner[k] < 0) return -1;
    return polygonOf[static_cast<size_t>(edges.edgeCorner[static_cast<size_t>(e)])];
  };
  auto smooth = [&](size_t k) {
    const int e = edges.cornerEdge[k];
    return static_cast<size_t>(e) < edgeSmooth.size() && edgeSmooth[static_cast<size_t>(e)] != 0;
  };
  for (size_t k = 0; k < nextCorner.size(); ++k) {
    const int q = otherPolygon(k);
    if (q < 0 || !smooth(k)) continue;
    const int a = Find(parent, polygonOf[k]), b = Find(parent, q);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  // Patch numbers in the order of their first polygon.
  std::vector<int> patchOf(static_cast<size_t>(polygons), -1);
  std::vector<int> patchNumber(static_cast<size_t>(polygons), -1);
  int patches = 0;
  for (int p = 0; p < polygons; ++p) {
    const int root = Find(parent, p);
    if (patchNumber[root] < 0) patchNumber[root] = patches++;
    patchOf[p] = patchNumber[root];
  }
  // Neighbours across hard edges.
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k < nextCorner.size(); ++k) {
    const int q = otherPolygon(k);
    if (q < 0) continue;
    const int a = patchOf[polygonOf[k]], b = patchOf[q];
    if (a == b) continue;
    pairs.emplace_back(a, b);
    pairs.emplace_back(b, a);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<uint32_t> colour(static_cast<size_t>(patches), 0);
  size_t at = 0;
  for (int patch = 0; patch < patches; ++patch) {
    uint32_t used = 0;
    for (; at < pairs.size() && pairs[at].first == patch; ++at) {
      const int other = pairs[at].second;
      if (other < patch) used |= colour[static_cast<size_t>(other)];
    }
    uint32_t bit = 0;
    for (int b = 0; b < 32; ++b) {
      if (!(used & (1u << b))) {
        bit = 1u << b;
        break;
      }
    }
    if (bit == 0) bit = 1u << (patch % 32);
    colour[static_cast<size_t>(patch)] = bit;
  }
  for (int p = 0; p < polygons; ++p) {
    const bool hasEdges = starts[p + 1] - starts[p] >= 2;
    groups[p] = hasEdges ? static_cast<int>(colour[static_cast<size_t>(patchOf[p])]) : 0;
  }
}

}  // namespace fbx
