#include "platform/fbx/anim/fbx_time.h"

#include <cmath>

namespace {

// The NTSC family runs at 1000/1001 of the round rates.
const double kFrameRates[FbxTime::eModesCount] = {
    0.0,  // eDefaultMode: the global mode's rate
    120.0,
    100.0,
    60.0,
    50.0,
    48.0,
    30.0,
    30.0,  // eFrames30Drop: 30 frames, drop-frame labelling only
    30000.0 / 1001.0,
    30000.0 / 1001.0,
    25.0,
    24.0,
    1000.0,
    24000.0 / 1001.0,
    0.0,  // eCustom: the global custom rate
    96.0,
    72.0,
    60000.0 / 1001.0,
    120000.0 / 1001.0,
};

// Program-wide like the time mode of the format's own tools: the importer
// sets it from the file it reads. Everything runs on one thread.
FbxTime::EMode gGlobalMode = FbxTime::eFrames30;
double gCustomRate = 30.0;

}  // namespace

void FbxTime::SetSecondDouble(double seconds) {
  double ticks = seconds * static_cast<double>(kTicksPerSecond);
  ticks += seconds >= 0.0 ? 0.005 : -0.005;
  if (!(ticks == ticks)) {
    mTicks = 0;
  } else if (ticks >= 9.2233720368547758e18) {
    mTicks = INT64_MAX;
  } else if (ticks <= -9.2233720368547758e18) {
    mTicks = INT64_MIN;
  } else {
    mTicks = static_cast<FbxLongLong>(ticks);  // truncates toward zero
  }
}

double FbxTime::GetSecondDouble() const {
  return static_cast<double>(mTicks) / static_cast<double>(kTicksPerSecond);
}

double FbxTime::GetFrameRate(EMode mode) {
  if (mode == eDefaultMode) mode = gGlobalMode;
  if (mode == eCustom) return gCustomRate;
  if (mode < 0 || mode >= eModesCount) return 0.0;
  return kFrameRates[mode];
}

FbxTime::EMode FbxTime::ConvertFrameRateToTimeMode(double framesPerSecond) {
  for (int m = 1; m < eModesCount; ++m) {
    if (m == eCustom || m == eFrames30Drop || m == eNTSCDropFrame) continue;
    if (std::fabs(kFrameRates[m] - framesPerSecond) < 1e-6) return static_cast<EMode>(m);
  }
  return eCustom;
}

void FbxTime::SetGlobalTimeMode(EMode mode, double customFrameRate) {
  if (mode <= eDefaultMode || mode >= eModesCount) mode = eFrames30;
  gGlobalMode = mode;
  if (mode == eCustom && std::isfinite(customFrameRate) && customFrameRate > 0.0) {
    gCustomRate = customFrameRate;
  }
}

FbxTime::EMode FbxTime::GetGlobalTimeMode() { return gGlobalMode; }

FbxLongLong FbxTime::GetFrameCount(EMode mode) const {
  const double rate = GetFrameRate(mode);
  if (!(rate > 0.0)) return 0;
  // Whole ticks per frame for the round rates: exact integer arithmetic.
  const double ticksPerFrame = static_cast<double>(kTicksPerSecond) / rate;
  const double whole = std::floor(ticksPerFrame);
  if (whole == ticksPerFrame) return mTicks / static_cast<FbxLongLong>(whole);
  return static_cast<FbxLongLong>(std::trunc(static_cast<double>(mTicks) / ticksPerFrame));
}

void FbxTime::SetFrame(FbxLongLong frame, EMode mode) {
  const double rate = GetFrameRate(mode);
  if (!(rate > 0.0)) {
    mTicks = 0;
    return;
  }
  const double ticksPerFrame = static_cast<double>(kTicksPerSecond) / rate;
  const double whole = std::floor(ticksPerFrame);
  if (whole == ticksPerFrame) {
    const FbxLongLong step = static_cast<FbxLongLong>(whole);
    if (frame > INT64_MAX / step || frame < INT64_MIN / step) {
      mTicks = frame > 0 ? INT64_MAX : INT64_MIN;
    } else {
      mTicks = frame * step;
    }
    return;
  }
  SetSecondDouble(static_cast<double>(frame) / rate);
}

FbxTime FbxTimeSpan::GetDuration() const {
  // Saturating difference: spans read from files may hold any two values.
  FbxLongLong d = 0;
  if (__builtin_sub_overflow(mStop.Get(), mStart.Get(), &d)) {
    d = mStop.Get() > mStart.Get() ? INT64_MAX : INT64_MIN;
  }
  return FbxTime(d);
}

double FbxGetFrameRate(FbxTime::EMode mode) { return FbxTime::GetFrameRate(mode); }
