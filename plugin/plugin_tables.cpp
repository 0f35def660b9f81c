/*
 * Keeps the export's tables and its texture-load session as function-local statics. Init releases
 * the old contents before creating new ones, and freeing releases the tables and resets the loads.
 */
#include "plugin/plugin_tables.h"

#include "core/bitmap/bitmap_load.h"
#include "plugin/plugin_log.h"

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
  return SceneCreateTables(PluginTables(), kPluginMaterialCapacity);
}

int PluginFreeBitmap(Bitmap* bitmap) {
  if (bitmap) BitmapFree(bitmap);
  return 0;
}

void PluginFreeSceneTables() {
  SceneReleaseTables(PluginTables());
  PluginBitmapLoads().Reset();
}
