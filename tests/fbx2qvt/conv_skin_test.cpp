// Skin weights (limits, bone names, the full bone table) and blend shapes
// (frames, key times, the space of every frame's positions and corner
// vectors, the number of sets).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_fixture.h"
#include "fixtures/conv_mesh_fixture.h"

namespace {

class ConvSkin : public testing::Test {
 protected:
  void TearDown() override { ConvReleaseScene(FixtureState()); }
  const ConvTables& Tables() const { return FixtureState().tables; }
  // The mesh object (bones become objects too; the mesh is recorded first).
  const ExportObject& Mesh() const { return FixtureState().tables.objects[0]; }
  std::string Read(const std::vector<MeshNode>& nodes) { return MeshReadScene(dir_.path(), nodes); }

  ScratchDir dir_;
};

void ExpectVec(const Vec3& v, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

MeshNode Skinned(const std::vector<MeshCluster>& clusters) {
  MeshNode node = MeshTriangle();
  node.skin = true;
  node.clusters = clusters;
  return node;
}

TEST_F(ConvSkin, WeightsBelowTheMinimumAreDropped) {
  Read({Skinned({{"Bone", {0, 1, 2}, {0.0009, 0.001, 0.5}}})});
  const ExportObject& o = Mesh();
  EXPECT_TRUE(o.flags & kObjectSkinned);
  ASSERT_NE(o.influences, nullptr);
  EXPECT_EQ(o.influences[0].count, 0);
  ASSERT_EQ(o.influences[1].count, 1);
  EXPECT_FLOAT_EQ(o.influences[1].weights[0], 0.001f);
  EXPECT_EQ(o.influences[1].bones[0], 0);
  ASSERT_EQ(o.influences[2].count, 1);
  EXPECT_FLOAT_EQ(o.influences[2].weights[0], 0.5f);
  ASSERT_EQ(Tables().bones.count, 1);
  EXPECT_STREQ(Tables().bones.entries[0].name, "Bone");
}

TEST_F(ConvSkin, AtMostTenInfluencesInClusterOrder) {
  std::vector<MeshCluster> clusters;
  for (int k = 0; k < 12; ++k) clusters.push_back({"B" + std::to_string(k), {0}, {0.05 + 0.01 * k}});
  Read({Skinned(clusters)});
  const VertexInfluence& v = Mesh().influences[0];
  ASSERT_EQ(v.count, kMaxInfluences);
  for (int k = 0; k < kMaxInfluences; ++k) {
    EXPECT_STREQ(Tables().bones.entries[v.bones[k]].name, ("B" + std::to_string(k)).c_str());
    EXPECT_FLOAT_EQ(v.weights[k], static_cast<float>(0.05 + 0.01 * k));
  }
  // The two refused bones never enter the table.
  EXPECT_EQ(Tables().bones.count, kMaxInfluences);
}

TEST_F(ConvSkin, BoneNamesAreSharedWithoutRegardToCase) {
  Read({Skinned({{"Arm", {0}, {0.5}}, {"ARM", {1}, {0.5}}})});
  ASSERT_EQ(Tables().bones.count, 1);
  EXPECT_EQ(Mesh().influences[0].bones[0], 0);
  EXPECT_EQ(Mesh().influences[1].bones[0], 0);
}

TEST_F(ConvSkin, SkinWithoutAcceptedWeightsStillMarksTheObject) {
  Read({Skinned({{"Bone", {0, 1}, {0.0001, 0.0}}})});
  EXPECT_TRUE(Mesh().flags & kObjectSkinned);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Mesh().influences[v].count, 0);
  EXPECT_EQ(Tables().bones.count, 0);
}

TEST_F(ConvSkin, MeshWithoutSkinIsNotSkinned) {
  Read({MeshTriangle()});
  EXPECT_FALSE(Mesh().flags & kObjectSkinned);
  EXPECT_EQ(Mesh().influences, nullptr);
}

TEST_F(ConvSkin, BoneTableFullDropsNewNamesWithOneWarning) {
  MeshNode node = MeshTriangle();
  for (int k = 3; k < kMaxBones + 2; ++k) node.points.insert(node.points.end(), {0.0, 0.0, 1.0 * k});
  node.skin = true;
  for (int k = 0; k < kMaxBones; ++k) node.clusters.push_back({"B" + std::to_string(k), {k}, {1.0}});
  node.clusters.push_back({"Extra", {kMaxBones}, {1.0}});
  node.clusters.push_back({"EXTRA", {kMaxBones + 1}, {1.0}});
  node.clusters.push_back({"B7", {kMaxBones + 1}, {0.5}});
  // The bone models carry no attribute: only the warnings count here.
  std::vector<std::string> lines;
  for (const std::string& line : FixtureLines(Read({node}))) {
    if (line != "NULL Node Attribute" && !line.empty()) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("WARNING: ", 0), 0u);
  EXPECT_NE(lines[0].find("Extra"), std::string::npos) << lines[0];
  EXPECT_EQ(Tables().bones.count, kMaxBones);
  EXPECT_EQ(Mesh().influences[kMaxBones].count, 0);
  // Names already in the table still take their weights.
  ASSERT_EQ(Mesh().influences[kMaxBones + 1].count, 1);
  EXPECT_EQ(Mesh().influences[kMaxBones + 1].bones[0], 7);
}

TEST_F(ConvSkin, BoneTableIsSharedByTheMeshes) {
  MeshNode a = Skinned({{"Spine", {0}, {1.0}}}), b = Skinned({{"Head", {0}, {1.0}}, {"spine", {1}, {1.0}}});
  a.name = "A";
  b.name = "B";
  Read({a, b});
  ASSERT_EQ(Tables().bones.count, 2);
  EXPECT_STREQ(Tables().bones.entries[1].name, "Head");
  const ExportObject* second = nullptr;
  for (int i = 0; i < Tables().objectCount; ++i) {
    if (std::string(Tables().objects[i].name) == "B") second = &Tables().objects[i];
  }
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->influences[0].bones[0], 1);
  EXPECT_EQ(second->influences[1].bones[0], 0);
}

