// FBX matrices into the game's space, and the scene walk: pre-order, nodes
// without attribute reported on standard output and skipped, matrices and
// parent names recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_matrix.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "fixtures/conv_fixture.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

namespace {

void ExpectMatrixNear(const Mat44& actual, const float (&expected)[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected[i], 1e-5f) << "entry " << i;
}

// The z mirror of a column-vector matrix: S M S with S = diag(1, 1, -1).
Mat44 MirrorZ(const Mat44& m) {
  Mat44 out = m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      if ((r == 2) != (c == 2)) out.m[4 * r + c] = -out.m[4 * r + c];
    }
  }
  return out;
}

// The column-vector form of an FBX matrix, unchanged.
Mat44 Transposed(const FbxAMatrix& g) {
  Mat44 out;
  Mat44Identity(out);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out.m[4 * r + c] = static_cast<float>(g[c][r]);
  }
  return out;
}

TEST(ConvMatrix, TranslationMirroredInZ) {
  FbxAMatrix g(FbxVector4(1, 2, 3), FbxVector4(0, 0, 0), FbxVector4(1, 1, 1));
  Mat44 out;
  ConvFbxMatrixToMat44(out, g);
  const float expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1};
  ExpectMatrixNear(out, expected);
}

struct RotationCase {
  double rotation[3];
  double scaling[3];
  bool uniform;  // a uniform positive scale: the result is exactly the mirrored rotation
};

void PrintTo(const RotationCase& c, std::ostream* out) {
  *out << "rotation " << c.rotation[0] << " " << c.rotation[1] << " " << c.rotation[2] << ", scaling "
       << c.scaling[0] << " " << c.scaling[1] << " " << c.scaling[2];
}

class ConvMatrixRotation : public testing::TestWithParam<RotationCase> {};

