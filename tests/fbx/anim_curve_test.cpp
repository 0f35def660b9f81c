#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fbx/anim/fbx_curve.h"

namespace {

using namespace FbxAnimCurveDef;

constexpr FbxLongLong kSecond = FbxTime::kTicksPerSecond;
constexpr FbxLongLong kFrame30 = kSecond / 30;

FbxCurveKey Key(double seconds, float value, int flags, float right = 0, float nextLeft = 0,
                float rightWeight = kDefaultWeight, float nextLeftWeight = kDefaultWeight) {
  FbxCurveKey k;
  k.time = static_cast<FbxLongLong>(seconds * kSecond);
  k.value = value;
  k.flags = flags;
  k.rightSlope = right;
  k.nextLeftSlope = nextLeft;
  k.rightWeight = rightWeight;
  k.nextLeftWeight = nextLeftWeight;
  return k;
}

// The arrays a 7.7 file from Maya stores for one curve with every kind of
// key (10 keys at frames 0, 10, 20, 25, ..., 55 at 30 frames per second).
const FbxLongLong kTimes[] = {0, 15395386000, 30790772000, 38488465000, 46186158000,
                              53883851000, 61581544000, 69279237000, 76976930000, 84674623000};
const double kValues[] = {0, -2, -4, -6, -8, -10, -12, -14, -16, -14};
const int32_t kFlags[] = {50332680, 1028, 2, 258, 2, 1028, 258, 2, 258, 1032};
const int32_t kData[] = {-1036970907, -1037062350, 134350821, 0, -1061158912, -1061158912, 218434821, 0,
                         0, 0, 218434821, 0, 0, -1052770304, 218434821, 0, 0, -1052770304, 218434821, 0,
                         -1052770304, -1052770304, 218434821, 0, 0, -1052770304, 218434821, 0, 0, 0,
                         218434821, 0, 0, 0, 218434821, 0, 0, 0, 218434821, 0};
const int32_t kRefCounts[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

FbxCurveData MayaCurve() {
  std::vector<uint32_t> bits(std::begin(kData), std::end(kData));
  FbxCurveData c;
  std::string error;
  EXPECT_EQ(FbxCurveFromArrays(c, kTimes, 10, kValues, 10, kFlags, 10, bits.data(), bits.size(),
                               kRefCounts, 10, error),
            0)
      << error;
  return c;
}

// The same curve as the 6.1 file writes it.
std::vector<FbxLegacyKeyToken> LegacyTokens(const char* text) {
  std::vector<FbxLegacyKeyToken> tokens;
  std::string item;
  std::string all = std::string(text) + ",";
  for (char ch : all) {
    if (ch != ',') {
      item += ch;
      continue;
    }
    FbxLegacyKeyToken t;
    if (item.size() == 1 && std::isalpha(static_cast<unsigned char>(item[0]))) {
      t.isLetter = true;
      t.letter = item[0];
    } else {
      t.number = std::stod(item);
      t.integer = std::stoll(item);
    }
    tokens.push_back(t);
    item.clear();
  }
  return tokens;
}

const char kLegacy[] =
    "0,0,U,s,-44.2699165344238,-43.9210891723633,a,0.202120214700699,0.205020502209663,"
    "15395386000,-2,L,30790772000,-4,C,s,38488465000,-6,C,n,46186158000,-8,C,s,53883851000,"
    "-10,L,61581544000,-12,C,n,69279237000,-14,C,s,76976930000,-16,C,n,84674623000,-14,U,s,0,0,n";

TEST(AnimCurve, ArraysDecodeFlagsSlopesAndWeights) {
  const FbxCurveData c = MayaCurve();
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c.Key(0).flags, eInterpolationCubic | eTangentUser | eWeightedAll);
  EXPECT_NEAR(c.Key(0).rightSlope, -44.2699165344238, 1e-5);
  EXPECT_NEAR(c.Key(0).nextLeftSlope, -43.9210891723633, 1e-5);
  EXPECT_NEAR(c.Key(0).rightWeight, 2021.0 / 9999.0, 1e-7);
  EXPECT_NEAR(c.Key(0).nextLeftWeight, 2050.0 / 9999.0, 1e-7);
  EXPECT_EQ(c.Key(3).flags, eInterpolationConstant | eConstantNext);
  EXPECT_NEAR(c.Key(1).rightSlope, -6.0, 1e-6);
}

TEST(AnimCurve, LegacyKeyListGivesTheSameKeys) {
  const FbxCurveData arrays = MayaCurve();
  FbxCurveData legacy;
  std::string error;
  ASSERT_EQ(FbxCurveFromLegacyKeys(legacy, LegacyTokens(kLegacy), error), 0) << error;
  ASSERT_EQ(legacy.size(), arrays.size());
  for (size_t i = 0; i < legacy.size(); ++i) {
    SCOPED_TRACE(i);
    const FbxCurveKey a = arrays.Key(i);
    const FbxCurveKey b = legacy.Key(i);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.value, b.value);
    // The interpolation, constant and weight bits agree (tangent-mode bits
    // of non-cubic keys are not written in 6.x lists).
    const int mask = eInterpolationConstant | eInterpolationLinear | eInterpolationCubic | eWeightedAll |
                     ((a.flags & eInterpolationConstant) ? int(eConstantNext) : 0);
    EXPECT_EQ(a.flags & mask, b.flags & mask);
    if (a.flags & eInterpolationCubic) {
      EXPECT_NEAR(a.rightSlope, b.rightSlope, 1e-5);
      EXPECT_NEAR(a.nextLeftSlope, b.nextLeftSlope, 1e-5);
      if (a.flags & eWeightedAll) {
        EXPECT_NEAR(a.rightWeight, b.rightWeight, 1e-4);
        EXPECT_NEAR(a.nextLeftWeight, b.nextLeftWeight, 1e-4);
      }
    }
  }
}

