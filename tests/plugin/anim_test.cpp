// Animation sampling in host ticks: sample counts and times, ranges that are
// not a whole number of samples, animations of the configuration file
// (backwards too), and frame ranges too large for host time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/anim/anim_sampling.h"
#include "core/scene.h"
#include "plugin/plugin_anim.h"
#include "plugin/plugin_walk.h"
#include "plugin_fixture.h"

namespace {

// A scene with one moving node; after the walk, the times at which the
// sampling asks for its transform.
class PluginAnim : public PluginTest {
 protected:
  PluginAnim() {
    mover = scene.AddNode("mover");
    HostKey start;
    HostKey end;
    end.time = 4800;
    end.position = Point3(48, 0, 0);
    mover->AddKey(start);
    mover->AddKey(end);
  }
  std::vector<TimeValue> Sample(float rate, const char* name, int split, const std::string& config) {
    ReadHostScene(scene);
    mover->NodeTMTimes().clear();
    EXPECT_EQ(PluginSampleAnimations(scene.Host(), rate, name, split, config.c_str()), 0);
    return mover->NodeTMTimes();
  }
  std::string Config(const std::string& text) { return dir.Write("anims.cfg", text); }
  const Animation& Anim(int a) { return tables().animations[a]; }

  HostScene scene;
  HostNode* mover;
  ScratchDir dir;
  PluginLogLines log;
};

std::vector<TimeValue> Steps(TimeValue first, TimeValue step, int count) {
  std::vector<TimeValue> times;
  for (int k = 0; k < count; ++k) times.push_back(first + k * step);
  return times;
}

TEST_F(PluginAnim, OneSampleEvery240TicksAt30FramesAnd20Samples) {
  scene.Host()->SetAnimRange(0, 4800);
  const std::vector<TimeValue> times = Sample(20.0f, "drive", 0, "");
  ASSERT_EQ(tables().animationCount, 1);
  EXPECT_STREQ(Anim(0).name, "drive");
  EXPECT_EQ(Anim(0).sampleCount, 21);
  EXPECT_EQ(times, Steps(0, 240, 21));
  // Every object (the root too) gets its samples, scene-space matrices of
  // the node at those times, and weight 1.
  const int m = FindObject("mover");
  for (int i = 0; i < tables().objectCount; ++i) {
    ASSERT_NE(tables().objects[i].samples, nullptr);
    ASSERT_NE(tables().objects[i].samples[0], nullptr);
    EXPECT_EQ(tables().objects[i].weights[0], 1.0f);
  }
  const Mat44* world = tables().sources[m].animationMatrices[0];
  EXPECT_FLOAT_EQ(world[0].m[3], 0.0f);
  EXPECT_FLOAT_EQ(world[10].m[3], 24.0f);
  EXPECT_FLOAT_EQ(world[20].m[3], 48.0f);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PluginAnim, AZeroRangeGivesOneSampleAtItsStart) {
  scene.Host()->SetAnimRange(960, 960);
  EXPECT_EQ(Sample(20.0f, "", 0, ""), std::vector<TimeValue>{960});
  EXPECT_EQ(Anim(0).sampleCount, 1);
}

TEST_F(PluginAnim, ARangeThatIsNotAWholeNumberOfSamples) {
  // 4900 ticks at 240 a sample: 20.4 steps, so 21 steps of 233.3 ticks and
  // 22 samples, the last at the range's end.
  scene.Host()->SetAnimRange(0, 4900);
  const std::vector<TimeValue> times = Sample(20.0f, "", 0, "");
  EXPECT_EQ(Anim(0).sampleCount, 22);
  ASSERT_EQ(times.size(), 22u);
  EXPECT_EQ(times[1], 233);
  EXPECT_EQ(times[2], 466);
  EXPECT_EQ(times[3], 700);
  EXPECT_EQ(times[21], 4900);
  for (size_t k = 1; k < times.size(); ++k) EXPECT_LE(times[k] - times[k - 1], 240);

  // Other frame rates: 25 frames of 192 ticks, 10 samples a second: 480
  // ticks a sample.
  HostSetFrameRate(25);
  scene.Host()->SetAnimRange(-480, 960);
  EXPECT_EQ(Sample(10.0f, "", 0, ""), Steps(-480, 480, 4));
}

TEST_F(PluginAnim, AnimationsOfTheConfigurationFileInFramesBackwardsToo) {
  const std::string config = Config(
      "num_animations = 3\n"
      "animation0\n{\n name = forward\n start = 0\n end = 30\n}\n"
      "animation1\n{\n name = backward\n start = 10\n end = 0\n}\n"
      "animation2\n{\n start = 5\n end = 5\n}\n");
  const std::vector<TimeValue> times = Sample(20.0f, "ignored", 1, config);
  ASSERT_EQ(tables().animationCount, 3);
  EXPECT_STREQ(Anim(0).name, "forward");
  EXPECT_STREQ(Anim(1).name, "backward");
  EXPECT_STREQ(Anim(2).name, "") << "no name key: empty";
  EXPECT_EQ(Anim(0).sampleCount, 21);
  // Frame 10 (1600 ticks) back to frame 0: 6.7 steps of 240, so 7 steps and
  // 8 samples.
  EXPECT_EQ(Anim(1).sampleCount, 8);
  EXPECT_EQ(Anim(2).sampleCount, 1);
  ASSERT_EQ(times.size(), 21u + 8u + 1u);
  const std::vector<TimeValue> backward(times.begin() + 21, times.begin() + 29);
  EXPECT_EQ(backward.front(), 1600);
  EXPECT_EQ(backward.back(), 0);
  for (size_t k = 1; k < backward.size(); ++k) EXPECT_LT(backward[k], backward[k - 1]);
  EXPECT_EQ(times.back(), 800);
}

TEST_F(PluginAnim, SplitWithoutUsableConfigurationGivesNoAnimations) {
  for (const std::string& config : {std::string(), dir.File("missing.cfg"), Config("other = 1\n"),
                                    Config("num_animations = -4\n")}) {
    EXPECT_TRUE(Sample(20.0f, "drive", 1, config).empty()) << config;
    EXPECT_EQ(tables().animationCount, 0) << config;
  }
}

// Frame numbers whose ticks do not fit host time: the count is cut with an
// error, and every sample time stays within host time.
TEST_F(PluginAnim, FrameRangesBeyondHostTimeAreHeldWithinIt) {
  const std::string config =
      Config("num_animations = 1\nanimation0\n{\n name = far\n start = -2147483647\n end = 2147483647\n}\n");
  const std::vector<TimeValue> times = Sample(20.0f, "", 1, config);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("ERROR: animation far spans ", 0), 0u) << log.lines()[0];
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.front(), -2147483647 - 1);
  EXPECT_EQ(times.back(), 2147483647);
}

