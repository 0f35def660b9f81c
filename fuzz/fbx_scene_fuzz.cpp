// The FBX scene as fbx2qvt reads it: the import (document, graph, nodes,
// meshes, materials, deformers, animation), then the converter's walk of the
// node tree into the scene model (meshes triangulated, materials and
// textures, skins and blend shapes), the animation sampling, the hierarchy
// and the bones -- everything a conversion does before the export -- and the
// smooth corner frames of every mesh as an export computes them (a polygon of
// many corners makes a vertex of many: the grouped and tree-backed sums).
// Each input is also imported and walked on one thread first: the scene and
// the frames must be the same as on four (or both refused). (The later
// steps, the animation sampling above all, run once: on four threads.)
#include <cstdint>
#include <string>
#include <vector>

#include "core/anim/anim.h"
#include "core/normals/normals.h"
#include "fbx2qvt/conv_anim.h"
#include "fbx2qvt/conv_hierarchy.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "fuzz/fbx_memory.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "platform/fbx/fbxsdk.h"
#include "support/thread_pool.h"

namespace {

// The import's result and, for a scene that was read, a digest of its
// objects after the walk: names, flags, points and triangles. `whole`: the
// steps after the walk too.
std::string ConvertOnThreads(const uint8_t* data, size_t size, int threads, bool whole) {
  ThreadPoolSetThreadCount(threads);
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
  std::string result = "import " + std::to_string(imported);
  if (imported == 0 && ConvCreateTables(state.tables) == 0) {
    ConvTables& tables = state.tables;
    ConvWalkScene(state);
    FuzzDigest digest;  // over the scene's records: 4-byte fields, no padding
    digest.AddNumber(tables.objectCount);
    for (int i = 0; i < tables.objectCount; ++i) {
      const ExportObject& object = tables.objects[i];
      digest.Add(object.name, sizeof object.name);
      digest.AddNumber(object.flags);
      digest.AddNumber(object.vertexCount);
      if (object.vertices && object.vertexCount > 0)
        digest.Add(object.vertices, sizeof(Vec3) * static_cast<size_t>(object.vertexCount));
      digest.AddNumber(object.triangleCount);
      if (object.triangles && object.triangleCount > 0) {
        digest.Add(object.triangles, sizeof(Triangle) * static_cast<size_t>(object.triangleCount));
        // The frames on a copy of the triangles (the later steps see the
        // scene as the walk left it), shape sets aside: with the smoothing
        // groups the file gave and an angle limit, and with neither.
        for (int groups = 0; groups < 2; ++groups) {
          std::vector<Triangle> triangles(object.triangles, object.triangles + object.triangleCount);
          ExportObject copy = object;
          copy.triangles = triangles.data();
          copy.flags &= ~static_cast<uint32_t>(kObjectShapeAnimated);
          if (NormalsComputeFaceFrames(&copy, 0) == 0 &&
              NormalsComputeSmooth(copy, groups, groups, groups, 45.0f, 0) == 0)
            digest.Add(triangles.data(), sizeof(Triangle) * triangles.size());
        }
      }
    }
    digest.AddNumber(tables.materialCount);
    digest.AddNumber(tables.bitmapCount);
    digest.AddNumber(tables.animationCount);
    result += ", scene " + std::to_string(digest.h);
    if (whole) {
      ConvSampleAnimations(state, 20.0f, "Take 001", 0, "");
      ConvLinkHierarchy(state);
      SceneResolveBones(tables.bones, tables.objectCount, tables.objects, nullptr);
    }
  }
  ConvReleaseScene(state);
  FuzzClearScratch();
  return result;
}

}  // namespace

QVT_FUZZ_TARGET(FuzzFbxScene) {
  const std::string one = ConvertOnThreads(data, size, 1, false);
  const std::string four = ConvertOnThreads(data, size, 4, true);
  ThreadPoolSetThreadCount(0);
  if (one != four) FuzzFail("converting on 1 thread and on 4 gave different scenes: %s, %s", one.c_str(), four.c_str());
  return 0;
}
