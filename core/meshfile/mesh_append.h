// Appending a scene to an existing mesh file as a further named part.
//
// A file with appended parts (little-endian):
//   "QVT" and a zero byte
//   part 0: a mesh body (core/meshfile/mesh_part.h), the scene of the first export
//   bitmap count B (i32) and B bitmap records, shared by all parts
//   the bodies of parts 1 .. N, in table order
//   bitmap offset (u32): file position of the bitmap count
//   part count N (u32)
//   N table entries of 104 bytes: name (100 bytes, NUL-terminated, zero-
//     padded) and the file position of the part's body (u32)
//   "EXT" and a zero byte
//   trailer size (u32) = N x 104 + 16: the bytes from the bitmap offset on.
// A file without the trailer is a plain mesh file: part 0 alone.
//
// The existing file is read as outside input: the whole of it through the
// bounded reader (core/meshfile/mesh_input.h), and a trailer is taken as one only when
// it holds together: its size matches the part count, the bitmap offset is
// where the bitmaps are, the first part begins right behind the bitmaps, each
// further part right behind the one before, and the last ends where the
// trailer begins. So a plain file whose last word reads "EXT" by chance stays
// a plain file, and bytes that belong to nothing make the file invalid.
#pragma once

#include <cstdint>

#include "core/scene.h"

// Largest mesh file the append mode reads, in bytes.
constexpr long long kMeshFileMaxSize = 0x7FFFFFFF;

// Reads the mesh file at outputPath (used unchanged: no extension is forced),
// adds the scene's output geometry (as MeshWriteFile takes it) as a new part
// named appendName (cut to 99 characters, the name field of the part table,
// with "WARNING: append name <name> is longer than the 99 characters of a part
// name; <first 99> is used") and writes the whole file again
// through a temporary file renamed into place. Bitmaps are shared: a scene
// bitmap equal to one already in the list (the file's, then those added now)
// by name without regard to case, flags, width, height and width x height
// pixels is not stored again, and the new part's materials are renumbered to
// the merged list. Earlier parts keep their bytes; only their positions move.
// Results: 0 when the file was rewritten; 1 when it cannot be read ("ERROR:
// cannot read mesh file %s"), is not a mesh file this format describes in
// every detail ("ERROR: %s is not a valid mesh file", with the path) or cannot
// be written again ("ERROR: ..." from the output file). After a result of 1
// the file is byte for byte what it was. Logs through the core's log slot.
int MeshAppendFile(const ExportScene& scene, const char* outputPath, const char* appendName);

// Reads size bytes held in memory as MeshAppendFile reads a file, and keeps
// nothing: 0 when they are a mesh file it accepts, 1 otherwise; *problem (when
// problem is not null) then says briefly what was wrong.
int MeshCheckFile(const unsigned char* data, uint64_t size, const char** problem);
