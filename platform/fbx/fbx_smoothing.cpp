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

void NextCorners(const std::vector<int>& starts, std::vector<int>& nextCorner) {
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  nextCorner.assign(starts.empty() ? 0 : static_cast<size_t>(starts.back()), -1);
  for (int p = 0; p < polygons; ++p) {
    const int first = starts[p], end = starts[p + 1];
    if (end - first < 2) continue;
    for (int k = first; k < end; ++k) nextCorner[k] = (k + 1 < end) ? k + 1 : first;
  }
}

bool SameNormal(const FbxVector4& a, const FbxVector4& b) {
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (!(la > 0.0) || !(lb > 0.0)) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return cosine >= 0.99996;  // about 0.5 degrees
}

namespace {

int Find(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

void BuildMeshEdges(const std::vector<int>& polygonVertices, const std::vector<int>& starts, MeshEdges& edges) {
  const size_t corners = starts.empty() ? 0 : static_cast<size_t>(starts.back());
  edges.edgeCorner.clear();
  edges.cornerEdge.assign(corners, -1);
  // The other end of the edge that starts at corner k, or -1.
  std::vector<int> nextCorner;
  NextCorners(starts, nextCorner);
  uint32_t top = 0;
  for (size_t k = 0; k < corners; ++k)
    if (nextCorner[k] >= 0) top = std::max(top, static_cast<uint32_t>(polygonVertices[k]));
  // The corners of each edge meet in the bucket of its lower control point
  // (counted, then filled in corner order), so that a corner finds the
  // edge's first corner among the few of its bucket: no sort and no hash
  // table over all the corners.
  auto ends = [&](size_t k, uint32_t& low, uint32_t& high) {
    low = static_cast<uint32_t>(polygonVertices[k]);
    high = static_cast<uint32_t>(polygonVertices[static_cast<size_t>(nextCorner[k])]);
    if (low > high) std::swap(low, high);
  };
  std::vector<int> bucketStart(corners ? static_cast<size_t>(top) + 2 : 1, 0);
  for (size_t k = 0; k < corners; ++k) {
    if (nextCorner[k] < 0) continue;
    uint32_t low, high;
    ends(k, low, high);
    ++bucketStart[static_cast<size_t>(low) + 1];
  }
  for (size_t b = 1; b < bucketStart.size(); ++b) bucketStart[b] += bucketStart[b - 1];
  std::vector<int> bucket(static_cast<size_t>(bucketStart.back()));
  {
    std::vector<int> fill(bucketStart.begin(), bucketStart.end() - 1);
    for (size_t k = 0; k < corners; ++k) {
      if (nextCorner[k] < 0) continue;
      uint32_t low, high;
      ends(k, low, high);
      bucket[static_cast<size_t>(fill[low]++)] = static_cast<int>(k);
    }
  }
  // First corner of each edge, marked on every corner of it (in the list
  // that then becomes the corners' edge numbers).
  std::vector<int>& firstOf = edges.cornerEdge;
  size_t edgeCount = 0;
  std::vector<std::pair<uint32_t, int>> sorted;
  for (size_t b = 0; b + 1 < bucketStart.size(); ++b) {
    const int from = bucketStart[b], to = bucketStart[b + 1];
    if (to - from <= 32) {
      for (int i = from; i < to; ++i) {
        const size_t k = static_cast<size_t>(bucket[static_cast<size_t>(i)]);
        uint32_t low, high;
        ends(k, low, high);
        int first = static_cast<int>(k);
        for (int j = from; j < i; ++j) {
          const size_t q = static_cast<size_t>(bucket[static_cast<size_t>(j)]);
          uint32_t ql, qh;
          ends(q, ql, qh);
          if (qh == high) {
            first = firstOf[q];
            break;
          }
        }
        firstOf[k] = first;
        edgeCount += first == static_cast<int>(k);
      }
    } else {
      // A control point on very many edges: sorted, so that hostile input
      // costs n log n, not n^2.
      sorted.clear();
      for (int i = from; i < to; ++i) {
        const size_t k = static_cast<size_t>(bucket[static_cast<size_t>(i)]);
        uint32_t low, high;
        ends(k, low, high);
        sorted.emplace_back(high, static_cast<int>(k));
      }
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 0; i < sorted.size(); ++i) {
        const bool first = i == 0 || sorted[i].first != sorted[i - 1].first;
        firstOf[static_cast<size_t>(sorted[i].second)] =
            first ? sorted[i].second : firstOf[static_cast<size_t>(sorted[i - 1].second)];
        edgeCount += first;
      }
    }
  }
  // Edges numbered in the order of their first corners. A corner's first
  // corner is never later than itself, so walking up the corners finds it
  // already numbered.
  edges.edgeCorner.reserve(edgeCount);
  for (size_t k = 0; k < corners; ++k) {
    const int first = firstOf[k];
    if (first < 0) continue;
    if (first == static_cast<int>(k)) {
      edges.cornerEdge[k] = static_cast<int>(edges.edgeCorner.size());
      edges.edgeCorner.push_back(static_cast<int>(k));
    } else {
      edges.cornerEdge[k] = edges.cornerEdge[static_cast<size_t>(first)];
    }
  }
}

void ComputeEdgeSmoothing(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                          const MeshEdges& edges, const std::vector<FbxVector4>& cornerNormals,
                          std::vector<int>& edgeSmooth) {
  const size_t corners = starts.empty() ? 0 : static_cast<size_t>(starts.back());
  if (cornerNormals.size() < corners) {
    edgeSmooth.assign(edges.edgeCorner.size(), 1);
    return;
  }
  ComputeEdgeSmoothingWith(polygonVertices, starts, edges, [&](size_t k) -> const FbxVector4& { return cornerNormals[k]; },
                           edgeSmooth);
}

void ComputePolygonSmoothingGroups(const std::vector<int>& starts, const MeshEdges& edges,
                                   const std::vector<int>& edgeSmooth, std::vector<int>& groups) {
  int patchCount = 0;
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  groups.assign(static_cast<size_t>(polygons), 0);
  // The polygon of each edge's first corner (the polygon on its other side
  // for every later corner); corners are walked polygon by polygon, so no
  // list per corner is needed.
  std::vector<int> edgePolygon(edges.edgeCorner.size(), -1);
  auto edgeOf = [&](int k) {
    const int e = static_cast<size_t>(k) < edges.cornerEdge.size() ? edges.cornerEdge[static_cast<size_t>(k)] : -1;
    return static_cast<size_t>(e) < edges.edgeCorner.size() ? e : -1;
  };
  for (int p = 0; p < polygons; ++p) {
    if (starts[p + 1] - starts[p] < 2) continue;
    for (int k = starts[p]; k < starts[p + 1]; ++k) {
      const int e = edgeOf(k);
      if (e >= 0 && edges.edgeCorner[static_cast<size_t>(e)] == k) edgePolygon[static_cast<size_t>(e)] = p;
    }
  }
  // Calls visit(polygon of k, polygon across k's edge, k's edge) for every
  // corner k that starts an edge.
  auto eachCorner = [&](auto visit) {
    for (int p = 0; p < polygons; ++p) {
      if (starts[p + 1] - starts[p] < 2) continue;
      for (int k = starts[p]; k < starts[p + 1]; ++k) {
        const int e = edgeOf(k);
        if (e < 0 || edgePolygon[static_cast<size_t>(e)] < 0) continue;
        visit(p, edgePolygon[static_cast<size_t>(e)], e);
      }
    }
  };

  // Patches: polygons joined by smooth edges.
  std::vector<int> parent(static_cast<size_t>(polygons));
  std::iota(parent.begin(), parent.end(), 0);
  eachCorner([&](int p, int q, int e) {
    if (p == q || static_cast<size_t>(e) >= edgeSmooth.size() || edgeSmooth[static_cast<size_t>(e)] == 0) return;
    const int a = Find(parent, p), b = Find(parent, q);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  });
  // Patch numbers in the order of their first polygon.
  std::vector<int> patchOf(static_cast<size_t>(polygons), -1);
  {
    std::vector<int> patchNumber(static_cast<size_t>(polygons), -1);
    int patches = 0;
    for (int p = 0; p < polygons; ++p) {
      const int root = Find(parent, p);
      if (patchNumber[root] < 0) patchNumber[root] = patches++;
      patchOf[p] = patchNumber[root];
    }
    patchCount = patches;
  }
  // Neighbours across hard edges.
  std::vector<std::pair<int, int>> pairs;
  eachCorner([&](int p, int q, int) {
    const int a = patchOf[static_cast<size_t>(p)], b = patchOf[static_cast<size_t>(q)];
    if (a == b) return;
    pairs.emplace_back(a, b);
    pairs.emplace_back(b, a);
  });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  const int patches = patchCount;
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
