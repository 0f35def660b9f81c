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

#include <cstddef>
#include <vector>

#include "platform/fbx/fbx_math.h"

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
// Whether two normals point the same way (within about 0.5 degrees); zero
// or unusable normals only match themselves.
bool SameNormal(const FbxVector4& a, const FbxVector4& b);

template <class CornerNormal>
void ComputeEdgeSmoothingWith(const std::vector<int>& polygonVertices, const std::vector<int>& starts,
                              const MeshEdges& edges, const CornerNormal& cornerNormal, std::vector<int>& edgeSmooth) {
  std::vector<int> nextCorner;
  NextCorners(starts, nextCorner);
  edgeSmooth.assign(edges.edgeCorner.size(), 1);
  for (size_t k = 0; k < edges.cornerEdge.size() && k < nextCorner.size(); ++k) {
    const int e = edges.cornerEdge[k];
    if (e < 0 || nextCorner[k] < 0) continue;
    const size_t f = static_cast<size_t>(edges.edgeCorner[static_cast<size_t>(e)]);
    if (f == k || !edgeSmooth[static_cast<size_t>(e)]) continue;
    const size_t kn = static_cast<size_t>(nextCorner[k]);
    const size_t fn = static_cast<size_t>(nextCorner[f]);
    // Match the ends by control point: the other polygon usually runs the
    // edge the other way.
    bool same;
    if (polygonVertices[k] == polygonVertices[f]) {
      same = SameNormal(cornerNormal(k), cornerNormal(f)) && SameNormal(cornerNormal(kn), cornerNormal(fn));
    } else {
      same = SameNormal(cornerNormal(k), cornerNormal(fn)) && SameNormal(cornerNormal(kn), cornerNormal(f));
    }
    if (!same) edgeSmooth[static_cast<size_t>(e)] = 0;
  }
}

// Per polygon: a smoothing-group bit mask. Polygons joined by smooth edges
// form one patch with one group bit; patches that meet at a hard edge get
// different bits (the lowest bit none of its already coloured neighbours
// uses, patches taken in the order of their first polygon; when all 32 are
// taken the patch number modulo 32 is used). Polygons without edges get
// group 0.
void ComputePolygonSmoothingGroups(const std::vector<int>& starts, const MeshEdges& edges,
                                   const std::vector<int>& edgeSmooth, std::vector<int>& groups);

}  // namespace fbx
