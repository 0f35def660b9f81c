// Export type 3: the collision file (.trp) of a track scene and its track
// code.
#pragma once

#include "core/scene.h"
#include "track/collision/collision_state.h"

// Fills the scene's collision working state (TrackData::collision), writes the
// collision file (CollisionWriteFile) and logs the track code
// (CollisionComputeTrackCode, "Track Code: ..."), in these steps:
// 1. every object except the soft barriers is baked into world space
//    (SceneBakeTransforms with keepSoftBarriers 1); with options.merge set the
//    vertices are welded (SceneWeldVertices, options.mergeDistance);
// 2. surfaces (CollisionClassifySurface), in table order: their vertices are
//    appended to the collision vertices, and each triangle (a, b, c) becomes
//    (a, c, b) plus the number of vertices appended before its object (the
//    winding is reversed), with the object's surface and zone codes;
// 3. a tree of leaf size 1 (BvhBuild) over the surface triangles; triangles
//    and codes are stored in the tree's triangle order, and one CollisionNode
//    per tree node;
// 4. walls (CollisionClassifyWall) are gathered as in step 2 with their wall
//    type per triangle; they get no tree;
// 5. soft barriers (CollisionClassifySoftBarrier), in table order: the box of
//    the object's own (unbaked) vertices, its size, its centre placed by the
//    world matrix, and the up and forward axes (the world matrix's 3x3 part
//    applied to (0, 1, 0) and (0, 0, 1), not normalised).
// An object that is a soft barrier and also a surface or a wall is gathered
// into those groups with its vertices in world space (its world matrix applied
// while gathering), like every other object. A soft barrier without vertices
// is left out with a "WARNING: " line; so is a triangle with a corner outside
// its object's vertex array (one line per object). A scene without surface
// triangles still gets its file (no surfaces, a tree of one empty leaf) and a
// "WARNING: " line.
// The track code is logged whether or not the file could be written. Returns
// 0 when the file was written; 1 when it was not ("ERROR: ..." logged, an older
// file of that name kept). Logs through the core's log slot. The working state
// stays in the scene until its track data is released.
int CollisionExport(ExportScene& scene, const ExportOptions& options, const char* outputPath);
