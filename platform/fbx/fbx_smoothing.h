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

// Per polygon: a smoothing-group bit mask. Polygons joined by smooth edges
// form one patch with one group bit; patches that meet at a hard edge get
// different bits (the lowest bit none of its already coloured neighbours
// uses, patches taken in the order of their first polygon; when all 32 are
// taken the patch number modulo 32 is used). Polygons without edges get
// group 0.
void ComputePolygonSmoothingGroups(const std::vector<int>& starts, const MeshEdges& edges,
                                   const std::vector<int>& edgeSmooth, std::vector<int>& groups);

}  // namespace fbx
