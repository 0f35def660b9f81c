// Physique and Skin weights: vertex kinds, counts that differ from the mesh,
// Skin winning over Physique, the influence and bone limits, and modifiers
// or interfaces that are missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene.h"
#include "plugin/plugin_skin.h"
#include "plugin_fixture.h"

namespace {

// A node "body" with a three-vertex mesh below a derived object, and bones.
class PluginSkin : public PluginTest {
 protected:
  PluginSkin() {
    derived = scene.AddDerivedObject(AddTriangle(scene));
    body = scene.AddNode("body");
    body->SetObject(derived);
    for (int i = 0; i < 3; ++i) bones.push_back(scene.AddNode(("bone" + std::to_string(i)).c_str()));
  }
  HostPhyContext& AddPhysique() {
    derived->AddModifier(scene.AddPhysiqueModifier(&physique));
    return physique->Context(body);
  }
  HostSkinContext& AddSkin() {
    derived->AddModifier(scene.AddSkinModifier(&skin));
    for (HostNode* bone : bones) skin->AddBone(bone);
    return skin->Context(body);
  }
  const ExportObject& Body() { return tables().objects[FindObject("body")]; }
  // (bone name, weight) of each influence of vertex v.
  std::vector<std::pair<std::string, float>> Influences(int v) {
    std::vector<std::pair<std::string, float>> out;
    const VertexInfluence& influence = Body().influences[v];
    for (int k = 0; k < influence.count; ++k) {
      out.emplace_back(tables().bones.entries[influence.bones[k]].name, influence.weights[k]);
    }
    return out;
  }
  using Weights = std::vector<std::pair<std::string, float>>;

  HostScene scene;
  HostDerivedObject* derived;
  HostNode* body;
  std::vector<HostNode*> bones;
  HostPhysique* physique = nullptr;
  HostSkin* skin = nullptr;
  PluginLogLines log;
};

TEST_F(PluginSkin, PhysiqueVertexKinds) {
  HostPhyContext& context = AddPhysique();
  context.Vertices() = {
      {kPhyVertexRigid, {bones[0]}, {1.0f}},
      {kPhyVertexDeformableBlended, {bones[1], bones[2]}, {0.25f, 0.75f}},  // converted to blended rigid
      {kPhyVertexFloating, {bones[0]}, {1.0f}},
  };
  ReadHostScene(scene);
  EXPECT_NE(Body().flags & kObjectSkinned, 0u);
  EXPECT_EQ(Influences(0), (Weights{{"bone0", 1.0f}}));
  EXPECT_EQ(Influences(1), (Weights{{"bone1", 0.25f}, {"bone2", 0.75f}}));
  EXPECT_TRUE(Influences(2).empty()) << "a type other than rigid or blended rigid";
  EXPECT_TRUE(context.convertToRigid());
  EXPECT_TRUE(context.allowBlending());
  EXPECT_EQ(context.outstanding(), 0) << "every vertex interface given back";
  EXPECT_EQ(context.badReleases(), 0);
  EXPECT_EQ(context.handedOut(), 5);
  EXPECT_EQ(physique->contextsHandedOut(), physique->contextsReleased());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(tables().bones.count, 3);
}

TEST_F(PluginSkin, CountsThatDifferFromTheMeshReadOnlyTheVerticesBothHave) {
  HostPhyContext& context = AddPhysique();
  context.Vertices().assign(5, HostPhyVertex{kPhyVertexRigid, {bones[1]}, {1.0f}});
  ReadHostScene(scene);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Invalid Physique Modifier"});
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Influences(v), (Weights{{"bone1", 1.0f}}));
  EXPECT_EQ(context.badIndices(), 0);
  EXPECT_EQ(context.handedOut(), 6) << "vertices 3 and 4 are never asked for";

  context.Vertices().resize(2);
  log.Clear();
  ReadHostScene(scene);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Invalid Physique Modifier"});
  EXPECT_EQ(Influences(1), (Weights{{"bone1", 1.0f}}));
  EXPECT_TRUE(Influences(2).empty());
}

TEST_F(PluginSkin, SkinPointsAndACountThatDiffers) {
  HostSkinContext& context = AddSkin();
  context.Points() = {{{2, 0.5f}, {0, 0.5f}}, {{1, 1.0f}}, {}, {{0, 1.0f}}};
  ReadHostScene(scene);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Invalid Skin Modifier"});
  EXPECT_EQ(Influences(0), (Weights{{"bone2", 0.5f}, {"bone0", 0.5f}}));
  EXPECT_EQ(Influences(1), (Weights{{"bone1", 1.0f}}));
  EXPECT_TRUE(Influences(2).empty());
  EXPECT_NE(Body().flags & kObjectSkinned, 0u);
  // The table holds names in the order they were met.
  EXPECT_STREQ(tables().bones.entries[0].name, "bone2");

  // Fewer points than vertices; an assignment naming no bone is passed over.
  context.Points() = {{{7, 0.5f}, {1, 0.5f}}};
  log.Clear();
  ReadHostScene(scene);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Invalid Skin Modifier"});
  EXPECT_EQ(Influences(0), (Weights{{"bone1", 0.5f}}));
  EXPECT_TRUE(Influences(1).empty());
}

TEST_F(PluginSkin, SkinWinsOverPhysique) {
  AddPhysique().Vertices().assign(3, HostPhyVertex{kPhyVertexRigid, {bones[0]}, {1.0f}});
  AddSkin().Points().assign(3, {{2, 1.0f}});
  ReadHostScene(scene);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Influences(v), (Weights{{"bone2", 1.0f}}));
  // Physique's bone stays in the table: it was read first.
  EXPECT_EQ(tables().bones.count, 2);
}

