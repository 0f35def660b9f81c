// The ground probe: the track surface under or over a point, along the
// vertical line through it.
//
// The line through (x, z) is tested against every triangle of the reflection
// surface whose node boxes contain (x, z) (bounds inclusive; heights are not
// tested), with RayTestTriangle from (x, 0, z) along (0, 1, 0): the line
// parameter is the hit's height and is not restricted, so surfaces above and
// below count. Triangles whose doubled area seen from above is below 1e-4
// (vertical walls, slivers) are never hit, so nothing divides by a vanishing
// area. Of the hits, the one whose height is nearest the reference height
// wins; a later hit at an equal distance replaces an earlier one. Nodes are
// visited depth first, child 1 before child 2.
#pragma once

#include "track/map/reflection_surface.h"

// Searches the line through (x, z) for the hit nearest in height to y. Returns
// 1 and fills outPoint (x, hit height, z) and outNormal (the unit normal of the
// hit triangle, (B - A) x (C - A) of its stored corners; left unnormalised
// when shorter than 1e-6) on a hit; returns 0 and leaves both untouched
// otherwise. Uses and overwrites the surface's own probe state, so one
// surface serves one such query at a time.
int ProbeFindGround(ReflectionSurface& surface, Vec3& outPoint, Vec3& outNormal, float x, float y, float z);

// The search under ProbeFindGround: visits node (1-based) and its subtree
// with the surface's probe state. A node number outside 1 .. node count is
// skipped. Returns 0.
int ProbeTraverse(ReflectionSurface& surface, int node, float x, float z, float referenceHeight);

// The same query with a state of the caller's: the surface is only read, so
// any number of threads can probe one surface at once, each with its own
// state. Results are those of ProbeFindGround.
int ProbeFindGroundWith(const ReflectionSurface& surface, ProbeState& state, Vec3& outPoint, Vec3& outNormal,
                        float x, float y, float z);
int ProbeTraverseWith(const ReflectionSurface& surface, ProbeState& state, int node, float x, float z,
                      float referenceHeight);