// Every node gets a proper rotation without scale and its translation
// mirrored; under a uniform scale that is the node's own rotation seen in the
// mirror (S R S).
TEST_P(ConvMatrixRotation, ProperRotationWithoutScale) {
  const RotationCase& c = GetParam();
  const FbxVector4 t(4, -5, 6), r(c.rotation[0], c.rotation[1], c.rotation[2]);
  FbxAMatrix g(t, r, FbxVector4(c.scaling[0], c.scaling[1], c.scaling[2]));
  Mat44 out;
  ConvFbxMatrixToMat44(out, g);
  EXPECT_EQ(Mat44IsMirrored(out), 0);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      for (int k = 0; k < 3; ++k) dot += out.m[4 * k + a] * out.m[4 * k + b];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << " " << b;
    }
  }
  EXPECT_EQ(out.m[3], 4.0f);
  EXPECT_EQ(out.m[7], -5.0f);
  EXPECT_EQ(out.m[11], -6.0f);
  if (c.uniform) {
    Mat44 expected = MirrorZ(Transposed(FbxAMatrix(t, r, FbxVector4(1, 1, 1))));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.m[i], expected.m[i], 1e-5f) << "entry " << i;
  }

  // The mirrored form keeps the scale: the transposed matrix with row 2 negated.
  Mat44 mirrored;
  ConvFbxMatrixToMat44Mirrored(mirrored, g);
  Mat44 raw = Transposed(g);
  for (int col = 0; col < 4; ++col) raw.m[8 + col] = -raw.m[8 + col];
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mirrored.m[i], raw.m[i]) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvMatrixRotation,
                         testing::Values(RotationCase{{0, 90, 0}, {1, 1, 1}, true},
                                         RotationCase{{30, 0, 0}, {2, 2, 2}, true},
                                         RotationCase{{10, 20, 30}, {0.5, 0.5, 0.5}, true},
                                         RotationCase{{10, 20, 30}, {1, 3, 0.5}, false},
                                         RotationCase{{-45, 170, 5}, {-1, 1, 1}, false}),
                         [](const testing::TestParamInfo<RotationCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// A scene read as the driver reads it, released at the end of the test.
class ConvWalk : public testing::Test {
 protected:
  void Load(const std::vector<FixtureNode>& nodes) {
    FixtureWriteText(dir_.File("scene.fbx"), FixtureFbxText(nodes, 2.54));
    ConvSceneState& state = FixtureState();
    state.manager = FbxManager::Create();
    state.manager->SetIOSettings(FbxIOSettings::Create(state.manager, IOSROOT));
    ASSERT_EQ(ConvImportFbxFile(FixtureState(), dir_.File("scene.fbx").c_str()), 0);
    ASSERT_EQ(ConvCreateTables(state.tables), 0);
  }
  std::string Walk() {
    FixtureCaptureStdout();
    EXPECT_EQ(ConvWalkScene(FixtureState()), 0);
    return FixtureCapturedStdout();
  }
  void TearDown() override {
    ConvReleaseScene(FixtureState());
    ConvSetQuiet(0);
  }
  const ConvTables& Tables() const { return FixtureState().tables; }

  ScratchDir dir_;
};

// Root: A (null) { G (no attribute) { M (mesh) }, B (limb) }, C (no attribute) { D (null) }
std::vector<FixtureNode> GroupScene() {
  std::vector<FixtureNode> nodes(6);
  nodes[0].name = "A";
  nodes[0].translation[0] = 1;
  nodes[0].translation[1] = 2;
  nodes[0].translation[2] = 3;
  nodes[1].name = "G";
  nodes[1].parent = 0;
  nodes[1].attribute = "";
  nodes[2].name = "M";
  nodes[2].parent = 1;
  nodes[2].attribute = "Mesh";
  nodes[3].name = "B";
  nodes[3].parent = 0;
  nodes[3].attribute = "LimbNode";
  nodes[4].name = "C";
  nodes[4].attribute = "";
  nodes[5].name = "D";
  nodes[5].parent = 4;
  return nodes;
}

TEST_F(ConvWalk, PreOrderWithoutNodesThatHaveNoAttribute) {
  Load(GroupScene());
  EXPECT_EQ(Walk(), "NULL Node Attribute\n\nNULL Node Attribute\n\n");
  const ConvTables& t = Tables();
  ASSERT_EQ(t.objectCount, 4);
  const char* names[] = {"A", "M", "B", "D"};
  const char* parents[] = {"RootNode", "G", "A", "C"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(t.objects[i].name, names[i]);
    EXPECT_STREQ(t.sources[i].name, names[i]);
    EXPECT_STREQ(t.sources[i].parentName, parents[i]);
    EXPECT_STREQ(t.sources[i].node->GetName(), names[i]);
    // Only the mesh M is read with geometry.
    EXPECT_EQ((t.objects[i].flags & kObjectNoGeometry) != 0, i != 1) << names[i];
    EXPECT_EQ(t.objects[i].hasParent, 0);
  }
  const float a[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1};
  ExpectMatrixNear(t.objects[0].worldMatrix, a);
  ExpectMatrixNear(t.objects[0].importWorldMatrix, a);
  ExpectMatrixNear(t.objects[3].worldMatrix, Mat44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}.m);
}

TEST_F(ConvWalk, NullAttributeLinesAlsoWhenQuiet) {
  ConvSetQuiet(1);
  Load(GroupScene());
  EXPECT_EQ(Walk(), "NULL Node Attribute\n\nNULL Node Attribute\n\n");
  EXPECT_EQ(Tables().objectCount, 4);
}

TEST_F(ConvWalk, RootWithoutChildrenGivesNoObjects) {
  Load({});
  EXPECT_EQ(Walk(), "");
  EXPECT_EQ(Tables().objectCount, 0);
}

TEST_F(ConvWalk, WorldMatrixOfAChildHasNoScale) {
  std::vector<FixtureNode> nodes(2);
  nodes[0].name = "Parent";
  nodes[0].scaling[0] = nodes[0].scaling[1] = nodes[0].scaling[2] = 2;
  nodes[0].rotation[1] = 90;
  nodes[1].name = "Child";
  nodes[1].parent = 0;
  nodes[1].translation[0] = 1;
  Load(nodes);
  Walk();
  ASSERT_EQ(Tables().objectCount, 2);
  // Parent: rotated 90 degrees about y and scaled 2, so the child sits at
  // (0, 0, -2) in FBX space and (0, 0, 2) in the game's.
  const float child[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1};
  ExpectMatrixNear(Tables().objects[1].worldMatrix, child);
}

