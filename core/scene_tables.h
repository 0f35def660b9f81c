// The scene tables a front end fills for one export: objects with their side
// records, materials, bitmaps, the bone table and the animations. Both front
// ends keep them in this one record, by the type of their source node
// (ConvTables of fbx2qvt, PluginSceneTables of QvtExp), and make, grow and
// release them with the functions below.
//
// The object table and the SourceNode table share one count and one
// capacity: record n of both describes the same source node.
#pragma once

#include <cstring>

#include "core/anim/anim.h"
#include "core/bitmap/bitmap_load.h"
#include "core/scene.h"
#include "core/scene_setup.h"
#include "support/memory.h"

template <typename Node>
struct SceneTables {
  int objectCount;
  int objectCapacity;
  ExportObject* objects;
  SourceNode<Node>* sources;
  int materialCount;
  int materialCapacity;
  Material* materials;  // fbx2qvt: entry 0 the default white material; QvtExp: none
  int bitmapCount;
  int bitmapCapacity;
  Bitmap* bitmaps;
  BoneTable bones;
  int animationCount;
  Animation* animations;
};

// Fresh tables over whatever the record held (nothing is released): objects
// and SourceNodes with capacity 1, materials with capacity materialCapacity,
// bitmaps with capacity 1, all zero-filled with count 0; the bone table
// cleared; no animations. Returns 0; 1 when memory ran out (the tables are
// then released again and zeroed).
template <typename Node>
int SceneCreateTables(SceneTables<Node>& tables, int materialCapacity);

// Makes room for object n = objectCount in both the object and the
// SourceNode table: when the count equals the capacity, the capacity doubles
// and both grow, new records zero-filled. Returns 0; 1 when they cannot grow
// (nothing changed).
template <typename Node>
int SceneGrowObjectTables(SceneTables<Node>& tables);

// Releases everything the tables hold, each distinct array once, and leaves
// them zeroed:
// - the object arrays through all objectCount records as the export left
//   them (SceneFreeObjectArrays): the core works on these records
//   themselves (SceneFillExport), so the release goes through the records it
//   worked on;
// - each SourceNode's names, world vertices and animation matrices;
// - the bitmaps of the front end's own count (BitmapFree: pixels, frames,
//   shader block, layers);
// - the animations with their tracks and keys;
// - the tables themselves.
// Tables that were never made, or were released already, are left as they are.
template <typename Node>
void SceneReleaseTables(SceneTables<Node>& tables);

// Releases what object n = the object count holds while it is being read
// (not counted yet, so SceneReleaseTables leaves it): its arrays and its
// SourceNode's, and zero-fills both records. For a reading that memory ran
// out in (std::bad_alloc). Nothing happens when there is no such record.
template <typename Node>
void SceneReleaseUncountedObject(SceneTables<Node>& tables);

// --- Definitions ------------------------------------------------------------

template <typename Node>
int SceneCreateTables(SceneTables<Node>& tables, int materialCapacity) {
  std::memset(&tables, 0, sizeof(tables));
  SceneClearBones(tables.bones);
  bool made = SceneCreateTable(tables.objects, tables.objectCapacity, 1) == 0;
  int sourceCapacity = 0;
  made = made && SceneCreateTable(tables.sources, sourceCapacity, 1) == 0;
  made = made && SceneCreateTable(tables.materials, tables.materialCapacity, materialCapacity) == 0;
  made = made && SceneCreateTable(tables.bitmaps, tables.bitmapCapacity, 1) == 0;
  if (!made) {
    SceneReleaseTables(tables);
    return 1;
  }
  return 0;
}

template <typename Node>
int SceneGrowObjectTables(SceneTables<Node>& tables) {
  if (tables.objectCount < tables.objectCapacity) return 0;
  int objectCapacity = tables.objectCapacity;
  if (SceneGrowTable(tables.objects, objectCapacity, tables.objectCount) != 0) return 1;
  int sourceCapacity = tables.objectCapacity;
  if (SceneGrowTable(tables.sources, sourceCapacity, tables.objectCount) != 0) return 1;
  // Both grew by the same rule from the same capacity.
  tables.objectCapacity = objectCapacity;
  return 0;
}

template <typename Node>
void SceneReleaseTables(SceneTables<Node>& tables) {
  SceneFreeObjectArrays(tables.objectCount, tables.objects, tables.animationCount);
  if (tables.sources) {
    for (int i = 0; i < tables.objectCount; ++i) SourceNodeRelease(tables.sources[i], tables.animationCount);
  }
  // The export worked on a copy of the bitmap array: the front end's own
  // count says which records hold buffers.
  if (tables.bitmaps) {
    for (int i = 0; i < tables.bitmapCount; ++i) BitmapFree(&tables.bitmaps[i]);
  }
  if (tables.animations) {
    for (int a = 0; a < tables.animationCount; ++a) AnimFreeTracks(tables.animations[a]);
  }
  MemFree(tables.animations);
  MemFree(tables.objects);
  MemFree(tables.sources);
  MemFree(tables.materials);
  MemFree(tables.bitmaps);
  std::memset(&tables, 0, sizeof(tables));
}

template <typename Node>
void SceneReleaseUncountedObject(SceneTables<Node>& tables) {
  const int n = tables.objectCount;
  if (!tables.objects || !tables.sources || n >= tables.objectCapacity) return;
  // A record being read shares no array with another: each is its own.
  SceneFreeObjectArrays(1, &tables.objects[n], tables.animationCount);
  SourceNodeRelease(tables.sources[n], tables.animationCount);
  std::memset(&tables.objects[n], 0, sizeof(tables.objects[n]));
  std::memset(&tables.sources[n], 0, sizeof(tables.sources[n]));
}
