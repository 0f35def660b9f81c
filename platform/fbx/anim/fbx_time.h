// FBX time: a signed 64-bit count of ticks, 46186158000 ticks per second (a
// number divisible by every common frame rate, so frames fall on whole ticks).
//
// Time modes are the frame rates an FBX file names in its GlobalSettings
// ("TimeMode"); mode 14 (eCustom) takes its rate from "CustomFrameRate".
// The largest tick count, FBXSDK_TIME_INFINITE, stands for "no time": a node
// evaluated at it gives its rest pose (the static property values).
#pragma once

#include <cstdint>

using FbxLongLong = int64_t;

class FbxTime {
 public:
  // Frame-rate modes, numbered as they are stored in files.
  enum EMode {
    eDefaultMode = 0,
    eFrames120 = 1,
    eFrames100 = 2,
    eFrames60 = 3,
    eFrames50 = 4,
    eFrames48 = 5,
    eFrames30 = 6,
    eFrames30Drop = 7,
    eNTSCDropFrame = 8,
    eNTSCFullFrame = 9,
    ePAL = 10,
    eFrames24 = 11,
    eFrames1000 = 12,
    eFilmFullFrame = 13,
    eCustom = 14,
    eFrames96 = 15,
    eFrames72 = 16,
    eFrames59dot94 = 17,
    eFrames119dot88 = 18,
    eModesCount = 19
  };

  static constexpr FbxLongLong kTicksPerSecond = 46186158000LL;

  constexpr FbxTime() : mTicks(0) {}
  constexpr explicit FbxTime(FbxLongLong ticks) : mTicks(ticks) {}

  void Set(FbxLongLong ticks) { mTicks = ticks; }
  FbxLongLong Get() const { return mTicks; }

  // ticks = seconds x 46186158000, rounded half away from zero at 0.005 tick
  // and truncated toward zero; clamped to the range of the tick count (NaN
  // gives 0), so any double is safe to pass.
  void SetSecondDouble(double seconds);
  // ticks / 46186158000 in double precision.
  double GetSecondDouble() const;

  // Frames per second of a mode. eDefaultMode answers the global mode's rate,
  // eCustom the global custom rate (both set by SetGlobalTimeMode; 30 frames
  // per second until then); an unknown mode answers 0.
  static double GetFrameRate(EMode mode);
  // The mode a frame rate names exactly (within 1e-6), else eCustom.
  static EMode ConvertFrameRateToTimeMode(double framesPerSecond);
  // The program-wide time mode, set by the importer from the file it reads
  // (a custom rate <= 0 or not finite keeps the previous custom rate).
  static void SetGlobalTimeMode(EMode mode, double customFrameRate = 0.0);
  static EMode GetGlobalTimeMode();

  // Whole frames at the rate of the mode (truncated toward zero), and the
  // time of a frame number.
  FbxLongLong GetFrameCount(EMode mode = eDefaultMode) const;
  void SetFrame(FbxLongLong frame, EMode mode = eDefaultMode);

  friend bool operator==(FbxTime a, FbxTime b) { return a.mTicks == b.mTicks; }
  friend bool operator!=(FbxTime a, FbxTime b) { return a.mTicks != b.mTicks; }
  friend bool operator<(FbxTime a, FbxTime b) { return a.mTicks < b.mTicks; }
  friend bool operator<=(FbxTime a, FbxTime b) { return a.mTicks <= b.mTicks; }
  friend bool operator>(FbxTime a, FbxTime b) { return a.mTicks > b.mTicks; }
  friend bool operator>=(FbxTime a, FbxTime b) { return a.mTicks >= b.mTicks; }

 private:
  FbxLongLong mTicks;
};

constexpr FbxTime FBXSDK_TIME_INFINITE(INT64_MAX);
constexpr FbxTime FBXSDK_TIME_MINUS_INFINITE(INT64_MIN);
constexpr FbxTime FBXSDK_TIME_ZERO(0);

// A closed range of times, as the Takes section and the stacks store it.
class FbxTimeSpan {
 public:
  FbxTimeSpan() = default;
  FbxTimeSpan(FbxTime start, FbxTime stop) : mStart(start), mStop(stop) {}
  void Set(FbxTime start, FbxTime stop) {
    mStart = start;
    mStop = stop;
  }
  FbxTime GetStart() const { return mStart; }
  FbxTime GetStop() const { return mStop; }
  FbxTime GetDuration() const;

 private:
  FbxTime mStart;
  FbxTime mStop;
};

// Frames per second of a mode: FbxTime::GetFrameRate.
double FbxGetFrameRate(FbxTime::EMode mode);