// --- blend shapes ---------------------------------------------------------------

// The triangle with normals (0, 0, 1) at every corner and a blend shape of
// the given channels.
MeshNode Shaped(const std::vector<MeshChannel>& channels) {
  MeshNode node = MeshTriangle();
  MeshElement normals;
  normals.type = "Normal";
  normals.mapping = "ByPolygonVertex";
  normals.values = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  node.elements.push_back(normals);
  node.blendShape = true;
  node.channels = channels;
  return node;
}

MeshChannel TwoTargets() {
  MeshChannel c;
  c.fullWeights = {50, 100};
  c.shapes = {{{1}, {0, 0, 1}, {1, 0, -1}}, {{2}, {0, 0, 2}, {}}};
  return c;
}

const float* FramePoint(const ShapeSet& set, int frame, int vertex, int vertexCount) {
  return set.positions + 3 * (frame * vertexCount + vertex);
}

TEST_F(ConvSkin, ChannelBecomesAShapeSetWithKeyTimes) {
  Read({Shaped({TwoTargets()})});
  const ExportObject& o = Mesh();
  EXPECT_TRUE(o.flags & kObjectShapeAnimated);
  ASSERT_EQ(o.shapeSetCount, 1);
  const ShapeSet& set = o.shapeSets[0];
  ASSERT_EQ(set.frameCount, 3);
  EXPECT_FLOAT_EQ(set.keyTimes[0], 0.0f);
  EXPECT_FLOAT_EQ(set.keyTimes[1], 0.5f);
  EXPECT_FLOAT_EQ(set.keyTimes[2], 1.0f);
  // Positions in the game's space (z mirrored), targets absolute.
  const float* p = FramePoint(set, 1, 1, 3);
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[2], -1.0f);
  p = FramePoint(set, 2, 2, 3);
  EXPECT_FLOAT_EQ(p[1], 1.0f);
  EXPECT_FLOAT_EQ(p[2], -2.0f);
  p = FramePoint(set, 2, 1, 3);
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[2], 0.0f);
}

struct FrameSpaceCase {
  const char* name;
  double rotation[3];
  double scaling[3];
  double translation[3];
  int sourceCorner1At;  // where source corner 1 lands
};

void PrintTo(const FrameSpaceCase& c, std::ostream* out) { *out << c.name; }

class ConvShapeSpace : public ConvSkin, public testing::WithParamInterface<FrameSpaceCase> {};

