#include "plugin/plugin_tables.h"

#include <cstring>

#include "core/anim/anim.h"
#include "core/bitmap/bitmap_load.h"
#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "support/memory.h"

PluginSceneTables& PluginTables() {
  static PluginSceneTables tables;
  return tables;
}

BitmapLoadSession& PluginBitmapLoads() {
  static BitmapLoadSession loads(PluginLogMessage);
  return loads;
}

int PluginInitSceneTables() {
  PluginFreeSceneTables();
  PluginSceneTables& t = PluginTables();
  SceneClearBones(t.bones);
  int sourceCapacity = 0;
  bool made = SceneCreateTable(t.objects, t.objectCapacity, kPluginObjectCapacity) == 0;
  made = made && SceneCreateTable(t.sources, sourceCapacity, kPluginObjectCapacity) == 0;
  made = made && SceneCreateTable(t.materials, t.materialCapacity, kPluginMaterialCapacity) == 0;
  made = made && SceneCreateTable(t.bitmaps, t.bitmapCapacity, kPluginBitmapCapacity) == 0;
  if (!made) {
    PluginFreeSceneTables();
    return 1;
  }
  return 0;
}

int PluginGrowObjectTables() {
  PluginSceneTables& t = PluginTables();
  if (t.objectCount < t.objectCapacity) return 0;
  int objectCapacity = t.objectCapacity;
  if (SceneGrowTable(t.objects, objectCapacity, t.objectCount) != 0) return 1;
  int sourceCapacity = t.objectCapacity;
  if (SceneGrowTable(t.sources, sourceCapacity, t.objectCount) != 0) return 1;
  // Both grew by the same rule from the same capacity.
  t.objectCapacity = objectCapacity;
  return 0;
}

int PluginFreeBitmap(Bitmap* bitmap) {
  if (bitmap) BitmapFree(bitmap);
  return 0;
}

void PluginReleaseUncountedObject() {
  PluginSceneTables& t = PluginTables();
  const int n = t.objectCount;
  if (!t.objects || !t.sources || n >= t.objectCapacity) return;
  // A record being read shares no array with another: each is its own.
  SceneFreeObjectArrays(1, &t.objects[n], t.animationCount);
  SourceNodeRelease(t.sources[n], t.animationCount);
  std::memset(&t.objects[n], 0, sizeof(t.objects[n]));
  std::memset(&t.sources[n], 0, sizeof(t.sources[n]));
}

void PluginFreeSceneTables() {
  PluginSceneTables& t = PluginTables();
  SceneFreeObjectArrays(t.objectCount, t.exportObjects ? t.exportObjects : t.objects, t.animationCount);
  MemFree(t.exportObjects);
  if (t.sources) {
    for (int i = 0; i < t.objectCount; ++i) SourceNodeRelease(t.sources[i], t.animationCount);
  }
  // The export worked on a copy of the bitmap array: the plug-in's own count
  // says which records hold buffers.
  if (t.bitmaps) {
    for (int i = 0; i < t.bitmapCount; ++i) PluginFreeBitmap(&t.bitmaps[i]);
  }
  if (t.animations) {
    for (int a = 0; a < t.animationCount; ++a) AnimFreeTracks(t.animations[a]);
  }
  MemFree(t.animations);
  MemFree(t.objects);
  MemFree(t.sources);
  MemFree(t.materials);
  MemFree(t.bitmaps);
  std::memset(&t, 0, sizeof(t));
  PluginBitmapLoads().Reset();
}
