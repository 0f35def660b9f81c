// The hierarchy of the plug-in's objects: the root as object 0, parents by
// exact whole name, Biped twist bones, loops and missing parents refused with
// the plug-in's warning, local matrices and local samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene.h"
#include "plugin/plugin_anim.h"
#include "plugin/plugin_hierarchy.h"
#include "plugin_fixture.h"

namespace {

class PluginHierarchy : public PluginTest {
 protected:
  void Link(int selectedOnly = 0) {
    ReadHostScene(scene, 0, selectedOnly);
    ASSERT_EQ(PluginLinkHierarchy(), 0);
  }
  // The parent's name, or "" for a root.
  std::string ParentOf(const std::string& name) {
    const int i = FindObject(name);
    EXPECT_GE(i, 0) << name;
    if (i < 0 || !tables().objects[i].hasParent) return "";
    return tables().objects[tables().objects[i].parentIndex].name;
  }
  std::vector<std::string> ChildrenOf(const std::string& name) {
    std::vector<std::string> names;
    const ExportObject& o = tables().objects[FindObject(name)];
    for (int k = 0; k < o.childCount; ++k) names.push_back(tables().objects[o.children[k]].name);
    return names;
  }
  static std::string Warning(const std::string& object) {
    return "WARNING: object " + object + " with no matching parent.";
  }

  HostScene scene{"Scene Root"};
  PluginLogLines log;
};

TEST_F(PluginHierarchy, TheRootIsObjectZeroAndParentsAreFoundByExactName) {
  HostNode* car = scene.AddNode("Car");
  car->SetTransform(Point3(1, 2, 3));
  HostNode* wheel = scene.AddNode("Wheel", car);
  wheel->SetTransform(Point3(0, 0, 1));
  scene.AddNode("Hub", wheel);
  Link();
  EXPECT_STREQ(tables().objects[0].name, "Scene Root");
  EXPECT_EQ(ParentOf("Car"), "Scene Root");
  EXPECT_EQ(ParentOf("Wheel"), "Car");
  EXPECT_EQ(ParentOf("Hub"), "Wheel");
  EXPECT_EQ(ParentOf("Scene Root"), "");
  EXPECT_EQ(ChildrenOf("Scene Root"), std::vector<std::string>{"Car"});
  // Local matrices: the wheel sits 1 up (host Z, game Y) from the car.
  const ExportObject& w = tables().objects[FindObject("Wheel")];
  EXPECT_FLOAT_EQ(w.localMatrix.m[3], 0.0f);
  EXPECT_FLOAT_EQ(w.localMatrix.m[7], 1.0f);
  EXPECT_FLOAT_EQ(w.localMatrix.m[11], 0.0f);
  EXPECT_FLOAT_EQ(w.worldMatrix.m[7], 4.0f);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PluginHierarchy, LetterCaseCountsForParentsButNotForTwistBones) {
  HostNode* thigh = scene.AddNode("Bip01 L Thigh");
  scene.AddNode("bip01 lthightwist", scene.AddNode("Bip01 Pelvis"));
  HostNode* upper = scene.AddNode("Bip01 R UpperArm");
  scene.AddNode("Bip01 RUpArmTwist", upper);
  (void)thigh;
  Link();
  EXPECT_EQ(ParentOf("bip01 lthightwist"), "Bip01 L Thigh");
  EXPECT_EQ(ParentOf("Bip01 RUpArmTwist"), "Bip01 R UpperArm");

  // A parent name that differs from the parent's name only in case is no
  // parent: the object in the table is named otherwise than the node below.
  HostScene renamed("root");
  renamed.AddNode("Body");
  HostNode* other = renamed.AddNode("body");
  renamed.AddNode("Door", other);
  ReadHostScene(renamed);
  ASSERT_EQ(PluginLinkHierarchy(), 0);
  EXPECT_EQ(ParentOf("Door"), "body");
}

TEST_F(PluginHierarchy, AParentThatWasNotRecordedLeavesARootWithItsWorldMatrix) {
  HostNode* body = scene.AddNode("body");
  HostNode* door = scene.AddNode("door", body);
  door->SetTransform(Point3(0, 2, 0));
  door->SetSelected(true);
  Link(1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{Warning("door")});
  const ExportObject& d = tables().objects[FindObject("door")];
  EXPECT_EQ(d.hasParent, 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(d.localMatrix.m[k], d.worldMatrix.m[k]);
}

TEST_F(PluginHierarchy, ALinkThatWouldCloseALoopIsRefused) {
  // Only the selection: the lower "part" names the unrecorded upper "part"
  // as parent, which is itself.
  HostNode* upper = scene.AddNode("part");
  HostNode* lower = scene.AddNode("part", upper);
  lower->SetSelected(true);
  Link(1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{Warning("part")});
  EXPECT_EQ(tables().objects[0].hasParent, 0);
  EXPECT_EQ(tables().objects[0].childCount, 0);

  // A thigh placed below its own twist bone: the twist bone wants the thigh.
  HostScene biped("root");
  HostNode* twist = biped.AddNode("Bip01 RThighTwist");
  biped.AddNode("Bip01 R Thigh", twist);
  log.Clear();
  ReadHostScene(biped);
  ASSERT_EQ(PluginLinkHierarchy(), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{Warning("Bip01 R Thigh")});
  EXPECT_EQ(ParentOf("Bip01 RThighTwist"), "Bip01 R Thigh");
  EXPECT_EQ(ParentOf("Bip01 R Thigh"), "");
}

TEST_F(PluginHierarchy, SamplesBecomeLocalToTheParentsSamples) {
  HostNode* arm = scene.AddNode("arm");
  HostKey start;
  HostKey end;
  end.time = 4800;
  end.rotation = Point3(0, 0, 90);
  arm->AddKey(start);
  arm->AddKey(end);
  HostNode* hand = scene.AddNode("hand", arm);
  hand->SetTransform(Point3(2, 0, 0));
  scene.Host()->SetAnimRange(0, 4800);
  ReadHostScene(scene);
  ASSERT_EQ(PluginSampleAnimations(scene.Host(), 20.0f, "wave", 0, ""), 0);
  ASSERT_EQ(PluginLinkHierarchy(), 0);
  const ExportObject& h = tables().objects[FindObject("hand")];
  const PluginSourceNode& hs = tables().sources[FindObject("hand")];
  ASSERT_EQ(tables().animations[0].sampleCount, 21);
  for (int k : {0, 10, 20}) {
    // The hand's world position turns with the arm; locally it stays 2
    // along the arm's X.
    EXPECT_NEAR(h.samples[0][k].m[3], 2.0f, 1e-5) << k;
    EXPECT_NEAR(h.samples[0][k].m[7], 0.0f, 1e-5) << k;
    EXPECT_NEAR(h.samples[0][k].m[11], 0.0f, 1e-5) << k;
  }
  EXPECT_NEAR(hs.animationMatrices[0][20].m[11], 2.0f, 1e-5) << "world: host Y is game Z";
  // A root's samples are its world matrices.
  const ExportObject& a = tables().objects[FindObject("arm")];
  EXPECT_EQ(a.parentIndex, 0);
  EXPECT_EQ(a.samples[0][20].m[2], tables().sources[FindObject("arm")].animationMatrices[0][20].m[2]);
}

}  // namespace
