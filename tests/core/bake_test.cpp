/*
 * Tests SceneBakeTransforms. It moves vertices and per-corner normals, tangents and binormals
 * through each object's world matrix, then resets both matrices to identity and the mirrored flag
 * to 0. When its last argument is set, objects taken as soft barriers keep their own space. Framed
 * builds one triangle with marker values (mirrored set, inverse bind m[0] of 5, a face normal), so
 * the tests can tell what the bake changes from what it keeps.
 */
#include "core/cleanup/bake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/scene_fixture.h"

namespace {

using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::V;

void ExpectVec(const Vec3& got, float x, float y, float z) {
  EXPECT_FLOAT_EQ(got.x, x);
  EXPECT_FLOAT_EQ(got.y, y);
  EXPECT_FLOAT_EQ(got.z, z);
}

bool IsIdentity(const Mat44& m) {
  Mat44 identity = fixture::Identity();
  // Compares bytes, so the matrix must be exactly identity, with no rounding left over.
  return std::memcmp(&m, &identity, sizeof m) == 0;
}

// World matrix: rotation of 90 degrees about z, then translation (10, 0, 0),
// with a uniform scale s (and a mirror in x when mirror is set).
Mat44 World(float s, bool mirror) {
  // The matrix is row-major with translation in m[3]. A point (x, y, z) becomes (10 - s*y, s*x,
  // s*z), or (10 - s*y, -s*x, s*z) when mirrored, so (1, 0, 0) goes to (10, 1, 0).
  Mat44 m{};
  m.m[1] = -s;
  m.m[4] = mirror ? -s : s;
  m.m[10] = s;
  m.m[3] = 10.0f;
  m.m[15] = 1.0f;
  return m;
}

ExportObject Framed(const char* name, const Mat44& world) {
  ExportObject object = MakeObject(name, {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}, {{0, 1, 2}});
  object.worldMatrix = world;
  object.localMatrix = world;
  object.mirrored = 1;
  Triangle& t = object.triangles[0];
  for (int c = 0; c < 3; ++c) {
    t.normals[c] = V(1, 0, 0);
    t.tangents[c] = V(0, 1, 0);
    t.binormals[c] = V(0, 0, 1);
  }
  t.faceNormal = V(1, 0, 0);
  object.inverseBindMatrix.m[0] = 5.0f;
  return object;
}

TEST(BakeTransforms, WorldSpaceFramesUnnormalisedIdentityMatrices) {
  ObjectTable table;
  table.objects.push_back(Framed("plain", World(1.0f, false)));
  table.objects.push_back(Framed("scaled", World(2.0f, false)));
  table.objects.push_back(Framed("mirrored", World(1.0f, true)));
  EXPECT_EQ(SceneBakeTransforms(table.data(), table.count(), 0), 0);

  const ExportObject& plain = table.objects[0];
  // Directions take the matrix without its translation, so normal (1, 0, 0) becomes (0, 1, 0) and
  // tangent (0, 1, 0) becomes (-1, 0, 0).
  ExpectVec(plain.vertices[0], 10, 1, 0);
  ExpectVec(plain.vertices[1], 9, 0, 0);
  ExpectVec(plain.triangles[0].normals[2], 0, 1, 0);
  ExpectVec(plain.triangles[0].tangents[0], -1, 0, 0);
  ExpectVec(plain.triangles[0].binormals[1], 0, 0, 1);
  ExpectVec(plain.triangles[0].faceNormal, 1, 0, 0);  // face frames are left
  EXPECT_EQ(plain.inverseBindMatrix.m[0], 5.0f);

  const ExportObject& scaled = table.objects[1];
  // Scale 2 leaves the normal with length 2.
  ExpectVec(scaled.triangles[0].normals[0], 0, 2, 0);  // not normalised again
  ExpectVec(scaled.vertices[2], 10, 0, 2);

  const ExportObject& mirrored = table.objects[2];
  // The mirror turns the x axis to -y, so normal (1, 0, 0) becomes (0, -1, 0).
  ExpectVec(mirrored.triangles[0].normals[1], 0, -1, 0);
  for (const ExportObject& object : table.objects) {
    EXPECT_TRUE(IsIdentity(object.localMatrix)) << object.name;
    EXPECT_TRUE(IsIdentity(object.worldMatrix)) << object.name;
    EXPECT_EQ(object.mirrored, 0) << object.name;
  }
}

TEST(BakeTransforms, SoftBarriersKeepTheirSpaceWhenAsked) {
  // Each pass builds a fresh table: with keep off, the two barrier names are baked like any other
  // object; with keep on, they stay untouched.
  for (int keep = 0; keep <= 1; ++keep) {
    SCOPED_TRACE(keep);
    ObjectTable table;
    table.objects.push_back(Framed("barrier_softbplas_3", World(1.0f, false)));
    table.objects.push_back(Framed("SoftHayB", World(1.0f, false)));
    table.objects.push_back(Framed("Fence", World(1.0f, false)));
    SceneBakeTransforms(table.data(), table.count(), keep);
    for (int i = 0; i < 2; ++i) {
      const ExportObject& barrier = table.objects[static_cast<size_t>(i)];
      if (keep) {
        ExpectVec(barrier.vertices[0], 1, 0, 0);
        EXPECT_EQ(barrier.worldMatrix.m[3], 10.0f);
        EXPECT_EQ(barrier.localMatrix.m[3], 10.0f);
        EXPECT_EQ(barrier.mirrored, 1);
      } else {
        ExpectVec(barrier.vertices[0], 10, 1, 0);
        EXPECT_TRUE(IsIdentity(barrier.worldMatrix));
      }
    }
    // Fence is not taken as a soft barrier, so it is baked either way.
    ExpectVec(table.objects[2].vertices[0], 10, 1, 0);
  }
}

}  // namespace
