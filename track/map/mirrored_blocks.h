// Mirrored blocks: the scenery of a track map reflected in its ground, for
// the reflections on the track surface, cut into blocks like the main
// geometry (track/map/map_blocks.h) over a stream set of its own.
#pragma once

#include "core/scene.h"

// Reflects every merged triangle without the road-surface flag (kTriangleRoad)
// across the ground found under or over each of its corners: for a vertex P
// the ground probe (ProbeFindGround on the scene's reflection surface, with
// P's height as reference) gives a point G and unit normal N, and the mirrored
// position is P - 2 ((P - G) . N) N, in single precision (PlaneFromPointNormal,
// PlaneDistance, Vec3AddScaled). A triangle with a corner that has no ground
// under or over it is left out. The mirrored vertices used by the kept
// triangles are numbered in ascending order of their merged numbers; the kept
// triangles are copied whole, in order, with the same winding, and cut into
// the scene's mirrored blocks and mirrored streams (TrackData) by
// MapSplitBlocks. Mirrored blocks and streams already in the record are
// released first. The reflection surface must be built
// (MapBuildReflectionSurface); without one nothing is mirrored. options is
// not read. Returns 0; 1 when the mesh names a vertex outside its array or
// memory runs out ("ERROR: ..." logged; the mirrored geometry is then the
// single empty block).
int MapBuildMirroredBlocks(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh);
