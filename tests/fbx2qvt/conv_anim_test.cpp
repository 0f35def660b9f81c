// Animation sampling: sample counts and times of the whole take and of the
// configuration file's frame ranges (also backwards), the take's span when
// the file gives none, frame rates, corrupt spans, and the arrays every
// object gets.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_anim.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "fixtures/conv_fixture.h"
#include "platform/fbx/fbxsdk.h"

namespace {

constexpr long long kSecond = 46186158000LL;

// A scene of two nodes: "Mover" slides along x at 10 units per second (keys
// x = 0 at 0 s and x = 20 at 2 s, linear; held outside), "Rider" hangs one
// unit above it. One stack "Take 001".
struct AnimScene {
  int timeMode = 6;            // 30 frames per second
  double customRate = -1;      // written when > 0
  bool stackTimes = false;     // LocalStart / LocalStop on the stack
  bool takesSection = true;    // a Takes entry for the stack
  long long start = 0, stop = kSecond;
  bool noStack = false;
};

std::string SceneText(const AnimScene& s) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "; FBX 7.4.0 project file\n"
      << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      << "\t\tP: \"TimeMode\", \"enum\", \"\", \"\"," << s.timeMode << "\n";
  if (s.customRate > 0) out << "\t\tP: \"CustomFrameRate\", \"double\", \"Number\", \"\"," << s.customRate << "\n";
  out << "\t}\n}\n"
      << "Objects:  {\n"
      << "\tModel: 1, \"Model::Mover\", \"Null\" {\n\t}\n"
      << "\tNodeAttribute: 2, \"NodeAttribute::Mover\", \"Null\" {\n\t}\n"
      << "\tModel: 3, \"Model::Rider\", \"Null\" {\n\t\tProperties70:  {\n"
      << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,1,0\n\t\t}\n\t}\n"
      << "\tNodeAttribute: 4, \"NodeAttribute::Rider\", \"Null\" {\n\t}\n";
  if (!s.noStack) {
    out << "\tAnimationStack: 10, \"AnimStack::Take 001\", \"\" {\n";
    if (s.stackTimes) {
      out << "\t\tProperties70:  {\n"
          << "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\"," << s.start << "\n"
          << "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\"," << s.stop << "\n\t\t}\n";
    }
    out << "\t}\n"
        << "\tAnimationLayer: 20, \"AnimLayer::Base\", \"\" {\n\t}\n"
        << "\tAnimationCurveNode: 30, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
        << "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
        << "\tAnimationCurve: 40, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
        << "\t\tKeyTime: *2 {\n\t\t\ta: 0," << 2 * kSecond << "\n\t\t}\n"
        << "\t\tKeyValueFloat: *2 {\n\t\t\ta: 0,20\n\t\t}\n"
        << "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 4\n\t\t}\n"
        << "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n"
        << "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n";
  }
  out << "}\nConnections:  {\n"
      << "\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",3,1\n\tC: \"OO\",4,3\n";
  if (!s.noStack) {
    out << "\tC: \"OO\",20,10\n\tC: \"OO\",30,20\n\tC: \"OP\",30,1, \"Lcl Translation\"\n"
        << "\tC: \"OP\",40,30, \"d|X\"\n";
  }
  out << "}\n";
  if (!s.noStack && s.takesSection) {
    out << "Takes:  {\n\tCurrent: \"Take 001\"\n\tTake: \"Take 001\" {\n"
        << "\t\tLocalTime: " << s.start << "," << s.stop << "\n"
        << "\t\tReferenceTime: " << s.start << "," << s.stop << "\n\t}\n}\n";
  }
  return out.str();
}

// x of Mover at t seconds: the curve, held before 0 s and after 2 s.
double MoverX(double t) { return 10.0 * std::fmin(std::fmax(t, 0.0), 2.0); }

class ConvAnim : public testing::Test {
 protected:
  void Load(const AnimScene& s) {
    FixtureWriteText(dir_.File("scene.fbx"), SceneText(s));
    ConvSceneState& state = FixtureState();
    state.manager = FbxManager::Create();
    state.manager->SetIOSettings(FbxIOSettings::Create(state.manager, IOSROOT));
    ASSERT_EQ(ConvImportFbxFile(FixtureState(), dir_.File("scene.fbx").c_str()), 0);
    ASSERT_EQ(ConvCreateTables(state.tables), 0);
    ASSERT_EQ(ConvWalkScene(FixtureState()), 0);
    ASSERT_EQ(Tables().objectCount, 2);
  }
  std::string Config(const std::string& text) {
    FixtureWriteText(dir_.File("anim.cfg"), text);
    return dir_.File("anim.cfg");
  }
  // Runs the sampling with standard output captured; the log lines.
  std::vector<std::string> Sample(int expectedResult, float rate, const char* name, int split,
                                  const std::string& config) {
    FixtureCaptureStdout();
    EXPECT_EQ(ConvSampleAnimations(FixtureState(), rate, name, split, config.c_str()), expectedResult);
    return FixtureLines(FixtureCapturedStdout());
  }
  void TearDown() override { ConvReleaseScene(FixtureState()); }
  const ConvTables& Tables() const { return FixtureState().tables; }

