#include "fbx2qvt/conv_anim.h"

#include <cmath>

#include "core/scene_sampling.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_matrix.h"
#include "platform/fbx/fbxsdk.h"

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

}  // namespace

int ConvSampleAnimations(ConvSceneState& state, float rate, const char* name, int split, const char* configPath) {
  if (!state.scene || state.scene->GetSrcObjectCount<FbxAnimStack>() == 0) return 1;
  FbxAnimStack* stack = state.scene->GetSrcObject<FbxAnimStack>(0);
  if (!state.evaluator) state.evaluator = state.scene->GetAnimationEvaluator();

  const FbxTimeSpan span = TakeSpan(state.scene, stack);
  const float start = static_cast<float>(span.GetStart().GetSecondDouble());
  const float stop = static_cast<float>(span.GetStop().GetSecondDouble());
  const float fps = FramesPerSecond(state.scene);
  const float interval = static_cast<float>(1.0 / static_cast<double>(rate));

  const SceneSampleClock clock = {start, stop - start, interval, 1.0f};
  // Frames of the global time mode to seconds.
  auto frameSpan = [fps](int s, int e) {
    const float first = static_cast<float>(s) / fps;
    return SceneSampleSpan{first, static_cast<float>(e) / fps - first};
  };
  auto nodeMatrix = [&state](FbxNode* node, float seconds, Mat44& out) {
    FbxTime time;
    time.SetSecondDouble(static_cast<double>(seconds));
    ConvFbxMatrixToMat44(out, state.evaluator->GetNodeGlobalTransform(node, time, FbxNode::eSourcePivot, false,
                                                                       false));
  };
  SceneSampleAnimations(state.tables, clock, name, split, configPath, frameSpan, nodeMatrix, ConvLogMessage);
  return 0;
}
