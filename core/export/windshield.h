// The windshield file (.wss): the world-space triangles of a scene's windows.
//
// Layout, little-endian, no padding:
//   "WSS" and a zero byte; window count N (i32);
//   N records in object-table order: name (100 bytes, NUL-terminated, cut to
//   99 characters, zero-padded), triangle count T (i32), then T triangles of
//   three corners in corner order, each corner x, y, z (f32) in world space.
// A scene without windows gives the 8 bytes "WSS\0" and a zero count.
#pragma once

#include "core/scene.h"

// Whether an object is a window, by its upper-cased name: one holding
// "WINDSHIELD" is; else one holding "WINDOW" is unless it also holds "OUT";
// else one holding "WIND" is. Returns 1 for a window, 0 otherwise.
int WindshieldIsWindow(const char* name);

// The kExportWindshield export. Bakes every object into world space (SceneBakeTransforms,
// soft barriers not kept), then writes the windows to the output path with its
// extension replaced by ".wss" ("WARNING:: extension corrected" when it was not
// .wss in any case). A triangle with a corner outside its object's vertex
// array is left out (one "WARNING: " line per object). Written through a
// temporary file: on any failure "ERROR: ..." is logged, an older file stays
// as it was, and the result is 1; 0 when the file was written. options is not
// consulted. Logs through the core's log slot.
int WindshieldExport(ExportScene& scene, const ExportOptions& options, const char* outputPath);