  // Animation a: count samples at first + k x step (f32 as the sampler
  // computes them); Mover's world translation follows the curve, Rider's is
  // one unit above it, z mirrored (0 stays 0).
  void ExpectSamples(int a, int count, float first, float step) {
    const ConvTables& t = Tables();
    ASSERT_LT(a, t.animationCount);
    ASSERT_EQ(t.animations[a].sampleCount, count);
    for (int j = 0; j < t.objectCount; ++j) {
      ASSERT_NE(t.sources[j].animationMatrices, nullptr);
      ASSERT_NE(t.sources[j].animationMatrices[a], nullptr);
      ASSERT_NE(t.objects[j].samples, nullptr);
      ASSERT_NE(t.objects[j].samples[a], nullptr);
      EXPECT_EQ(t.objects[j].weights[a], 1.0f);
    }
    for (int k = 0; k < count; ++k) {
      const float seconds = static_cast<float>(k) * step + first;
      const Mat44& mover = t.sources[0].animationMatrices[a][k];
      const Mat44& rider = t.sources[1].animationMatrices[a][k];
      EXPECT_NEAR(mover.m[3], MoverX(seconds), 1e-4) << "sample " << k;
      EXPECT_NEAR(rider.m[3], MoverX(seconds), 1e-4) << "sample " << k;
      EXPECT_NEAR(rider.m[7], 1.0f, 1e-6f) << "sample " << k;
      EXPECT_EQ(mover.m[11], 0.0f);
    }
  }

  ScratchDir dir_;
};

struct TakeCase {
  const char* title;
  AnimScene scene;
  float rate;
  int count;
  float first, last;  // seconds of the first and the last sample
};

void PrintTo(const TakeCase& c, std::ostream* out) { *out << c.title; }

class ConvAnimTake : public ConvAnim, public testing::WithParamInterface<TakeCase> {};

// One animation over the take: n = ceil(span / interval) steps of span / n.
TEST_P(ConvAnimTake, SamplesTheWholeTake) {
  const TakeCase& c = GetParam();
  Load(c.scene);
  EXPECT_TRUE(Sample(0, c.rate, "drive", 0, "").empty());
  ASSERT_EQ(Tables().animationCount, 1);
  EXPECT_STREQ(Tables().animations[0].name, "drive");
  const float step = c.count > 1 ? (c.last - c.first) / static_cast<float>(c.count - 1) : 0.0f;
  ExpectSamples(0, c.count, c.first, step);
}

AnimScene Take(long long start, long long stop) {
  AnimScene s;
  s.start = start;
  s.stop = stop;
  return s;
}

