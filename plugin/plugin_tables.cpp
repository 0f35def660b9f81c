#include "plugin/plugin_tables.h"

#include "core/bitmap/bitmap_load.h"

PluginSceneTables& PluginTables() {
  static PluginSceneTables tables;
  return tables;
}

int PluginInitSceneTables() {
  PluginFreeSceneTables();
  return SceneCreateTables(PluginTables(), kPluginMaterialCapacity);
}

int PluginFreeBitmap(Bitmap* bitmap) {
  if (bitmap) BitmapFree(bitmap);
  return 0;
}

void PluginFreeSceneTables() { SceneReleaseTables(PluginTables()); }
