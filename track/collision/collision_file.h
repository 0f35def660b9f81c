// The collision file (.trp): a track's driving surfaces with their tree,
// walls and soft barriers, as the game reads them.
//
// Layout, little-endian, no padding; i32/u32 32-bit integers, f32 floats:
//   0   "TRP" and a zero byte
//   4   four u32, all 0
//   20  bounds min x, y, z (f32)
//   32  bounds max x, y, z (f32)
//   44  two u32, both 0
//   52  V (i32), then V vertices: x, y, z (f32)
//       T (i32), T triangles: three vertex indices (i32), in tree order;
//       T surface codes (i32); T zone codes (i32)
//       Vw (i32), Vw wall vertices: x, y, z (f32)
//       Tw (i32), Tw wall triangles: three vertex indices (i32); Tw wall types (i32)
//       N (i32), N tree nodes of 40 bytes: min f32[3], max f32[3], first
//       triangle, triangle count (0 for inner nodes), child 1, child 2 (i32,
//       1-based node numbers, 0 for none); node 1 is the root
// Only when there are soft barriers (S > 0) a section follows and ends the file:
//       S (i32), S records of 56 bytes: kind (i32), variant (f32), size f32[3],
//       centre f32[3], up f32[3], forward f32[3];
//       "EX3" and a zero byte; section size (u32) = 4 + 56 S + 8, the bytes
//       from the S field to the end of the file.
// A reader finds the section from the end: when the last 8 bytes are the tag
// and a size, the section starts that many bytes before the end.
//
// The bounds are those of the surface vertices (walls not included), widened
// on each axis by a tenth of the extent (extent in f32, widening in double),
// then 2 lower in y at the bottom and 20 higher at the top (in f32). Without
// surface vertices they are min +infinity and max -infinity.
#pragma once

#include "core/scene.h"
#include "track/collision/collision_state.h"

constexpr int kCollisionNodeBytes = 40;
constexpr int kSoftObjectBytes = 56;

// The padded bounds the file stores for the state's surface vertices.
void CollisionFileBounds(const CollisionState& state, float min[3], float max[3]);

// Writes the scene's collision working state as a .trp file named after
// outputPath with its extension replaced by ".trp" ("WARNING:: extension
// corrected" when it was not .trp in any case). Written through a temporary
// file (core/output_file.h). Returns 0 when written; 1 otherwise, with
// "ERROR: ..." logged and an older file of that name kept. A scene without
// track data writes the file of an empty state. Logs through the core's log
// slot.
int CollisionWriteFile(const ExportScene& scene, const char* outputPath);
