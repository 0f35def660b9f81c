// Mesh edges and smoothing (the work behind
// FbxGeometryConverter::ComputeEdgeSmoothingFromNormals and
// ComputePolygonSmoothingFromEdgeSmoothing).
//
// Topology: polygon p has the corners starts[p] .. starts[p + 1] - 1 of
// `polygonVertices` (control-point indices). The edge that starts at corner
// k runs from its control point to the next corner's (the last corner's
// edge goes back to the first). An edge of the mesh is an unordered pair of
// control points; edges are numbered in the order in which a walk over the
// corners first meets them, and each edge is named by that first corner
// (the FBX "Edges" array holds these corner numbers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/fbx/fbx_math.h"
#include "platform/fbx/document/fbx_read.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace fbx {

struct MeshEdges {
  std::vector<int> edgeCorner;    // per edge: the corner that starts it first
  std::vector<int> cornerEdge;    // per corner: the edge it starts
};

// Builds the edges of a mesh. Polygons of fewer than 2 corners have no
// edges (their corners get edge -1).
void BuildMeshEdges(const std::vector<int>& polygonVertices, const std::vector<int>& starts, MeshEdges& edges);

// Per edge: 1 smooth, 0 hard. An edge is smooth when every polygon that
// uses it has, at both of its control points, the same normal (within
// about 0.5 degrees) as the first polygon that uses it; an edge of one
// polygon only is smooth. `cornerNormals` holds one normal per corner.
void ComputeEdgeSmoothing(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                          const MeshEdges& edges, const std::vector<FbxVector4>& cornerNormals,
                          std::vector<int>& edgeSmooth);
// The same with the normal of corner k given by cornerNormal(k), read where
// it stands rather than copied into a list first.
template <class CornerNormal>
void ComputeEdgeSmoothingWith(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                              const MeshEdges& edges, const CornerNormal& cornerNormal, std::vector<int>& edgeSmooth);

// Next corner of the same polygon, per corner (-1 for polygons of fewer
// than 2 corners).
void NextCorners(const std::vector<int>& starts, std::vector<int>& nextCorner);
// The same as a function of the corner: worked out from the corner number
// when every polygon is a triangle (no list of the corners needed), else
// read from the list above.
class NextCornerOf {
 public:
  explicit NextCornerOf(const std::vector<int>& starts);
  int operator()(size_t k) const {
    if (triangles_) return static_cast<int>(k % 3 == 2 ? k - 2 : k + 1);
    return next_[k];
  }

 private:
  bool triangles_ = true;
  std::vector<int> next_;
};
// Whether two normals point the same way (within about 0.5 degrees); zero
// or unusable normals only match themselves.
bool SameNormal(const FbxVector4& a, const FbxVector4& b);

template <class CornerNormal>
void ComputeEdgeSmoothingWith(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                              const MeshEdges& edges, const CornerNormal& cornerNormal, std::vector<int>& edgeSmooth) {
  const NextCornerOf next(starts);
  const size_t corners =
      std::min(edges.cornerEdge.size(), starts.empty() ? size_t{0} : static_cast<size_t>(starts.back()));
  edgeSmooth.clear();
  ReserveMapped(edgeSmooth, edges.edgeCorner.size());
  edgeSmooth.assign(edges.edgeCorner.size(), 1);
  // Corners are compared in blocks on the thread pool; each block lists the
  // edges it finds hard, and the lists are applied once all are done (an
  // edge is hard when any of its corners says so, whatever the order).
  constexpr size_t kBlock = SizeGate<size_t>(16384, 64);
  const int blocks = static_cast<int>((corners + kBlock - 1) / kBlock);
  std::vector<std::vector<int>> hard(static_cast<size_t>(blocks));
  ParallelFor(blocks, 1, [&](int begin, int end) {
    for (int b = begin; b < end; ++b) {
      std::vector<int>& found = hard[static_cast<size_t>(b)];
      for (size_t k = static_cast<size_t>(b) * kBlock; k < std::min(corners, static_cast<size_t>(b + 1) * kBlock);
           ++k) {
        const int e = edges.cornerEdge[k];
        if (e < 0 || next(k) < 0) continue;
        const size_t f = static_cast<size_t>(edges.edgeCorner[static_cast<size_t>(e)]);
        if (f == k || (!found.empty() && found.back() == e)) continue;
        const size_t kn = static_cast<size_t>(next(k));
        const size_t fn = static_cast<size_t>(next(f));
        // Match the ends by control point: the other polygon usually runs
        // the edge the other way.
        bool same;
        if (polygonVertices[k] == polygonVertices[f]) {
          same = SameNormal(cornerNormal(k), cornerNormal(f)) && SameNormal(cornerNormal(kn), cornerNormal(fn));
        } else {
          same = SameNormal(cornerNormal(k), cornerNormal(fn)) && SameNormal(cornerNormal(kn), cornerNormal(f));
        }
        if (!same) found.push_back(e);
      }
    }
  });
  for (const std::vector<int>& found : hard)
    for (int e : found) edgeSmooth[static_cast<size_t>(e)] = 0;
}

// Per polygon: a smoothing-group bit mask. Polygons joined by smooth edges
// form one patch with one group bit; patches that meet at a hard edge get
// different bits (the lowest bit none of its already coloured neighbours
// uses, patches taken in the order of their first polygon; when all 32 are
// taken the patch number modulo 32 is used). Polygons without edges get
// group 0.
void ComputePolygonSmoothingGroups(const std::vector<int>& starts, const MeshEdges& edges,
                                   const std::vector<int>& edgeSmooth, std::vector<int>& groups);
