// The mesh file (.qvt): the output of the mesh and shadow mesh exports.
//
// Layout (little-endian, no padding):
//   "QVT" and a zero byte;
//   the mesh body of the scene (core/meshfile/mesh_part.h): bounds, materials, the six
//   stored vertex streams, index triples, object records;
//   bitmap count B (i32) and B bitmap records (core/bitmap/bitmap_write.h).
// A file with appended parts continues behind the bitmaps (core/meshfile/mesh_append.h).
#pragma once

#include "core/scene.h"

// Writes the scene's output geometry (scene.streams, scene.meshObjects, the
// materials, scene.boundsMin/Max) and its bitmaps to the output path with its
// extension replaced by ".qvt": "WARNING:: extension corrected" is logged when
// the path's extension is not .qvt in any case (also when it has none), so
// 'car.dat' and 'car' give 'car.qvt' with the warning and 'CAR.QVT' gives
// 'CAR.qvt' without it. Material bitmap references are written as held
// (1-based into scene.bitmaps). Written through a temporary file beside the
// target and renamed into place: on a failure "ERROR: ..." is logged, an older
// file stays as it was and the result is 1; 0 when the file was written.
// The same scene gives the same bytes every time. Logs through the core's log slot.
int MeshWriteFile(const ExportScene& scene, const char* outputPath);

// The name MeshWriteFile writes for outputPath: its drive, folder and base
// name followed by ".qvt". Nothing is logged. Returns 0; 1 when the name would
// be too long.
int MeshFileName(char (&name)[kPathSize + 1], const char* outputPath);
