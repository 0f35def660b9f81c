// Mesh reading on real files, one body run over every version and encoding
// of a scene: sizes, corner normals against the winding, blend-shape sets,
// skin weights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_mesh_fixture.h"

namespace {

// Builds the path of a sample under QVT_TEST_DATA's fbx folder; the parameters carry no extension,
// so "maya_cube_6100_ascii" becomes QVT_TEST_DATA + "/fbx/maya_cube_6100_ascii.fbx".
std::string DataFile(const std::string& name) { return std::string(QVT_TEST_DATA) + "/fbx/" + name + ".fbx"; }

// Searches the fixture's object table for an exact name match and returns null when none matches,
// which each test turns into a failed assertion before dereferencing; the pointer points into the
// tables and lives until TearDown releases the scene.
const ExportObject* FindObject(const char* name) {
  const ConvTables& t = FixtureState().tables;
  for (int i = 0; i < t.objectCount; ++i) {
    if (std::string(t.objects[i].name) == name) return &t.objects[i];
  }
  return nullptr;
}

// Every corner normal is of unit length and lies on the side that the
// game's winding (clockwise seen from the front, after the z mirror) gives.
void ExpectNormalsAgainstWinding(const ExportObject& o) {
  // An ASSERT in a void helper returns from this helper only, so a set missing-normals bit fails
  // the check and skips the corner loop while the calling test goes on.
  ASSERT_EQ(o.missingData & kMissingNormals, 0u);
  for (int t = 0; t < o.triangleCount; ++t) {
    const Triangle& tri = o.triangles[t];
    Vec3 a = o.vertices[tri.corners[0]], b = o.vertices[tri.corners[1]], c = o.vertices[tri.corners[2]];
    Vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
    // n is the cross product ab × ac, the face normal for corner order 0, 1, 2: with a=(0,0,0),
    // b=(1,0,0), c=(0,1,0) it is (0,0,1).
    Vec3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero length means a degenerate triangle with no side to test, and the division below would
    // be by zero.
    ASSERT_GT(length, 0.0f);
    for (int k = 0; k < 3; ++k) {
      const Vec3& v = tri.normals[k];
      EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-4f);
      // With unit corner normals this quotient is the cosine to ab × ac; below -0.5 puts the
      // normal more than 120 degrees away, on the opposite side, as the clockwise game winding
      // needs. For the triangle above, (0,0,-1) gives -1 and passes, while (0,0,1) gives 1 and
      // fails.
      EXPECT_LT((v.x * n.x + v.y * n.y + v.z * n.z) / length, -0.5f) << o.name << " triangle " << t;
    }
  }
}

// SetUp reads the file named by the parameter through the conversion's reading stage, and TearDown
// releases the scene, so every parameter starts from an empty state; subclasses exist only so each
// group of files gets its own instantiation list.
class ConvMeshFile : public testing::TestWithParam<const char*> {
 protected:
  // The captured output is dropped; MeshReadFile's own EXPECTs report a failed import or table
  // build.
  void SetUp() override { MeshReadFile(DataFile(GetParam())); }
  void TearDown() override { ConvReleaseScene(FixtureState()); }
};

class ConvMayaCube : public ConvMeshFile {};

TEST_P(ConvMayaCube, CubeWithNormalsAgainstTheWinding) {
  const ExportObject* o = FindObject("pCube1");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->flags & kObjectNoGeometry, 0u);
  EXPECT_EQ(o->vertexCount, 8);
  // A cube's six quad faces become two triangles each after triangulation, hence 12 triangles over
  // the 8 control points.
  ASSERT_EQ(o->triangleCount, 12);
  ExpectNormalsAgainstWinding(*o);
}

INSTANTIATE_TEST_SUITE_P(Versions, ConvMayaCube,
                         testing::Values("maya_cube_6100_ascii", "maya_cube_6100_binary", "maya_cube_7100_ascii",
                                         "maya_cube_7100_binary", "maya_cube_7400_ascii", "maya_cube_7400_binary",
                                         "maya_cube_7500_ascii", "maya_cube_7500_binary"));

