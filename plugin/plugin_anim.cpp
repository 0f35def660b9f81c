#include "plugin/plugin_anim.h"

#include <cmath>
#include <vector>

#include "core/anim/anim_sampling.h"
#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_tables.h"
#include "plugin/plugin_walk.h"
#include "support/config.h"

namespace {

// A tick count held within the range of host times (a frame range from a
// file may name times the host cannot).
TimeValue ClampTime(double ticks) {
  if (!(ticks > -2147483648.0)) return -2147483647 - 1;
  if (ticks >= 2147483647.0) return 2147483647;
  return static_cast<TimeValue>(ticks);
}

// Samples animation a over range (ticks) into every object's SourceNode.
void SampleAnimation(PluginSceneTables& tables, int a, const AnimSampleRange& range, Mat44*** const* slots) {
  const int sampleCount = range.steps + 1;
  if (AnimAllocateSamples(tables.animations, a, sampleCount, tables.objectCount, tables.objects, slots,
                          PluginLogMessage) != 0) {
    return;
  }
  for (int k = 0; k < sampleCount; ++k) {
    const float ticks = static_cast<float>(k) * range.step + range.first;
    const TimeValue t = ClampTime(std::trunc(static_cast<double>(ticks)));
    for (int j = 0; j < tables.objectCount; ++j) {
      INode* node = tables.sources[j].node;
      Mat44& out = tables.sources[j].animationMatrices[a][k];
      if (!node) {
        Mat44Identity(out);
        continue;
      }
      PluginConvertNodeMatrix(out, node->GetNodeTM(t));
    }
  }
}

}  // namespace

int PluginSampleAnimations(Interface* host, float rate, const char* name, int split, const char* configPath) {
  PluginSceneTables& tables = PluginTables();
  const int ticksPerFrame = GetTicksPerFrame();
  const float ticksPerSample =
      static_cast<float>(static_cast<double>(ticksPerFrame) * GetFrameRate()) / rate;
  const float ticksPerSecond = static_cast<float>(static_cast<double>(ticksPerFrame) * GetFrameRate());
  Interval range;
  if (host) range = host->GetAnimRange();

  int config = 0;
  const int count = AnimOpenList(split, configPath, tables.objectCount, &config, PluginLogMessage);
  std::vector<Mat44***> slots(static_cast<size_t>(tables.objectCount > 0 ? tables.objectCount : 0));
  for (size_t j = 0; j < slots.size(); ++j) slots[j] = &tables.sources[j].animationMatrices;
  if (AnimCreateTables(count, &tables.animationCount, &tables.animations, tables.objectCount, tables.objects,
                       slots.data(), PluginLogMessage) != 0) {
    if (config) CfgClose(config);
    return 0;
  }

  AnimSampleBudget budget = AnimStartBudget(count);
  for (int a = 0; a < count; ++a) {
    Animation& animation = tables.animations[a];
    double start = 0.0;
    double end = 0.0;
    if (split) {
      // A missing name key leaves the name empty (the record is zero-filled).
      int s = 0;
      int e = 0;
      AnimReadListEntry(config, a, animation.name, &s, &e);
      // Frames to ticks in double: a frame number from the file times the
      // ticks per frame may not fit 32 bits.
      start = static_cast<double>(s) * ticksPerFrame;
      end = static_cast<double>(e) * ticksPerFrame;
    } else {
      SceneCopyName(animation.name, name);
      start = range.Start();
      end = range.End();
    }
    const AnimSampleRange samples =
        AnimMakeSampleRange(static_cast<float>(start), static_cast<float>(end - start), ticksPerSample,
                            ticksPerSecond, tables.objectCount, &budget, animation.name, PluginLogMessage);
    SampleAnimation(tables, a, samples, slots.data());
  }
  if (config) CfgClose(config);
  return 0;
}
