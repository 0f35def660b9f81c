#include "plugin/plugin_anim.h"

#include <cmath>

#include "core/scene_sampling.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_matrix.h"
#include "plugin/plugin_tables.h"

namespace {

// A tick count held within the range of host times (a frame range from a
// file may name times the host cannot).
TimeValue ClampTime(double ticks) {
  if (!(ticks > -2147483648.0)) return -2147483647 - 1;
  if (ticks >= 2147483647.0) return 2147483647;
  return static_cast<TimeValue>(ticks);
}

}  // namespace

int PluginSampleAnimations(Interface* host, float rate, const char* name, int split, const char* configPath) {
  const int ticksPerFrame = GetTicksPerFrame();
  const float ticksPerSample =
      static_cast<float>(static_cast<double>(ticksPerFrame) * GetFrameRate()) / rate;
  const float ticksPerSecond = static_cast<float>(static_cast<double>(ticksPerFrame) * GetFrameRate());
  Interval range;
  if (host) range = host->GetAnimRange();

  // Frames to ticks in double: a frame number from the file times the ticks
  // per frame may not fit 32 bits.
  auto frameSpan = [ticksPerFrame](int s, int e) {
    const double start = static_cast<double>(s) * ticksPerFrame;
    const double end = static_cast<double>(e) * ticksPerFrame;
    return SceneSampleSpan{static_cast<float>(start), static_cast<float>(end - start)};
  };
  auto nodeMatrix = [](INode* node, float ticks, Mat44& out) {
    PluginConvertNodeMatrix(out, node->GetNodeTM(ClampTime(std::trunc(static_cast<double>(ticks)))));
  };
  const double start = range.Start();
  const double end = range.End();
  const SceneSampleClock clock = {static_cast<float>(start), static_cast<float>(end - start), ticksPerSample,
                                  ticksPerSecond};
  SceneSampleAnimations(PluginTables(), clock, name, split, configPath, frameSpan, nodeMatrix, PluginLogMessage);
  return 0;
}
