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
#include "platform/fbx/mesh/fbx_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "support/size_gate.h"
#include "support/thread_pool.h"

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

NextCornerOf::NextCornerOf(const std::vector<int>& starts) {
  for (size_t p = 0; triangles_ && p < starts.size(); ++p) triangles_ = starts[p] == static_cast<int>(3 * p);
  if (!triangles_) NextCorners(starts, next_);
}

bool SameNormal(const FbxVector4& a, const FbxVector4& b) {
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (!(la > 0.0) || !(lb > 0.0)) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return cosine >= 0.99996;  // about 0.5 degrees
}

void BuildMeshEdges(const std::vector<int>& polygonVertices, const std::vector<int>& starts, MeshEdges& edges) {
  const size_t corners = starts.empty() ? 0 : static_cast<size_t>(starts.back());
  edges.edgeCorner.clear();
  edges.cornerEdge.clear();
  ReserveMapped(edges.cornerEdge, corners);
  edges.cornerEdge.assign(corners, -1);
  // The corner after k in its polygon (the other end of k's edge), or -1.
  const NextCornerOf nextCorner(starts);
  // The highest control point of an edge, found in blocks of corners.
  constexpr size_t kCornerBlock = SizeGate<size_t>(65536, 64);
  const int cornerBlocks = static_cast<int>((corners + kCornerBlock - 1) / kCornerBlock);
  std::vector<uint32_t> blockTop(static_cast<size_t>(cornerBlocks), 0);
  ParallelFor(cornerBlocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      uint32_t high = 0;
      const size_t end = std::min(corners, static_cast<size_t>(block + 1) * kCornerBlock);
      for (size_t k = static_cast<size_t>(block) * kCornerBlock; k < end; ++k)
        if (nextCorner(k) >= 0) high = std::max(high, static_cast<uint32_t>(polygonVertices[k]));
      blockTop[static_cast<size_t>(block)] = high;
    }
  });
  uint32_t top = 0;
  for (uint32_t high : blockTop) top = std::max(top, high);
  // The corners of each edge meet in the chain of its lower control point,
  // linked in corner order through the list that ends up holding the edge
  // numbers, so that a corner finds the edge's first corner among the few
  // of its chain: no sort, no hash table and no second list over all the
  // corners (the chains cost one entry per control point).
  auto ends = [&](size_t k, uint32_t& low, uint32_t& high) {
    low = static_cast<uint32_t>(polygonVertices[k]);
    high = static_cast<uint32_t>(polygonVertices[static_cast<size_t>(nextCorner(k))]);
    if (low > high) std::swap(low, high);
  };
  std::vector<int> head(corners ? static_cast<size_t>(top) + 1 : 0, -1);
  std::vector<int>& link = edges.cornerEdge;
  for (size_t k = corners; k-- > 0;) {
    if (nextCorner(k) < 0) continue;
    uint32_t low, high;
    ends(k, low, high);
    link[k] = head[low];
    head[low] = static_cast<int>(k);
  }
  // First corner of each edge, marked on every corner of it (over the
  // chain's links, once the chain is read). The chains are taken in blocks
  // of control points on the thread pool: each block reads and writes the
  // corners of its own chains only.
  std::vector<int>& firstOf = edges.cornerEdge;
  constexpr size_t kBlock = SizeGate<size_t>(8192, 32);
  const int blocks = static_cast<int>((head.size() + kBlock - 1) / kBlock);
  ParallelFor(blocks, 1, [&](int blockBegin, int blockEnd) {
    std::vector<std::pair<uint32_t, int>> chain;  // (higher control point, corner)
    chain.reserve(32);
    for (int block = blockBegin; block < blockEnd; ++block) {
      for (size_t b = static_cast<size_t>(block) * kBlock;
           b < std::min(head.size(), static_cast<size_t>(block + 1) * kBlock); ++b) {
        chain.clear();
        for (int k = head[b]; k >= 0; k = link[static_cast<size_t>(k)]) {
          uint32_t low, high;
          ends(static_cast<size_t>(k), low, high);
          chain.emplace_back(high, k);
        }
        if (chain.size() <= 32) {
          for (size_t i = 0; i < chain.size(); ++i) {
            int first = chain[i].second;
            for (size_t j = 0; j < i; ++j) {
              if (chain[j].first == chain[i].first) {
                first = firstOf[static_cast<size_t>(chain[j].second)];
                break;
              }
            }
            firstOf[static_cast<size_t>(chain[i].second)] = first;
          }
        } else {
          // A control point on very many edges: sorted, so that hostile input
          // costs n log n, not n^2.
          std::sort(chain.begin(), chain.end());
          for (size_t i = 0; i < chain.size(); ++i) {
            const bool first = i == 0 || chain[i].first != chain[i - 1].first;
            firstOf[static_cast<size_t>(chain[i].second)] =
                first ? chain[i].second : firstOf[static_cast<size_t>(chain[i - 1].second)];
          }
        }
      }
    }
  });
  std::vector<int>().swap(head);
  // Edges numbered in the order of their first corners, in blocks of
  // corners: each block counts its first corners and numbers them from the
  // count of the blocks before it; then every other corner takes its first
  // corner's number. A corner k is then first exactly when its entry n
  // names an edge whose first corner is k (the entry of any other corner
  // still names its first corner, whose entry is no longer changed), so no
  // list of the first corners is needed.
  std::vector<size_t> blockFirsts(static_cast<size_t>(cornerBlocks), 0);
  ParallelFor(cornerBlocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      size_t count = 0;
      const size_t end = std::min(corners, static_cast<size_t>(block + 1) * kCornerBlock);
      for (size_t k = static_cast<size_t>(block) * kCornerBlock; k < end; ++k) count += firstOf[k] == static_cast<int>(k);
      blockFirsts[static_cast<size_t>(block)] = count;
    }
  });
  size_t numbered = 0;
  for (size_t& n : blockFirsts) {
    const size_t count = n;
    n = numbered;
    numbered += count;
  }
  ReserveMapped(edges.edgeCorner, numbered);
  edges.edgeCorner.resize(numbered);
  ParallelFor(cornerBlocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      size_t number = blockFirsts[static_cast<size_t>(block)];
      const size_t end = std::min(corners, static_cast<size_t>(block + 1) * kCornerBlock);
      for (size_t k = static_cast<size_t>(block) * kCornerBlock; k < end; ++k) {
        if (firstOf[k] != static_cast<int>(k)) continue;
        edges.cornerEdge[k] = static_cast<int>(number);
        edges.edgeCorner[number++] = static_cast<int>(k);
      }
    }
  });
  ParallelFor(cornerBlocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      const size_t end = std::min(corners, static_cast<size_t>(block + 1) * kCornerBlock);
      for (size_t k = static_cast<size_t>(block) * kCornerBlock; k < end; ++k) {
        const int n = edges.cornerEdge[k];
        if (n < 0 || (static_cast<size_t>(n) < numbered && edges.edgeCorner[static_cast<size_t>(n)] == static_cast<int>(k)))
          continue;
        edges.cornerEdge[k] = edges.cornerEdge[static_cast<size_t>(n)];
      }
    }
  });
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
  ComputePolygonSmoothingGroupsWith(
      starts, edges,
      [&](int e) { return static_cast<size_t>(e) < edgeSmooth.size() && edgeSmooth[static_cast<size_t>(e)] != 0; },
      groups);
}