AnimScene StackOnly(bool times, long long start = 0, long long stop = 0) {
  AnimScene s;
  s.takesSection = false;
  s.stackTimes = times;
  s.start = start;
  s.stop = stop;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Takes, ConvAnimTake,
    testing::Values(TakeCase{"one second at 20", Take(0, kSecond), 20.0f, 21, 0.0f, 1.0f},
                    TakeCase{"1.01 s at 20", Take(0, kSecond + kSecond / 100), 20.0f, 22, 0.0f, 1.01f},
                    TakeCase{"shorter than an interval", Take(kSecond / 2, kSecond / 2 + kSecond / 100), 20.0f,
                             2, 0.5f, 0.51f},
                    TakeCase{"zero length", Take(kSecond / 2, kSecond / 2), 20.0f, 1, 0.5f, 0.5f},
                    TakeCase{"take from 0.5 s to 1.5 s at 30", Take(kSecond / 2, 3 * kSecond / 2), 30.0f, 31,
                             0.5f, 1.5f},
                    TakeCase{"stop before start runs backwards", Take(kSecond, 0), 20.0f, 21, 1.0f, 0.0f},
                    TakeCase{"stack times without take", StackOnly(true, kSecond / 2, kSecond), 20.0f, 11, 0.5f,
                             1.0f},
                    TakeCase{"key range without any times", StackOnly(false), 20.0f, 41, 0.0f, 2.0f}),
    [](const testing::TestParamInfo<TakeCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ConvAnim, NoStackNoAnimations) {
  AnimScene s;
  s.noStack = true;
  Load(s);
  EXPECT_TRUE(Sample(1, 20.0f, "drive", 0, "").empty());
  EXPECT_EQ(Tables().animationCount, 0);
  EXPECT_EQ(Tables().animations, nullptr);
  EXPECT_EQ(Tables().objects[0].samples, nullptr);
  EXPECT_EQ(Tables().sources[0].animationMatrices, nullptr);
}

TEST_F(ConvAnim, SplitRangesForwardAndBackward) {
  Load(AnimScene());
  const std::string config = Config(
      "num_animations = 3\n"
      "animation0\n{\n name = forward\n start = 10\n end = 40\n}\n"
      "animation1\n{\n name = backward\n start = 40\n end = 10\n}\n"
      "animation2\n{\n start = 15\n end = 15\n}\n");
  EXPECT_TRUE(Sample(0, 20.0f, "ignored", 1, config).empty());
  ASSERT_EQ(Tables().animationCount, 3);
  EXPECT_STREQ(Tables().animations[0].name, "forward");
  EXPECT_STREQ(Tables().animations[1].name, "backward");
  EXPECT_STREQ(Tables().animations[2].name, "");  // no name key: empty
  // Frames at 30 per second: 10 / 30 s to 40 / 30 s, 1 s at 20 per second.
  const float first = 10.0f / 30.0f, last = 40.0f / 30.0f;
  ExpectSamples(0, 21, first, (last - first) / 20.0f);
  ExpectSamples(1, 21, last, (first - last) / 20.0f);
  ExpectSamples(2, 1, 0.5f, 0.0f);
  EXPECT_EQ(Tables().sources[0].animationMatrices[1][0].m[3], Tables().sources[0].animationMatrices[0][20].m[3]);
}

TEST_F(ConvAnim, SplitFramesAtTheCustomRate) {
  AnimScene s;
  s.timeMode = 14;
  s.customRate = 10;
  Load(s);
  const std::string config = Config("num_animations = 1\nanimation0\n{\n name = a\n start = 5\n end = 15\n}\n");
  EXPECT_TRUE(Sample(0, 20.0f, "", 1, config).empty());
  ExpectSamples(0, 21, 0.5f, 0.05f);
}

TEST_F(ConvAnim, SplitWithoutUsableConfigurationGivesNoAnimations) {
  Load(AnimScene());
  for (const std::string& config : {std::string(), dir_.File("missing.cfg"), Config("other = 1\n"),
                                    Config("num_animations = -4\n")}) {
    EXPECT_TRUE(Sample(0, 20.0f, "drive", 1, config).empty()) << config;
    EXPECT_EQ(Tables().animationCount, 0) << config;
    SceneReleaseTables(FixtureState().tables);
    ASSERT_EQ(ConvCreateTables(FixtureState().tables), 0);
  }
}

// A take whose stop lies near the end of time: the count is cut with an
// error, and the samples still run from the start to the stop.
TEST_F(ConvAnim, CorruptSpanIsCapped) {
  Load(Take(0, 150000000LL * kSecond));
  const std::vector<std::string> log = Sample(0, 20.0f, "drive", 0, "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERROR: animation drive spans ", 0), 0u) << log[0];
  ASSERT_EQ(Tables().animationCount, 1);
  const int count = Tables().animations[0].sampleCount;
  EXPECT_EQ(count, kConvMaxSamples);
  EXPECT_NEAR(Tables().sources[0].animationMatrices[0][count - 1].m[3], 20.0f, 1e-4f);
}

TEST_F(ConvAnim, CorruptFrameRangeIsCapped) {
  Load(AnimScene());
  const std::string config =
      Config("num_animations = 1\nanimation0\n{\n name = far\n start = -2147483647\n end = 2147483647\n}\n");
  const std::vector<std::string> log = Sample(0, 20.0f, "", 1, config);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERROR: animation far spans ", 0), 0u) << log[0];
  EXPECT_EQ(Tables().animations[0].sampleCount, kConvMaxSamples);
  EXPECT_EQ(Tables().sources[0].animationMatrices[0][0].m[3], 0.0f);
}

TEST_F(ConvAnim, AnimationCountBeyondTheLimitsIsRefused) {
  Load(AnimScene());
  // Every animation takes at least one sample of both objects: more than the
  // sample matrices allow, or more animations than a file may name, take none.
  for (int count : {kConvMaxSampleMatrices / 2 + 1, kConvMaxAnimations + 1, 2000000000}) {
    SCOPED_TRACE(count);
    const std::string config = Config("num_animations = " + std::to_string(count) + "\n");
    const std::vector<std::string> log = Sample(0, 20.0f, "", 1, config);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERROR: " + config + " names " + std::to_string(count) +
                          " animations, more than can be sampled for 2 objects; none taken");
    EXPECT_EQ(Tables().animationCount, 0);
    ConvReleaseScene(FixtureState());
    Load(AnimScene());
  }
  // Within them: every animation gets its samples.
  const std::string config = Config("num_animations = 3\n");
  EXPECT_TRUE(Sample(0, 20.0f, "", 1, config).empty());
  ASSERT_EQ(Tables().animationCount, 3);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(Tables().animations[a].sampleCount, 1);
}

}  // namespace