TEST_F(ConvWalk, DeepChainIsWalkedWithoutRecursion) {
  std::vector<FixtureNode> nodes(3000);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].name = "n" + std::to_string(i);
    nodes[i].parent = static_cast<int>(i) - 1;
    nodes[i].attribute = i % 2 ? "Null" : "";
  }
  Load(nodes);
  Walk();
  ASSERT_EQ(Tables().objectCount, 1500);
  EXPECT_STREQ(Tables().objects[1499].name, "n2999");
  EXPECT_STREQ(Tables().sources[1499].parentName, "n2998");
}

TEST_F(ConvWalk, UnreadableFileLogsAnErrorAndLeavesAnEmptyScene) {
  ConvSceneState& state = FixtureState();
  state.manager = FbxManager::Create();
  state.manager->SetIOSettings(FbxIOSettings::Create(state.manager, IOSROOT));
  FixtureWriteText(dir_.File("bad.fbx"), "not an FBX file at all");
  FixtureCaptureStdout();
  EXPECT_EQ(ConvImportFbxFile(FixtureState(), dir_.File("bad.fbx").c_str()), 1);
  std::string out = FixtureCapturedStdout();
  EXPECT_EQ(out.rfind("ERROR: cannot read the FBX file ", 0), 0u) << out;
  EXPECT_NE(out.find("bad.fbx"), std::string::npos);
  ASSERT_EQ(ConvCreateTables(state.tables), 0);
  EXPECT_EQ(Walk(), "");
  EXPECT_EQ(Tables().objectCount, 0);
}

}  // namespace

namespace {

// Geometry read in scene space moves into the object's own space: points with
// the whole inverse world matrix, corner vectors with its 3x3 part only, shape
// frames only when the object is shape-animated.
TEST(ConvBake, SceneSpaceIntoObjectSpace) {
  FixtureSetObjects({{"Obj", "", {1, 2, 3}}});
  ConvTables& t = FixtureState().tables;
  ExportObject& o = t.objects[0];
  // World: a quarter turn about z, then the translation (1, 2, 3).
  o.worldMatrix.m[0] = 0;
  o.worldMatrix.m[1] = -1;
  o.worldMatrix.m[4] = 1;
  o.worldMatrix.m[5] = 0;
  o.vertexCount = 1;
  o.vertices = static_cast<Vec3*>(MemAlloc(sizeof(Vec3)));
  t.sources[0].worldVertices = static_cast<Vec3*>(MemAlloc(sizeof(Vec3)));
  t.sources[0].worldVertices[0] = Vec3{1, 3, 3};  // world = object (1, 0, 0)
  o.triangleCount = 1;
  o.triangles = static_cast<Triangle*>(MemAlloc(sizeof(Triangle)));
  std::memset(o.triangles, 0, sizeof(Triangle));
  o.triangles[0].normals[0] = Vec3{0, 2, 0};  // not normalised again
  o.triangles[0].tangents[1] = Vec3{-1, 0, 0};
  o.triangles[0].binormals[2] = Vec3{0, 0, 1};
  o.shapeSetCount = 1;
  o.shapeSets[0].frameCount = 2;
  o.shapeSets[0].positions = static_cast<float*>(MemAlloc(6 * sizeof(float)));
  const float frames[6] = {1, 3, 3, 1, 2, 4};
  std::memcpy(o.shapeSets[0].positions, frames, sizeof frames);

  auto bake = [&t]() {
    t.objectCount = 0;  // the record being filled is the one at the count
    EXPECT_EQ(ConvBakeNodeTransform(FixtureState()), 0);
    t.objectCount = 1;
  };
  bake();
  auto expectVec = [](const Vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
  };
  expectVec(o.vertices[0], 1, 0, 0);
  expectVec(o.triangles[0].normals[0], 2, 0, 0);
  expectVec(o.triangles[0].tangents[1], 0, 1, 0);
  expectVec(o.triangles[0].binormals[2], 0, 0, 1);
  // Not shape-animated: the frames stay as they were.
  EXPECT_EQ(std::memcmp(o.shapeSets[0].positions, frames, sizeof frames), 0);

  o.flags |= kObjectShapeAnimated;
  bake();
  const float* p = o.shapeSets[0].positions;
  expectVec(Vec3{p[0], p[1], p[2]}, 1, 0, 0);
  expectVec(Vec3{p[3], p[4], p[5]}, 0, 0, 1);
  SceneReleaseTables(t);
}

}  // namespace
