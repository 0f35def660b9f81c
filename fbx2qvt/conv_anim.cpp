#include "fbx2qvt/conv_anim.h"

#include <cmath>

#include "core/scene_setup.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "platform/fbx/fbxsdk.h"
#include "support/config.h"

namespace {

// One animation's range: its first time, its signed span and the number of
// steps n (n + 1 samples), all from f32 arithmetic.
struct SampleRange {
  float first;
  float step;
  int steps;
};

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

// n := ceil(|span| / interval); step := span / n (0 when n is 0). A count
// that is not a number, or more than the tables can sensibly hold (a corrupt
// span or frame range: more than kConvMaxSamples, or more sample matrices
// than `matrices`, what is left of kConvMaxSampleMatrices for this
// animation), is reported and cut to the limit; the samples still reach from
// the start to the end of the range.
SampleRange MakeRange(float first, float span, float interval, int objectCount, long long matrices,
                      const char* name) {
  SampleRange range{first, 0.0f, 0};
  const float magnitude = static_cast<float>(std::fabs(static_cast<double>(span)));
  const float steps = std::ceil(magnitude / interval);
  const long long perSample = objectCount > 0 ? objectCount : 1;
  long long limit = kConvMaxSamples - 1;
  if (matrices / perSample - 1 < limit) limit = matrices / perSample - 1;
  if (limit < 0) limit = 0;
  if (!(steps <= static_cast<float>(limit))) {
    if (steps != steps || !std::isfinite(first) || !std::isfinite(span)) {
      ConvLogMessage("ERROR: animation %s has an unusable time range; one sample taken", name);
      range.first = std::isfinite(first) ? first : 0.0f;
      return range;
    }
    ConvLogMessage("ERROR: animation %s spans %g s, too long to sample at %g per second for %d objects; "
                   "%d samples taken",
                   name, static_cast<double>(span), 1.0 / static_cast<double>(interval), objectCount,
                   static_cast<int>(limit + 1));
    range.steps = static_cast<int>(limit);
  } else if (steps > 0.0f) {
    range.steps = static_cast<int>(steps);
  }
  if (range.steps > 0) range.step = span / static_cast<float>(range.steps);
  return range;
}

// Allocates the per-animation arrays of every object (zero-filled, so that
// a failed allocation later leaves nothing the release could misread).
int AllocatePerObject(ConvTables& tables, int count) {
  for (int j = 0; j < tables.objectCount; ++j) {
    ExportObject& object = tables.objects[j];
    SourceNode& source = tables.sources[j];
    source.animationMatrices = static_cast<Mat44**>(SceneAllocTable(count, static_cast<int>(sizeof(Mat44*))));
    object.samples = static_cast<Mat44**>(SceneAllocTable(count, static_cast<int>(sizeof(Mat44*))));
    object.weights = static_cast<float*>(SceneAllocTable(count, static_cast<int>(sizeof(float))));
    if (!source.animationMatrices || !object.samples || !object.weights) return 1;
  }
  return 0;
}

// Samples animation a of the tables over range into every object's SourceNode.
void SampleAnimation(ConvSceneState& state, int a, const SampleRange& range) {
  ConvTables& tables = state.tables;
  const int sampleCount = range.steps + 1;
  tables.animations[a].sampleCount = sampleCount;
  for (int j = 0; j < tables.objectCount; ++j) {
    tables.sources[j].animationMatrices[a] =
        static_cast<Mat44*>(SceneAllocTable(sampleCount, static_cast<int>(sizeof(Mat44))));
    tables.objects[j].samples[a] = static_cast<Mat44*>(SceneAllocTable(sampleCount, static_cast<int>(sizeof(Mat44))));
    tables.objects[j].weights[a] = 1.0f;
    if (!tables.sources[j].animationMatrices[a] || !tables.objects[j].samples[a]) {
      ConvLogMessage("ERROR: out of memory while sampling animation %s", tables.animations[a].name);
      return;
    }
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

int ConvSampleAnimations(float rate, const char* name, int split, const char* configPath) {
  ConvSceneState& state = ConvState();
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
  int count = 1;
  if (split) {
    count = 0;
    if (configPath && configPath[0] && CfgOpen(&config, configPath) == 0) {
      CfgGetInt(config, &count, "num_animations");
    } else {
      config = 0;
    }
    if (count < 0) count = 0;
    // Every animation takes at least one sample of every object.
    const long long perAnimation = tables.objectCount > 0 ? tables.objectCount : 1;
    if (count > kConvMaxAnimations || count * perAnimation > kConvMaxSampleMatrices) {
      ConvLogMessage("ERROR: %s names %d animations, more than can be sampled for %d objects; none taken",
                     configPath, count, tables.objectCount);
      count = 0;
    }
  }

  tables.animations = static_cast<Animation*>(SceneAllocTable(count, static_cast<int>(sizeof(Animation))));
  if (count > 0 && !tables.animations) {
    ConvLogMessage("ERROR: out of memory for %d animations", count);
    if (config) CfgClose(config);
    return 0;
  }
  // From here on the release walks count entries of every per-object array.
  tables.animationCount = count;
  if (count > 0 && AllocatePerObject(tables, count) != 0) {
    ConvLogMessage("ERROR: out of memory for %d animations", count);
    if (config) CfgClose(config);
    return 0;
  }

  const long long perAnimation = tables.objectCount > 0 ? tables.objectCount : 1;
  long long matricesLeft = kConvMaxSampleMatrices;
  for (int a = 0; a < count; ++a) {
    Animation& animation = tables.animations[a];
    SampleRange range;
    // What the later animations need for one sample each stays in reserve.
    const long long matrices = matricesLeft - (count - 1 - a) * perAnimation;
    if (split) {
      // A missing name key leaves the name empty (the record is zero-filled).
      CfgGetString(config, animation.name, kNameSize, "animation%d/name", a);
      int s = 0;
      int e = 0;
      CfgGetInt(config, &s, "animation%d/start", a);
      CfgGetInt(config, &e, "animation%d/end", a);
      const float first = static_cast<float>(s) / fps;
      const float last = static_cast<float>(e) / fps - first;
      range = MakeRange(first, last, interval, tables.objectCount, matrices, animation.name);
    } else {
      SceneCopyName(animation.name, name);
      range = MakeRange(start, stop - start, interval, tables.objectCount, matrices, animation.name);
    }
    matricesLeft -= (range.steps + 1LL) * perAnimation;
    SampleAnimation(state, a, range);
  }
  if (config) CfgClose(config);
  return 0;
}