// All animations of one export share one allowance of sample matrices, and
// each keeps one sample of every object for those after it: three
// far-reaching animations take the most one may take, what is left less one
// sample, and that one sample.
TEST_F(PluginAnim, AnimationsShareOneAllowanceOfSampleMatrices) {
  std::string text = "num_animations = 3\n";
  for (int a = 0; a < 3; ++a) {
    text += "animation" + std::to_string(a) + "\n{\n start = -2147483647\n end = 2147483647\n}\n";
  }
  Sample(20.0f, "", 1, Config(text));
  ASSERT_EQ(tables().objectCount, 2);
  ASSERT_EQ(tables().animationCount, 3);
  const int perObject = kAnimMaxSampleMatrices / 2;
  const int first = std::min(kAnimMaxSamples, perObject - 2);
  const int second = std::min(kAnimMaxSamples, perObject - first - 1);
  EXPECT_EQ(Anim(0).sampleCount, first);
  EXPECT_EQ(Anim(1).sampleCount, second);
  EXPECT_EQ(Anim(2).sampleCount, perObject - first - second);
  EXPECT_EQ(Anim(2).sampleCount, 1);
  EXPECT_EQ(log.Count("ERROR: animation  spans "), 3);
}

// A file naming more animations than may be sampled (by their count, or by
// one sample of every object each) gets none.
TEST_F(PluginAnim, AnimationCountBeyondTheLimitsIsRefused) {
  struct Case {
    int extraNodes;
    int count;
  };
  for (const Case& c : {Case{0, kAnimMaxAnimations + 1}, Case{20, kAnimMaxSampleMatrices / 22 + 1},
                        Case{0, 2000000000}}) {
    SCOPED_TRACE(c.count);
    for (int k = 0; k < c.extraNodes; ++k) scene.AddNode(("extra" + std::to_string(k)).c_str());
    log.Clear();
    const std::string config = Config("num_animations = " + std::to_string(c.count) + "\n");
    EXPECT_TRUE(Sample(20.0f, "", 1, config).empty());
    EXPECT_EQ(tables().animationCount, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "ERROR: " + config + " names " + std::to_string(c.count) +
                                  " animations, more than can be sampled for " +
                                  std::to_string(tables().objectCount) + " objects; none taken");
  }
  EXPECT_EQ(tables().objectCount, 22);
}

}  // namespace
