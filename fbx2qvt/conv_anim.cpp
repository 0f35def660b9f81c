#include "fbx2qvt/conv_anim.h"

#include <cmath>
#include <vector>

#include "core/anim/anim_sampling.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "platform/fbx/fbxsdk.h"
#include "support/config.h"

namespace {

// The time span the take of the first stack covers. The reader answers the
// take information of a stack that has no Takes entry itself (local start
// and stop, else the key range); the same rule is applied here when it has
// none at all.
FbxTimeSpan TakeSpan(FbxScene* scene, FbxAnimStack* stack) {
  if (FbxTakeInfo* take = scene->GetTakeInfo(stack->GetName())) return take->mLocalTimeSpan;
  const FbxTimeSpan local = stack->GetLocalTimeSpan();
  if (local.GetStart().Get() != 0 || local.GetStop().Get() != 0) return local;
  return stack->GetKeyTimeSpan();
}

// Frames per second of the global time mode. A mode without a rate of its
// own (0) takes the file's custom rate, else 30, so that frame numbers of the
// configuration file always name finite times.
float FramesPerSecond(const FbxScene* scene) {
  float fps = static_cast<float>(FbxTime::GetFrameRate(FbxTime::GetGlobalTimeMode()));
  if (fps > 0.0f && std::isfinite(fps)) return fps;
  const float custom = static_cast<float>(scene->GetGlobalSettings().GetCustomFrameRate());
  if (custom > 0.0f && std::isfinite(custom)) return custom;
  return 30.0f;
}

// Samples animation a of the tables over range into every object's SourceNode.
void SampleAnimation(ConvSceneState& state, int a, const AnimSampleRange& range, Mat44*** const* slots) {
  ConvTables& tables = state.tables;
  const int sampleCount = range.steps + 1;
  if (AnimAllocateSamples(tables.animations, a, sampleCount, tables.objectCount, tables.objects, slots,
                          ConvLogMessage) != 0) {
    return;
  }
  for (int k = 0; k < sampleCount; ++k) {
    // f32 as the file's frame times are: k x step + first.
    const float seconds = static_cast<float>(k) * range.step + range.first;
    FbxTime time;
    time.SetSecondDouble(static_cast<double>(seconds));
    for (int j = 0; j < tables.objectCount; ++j) {
      FbxNode* node = tables.sources[j].node;
      Mat44& out = tables.sources[j].animationMatrices[a][k];
      if (!node) {
        Mat44Identity(out);
        continue;
      }
      ConvFbxMatrixToMat44(out, state.evaluator->GetNodeGlobalTransform(node, time, FbxNode::eSourcePivot,
                                                                         false, false));
    }
  }
}

}  // namespace

int ConvSampleAnimations(ConvSceneState& state, float rate, const char* name, int split, const char* configPath) {
  ConvTables& tables = state.tables;
  if (!state.scene || state.scene->GetSrcObjectCount<FbxAnimStack>() == 0) return 1;
  FbxAnimStack* stack = state.scene->GetSrcObject<FbxAnimStack>(0);
  if (!state.evaluator) state.evaluator = state.scene->GetAnimationEvaluator();

  const FbxTimeSpan span = TakeSpan(state.scene, stack);
  const float start = static_cast<float>(span.GetStart().GetSecondDouble());
  const float stop = static_cast<float>(span.GetStop().GetSecondDouble());
  const float fps = FramesPerSecond(state.scene);
  const float interval = static_cast<float>(1.0 / static_cast<double>(rate));

  int config = 0;
  const int count = AnimOpenList(split, configPath, tables.objectCount, &config, ConvLogMessage);
  std::vector<Mat44***> slots(static_cast<size_t>(tables.objectCount > 0 ? tables.objectCount : 0));
  for (size_t j = 0; j < slots.size(); ++j) slots[j] = &tables.sources[j].animationMatrices;
  if (AnimCreateTables(count, &tables.animationCount, &tables.animations, tables.objectCount, tables.objects,
                       slots.data(), ConvLogMessage) != 0) {
    if (config) CfgClose(config);
    return 0;
  }

  AnimSampleBudget budget = AnimStartBudget(count);
  for (int a = 0; a < count; ++a) {
    Animation& animation = tables.animations[a];
    AnimSampleRange range;
    if (split) {
      // A missing name key leaves the name empty (the record is zero-filled).
      int s = 0;
      int e = 0;
      AnimReadListEntry(config, a, animation.name, &s, &e);
      const float first = static_cast<float>(s) / fps;
      const float last = static_cast<float>(e) / fps - first;
      range = AnimMakeSampleRange(first, last, interval, 1.0f, tables.objectCount, &budget, animation.name,
                                  ConvLogMessage);
    } else {
      SceneCopyName(animation.name, name);
      range = AnimMakeSampleRange(start, stop - start, interval, 1.0f, tables.objectCount, &budget, animation.name,
                                  ConvLogMessage);
    }
    SampleAnimation(state, a, range, slots.data());
  }
  if (config) CfgClose(config);
  return 0;
}