TEST(AnimCurve, ConstantLinearAndHeldValues) {
  const FbxCurveData c = MayaCurve();
  struct Case {
    double frame;
    double value;
  };
  const Case cases[] = {
      {-30, 0},    // before the first key: the first value
      {0, 0},      {10, -2},
      {15, -3},    // linear -2 .. -4
      {20, -4},    {22, -4},   // constant
      {25, -6},    // a constant-next key at its own time keeps its value
      {27, -8},    // constant next: the next key's value
      {32, -8},    {37.5, -11},  // linear -10 .. -12
      {42, -14},   {47, -14},  {52, -14},
      {55, -14},   {1000, -14},  // after the last key: the last value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.frame);
    const FbxLongLong t = static_cast<FbxLongLong>(k.frame * kFrame30);
    EXPECT_NEAR(FbxCurveEvaluate(c, t), k.value, 1e-6);
  }
  // No keys: the curve's default.
  FbxCurveData empty;
  empty.defaultValue = 7.5;
  EXPECT_EQ(FbxCurveEvaluate(empty, 0), 7.5);
}

// Cubic segments from (0 s, 0) to (1 s, 1), by hand from the Bezier control
// points p1 = v0 + w0 dt s0, p2 = v1 - w1 dt s1.
TEST(AnimCurve, CubicSlopesAndWeights) {
  struct Case {
    const char* what;
    FbxCurveKey first;
    double seconds;
    double value;
  };
  const int cubic = eInterpolationCubic | eTangentUser;
  const Case cases[] = {
      // flat slopes: 3(1-u)u^2 + u^3
      {"flat 0.5", Key(0, 0, cubic), 0.5, 0.5},
      {"flat 0.25", Key(0, 0, cubic), 0.25, 0.15625},
      // slopes 2 and 0, weights 1/3: p = 0, 2/3, 1, 1 at u = 1/2: 6/8
      {"slopes", Key(0, 0, cubic, 2, 0), 0.5, 0.75},
      // same slopes, weights 1/2 (x(1/2) = 1/2 by symmetry): p = 0, 1, 1, 1: 7/8
      {"weighted", Key(0, 0, cubic | eWeightedAll, 2, 0, 0.5f, 0.5f), 0.5, 0.875},
      // weights present but not flagged: ignored
      {"weights unflagged", Key(0, 0, cubic, 2, 0, 0.5f, 0.5f), 0.5, 0.75},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FbxCurveData c;
    c.Assign({k.first, Key(1, 1, cubic)});
    EXPECT_NEAR(FbxCurveEvaluate(c, static_cast<FbxLongLong>(k.seconds * kSecond)), k.value, 1e-9);
  }
}