class ConvGeometryTransform : public ConvMeshFile {};

TEST_P(ConvGeometryTransform, BoxesWithGeometricOffsetsKeepTheirWinding) {
  for (const char* name : {"Box001", "Box002"}) {
    const ExportObject* o = FindObject(name);
    ASSERT_NE(o, nullptr) << name;
    ExpectNormalsAgainstWinding(*o);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ConvGeometryTransform,
                         testing::Values("max_geometry_transform_6100_ascii", "max_geometry_transform_6100_binary",
                                         "max_geometry_transform_7700_ascii", "max_geometry_transform_7700_binary"));

class ConvBlendShapeCube : public ConvMeshFile {};

TEST_P(ConvBlendShapeCube, TwoChannelsOfOneTarget) {
  const ExportObject* o = FindObject("pCube1");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->flags & kObjectShapeAnimated);
  ASSERT_EQ(o->shapeSetCount, 2);
  // Both sets are checked the same way: two key frames at times 0 and 1.
  for (int s = 0; s < 2; ++s) {
    const ShapeSet& set = o->shapeSets[s];
    ASSERT_EQ(set.frameCount, 2);
    EXPECT_FLOAT_EQ(set.keyTimes[0], 0.0f);
    EXPECT_FLOAT_EQ(set.keyTimes[1], 1.0f);
    // Frame 0 is the base; the target moves some vertices and keeps others.
    int moved = 0;
    for (int v = 0; v < o->vertexCount; ++v) {
      const float* p0 = set.positions + 3 * v;
      // Positions are stored frame after frame, three floats per vertex, so vertex v of frame f
      // starts at 3 * (f * vertexCount + v).
      const float* p1 = set.positions + 3 * (o->vertexCount + v);
      EXPECT_FLOAT_EQ(p0[0], o->vertices[v].x);
      EXPECT_FLOAT_EQ(p0[2], o->vertices[v].z);
      moved += (p0[0] != p1[0] || p0[1] != p1[1] || p0[2] != p1[2]) ? 1 : 0;
    }
    EXPECT_GT(moved, 0);
    // The count must lie strictly between 0 and vertexCount: a target that moved nothing or
    // everything would fail.
    EXPECT_LT(moved, o->vertexCount);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ConvBlendShapeCube,
                         testing::Values("maya_blend_shape_cube_6100_ascii", "maya_blend_shape_cube_6100_binary",
                                         "maya_blend_shape_cube_7100_ascii", "maya_blend_shape_cube_7100_binary",
                                         "maya_blend_shape_cube_7700_ascii", "maya_blend_shape_cube_7700_binary"));

class ConvSkinnedBox : public ConvMeshFile {};

TEST_P(ConvSkinnedBox, EveryVertexWeightedToTheBones) {
  const ExportObject* o = FindObject("Box001");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->flags & kObjectSkinned);
  ASSERT_NE(o->influences, nullptr);
  const BoneTable& bones = FixtureState().tables.bones;
  EXPECT_GT(bones.count, 1);
  // Each vertex needs at least one influence, every bone index inside the bone table, and weights
  // summing to 1 within 1e-3.
  for (int v = 0; v < o->vertexCount; ++v) {
    const VertexInfluence& in = o->influences[v];
    ASSERT_GT(in.count, 0) << v;
    float sum = 0;
    for (int k = 0; k < in.count; ++k) {
      EXPECT_GE(in.bones[k], 0);
      EXPECT_LT(in.bones[k], bones.count);
      sum += in.weights[k];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-3f) << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ConvSkinnedBox,
                         testing::Values("max_transformed_skin_6100_ascii", "max_transformed_skin_6100_binary",
                                         "max_transformed_skin_7500_ascii", "max_transformed_skin_7500_binary"));

}  // namespace