// The same with edge e smooth when isSmooth(e) is true, read where it
// stands rather than copied into a list first.
template <class IsSmooth>
void ComputePolygonSmoothingGroupsWith(const std::vector<int>& starts, const MeshEdges& edges,
                                       const IsSmooth& isSmooth, std::vector<int>& groups);

// The steps of ComputePolygonSmoothingGroupsWith (fbx_smoothing.cpp).
namespace smoothing {
// Per edge the polygon of its first corner: worked out from the corner
// number when every polygon is a triangle, else listed.
class EdgePolygonOf {
 public:
  EdgePolygonOf(const std::vector<int>& starts, const MeshEdges& edges);
  int operator()(int e) const {
    if (triangles_) return edges_.edgeCorner[static_cast<size_t>(e)] / 3;
    return list_[static_cast<size_t>(e)];
  }

 private:
  const MeshEdges& edges_;
  bool triangles_ = true;
  std::vector<int> list_;
};
// The edge that corner k starts, -1 when none.
inline int EdgeOf(const MeshEdges& edges, int k) {
  const int e = static_cast<size_t>(k) < edges.cornerEdge.size() ? edges.cornerEdge[static_cast<size_t>(k)] : -1;
  return static_cast<size_t>(e) < edges.edgeCorner.size() ? e : -1;
}
// Root of x's set, halving the path.
inline int Find(std::vector<int>& parent, int x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}
// Joins the sets of polygons p and q: the higher root points at the lower.
inline void Join(std::vector<int>& parent, int p, int q) {
  const int a = Find(parent, p), b = Find(parent, q);
  if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
}
// Polygons per block of the steps that run on the thread pool.
constexpr int kPolygonBlock = SizeGate(16384, 16);
// Turns `groups`, which holds the patches as sets of polygons (each rooted
// at its lowest polygon), into the groups.
void ColourPatches(const std::vector<int>& starts, const MeshEdges& edges, const EdgePolygonOf& edgePolygon,
                   std::vector<int>& groups);
}  // namespace smoothing

template <class IsSmooth>
void ComputePolygonSmoothingGroupsWith(const std::vector<int>& starts, const MeshEdges& edges,
                                       const IsSmooth& isSmooth, std::vector<int>& groups) {
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  const smoothing::EdgePolygonOf edgePolygon(starts, edges);
  // Patches: polygons joined by smooth edges, each set rooted at its lowest
  // polygon. The sets live in the list that ends up holding the groups.
  // They are joined in blocks of polygons on the thread pool: a block joins
  // the polygons it holds on both sides of an edge and notes the span of
  // its polygons with an edge into another block; those spans are walked
  // again afterwards, block by block, for the joins across (in a mesh
  // whose polygons follow each other in rows or strips, a row or so per
  // block). A set's root is its lowest polygon whatever the order of the
  // joins, so the sets, and all that follows from them, are those of one
  // walk.
  std::vector<int>& parent = groups;
  parent.clear();
  ReserveMapped(parent, static_cast<size_t>(polygons));
  parent.resize(static_cast<size_t>(polygons));
  const int blocks = (polygons + smoothing::kPolygonBlock - 1) / smoothing::kPolygonBlock;
  std::vector<std::pair<int, int>> acrossSpan(static_cast<size_t>(blocks), {0, 0});
  // Calls join(p, q) for the smooth edges of the polygons first .. last - 1.
  auto smoothEdges = [&](int first, int last, auto&& join) {
    for (int p = first; p < last; ++p) {
      if (starts[p + 1] - starts[p] < 2) continue;
      for (int k = starts[p]; k < starts[p + 1]; ++k) {
        const int e = smoothing::EdgeOf(edges, k);
        if (e < 0) continue;
        const int q = edgePolygon(e);
        if (q < 0 || p == q || !isSmooth(e)) continue;
        join(p, q);
      }
    }
  };
  ParallelFor(blocks, 1, [&](int blockBegin, int blockEnd) {
    for (int block = blockBegin; block < blockEnd; ++block) {
      const int first = block * smoothing::kPolygonBlock;
      const int last = std::min(polygons, first + smoothing::kPolygonBlock);
      std::pair<int, int>& span = acrossSpan[static_cast<size_t>(block)];
      span = {last, first};
      for (int p = first; p < last; ++p) parent[static_cast<size_t>(p)] = p;
      smoothEdges(first, last, [&](int p, int q) {
        if (q >= first && q < last) {
          smoothing::Join(parent, p, q);
        } else {
          span.first = std::min(span.first, p);
          span.second = p + 1;
        }
      });
    }
  });
  for (int block = 0; block < blocks; ++block) {
    const int first = block * smoothing::kPolygonBlock;
    const int last = std::min(polygons, first + smoothing::kPolygonBlock);
    const std::pair<int, int> span = acrossSpan[static_cast<size_t>(block)];
    smoothEdges(span.first, span.second, [&](int p, int q) {
      if (q < first || q >= last) smoothing::Join(parent, p, q);
    });
  }
  smoothing::ColourPatches(starts, edges, edgePolygon, groups);
}

}  // namespace fbx
