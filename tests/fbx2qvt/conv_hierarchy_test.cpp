// Linking the hierarchy by parent name: first of equal names, exact case,
// twist bones, loops refused, ascending child lists, local matrices.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fbx2qvt/conv_hierarchy.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_fixture.h"
#include "support/memory.h"

namespace {

// parent is an object index or -1, and children lists the expected child indices in the order they
// are stored.
struct Expected {
  int parent;                 // -1: a root
  std::vector<int> children;
};

struct HierarchyCase {
  const char* title;
  std::vector<FixtureObject> objects;
  std::vector<Expected> expected;
  std::vector<std::string> warnings;
};

// Lets gtest print the case title instead of the raw bytes of the struct.
void PrintTo(const HierarchyCase& c, std::ostream* out) { *out << c.title; }

class ConvHierarchy : public testing::TestWithParam<HierarchyCase> {
 protected:
  // FixtureState is shared by all tests, so each case releases its tables here.
  void TearDown() override { SceneReleaseTables(FixtureState().tables); }
};

std::string Warning(const std::string& parent, const std::string& object) {
  return "WARNING: parent " + parent + " of object " + object + " not found";
}

// Warnings are compared line by line with the captured output. An object without a parent must
// have hasParent 0 and parentIndex 0, and children must be null exactly when no children are
// expected.
TEST_P(ConvHierarchy, Links) {
  const HierarchyCase& c = GetParam();
  FixtureSetObjects(c.objects);
  FixtureCaptureStdout();
  EXPECT_EQ(ConvLinkHierarchy(FixtureState()), 0);
  EXPECT_EQ(FixtureLines(FixtureCapturedStdout()), c.warnings);
  const ConvTables& t = FixtureState().tables;
  ASSERT_EQ(t.objectCount, static_cast<int>(c.expected.size()));
  for (int i = 0; i < t.objectCount; ++i) {
    const ExportObject& o = t.objects[i];
    const Expected& e = c.expected[static_cast<size_t>(i)];
    EXPECT_EQ(o.hasParent, e.parent >= 0 ? 1 : 0) << "object " << i;
    EXPECT_EQ(o.parentIndex, e.parent >= 0 ? e.parent : 0) << "object " << i;
    ASSERT_EQ(o.childCount, static_cast<int>(e.children.size())) << "object " << i;
    EXPECT_EQ(o.children == nullptr, e.children.empty());
    for (int k = 0; k < o.childCount; ++k) EXPECT_EQ(o.children[k], e.children[static_cast<size_t>(k)]);
  }
}

// kLong+"1" and kLong+"2" differ only in their last character, so if cut to a shorter field they
// would read alike; the case expects Kid to find the second one.
const std::string kLong(300, 'x');

// Objects are linked in table order. In the loop case, A takes B as its parent first; B's link to
// A would then close a loop, so B stays a root. In the longer case, P takes R and Q takes P; R's
// link to Q would lead back through P to R, so R is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvHierarchy,
    testing::Values(
        HierarchyCase{"children after and before their parent, ascending lists",
                      {{"Child2", "Root"}, {"Root", ""}, {"Child1", "Root"}, {"Grand", "Child1"}},
                      {{1, {}}, {-1, {0, 2}}, {1, {3}}, {2, {}}},
                      {}},
        HierarchyCase{"RootNode and empty parent names give roots; other case is searched",
                      {{"A", "RootNode"}, {"B", ""}, {"C", "rootnode"}},
                      {{-1, {}}, {-1, {}}, {-1, {}}},
                      {Warning("rootnode", "C")}},
        HierarchyCase{"parent names are compared exactly",
                      {{"Body", ""}, {"Wheel", "body"}},
                      {{-1, {}}, {-1, {}}},
                      {Warning("body", "Wheel")}},
        HierarchyCase{"the first of equal names is the parent",
                      {{"Twin", ""}, {"Twin", ""}, {"Kid", "Twin"}},
                      {{-1, {2}}, {-1, {}}, {0, {}}},
                      {}},
        HierarchyCase{"twist bones take their limb as parent, ignoring case",
                      {{"Bip01 L UpperArm", ""}, {"bip01 lupARMtwist", "Bip01 Spine"},
                       {"Bip01 R Thigh", ""}, {"Bip01 RThighTwist", ""}, {"Bip01 L Forearm", ""},
                       {"Bip01 L ForeTwist", "Bip01 L UpperArm"}},
                      {{-1, {1}}, {0, {}}, {-1, {3}}, {2, {}}, {-1, {5}}, {4, {}}},
                      {}},
        HierarchyCase{"a node named like its parent hangs below the first of them",
                      {{"Same", ""}, {"Same", "Same"}},
                      {{-1, {1}}, {0, {}}},
                      {}},
        HierarchyCase{"an object whose first namesake is itself is refused",
                      {{"Self", "Self"}},
                      {{-1, {}}},
                      {Warning("Self", "Self")}},
        HierarchyCase{"a link that would close a loop is refused",
                      {{"A", "B"}, {"B", "A"}, {"C", "B"}},
                      {{1, {}}, {-1, {0, 2}}, {1, {}}},
                      {Warning("A", "B")}},
        HierarchyCase{"a longer loop through duplicate names is refused",
                      {{"P", "R"}, {"Q", "P"}, {"R", "Q"}},
                      {{2, {1}}, {0, {}}, {-1, {0}}},
                      {Warning("Q", "R")}},
        HierarchyCase{"whole names longer than the name field still match",
                      {{kLong + "1", ""}, {kLong + "2", ""}, {"Kid", kLong + "2"}},
                      {{-1, {}}, {-1, {2}}, {1, {}}},
                      {}}),
    [](const testing::TestParamInfo<HierarchyCase>& info) {
      // Test names cannot contain the spaces in the titles, so each case is named by its index.
      return "Case" + std::to_string(info.index);
    });

