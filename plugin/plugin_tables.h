// The plug-in's scene tables for one export: objects with their side records,
// materials, bitmaps, the bone table and the animations, filled from the host
// scene and handed to the export core.
//
// One module-level record (PluginTables()), made by PluginInitSceneTables at
// the start of an export and released by PluginFreeSceneTables at its end.
// The object table and the SourceNode table share one count and capacity:
// record n of both describes the same host node.
#pragma once

#include "core/bitmap/bitmap_load.h"
#include "core/scene.h"

class INode;

// The plug-in's side record beside each ExportObject: its node is the host node.
using PluginSourceNode = SourceNode<INode>;

struct PluginSceneTables {
  int objectCount;
  int objectCapacity;
  ExportObject* objects;
  PluginSourceNode* sources;
  int materialCount;
  int materialCapacity;
  Material* materials;        // no default material: entry 0 is the first read
  int bitmapCount;
  int bitmapCapacity;
  Bitmap* bitmaps;
  BoneTable bones;
  int animationCount;
  Animation* animations;
  // The copy of the object table handed to the export core (objectCount
  // records, arrays shared with the records above), or null when none was
  // made. The core may replace arrays in it and shift its records, so the
  // object arrays are released through it when it is there.
  ExportObject* exportObjects;
};

PluginSceneTables& PluginTables();

// What the texture loads of the running export share (pixel budget, packages
// read, messages through PluginLogMessage). Module-level beside the tables
// and emptied with them (PluginFreeSceneTables), at the start and the end of
// every export: nothing of one export's textures reaches the next.
BitmapLoadSession& PluginBitmapLoads();

// Initial capacities of the tables.
constexpr int kPluginObjectCapacity = 1;
constexpr int kPluginMaterialCapacity = 10;
constexpr int kPluginBitmapCapacity = 1;

// Fresh tables: objects and SourceNodes with capacity 1, materials with
// capacity 10, bitmaps with capacity 1, all zero-filled with count 0; the bone
// table cleared; no animations. Whatever the tables held is released first.
// Returns 0; 1 when memory ran out (the tables are then empty).
int PluginInitSceneTables();

// Makes room for object n = objectCount in both the object and the SourceNode
// table: when the count equals the capacity, the capacity doubles and both
// grow, new records zero-filled. Returns 0; 1 when they cannot grow.
int PluginGrowObjectTables();

// Releases everything the tables hold, each distinct array once, and leaves
// them zeroed: the object arrays (through exportObjects when it is there, else
// through the plug-in's own records; SceneFreeObjectArrays) and the block of
// exportObjects; each SourceNode's names, world vertices and animation
// matrices; the bitmaps of the plug-in's own count (PluginFreeBitmap); the
// animations with their tracks; the tables themselves. Empties
// PluginBitmapLoads() too.
void PluginFreeSceneTables();

// Releases what object n = the object count holds while it is being read
// (not counted yet, so PluginFreeSceneTables leaves it): its arrays and its
// source record's, and zero-fills both records. For a reading that memory
// ran out in (std::bad_alloc).
void PluginReleaseUncountedObject();

// Releases every buffer a loaded bitmap holds (pixels, frames, shader block,
// layers) and clears those pointers. Returns 0.
int PluginFreeBitmap(Bitmap* bitmap);