namespace smoothing {

EdgePolygonOf::EdgePolygonOf(const std::vector<int>& starts, const MeshEdges& edges) : edges_(edges) {
  for (size_t p = 0; triangles_ && p < starts.size(); ++p) triangles_ = starts[p] == static_cast<int>(3 * p);
  // An edge's first corner lies in the edge's first polygon; a corner that
  // belongs to no polygon of 2 corners or more names no edge.
  if (triangles_) return;
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  list_.assign(edges.edgeCorner.size(), -1);
  for (int p = 0; p < polygons; ++p) {
    if (starts[p + 1] - starts[p] < 2) continue;
    for (int k = starts[p]; k < starts[p + 1]; ++k) {
      const int e = EdgeOf(edges, k);
      if (e >= 0 && edges.edgeCorner[static_cast<size_t>(e)] == k) list_[static_cast<size_t>(e)] = p;
    }
  }
}

void ColourPatches(const std::vector<int>& starts, const MeshEdges& edges, const EdgePolygonOf& edgePolygon,
                   std::vector<int>& groups) {
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  // Patch numbers in the order of their first polygon, written over the
  // sets in place: every polygon first points straight at its root (its
  // set's lowest polygon), then takes the root's number, which a root
  // takes before any later polygon of its set reads it.
  std::vector<int>& patchOf = groups;
  for (int p = 0; p < polygons; ++p) patchOf[static_cast<size_t>(p)] = Find(patchOf, p);
  int patches = 0;
  for (int p = 0; p < polygons; ++p) {
    const int root = patchOf[static_cast<size_t>(p)];
    patchOf[static_cast<size_t>(p)] = root == p ? patches++ : patchOf[static_cast<size_t>(root)];
  }
  // Neighbours across hard edges, found in blocks of polygons on the thread
  // pool; each block's pairs sorted and unique, then merged.
  const int blocks = (polygons + kPolygonBlock - 1) / kPolygonBlock;
  std::vector<std::vector<std::pair<int, int>>> found(static_cast<size_t>(blocks));
  ParallelFor(blocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      std::vector<std::pair<int, int>>& pairs = found[static_cast<size_t>(block)];
      const int first = block * kPolygonBlock;
      const int last = std::min(polygons, first + kPolygonBlock);
      for (int p = first; p < last; ++p) {
        if (starts[p + 1] - starts[p] < 2) continue;
        for (int k = starts[p]; k < starts[p + 1]; ++k) {
          const int e = EdgeOf(edges, k);
          if (e < 0) continue;
          const int q = edgePolygon(e);
          if (q < 0) continue;
          const int a = patchOf[static_cast<size_t>(p)], b = patchOf[static_cast<size_t>(q)];
          if (a == b) continue;
          pairs.emplace_back(a, b);
          pairs.emplace_back(b, a);
        }
      }
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }
  });
  std::vector<std::pair<int, int>> pairs;
  if (blocks == 1) {
    pairs.swap(found[0]);
  } else {
    size_t total = 0;
    for (const std::vector<std::pair<int, int>>& f : found) total += f.size();
    pairs.reserve(total);
    for (std::vector<std::pair<int, int>>& f : found) {
      pairs.insert(pairs.end(), f.begin(), f.end());
      std::vector<std::pair<int, int>>().swap(f);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  }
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
  ParallelFor(blocks, 1, [&](int blockBegin, int blockEnd) {
    const int last = std::min(polygons, blockEnd * kPolygonBlock);
    for (int p = blockBegin * kPolygonBlock; p < last; ++p) {
      const bool hasEdges = starts[p + 1] - starts[p] >= 2;
      groups[static_cast<size_t>(p)] =
          hasEdges ? static_cast<int>(colour[static_cast<size_t>(patchOf[static_cast<size_t>(p)])]) : 0;
    }
  });
}

}  // namespace smoothing

}  // namespace fbx
