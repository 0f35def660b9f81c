#include "fbx2qvt/conv_scene.h"

#include <cstring>

#include "core/anim/anim.h"
#include "core/bitmap/bitmap_load.h"
#include "core/scene_setup.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

namespace {

void ReleaseSources(ConvTables& tables) {
  for (int i = 0; i < tables.objectCount; ++i) SourceNodeRelease(tables.sources[i], tables.animationCount);
}

}  // namespace

int ConvCreateTables(ConvTables& tables) {
  std::memset(&tables, 0, sizeof(tables));
  SceneClearBones(tables.bones);
  bool made = SceneCreateTable(tables.objects, tables.objectCapacity, 1) == 0;
  int sourceCapacity = 0;
  made = made && SceneCreateTable(tables.sources, sourceCapacity, 1) == 0;
  made = made && SceneCreateTable(tables.materials, tables.materialCapacity, 1) == 0;
  made = made && SceneCreateTable(tables.bitmaps, tables.bitmapCapacity, 1) == 0;
  if (!made) {
    ConvReleaseTables(tables);
    return 1;
  }
  Material& white = tables.materials[0];
  for (int c = 0; c < 3; ++c) {
    white.color1[c] = 1.0f;
    white.color2[c] = 1.0f;
  }
  tables.materialCount = 1;
  return 0;
}

int ConvGrowObjectTables(ConvTables& tables) {
  if (tables.objectCount < tables.objectCapacity) return 0;
  int objectCapacity = tables.objectCapacity;
  if (SceneGrowTable(tables.objects, objectCapacity, tables.objectCount) != 0) return 1;
  int sourceCapacity = tables.objectCapacity;
  if (SceneGrowTable(tables.sources, sourceCapacity, tables.objectCount) != 0) return 1;
  // Both grew by the same rule from the same capacity.
  tables.objectCapacity = objectCapacity;
  return 0;
}

void ConvReleaseTables(ConvTables& tables) {
  SceneFreeObjectArrays(tables.objectCount, tables.objects, tables.animationCount);
  if (tables.sources) ReleaseSources(tables);
  // The export worked on a copy of the bitmap array: the converter's own
  // count says which records hold buffers.
  for (int i = 0; i < tables.bitmapCount; ++i) BitmapFree(&tables.bitmaps[i]);
  for (int a = 0; a < tables.animationCount; ++a) AnimFreeTracks(tables.animations[a]);
  MemFree(tables.animations);
  MemFree(tables.objects);
  MemFree(tables.sources);
  MemFree(tables.materials);
  MemFree(tables.bitmaps);
  std::memset(&tables, 0, sizeof(tables));
}

void ConvReleaseUncountedObject(ConvTables& tables) {
  const int n = tables.objectCount;
  if (n >= tables.objectCapacity) return;
  // A record being read shares no array with another: each is its own.
  SceneFreeObjectArrays(1, &tables.objects[n], tables.animationCount);
  SourceNodeRelease(tables.sources[n], tables.animationCount);
  std::memset(&tables.objects[n], 0, sizeof(tables.objects[n]));
  std::memset(&tables.sources[n], 0, sizeof(tables.sources[n]));
}

void ConvReleaseFbxScene(ConvSceneState& state) {
  ConvTables& tables = state.tables;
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
  ConvReleaseTables(state.tables);
  state.loads.Reset();
  state.textureMemo = ConvTextureMemo();
  if (state.scene) state.scene->Destroy();
  if (state.manager) state.manager->Destroy();
  state.scene = nullptr;
  state.evaluator = nullptr;
  state.manager = nullptr;
}
