// Sine and cosine in degrees for the transform chain: exact at right angles,
// close to the C runtime elsewhere, periodic, and the same on every runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fbx/fbx_math.h"

namespace {

bool IsNegativeZero(double v) { return v == 0.0 && std::signbit(v); }

TEST(SinCosDegrees, RightAnglesAreExact) {
  const struct {
    double degrees, sine, cosine;
  } cases[] = {
      {0, 0, 1},     {90, 1, 0},    {180, 0, -1},  {270, -1, 0},  {360, 0, 1},    {-90, -1, 0},
      {-180, 0, -1}, {-270, 1, 0},  {450, 1, 0},   {-720, 0, 1},  {1e6 * 90, 0, 1}, {-0.0, 0, 1},
  };
  for (const auto& c : cases) {
    double s = 7;
    double co = 7;
    FbxSinCosDegrees(c.degrees, s, co);
    EXPECT_EQ(s, c.sine) << c.degrees;
    EXPECT_EQ(co, c.cosine) << c.degrees;
    EXPECT_FALSE(IsNegativeZero(s)) << c.degrees;
    EXPECT_FALSE(IsNegativeZero(co)) << c.degrees;
  }
}

TEST(SinCosDegrees, OtherAnglesFollowTheRuntime) {
  for (double degrees = -1000.0; degrees <= 1000.0; degrees += 7.3) {
    double s = 0;
    double c = 0;
    FbxSinCosDegrees(degrees, s, c);
    const double radians = degrees * 0.017453292519943295;
    EXPECT_NEAR(s, std::sin(radians), 1e-12) << degrees;
    EXPECT_NEAR(c, std::cos(radians), 1e-12) << degrees;
  }
  double s = 0;
  double c = 0;
  FbxSinCosDegrees(30.0, s, c);
  EXPECT_NEAR(s, 0.5, 1e-16);
  FbxSinCosDegrees(45.0, s, c);
  EXPECT_NEAR(s, c, 2e-16);
}

TEST(SinCosDegrees, NearRightAnglesAreTakenFromTheRest) {
  // Within a thousandth of a degree of a right angle: the sine and cosine of
  // the small rest, exchanged and signed by the quarter turn.
  const double restDegrees[] = {1e-4, -1.25e-6, 4e-13, -9.9e-4};
  const double right[] = {-360, -270, -180, -90, 0, 90, 180, 270, 360, 720};
  for (double base : right) {
    for (double rest : restDegrees) {
      const double degrees = base + rest;
      double s = 0;
      double c = 0;
      FbxSinCosDegrees(degrees, s, c);
      const double radians = degrees * 0.017453292519943295;
      EXPECT_NEAR(s, std::sin(radians), 1e-13) << degrees;
      EXPECT_NEAR(c, std::cos(radians), 1e-13) << degrees;
      // The small one of the two keeps its relative precision.
      const double small = (static_cast<int>(std::fabs(base) / 90) % 2 == 0) ? s : c;
      EXPECT_NEAR(std::fabs(small), std::fabs(std::sin((degrees - base) * 0.017453292519943295)),
                  1e-15 * std::fabs(rest)) << degrees;
    }
  }
}

TEST(SinCosDegrees, NotANumberStaysSo) {
  for (double degrees : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    double s = 0;
    double c = 0;
    FbxSinCosDegrees(degrees, s, c);
    EXPECT_TRUE(std::isnan(s));
    EXPECT_TRUE(std::isnan(c));
  }
}

TEST(SinCosDegrees, AxisRotationOfRightAngleHasExactZeros) {
  const FbxAMatrix m = FbxMatrixAxisRotation(2, 90.0);
  EXPECT_EQ(m.mData[0][0], 0.0);
  EXPECT_EQ(m.mData[0][1], 1.0);
  EXPECT_EQ(m.mData[1][0], -1.0);
  EXPECT_EQ(m.mData[1][1], 0.0);
  EXPECT_EQ(m.mData[2][2], 1.0);
}

}  // namespace
