/*
 * Creates the converter's scene tables with the default white material as entry 0, and releases a
 * conversion's state in two stages: first only the imported FBX scene and world vertices before
 * export, then everything.
 */
#include "fbx2qvt/conv_scene.h"

#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

int ConvCreateTables(ConvTables& tables) {
  if (SceneCreateTables(tables, 1) != 0) return 1;
  Material& white = tables.materials[0];
  for (int c = 0; c < 3; ++c) {
    white.color1[c] = 1.0f;
    white.color2[c] = 1.0f;
  }
  tables.materialCount = 1;
  return 0;
}

void ConvReleaseFbxScene(ConvSceneState& state) {
  ConvTables& tables = state.tables;
  // The sources check lets this run on tables that were never created, without touching them.
  for (int i = 0; tables.sources && i < tables.objectCount; ++i) {
    MemFree(tables.sources[i].worldVertices);
    tables.sources[i].worldVertices = nullptr;
    tables.sources[i].node = nullptr;
  }
  if (state.scene) state.scene->Destroy();
  state.scene = nullptr;
  state.evaluator = nullptr;
  MemReleaseFree();
}

void ConvReleaseScene(ConvSceneState& state) {
  SceneReleaseTables(state.tables);
  state.loads.Reset();
  state.textureMemo = ConvTextureMemo();
  if (state.scene) state.scene->Destroy();
  if (state.manager) state.manager->Destroy();
  state.scene = nullptr;
  state.evaluator = nullptr;
  state.manager = nullptr;
}
