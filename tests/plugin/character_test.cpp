// A skinned, animated character with Physique and Skin on its body, read as
// the export driver reads a scene: walk, animation sampling, hierarchy, then
// the bones matched to objects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character.h"
#include "common/scratch_dir.h"
#include "core/anim/anim.h"
#include "plugin/plugin_anim.h"
#include "plugin/plugin_hierarchy.h"
#include "plugin/plugin_log.h"
#include "plugin_fixture.h"

namespace {

class PluginCharacter : public PluginTest {
 protected:
  void Read() {
    WriteCharacterTexture(dir.path());
    BuildCharacterScene(scene, dir.path());
    ReadHostScene(scene, scene.Host()->GetTime());
    ASSERT_EQ(PluginSampleAnimations(scene.Host(), 20.0f, "walk", 0, ""), 0);
    ASSERT_EQ(PluginLinkHierarchy(), 0);
    PluginSceneTables& t = tables();
    ASSERT_EQ(SceneResolveBones(t.bones, t.objectCount, t.objects, PluginLogMessage), 0);
  }
  const ExportObject& Object(const char* name) {
    const int i = FindObject(name);
    EXPECT_GE(i, 0) << name;
    return tables().objects[i < 0 ? 0 : i];
  }
  std::string NameOf(int objectIndex) { return tables().objects[objectIndex].name; }

  ScratchDir dir;
  HostScene scene{"Scene Root"};
  PluginLogLines log;
};

TEST_F(PluginCharacter, SkinWinsAndTheBonesAreMatchedToObjects) {
  Read();
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
  const std::vector<std::string> order = {"Scene Root", "Bip01", "Bip01 Spine", "Bip01 L UpperArm",
                                          "Bip01 LUpArmTwist", "Hat", "Body", "Mirror"};
  ASSERT_EQ(tables().objectCount, static_cast<int>(order.size()));
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(NameOf(static_cast<int>(i)), order[i]);

  // The body's influences are the Skin's, in its bone order, as object
  // indices now; Physique (all on the upper arm) lost.
  const ExportObject& body = Object("Body");
  ASSERT_NE(body.influences, nullptr);
  EXPECT_NE(body.flags & kObjectSkinned, 0u);
  ASSERT_EQ(body.influences[0].count, 1);
  EXPECT_EQ(NameOf(body.influences[0].bones[0]), "Bip01");
  ASSERT_EQ(body.influences[5].count, 2);
  EXPECT_EQ(NameOf(body.influences[5].bones[0]), "Bip01 Spine");
  EXPECT_EQ(NameOf(body.influences[5].bones[1]), "Bip01");
  EXPECT_FLOAT_EQ(body.influences[5].weights[0], 0.5f);
  ASSERT_EQ(body.influences[10].count, 2);
  EXPECT_EQ(NameOf(body.influences[10].bones[1]), "Bip01 L UpperArm");
  EXPECT_FLOAT_EQ(body.influences[10].weights[1], 0.25f);

  // Bones: flagged, without geometry, with their inverse bind matrix.
  for (const char* bone : {"Bip01", "Bip01 Spine", "Bip01 L UpperArm"}) {
    EXPECT_NE(Object(bone).flags & kObjectBone, 0u) << bone;
    EXPECT_NE(Object(bone).flags & kObjectNoGeometry, 0u) << bone;
  }
  EXPECT_EQ(Object("Bip01 LUpArmTwist").flags & kObjectBone, 0u);
  EXPECT_EQ(tables().bones.count, 3);

  // Hierarchy: the twist bone below its upper arm, the hat below the spine,
  // the body below the root.
  auto parentOf = [&](const char* name) { return NameOf(Object(name).parentIndex); };
  EXPECT_EQ(parentOf("Bip01 LUpArmTwist"), "Bip01 L UpperArm");
  EXPECT_EQ(parentOf("Hat"), "Bip01 Spine");
  EXPECT_EQ(parentOf("Body"), "Scene Root");

  // The hat's faces choose red, green, blue, red, green, blue.
  const ExportObject& hat = Object("Hat");
  ASSERT_EQ(hat.triangleCount, 6);
  for (int f = 0; f < 6; ++f) {
    const Material& m = tables().materials[hat.triangles[f].material];
    EXPECT_EQ(m.color2[f % 3], 1.0f) << f;
  }
  // The mirrored plate's corners are exchanged.
  EXPECT_EQ(Object("Mirror").triangles[0].corners[1], 2);
  // The body's texture.
  EXPECT_EQ(tables().bitmapCount, 1);
  EXPECT_EQ(tables().materials[body.triangles[0].material].diffuseBitmap, 1);

  // One animation of 21 samples; the twist bone's samples local to the arm.
  ASSERT_EQ(tables().animationCount, 1);
  EXPECT_EQ(tables().animations[0].sampleCount, 21);
  const ExportObject& twist = Object("Bip01 LUpArmTwist");
  EXPECT_NEAR(twist.samples[0][0].m[3], 0.1f, 1e-5);
  for (int k : {0, 10, 20}) {
    // 0.1 from the arm's origin at every sample (the arm only turns).
    const Mat44& local = twist.samples[0][k];
    const double length = std::sqrt(double(local.m[3]) * local.m[3] + double(local.m[7]) * local.m[7] +
                                     double(local.m[11]) * local.m[11]);
    EXPECT_NEAR(length, 0.1, 1e-5) << k;
  }
  EXPECT_LT(twist.samples[0][20].m[3], 0.09f) << "the arm turned below the twist bone";
  EXPECT_EQ(scene.badDeletes(), 0);
}

}  // namespace
