// The mesh body: the part of a mesh file between its magic and its bitmaps,
// and each further part that the append mode adds behind the bitmaps.
//
// Layout (little-endian; i32/u32 4-byte integers, f32 IEEE single; no padding):
//   bounds          minimum x, y, z, maximum x, y, z (6 x f32)
//   M (i32), M materials of 56 bytes: flags u32, first colour 3 x f32, second
//                   colour 3 x f32, 4 reserved u32, diffuse, opacity and
//                   specular bitmap i32 (1-based into the file's bitmaps, 0 none)
//   V (i32), then V positions (3 x f32), V UV set 1 (2 x f32), V UV set 2
//                   (2 x f32), V colours (4 x f32), V normals (3 x f32),
//                   V tangents (x, y, z and the sign +1.0/-1.0, 4 x f32)
//   T (i32), T index triples (3 x i32, indices into the streams)
//   O (i32), O object records:
//     name (100 bytes, NUL-terminated, zero-padded), flags u32 (the kObject*
//     bits of core/scene.h), local
//     matrix and inverse bind matrix (16 x f32 each, row-major), parent
//     (index + 1, 0 none), C (i32) and C child indices, N (i32) and N batches
//     (flags, material, first triangle, triangle count, first vertex, vertex
//     count: 6 x i32), vertex count W, first vertex,
//     when skinned: W skin records of 124 bytes (bind position, normal and
//       tangent 3 x f32 each, tangent sign f32, influence count i32 (0 to 10),
//       10 bone object indices i32, 10 weights f32),
//     when shape-animated: S (i32, at most 5) sets of: F (i32), F x W
//       positions (3 x f32), F x W normals (3 x f32), F x W tangents (4 x
//       f32, the fourth 0.0), F key times (f32),
//     object bounds: minimum x, y, z, maximum x, y, z (6 x f32).
// A record that is neither skinned nor shape-animated therefore takes
// 276 + 4 C + 24 N bytes.
#pragma once

#include <cstdint>

#include "core/meshfile/mesh_input.h"
#include "core/output_file.h"
#include "core/scene.h"

// Bytes of an object record without children, batches, skins and shapes.
constexpr int kMeshObjectRecordMin = 100 + 4 + 64 + 64 + 4 + 4 + 4 + 4 + 4 + 24;
constexpr int kMeshSkinRecordSize = 124;
constexpr int kMeshMaterialRecordSize = 56;

// One mesh body in memory. Streams uses positions, colours, UV sets 1 and 2
// (uv[0], uv[1]), normals, tangents and the index triples; UV set 3 and the
// packed colours are not stored in the file and stay null. A part lent by a
// scene may hold its streams in the lent form (MeshLendStreams): the values
// are then made from the batch lists as they are written.
struct MeshPart {
  char name[kNameSize];    // empty for part 0
  int64_t position;        // file position of the body
  Vec3 boundsMin;
  Vec3 boundsMax;
  int materialCount;
  Material* materials;
  MeshStreams streams;
  int objectCount;
  MeshObject* objects;
  int owned;               // 1: the arrays belong to the part (MeshFreePart frees them)
};

// Reads one body at the reader's position into a zero-filled part, whose
// arrays are then its own. Every count is checked against the bytes that
// remain before anything is allocated; beyond that an influence count above
// 10, more than 5 shape sets, a negative vertex count or a name without its
// zero fail the read. Returns 0; 1 with the reader failed and the part freed
// (zero-filled again).
int MeshReadPart(MeshInput& input, MeshPart& part);

// Writes the body of part at the end of file. Streams in the lent form are
// written as MeshFillStream and MeshFillIndices make them, the same bytes
// as the arrays of MeshBuildStreams. Arrays that are missing for a
// non-zero count are written as zeros, influence counts are written within 0
// to 10 and shape-set counts within 0 to 5, so the record always has the
// length its counts give. Returns 0 (a write failure is reported when the
// file is closed).
int MeshWritePart(OutputFile& file, const MeshPart& part);

// A part that lends the scene's output geometry (materials, streams, mesh
// objects, bounds) for writing; nothing is copied and MeshFreePart leaves it.
void MeshPartFromScene(MeshPart& part, const ExportScene& scene);

// Frees the arrays of an owned part and zero-fills it; a lent part is only
// cleared.
void MeshFreePart(MeshPart& part);
