// Triangulation of polygon meshes (the work behind
// FbxGeometryConverter::Triangulate).
//
// A polygon is cut by ear clipping in its best-fit plane (the Newell normal
// of its corners), so concave polygons come out right and the winding of
// every triangle is the polygon's own. Corners are returned as numbers
// within the polygon (0 .. count - 1), three per triangle. A convex polygon
// gives the fan from corner 0: (0 1 2) (0 2 3) ...
//
// Units and space: whatever the points are in; only their shape counts.
#pragma once

#include <vector>

#include "platform/fbx/mesh/fbx_layer.h"
#include "platform/fbx/fbx_math.h"

namespace fbx {

// Appends count - 2 triangles (fewer than 3 corners: none) to `corners` as
// corner numbers, three per triangle, and returns how many it appended.
// Degenerate polygons (collinear or repeated points) still give count - 2
// triangles, some of which may have no area. The work per polygon is
// linear in count, also for hostile input: past a budget of steps the rest
// of the polygon is cut as a fan.
int TriangulatePolygon(const FbxVector4* points, int count, std::vector<int>& corners);

// A whole mesh: polygon p has the corners starts[p] .. starts[p + 1] - 1 of
// `polygonVertices` (control-point indices, already checked against
// `controlPoints`). Fills, per output triangle t, sourcePolygon[t] and,
// per output corner 3t + c, sourceCorner[3t + c] (an index into
// polygonVertices; held compactly when no polygon has more than 256
// corners). Polygons of fewer than 3 corners give no triangles.
void TriangulateMesh(const std::vector<FbxVector4>& controlPoints, const std::vector<int>& polygonVertices,
                     const std::vector<int>& starts, std::vector<int>& sourcePolygon, IndexMap& sourceCorner);
// The same with sourceCorner as a plain list.
void TriangulateMesh(const std::vector<FbxVector4>& controlPoints, const std::vector<int>& polygonVertices,
                     const std::vector<int>& starts, std::vector<int>& sourcePolygon,
                     std::vector<int>& sourceCorner);

}  // namespace fbx
