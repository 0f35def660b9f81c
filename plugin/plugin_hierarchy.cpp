#include "plugin/plugin_hierarchy.h"

#include "core/scene_link.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_tables.h"

namespace {

void ReportMissingParent(const char*, const char* objectName) {
  PluginLogMessage("WARNING: object %s with no matching parent.", objectName);
}

}  // namespace

int PluginLinkHierarchy() {
  PluginSceneTables& tables = PluginTables();
  // The host's root node is object 0 of a full walk: its children find it,
  // so no parent name means "none" but the empty one.
  return SceneLinkSources(tables.objectCount, tables.objects, tables.sources, tables.animationCount,
                          tables.animations, nullptr, ReportMissingParent, PluginLogMessage);
}