// Auto tangents carry no slopes in files: interior keys take the slope
// through their neighbours, end keys are flat, and clamping flattens a key
// next to an equal value.
TEST(AnimCurve, AutoTangents) {
  struct Case {
    const char* what;
    int flags;
    float last;
    double value;  // at 0.5 s
  };
  const int autoCubic = eInterpolationCubic | eTangentAuto;
  const Case cases[] = {
      // slope at key 1: (4 - 0) / 2 = 2; p = 0, 0, 1 - 2/3, 1: (3/3 + 1) / 8
      {"cardinal", autoCubic, 4, 0.25},
      // slope (1 - 0) / 2: p = 0, 0, 1 - 1/6, 1: (2.5 + 1) / 8
      {"unclamped", autoCubic, 1, 0.4375},
      {"clamped", autoCubic | eTangentGenericClampProgressive, 1, 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const FbxLongLong times[] = {0, kSecond, 2 * kSecond};
    const double values[] = {0, 1, k.last};
    const int32_t flags[] = {k.flags};
    const uint32_t data[] = {0, 0, 0, 0};
    const int32_t refs[] = {3};
    FbxCurveData c;
    std::string error;
    ASSERT_EQ(FbxCurveFromArrays(c, times, 3, values, 3, flags, 1, data, 4, refs, 1, error), 0);
    EXPECT_NEAR(FbxCurveEvaluate(c, kSecond / 2), k.value, 1e-6);
  }
}

TEST(AnimCurve, BrokenArraysAndListsAreSafe) {
  std::string error;
  FbxCurveData c;
  const FbxLongLong times[] = {0, kSecond, kSecond, 2 * kSecond};
  const double values[] = {0, 1, 5, 3};
  EXPECT_EQ(FbxCurveFromArrays(c, times, 4, values, 3, nullptr, 0, nullptr, 0, nullptr, 0, error), 1);
  EXPECT_NE(error.find("key values"), std::string::npos);
  // No attributes at all: linear; a repeated time is dropped.
  ASSERT_EQ(FbxCurveFromArrays(c, times, 4, values, 4, nullptr, 0, nullptr, 0, nullptr, 0, error), 0);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(FbxCurveEvaluate(c, kSecond + kSecond / 2), 2.0, 1e-9);
  // Reference counts that cover too few keys and data that is too short.
  const int32_t flags[] = {eInterpolationConstant, eInterpolationCubic};
  const int32_t refs[] = {1, 0};
  const uint32_t data[] = {0, 0};
  ASSERT_EQ(FbxCurveFromArrays(c, times, 4, values, 4, flags, 2, data, 2, refs, 2, error), 0);
  EXPECT_EQ(c.Key(0).flags, eInterpolationConstant);
  EXPECT_EQ(c.Key(2).flags, eInterpolationCubic);
  // Key lists that stop early or hold unknown codes.
  const char* bad[] = {"0,1", "0,1,U,s,1", "0,1,Q", "U,1,L", "0,1,U,s,0,0,x", "0,1,C,q"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    error.clear();
    EXPECT_EQ(FbxCurveFromLegacyKeys(c, LegacyTokens(text), error), 1);
    EXPECT_FALSE(error.empty());
  }
  // Far-apart times do not overflow.
  std::vector<FbxCurveKey> far = {Key(0, 0, eInterpolationLinear), Key(0, 1, eInterpolationLinear)};
  far[0].time = INT64_MIN;
  far[1].time = INT64_MAX;
  c.Assign(far);
  EXPECT_NEAR(FbxCurveEvaluate(c, 0), 0.5, 1e-9);
}

TEST(AnimCurve, LayerBlending) {
  using namespace FbxAnimLayerDef;
  struct Case {
    double below, value, weight;
    int mode;
    bool multiply;
    double result;
  };
  const Case cases[] = {
      {10, 4, 0.5, eBlendAdditive, false, 12},
      {2, 3, 0.5, eBlendAdditive, true, 4},  // 2 x (1 + 0.5 x 2)
      {10, 4, 0.25, eBlendOverride, false, 8.5},
      {10, 4, 1.0, eBlendOverridePassthrough, false, 4},
      {10, 4, 0.0, eBlendOverride, false, 10},
      {10, 4, 3.0, eBlendAdditive, false, 14},  // weight clamped to 1
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FbxBlendLayerValue(c.below, c.value, c.weight, c.mode, c.multiply), c.result);
  }
}

}  // namespace
