// Setting the scene model up: the option defaults of each front end, tables
// that grow by doubling, names cut to their fields, and the bone table.
#pragma once

#include <cstddef>

#include "core/scene.h"

// --- Export options ---------------------------------------------------------

// fbx2qvt started with arguments: the record zero-filled, then type 0, sample
// rate 20, merge 0, merge distance 0.0001, use source normals 1, flat 0,
// smoothing groups 0, use angle 0, angle 90, apply scaling 0, scaling 1.0,
// minimum weight 0, shadow volumes 0, volume supersampling 2, shadow maps 0,
// shadow-map scale 0.2, shadow-map supersampling 2, hierarchy split 0, light
// direction (1, 1, 1). The caller sets the parameters file.
void SceneInitCommandLineOptions(ExportOptions& options);
// fbx2qvt's dialog mode: as the command line, but smoothing groups 1.
void SceneInitDialogOptions(ExportOptions& options);
// QvtExp at the start of every export: the values above with smoothing groups
// 1, parameters file and lights file empty. Nothing else is touched: use
// source normals is never set by the plug-in (0 from the zero-initialised
// record) and the animation fields keep the previous export's values.
void SceneInitPluginOptions(ExportOptions& options);
// fbx2qvt before it reads a parameters file: type, merge, flat, smoothing
// groups, use angle, apply scaling, minimum weight, shadow volumes and shadow
// maps 0; merge distance 0.0001, use source normals 1, angle 90, scaling 1.0,
// sample rate 20, volume supersampling 2, shadow-map scale 0.2, shadow-map
// supersampling 2. The light direction, lights file, hierarchy split and
// animation fields keep their values.
void SceneResetOptionsForParams(ExportOptions& options);

// --- Tables -----------------------------------------------------------------
//
// A table is one contiguous array of records with a count and a capacity.
// Sizes in bytes must fit MemAlloc's signed 32-bit count.

// A zero-filled block of capacity records of recordSize bytes (MemAlloc);
// null when it cannot be had or capacity is below 1.
void* SceneAllocTable(int capacity, int recordSize);
// Makes room for the record at index count: when count reaches the capacity,
// the capacity doubles (from 1 when it was 0) until it exceeds count, the
// block is resized with MemRealloc and the new records are zero-filled.
// Returns the block (moved or not) and updates capacity; returns null and
// changes nothing when the block cannot grow or count is negative.
void* SceneGrowTableBlock(void* table, int& capacity, int count, int recordSize);

// Typed forms. Both return 0, or 1 on failure (table and capacity unchanged
// by SceneGrowTable; null and 0 after a failed SceneCreateTable).
template <typename T>
int SceneCreateTable(T*& table, int& capacity, int initialCapacity) {
  table = static_cast<T*>(SceneAllocTable(initialCapacity, static_cast<int>(sizeof(T))));
  capacity = table ? initialCapacity : 0;
  return table ? 0 : 1;
}

template <typename T>
int SceneGrowTable(T*& table, int& capacity, int count) {
  void* grown = SceneGrowTableBlock(table, capacity, count, static_cast<int>(sizeof(T)));
  if (!grown) return 1;
  table = static_cast<T*>(grown);
  return 0;
}

// --- Names ------------------------------------------------------------------

// Copies name into a text field of fieldSize characters, cut to fieldSize - 1
// characters and always terminated; a null name gives the empty text.
void SceneCopyName(char* field, int fieldSize, const char* name);

template <size_t N>
void SceneCopyName(char (&field)[N], const char* name) {
  SceneCopyName(field, static_cast<int>(N), name);
}

// --- Bone table ---------------------------------------------------------------

// Count 0 and all 100 entries zero-filled (at the start of each export).
void SceneClearBones(BoneTable& bones);
// Index of the first entry whose name equals name (cut to 99 characters as
// it would be stored) without regard to ASCII letter case; -1 when none.
int SceneFindBone(const BoneTable& bones, const char* name);
// SceneFindBone, or else name stored in the next entry (cut to 99
// characters, object index -1 until SceneResolveBones matches it) and the
// count raised. Returns the entry's index, or -1 when the name is new and the
// table already holds kMaxBones names (the table never grows).
int SceneAddBone(BoneTable& bones, const char* name);

// --- Release ------------------------------------------------------------------

// Releases the arrays of objectCount object records as an export left them:
// vertices, triangles, child lists, influences, shape sets, the sample
// matrices of animationCount animations with the array holding them, and the
// weights. The export may have replaced arrays (releasing the old ones) and
// moved records towards the front of the table, leaving duplicates at its
// end, so every distinct array is released once however many records hold it.
// The records themselves are left as they are (pointers dangling). Throws
// nothing: a release after memory ran out finds the duplicates without
// memory of its own (slower).
void SceneFreeObjectArrays(int objectCount, ExportObject* objects, int animationCount);
