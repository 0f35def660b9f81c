/*
 * Checks the tick clock behind FbxTime: converting seconds to ticks with rounding and clamping,
 * the frame rate of each time mode, and frame counts and span durations. The second test changes
 * the process-wide global time mode, which eDefaultMode resolves to. It leaves that mode set to
 * eFrames30.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fbx/anim/fbx_time.h"

namespace {

// One second is 46186158000 ticks, so each case is seconds times that, rounded to a whole tick.
TEST(FbxTimeTicks, SecondsAndTicks) {
  struct Case {
    double seconds;
    FbxLongLong ticks;
  };
  const Case cases[] = {
      {0.0, 0},
      {1.0, 46186158000LL},
      {-0.5, -23093079000LL},
      {1.0 / 3.0, 15395386000LL},  // rounded at 0.005 tick
      {1e30, INT64_MAX},           // clamped, not undefined
      {-1e30, INT64_MIN},
      {NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    FbxTime t;
    t.SetSecondDouble(c.seconds);
    EXPECT_EQ(t.Get(), c.ticks);
  }
  // 92372316000 is twice the ticks of one second, so this reads back exactly 2.0.
  EXPECT_DOUBLE_EQ(FbxTime(92372316000LL).GetSecondDouble(), 2.0);
  EXPECT_EQ(FBXSDK_TIME_INFINITE.Get(), INT64_MAX);
}

TEST(FbxTimeTicks, ModesAndFrames) {
  const double rates[FbxTime::eModesCount] = {30, 120, 100, 60, 50, 48, 30, 30, 30000.0 / 1001,
                                              30000.0 / 1001, 25, 24, 1000, 24000.0 / 1001, 12.5,
                                              96, 72, 60000.0 / 1001, 120000.0 / 1001};
  // eCustom takes its rate from the global setting, so it is set before the loop reads
  // rates[eCustom] = 12.5.
  FbxTime::SetGlobalTimeMode(FbxTime::eCustom, 12.5);
  for (int m = 0; m < FbxTime::eModesCount; ++m) {
    SCOPED_TRACE(m);
    // eDefaultMode has no fixed rate of its own, so it is checked separately below.
    if (m == FbxTime::eDefaultMode) continue;
    EXPECT_DOUBLE_EQ(FbxGetFrameRate(static_cast<FbxTime::EMode>(m)), rates[m]);
  }
  EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eDefaultMode), 12.5);  // the global mode
  FbxTime::SetGlobalTimeMode(FbxTime::eCustom, -1.0);  // a bad rate keeps the previous one
  EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eCustom), 12.5);
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
  EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eDefaultMode), 30.0);
  // 40 is past the last mode, and an unknown mode reports a rate of 0.
  EXPECT_EQ(FbxTime::GetFrameRate(static_cast<FbxTime::EMode>(40)), 0.0);

  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(24.0), FbxTime::eFrames24);
  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(25.0), FbxTime::ePAL);
  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(17.0), FbxTime::eCustom);

  FbxTime t;
  // Ten frames at 30 fps are a third of a second, the same tick count as the 1/3 s case above. At
  // 24 fps that time holds 8 whole frames.
  t.SetFrame(10, FbxTime::eFrames30);
  EXPECT_EQ(t.Get(), 15395386000LL);
  EXPECT_EQ(t.GetFrameCount(FbxTime::eFrames30), 10);
  EXPECT_EQ(t.GetFrameCount(FbxTime::eFrames24), 8);
  // The duration is stop minus start, so a reversed span is negative. From minus infinity to
  // infinity it saturates at INT64_MAX instead of overflowing.
  EXPECT_EQ(FbxTimeSpan(FbxTime(5), FbxTime(2)).GetDuration().Get(), -3);
  EXPECT_EQ(FbxTimeSpan(FBXSDK_TIME_MINUS_INFINITE, FBXSDK_TIME_INFINITE).GetDuration().Get(), INT64_MAX);
}

}  // namespace
