// The FBX scene as fbx2qvt reads it: the import (document, graph, nodes,
// meshes, materials, deformers, animation), then the converter's walk of the
// node tree into the scene model (meshes triangulated, materials and
// textures, skins and blend shapes), the animation sampling, the hierarchy
// and the bones -- everything a conversion does before the export.
#include <string>

#include "core/anim/anim.h"
#include "fbx2qvt/conv_anim.h"
#include "fbx2qvt/conv_hierarchy.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "fuzz/fbx_memory.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "platform/fbx/fbxsdk.h"

QVT_FUZZ_TARGET(FuzzFbxScene) {
  // On disk, as the converter finds it; embedded media are extracted beside
  // it as in a conversion, into the scratch folder.
  const std::string path = FuzzWriteFile("input.fbx", data, size);
  // Not quiet: every message of the conversion goes through the log's
  // formatting and escaping (names from a damaged file), to standard output,
  // which the fuzz runs close. (A quiet run would write the failure line of
  // every refused file to standard error, among the fuzzer's own reports.)
  ConvSetQuiet(0);
  ConvSceneState state = {};
  state.manager = FbxManager::Create();
  state.manager->SetIOSettings(FbxIOSettings::Create(state.manager, IOSROOT));
  FuzzMemoryBegin();
  const int imported = ConvImportFbxFile(state, path.c_str());
  FuzzCheckFbxMemory(FuzzMemoryEnd(), size, "Importing the scene");
  if (imported == 0 && ConvCreateTables(state.tables) == 0) {
    ConvTables& tables = state.tables;
    ConvWalkScene(state);
    ConvSampleAnimations(state, 20.0f, "Take 001", 0, "");
    ConvLinkHierarchy(state);
    SceneResolveBones(tables.bones, tables.objectCount, tables.objects, nullptr);
  }
  ConvReleaseScene(state);
  FuzzClearScratch();
  return 0;
}