TEST(ConvHierarchyMatrices, LocalMatrixRelativeToTheParent) {
  // The wheel at (11,1,-4) below the car at (10,0,-5) gives a local translation of (1,1,1).
  FixtureSetObjects({{"Car", "", {10, 0, -5}}, {"Wheel", "Car", {11, 1, -4}}, {"Lone", "Nobody", {1, 2, 3}}});
  // Quiet keeps the warning about the missing parent Nobody out of the output.
  ConvSetQuiet(1);
  EXPECT_EQ(ConvLinkHierarchy(FixtureState()), 0);
  ConvSetQuiet(0);
  const ConvTables& t = FixtureState().tables;
  EXPECT_EQ(t.objects[0].localMatrix.m[3], 10.0f);
  EXPECT_EQ(t.objects[1].localMatrix.m[3], 1.0f);
  EXPECT_EQ(t.objects[1].localMatrix.m[7], 1.0f);
  EXPECT_EQ(t.objects[1].localMatrix.m[11], 1.0f);
  EXPECT_EQ(t.objects[2].localMatrix.m[11], 3.0f);  // no parent found: local = world
  SceneReleaseTables(FixtureState().tables);
}

// Sample matrices of every animation: copied from the scene-space matrices,
// then made relative to the parent's matrix of the same sample.
TEST(ConvHierarchyMatrices, SamplesRelativeToTheParentSample) {
  FixtureSetObjects({{"Parent", ""}, {"Child", "Parent"}});
  ConvTables& t = FixtureState().tables;
  // One animation with two samples, built by hand with its fields zeroed.
  t.animationCount = 1;
  t.animations = static_cast<Animation*>(MemAlloc(sizeof(Animation)));
  std::memset(t.animations, 0, sizeof(Animation));
  t.animations[0].sampleCount = 2;
  for (int i = 0; i < 2; ++i) {
    // Each object gets one animation slot holding two output matrices, and each source gets one
    // slot holding two scene-space matrices.
    t.objects[i].samples = static_cast<Mat44**>(MemAlloc(sizeof(Mat44*)));
    t.objects[i].samples[0] = static_cast<Mat44*>(MemAlloc(2 * sizeof(Mat44)));
    t.sources[i].animationMatrices = static_cast<Mat44**>(MemAlloc(sizeof(Mat44*)));
    t.sources[i].animationMatrices[0] = static_cast<Mat44*>(MemAlloc(2 * sizeof(Mat44)));
    for (int k = 0; k < 2; ++k) {
      Mat44& m = t.sources[i].animationMatrices[0][k];
      Mat44Identity(m);
      m.m[3] = static_cast<float>(i * 10 + k);  // parent x: 0, 1; child x: 10, 11
      m.m[7] = static_cast<float>(i + 1);       // parent y 1, child y 2
    }
  }
  EXPECT_EQ(ConvLinkHierarchy(FixtureState()), 0);
  for (int k = 0; k < 2; ++k) {
    // The root keeps its own samples, x 0 then 1. The child's samples become 10-0 and 11-1, both
    // 10 in x, and 2-1 = 1 in y.
    EXPECT_EQ(t.objects[0].samples[0][k].m[3], static_cast<float>(k));
    EXPECT_EQ(t.objects[1].samples[0][k].m[3], 10.0f);
    EXPECT_EQ(t.objects[1].samples[0][k].m[7], 1.0f);
  }
  SceneReleaseTables(t);
}

}  // namespace