// Every frame's positions and corner vectors end in the object's space, in
// the same form as the base triangles': through G, normalised, corners
// exchanged like the base, then baked.
TEST_P(ConvShapeSpace, EveryFrameInTheObjectSpaceOfTheBase) {
  const FrameSpaceCase& c = GetParam();
  MeshNode node = Shaped({TwoTargets()});
  for (int k = 0; k < 3; ++k) {
    node.rotation[k] = c.rotation[k];
    node.scaling[k] = c.scaling[k];
    node.translation[k] = c.translation[k];
  }
  Read({node});
  const ExportObject& o = Mesh();
  const ShapeSet& set = o.shapeSets[0];
  ASSERT_EQ(set.frameCount, 3);
  const Triangle& base = o.triangles[0];
  // Frame 0 is the base mesh, positions and vectors alike.
  for (int v = 0; v < 3; ++v) {
    const float* p = FramePoint(set, 0, v, 3);
    ExpectVec(Vec3{p[0], p[1], p[2]}, o.vertices[v].x, o.vertices[v].y, o.vertices[v].z, "frame 0 vertex");
  }
  for (int k = 0; k < 3; ++k) {
    const Vec3& n = set.frames[0].normals[k];
    ExpectVec(n, base.normals[k].x, base.normals[k].y, base.normals[k].z, "frame 0 normal");
  }
  // The target moved vertex 1 by (0, 0, 1) in the file and turned its
  // normal to (1, 0, 0). Seen from the object, the file's space is mirrored
  // in z; under the node's own mirror (x) the two mirrors make a half turn,
  // which the world matrix holds, so z keeps its sign.
  const float dz = c.scaling[0] < 0 ? 1.0f : -1.0f;
  const float* p = FramePoint(set, 1, 1, 3);
  ExpectVec(Vec3{p[0], p[1], p[2]}, o.vertices[1].x, o.vertices[1].y, o.vertices[1].z + dz, "target vertex 1");
  const ShapeTriangleFrame& f1 = set.frames[1 * o.triangleCount + 0];
  ExpectVec(f1.normals[c.sourceCorner1At], 1, 0, 0, "target normal of source corner 1");
  for (int k = 0; k < 3; ++k) {
    if (k == c.sourceCorner1At) continue;
    ExpectVec(f1.normals[k], base.normals[k].x, base.normals[k].y, base.normals[k].z, "target normal");
  }
  // The second target has no normals: its vectors stay zero.
  const ShapeTriangleFrame& f2 = set.frames[2 * o.triangleCount + 0];
  ExpectVec(f2.normals[0], 0, 0, 0, "second target's normal");
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, ConvShapeSpace,
    testing::Values(FrameSpaceCase{"plain", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1},
                    FrameSpaceCase{"rotated and moved", {30, 90, 0}, {1, 1, 1}, {5, -2, 7}, 1},
                    FrameSpaceCase{"mirrored", {0, 0, 0}, {-1, 1, 1}, {0, 0, 0}, 2}));

TEST_F(ConvSkin, OnlyTheFirstFiveChannelsAreKept) {
  std::vector<MeshChannel> channels;
  for (int k = 0; k < kMaxShapeSets + 2; ++k) {
    MeshChannel c;
    c.name = "c" + std::to_string(k);
    c.fullWeights = {100};
    c.shapes = {{{0}, {0.1 * (k + 1), 0, 0}, {}}};
    channels.push_back(c);
  }
  Read({Shaped(channels)});
  const ExportObject& o = Mesh();
  ASSERT_EQ(o.shapeSetCount, kMaxShapeSets);
  for (int s = 0; s < kMaxShapeSets; ++s) {
    ASSERT_EQ(o.shapeSets[s].frameCount, 2);
    EXPECT_FLOAT_EQ(FramePoint(o.shapeSets[s], 1, 0, 3)[0], static_cast<float>(0.1 * (s + 1))) << s;
  }
}

TEST_F(ConvSkin, BlendShapeWithoutChannelsStillMarksTheObject) {
  Read({Shaped({})});
  EXPECT_TRUE(Mesh().flags & kObjectShapeAnimated);
  EXPECT_EQ(Mesh().shapeSetCount, 0);
}

TEST_F(ConvSkin, MeshWithoutBlendShapeIsNotShapeAnimated) {
  Read({MeshTriangle()});
  EXPECT_FALSE(Mesh().flags & kObjectShapeAnimated);
  EXPECT_EQ(Mesh().shapeSetCount, 0);
}

}  // namespace
