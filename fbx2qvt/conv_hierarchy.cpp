#include "fbx2qvt/conv_hierarchy.h"

#include "core/scene_link.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"

namespace {

void ReportMissingParent(const char* parentName, const char* objectName) {
  ConvLogMessage("WARNING: parent %s of object %s not found", parentName, objectName);
}

}  // namespace

int ConvLinkHierarchy(ConvSceneState& state) {
  ConvTables& tables = state.tables;
  // The FBX scene's own root node is never an object: "RootNode" means none.
  return SceneLinkSources(tables.objectCount, tables.objects, tables.sources, tables.animationCount,
                          tables.animations, "RootNode", ReportMissingParent, ConvLogMessage);
}
