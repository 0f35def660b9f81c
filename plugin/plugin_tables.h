// The plug-in's scene tables for one export: objects with their side records,
// materials, bitmaps, the bone table and the animations, filled from the host
// scene and handed to the export core. The record is the one both front ends
// share (core/scene_tables.h), by host node.
//
// One module-level record (PluginTables()), made by PluginInitSceneTables at
// the start of an export and released by PluginFreeSceneTables at its end.
// Growth: SceneGrowObjectTables; the object being read when memory ran out:
// SceneReleaseUncountedObject.
#pragma once

#include "core/bitmap/bitmap_load.h"
#include "core/scene_tables.h"

class INode;

// The plug-in's side record beside each ExportObject: its node is the host node.
using PluginSourceNode = SourceNode<INode>;

// The plug-in's scene tables: record n of the objects and the SourceNodes
// describes the same host node; no default material (entry 0 is the first
// read).
using PluginSceneTables = SceneTables<INode>;

PluginSceneTables& PluginTables();

// What the texture loads of the running export share (pixel budget, packages
// read, messages through PluginLogMessage). Module-level beside the tables
// and emptied with them (PluginFreeSceneTables), at the start and the end of
// every export: nothing of one export's textures reaches the next.
BitmapLoadSession& PluginBitmapLoads();

// Initial capacity of the material table.
constexpr int kPluginMaterialCapacity = 10;

// Fresh tables (SceneCreateTables with material capacity 10); whatever the
// tables held is released first. Returns 0; 1 when memory ran out (the
// tables are then empty).
int PluginInitSceneTables();

// SceneReleaseTables on PluginTables(), and empties PluginBitmapLoads() too.
void PluginFreeSceneTables();

// Releases every buffer a loaded bitmap holds (pixels, frames, shader block,
// layers) and clears those pointers. Returns 0.
int PluginFreeBitmap(Bitmap* bitmap);