TEST_F(PluginSkin, AtMostTenInfluencesAVertex) {
  std::vector<HostSkinContext::Assignment> twelve;
  for (int k = 0; k < 12; ++k) {
    skin = nullptr;
    twelve.push_back({k, 0.01f * static_cast<float>(k + 1)});
  }
  HostSkinContext& context = AddSkin();
  for (int k = 3; k < 12; ++k) skin->AddBone(scene.AddNode(("extra" + std::to_string(k)).c_str()));
  context.Points().assign(3, twelve);
  ReadHostScene(scene);
  ASSERT_EQ(Body().influences[0].count, kMaxInfluences);
  EXPECT_FLOAT_EQ(Body().influences[0].weights[9], 0.10f);
  EXPECT_EQ(tables().bones.count, 10);
}

TEST_F(PluginSkin, BeyondAHundredBonesWeightsAreDroppedWithOneWarningPerNameAndMesh) {
  // A mesh of 12 vertices whose first 10 name 100 bones, b0 to b99, filling
  // the table; vertex 10 names two more, b100 and b101, and B5, which differs
  // from b5 only in case; vertex 11 names b100 again.
  std::vector<Point3> points(12);
  HostDerivedObject* bigObject = scene.AddDerivedObject(AddMeshObject(scene, points, {{0, 1, 2}}));
  HostNode* big = scene.AddNode("big");
  big->SetObject(bigObject);
  HostSkin* bigSkin = nullptr;
  bigObject->AddModifier(scene.AddSkinModifier(&bigSkin));
  for (int k = 0; k < 102; ++k) bigSkin->AddBone(scene.AddNode(("b" + std::to_string(k)).c_str()));
  const int upper = bigSkin->AddBone(scene.AddNode("B5"));
  std::vector<std::vector<HostSkinContext::Assignment>> assigned(12);
  for (int k = 0; k < 100; ++k) assigned[k / 10].push_back({k, 0.1f});
  assigned[10] = {{100, 0.5f}, {101, 0.25f}, {upper, 0.25f}};
  assigned[11] = {{100, 0.5f}, {3, 0.5f}};
  bigSkin->Context(big).Points() = assigned;
  // A second mesh with one of those bones tells its own warning.
  HostDerivedObject* otherObject = scene.AddDerivedObject(AddTriangle(scene));
  HostNode* other = scene.AddNode("other");
  other->SetObject(otherObject);
  HostSkin* otherSkin = nullptr;
  otherObject->AddModifier(scene.AddSkinModifier(&otherSkin));
  otherSkin->AddBone(scene.AddNode("b101"));
  otherSkin->Context(other).Points().assign(3, {{0, 1.0f}});

  ReadHostScene(scene);
  EXPECT_EQ(tables().bones.count, kMaxBones);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARNING: more than 100 bones: the weights of bone b100 on big are dropped",
                             "WARNING: more than 100 bones: the weights of bone b101 on big are dropped",
                             "WARNING: more than 100 bones: the weights of bone b101 on other are dropped",
                         }));
  const ExportObject& o = tables().objects[FindObject("big")];
  EXPECT_EQ(o.influences[9].count, 10);
  ASSERT_EQ(o.influences[10].count, 1);
  EXPECT_STREQ(tables().bones.entries[o.influences[10].bones[0]].name, "b5") << "B5 is b5's entry";
  ASSERT_EQ(o.influences[11].count, 1);
  EXPECT_STREQ(tables().bones.entries[o.influences[11].bones[0]].name, "b3");
  EXPECT_EQ(tables().objects[FindObject("other")].influences[0].count, 0);
}

TEST_F(PluginSkin, MissingModifiersInterfacesAndContextsReadNothing) {
  // No modifier at all.
  ReadHostScene(scene);
  EXPECT_EQ(Body().influences, nullptr);
  EXPECT_EQ(Body().flags & kObjectSkinned, 0u);
  EXPECT_EQ(PluginFindPhysiqueModifier(body), nullptr);
  EXPECT_EQ(PluginFindSkinModifier(nullptr), nullptr);

  // Modifiers of the right class without their interface, or without a
  // context for the node.
  derived->AddModifier(scene.AddModifier(kClassPhysique));
  derived->AddModifier(scene.AddModifier(kClassSkin));
  ReadHostScene(scene);
  EXPECT_EQ(Body().influences, nullptr);
  EXPECT_EQ(PluginFindPhysiqueModifier(body)->ClassID(), kClassPhysique);

  HostDerivedObject* fresh = scene.AddDerivedObject(AddTriangle(scene));
  body->SetObject(fresh);
  HostSkin* unused = nullptr;
  fresh->AddModifier(scene.AddSkinModifier(&unused));
  unused->Context(bones[0]);  // a context for another node only
  ReadHostScene(scene);
  EXPECT_EQ(Body().influences, nullptr);

  // Only the node's own derived object is searched: a Skin nested below
  // another derived object is not found.
  HostSkin* nested = nullptr;
  HostDerivedObject* inner = scene.AddDerivedObject(AddTriangle(scene));
  inner->AddModifier(scene.AddSkinModifier(&nested));
  nested->AddBone(bones[0]);
  nested->Context(body).Points().assign(3, {{0, 1.0f}});
  body->SetObject(scene.AddDerivedObject(inner));
  ReadHostScene(scene);
  EXPECT_EQ(Body().influences, nullptr);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PluginSkin, TheModifierCountIsAskedAgainAfterEachModifier) {
  derived->AddModifier(scene.AddModifier(Class_ID(0x1234, 0)));
  derived->AddModifier(scene.AddModifier(Class_ID(0x5678, 0)));
  EXPECT_EQ(PluginFindSkinModifier(body), nullptr);
  EXPECT_EQ(derived->NumModifiersCalls(), 3);
}

}  // namespace
