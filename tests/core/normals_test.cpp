#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "core/normals/normals.h"
#include "fixtures/mesh_fixture.h"

namespace {

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Vec3 Normalized(double x, double y, double z) {
  double l = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / l), static_cast<float>(y / l), static_cast<float>(z / l)};
}

const float kRightUv[6] = {0, 1, 0, 0, 0, 1};  // u = (0, 1, 0), v = (0, 0, 1)

// The right triangle (0,0,0), (1,0,0), (0,1,0).
OwnedObject RightTriangle(const float uv[6] = kRightUv) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.Add(0, 1, 2, uv);
  o.Sync();
  return o;
}

struct FaceCase {
  const char* name;
  bool mirror;        // world matrix scales x by -1, mirrored flag set
  float uv[6];
  Vec3 normal, tangent, binormal;
  int handedness;
};

TEST(NormalsFaceFrames, EdgeConventionMirroringAndFallback) {
  const FaceCase cases[] = {
      // Counter-clockwise in xy: normal -z.
      {"right triangle", false, {0, 1, 0, 0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 0},
      // Mirrored: the edges swap, the normal keeps pointing out of the
      // surface and the handedness flips.
      {"mirrored", true, {0, 1, 0, 0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 1},
      // UVs mirrored in u: handedness 1, binormal -(T x n).
      {"mirrored uv", false, {1, 0, 1, 0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, 1},
      // det exactly 0: tangent along P1 - P0, binormal sign from P2 - P0.
      {"no uv", false, {0, 0, 0, 0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 0},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedObject o = RightTriangle(c.uv);
    if (c.mirror) {
      o.record.worldMatrix.m[0] = -1.0f;
      o.record.mirrored = 1;
    }
    ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
    const Triangle& t = o.triangles[0];
    ExpectVec(t.faceNormal, c.normal.x, c.normal.y, c.normal.z);
    ExpectVec(t.faceTangent, c.tangent.x, c.tangent.y, c.tangent.z);
    ExpectVec(t.faceBinormal, c.binormal.x, c.binormal.y, c.binormal.z);
    EXPECT_EQ(t.handedness, c.handedness);
  }
}

TEST(NormalsFaceFrames, StoredInObjectSpaceThroughTheTransposedRotation) {
  OwnedObject o = RightTriangle();
  Mat44RotateZ(o.record.worldMatrix, 90.0f);
  o.record.worldMatrix.m[3] = 7.0f;  // translation plays no part
  ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
  const Triangle& t = o.triangles[0];
  ExpectVec(t.faceNormal, 0, 0, -1, 1e-6f);
  ExpectVec(t.faceTangent, 1, 0, 0, 1e-6f);
  ExpectVec(t.faceBinormal, 0, 1, 0, 1e-6f);
}

TEST(NormalsFaceFrames, CollapsedTrianglesStayFinite) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 1}};
  o.Add(0, 1, 2, kRightUv);  // collinear
  o.Add(3, 3, 3, kRightUv);  // one point
  o.Add(0, 0, 1, kRightUv);  // two corners on one vertex
  const float flat[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  o.Add(1, 1, 1, flat);
  o.Sync();
  ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
  EXPECT_TRUE(FramesFinite(o.record));
  for (const Triangle& t : o.triangles) ExpectVec(t.faceNormal, 0, 0, 0);
  // The collinear triangle still has a tangent along its edge.
  ExpectVec(o.triangles[0].faceTangent, 1, 0, 0);
}

TEST(NormalsFaceFrames, ShapeFramesUseTheirOwnDeterminantRule) {
  struct Case {
    const char* name;
    float uv[6];
    Vec3 tangent, binormal;
    int handedness;
  };
  const Case cases[] = {
      // det = -1e-6 (not above 1e-5): the sums are not divided, so the tangent
      // points the other way than in the base frame.
      {"small det", {0, 0.001f, 0, 0, 0, 0.001f}, {-1, 0, 0}, {0, -1, 0}, 0},
      // det = -1e-4: divided, like the base frame.
      {"det above 1e-5", {0, 0.01f, 0, 0, 0, 0.01f}, {1, 0, 0}, {0, 1, 0}, 0},
      // No UVs (det 0): the undivided tangent is zero; the edges stand in as
      // they do for the base frame, instead of a NaN.
      {"no uv", {0, 0, 0, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedObject o = RightTriangle(c.uv);
    o.AddShapeSet(2, {0, 0, 3});
    o.Sync();
    ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
    for (int f = 0; f < 2; ++f) {
      const ShapeTriangleFrame& r = o.sets[0].frames[f];
      ExpectVec(r.faceNormal, 0, 0, -1);
      ExpectVec(r.faceTangent, c.tangent.x, c.tangent.y, c.tangent.z, 1e-6f);
      ExpectVec(r.faceBinormal, c.binormal.x, c.binormal.y, c.binormal.z, 1e-6f);
      EXPECT_EQ(r.handedness, c.handedness);
    }
    // The base frame always divides.
    ExpectVec(o.triangles[0].faceTangent, 1, 0, 0, 1e-6f);
  }
}

TEST(NormalsFaceFrames, CollapsedShapeFrameStaysFinite) {
  OwnedObject o = RightTriangle();
  o.AddShapeSet(2, {0, 0, 0});
  for (float& p : o.sets[0].positions) p = 0.25f;  // every frame collapses to one point
  o.Sync();
  ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
  ASSERT_EQ(NormalsComputeSmooth(o.record, 1, 0, 0, 90.0f, 0), 0);
  EXPECT_TRUE(FramesFinite(o.record));
}

TEST(NormalsFaceFrames, RejectsVertexIndicesOutsideTheArray) {
  OwnedObject o = RightTriangle();
  o.triangles[0].corners[2] = 3;
  o.Sync();
  EXPECT_EQ(NormalsComputeFaceFrames(&o.record, 0), 1);
  EXPECT_EQ(NormalsComputeSmooth(o.record, 1, 1, 1, 90.0f, 0), 1);
}

TEST(NormalsCopyFaceToCorners, CopiesEveryFaceVector) {
  OwnedObject a = RightTriangle(), b = RightTriangle();
  ExportObject objects[2] = {a.record, b.record};
  objects[1].mirrored = 1;
  ASSERT_EQ(NormalsComputeFaceFrames(objects, 0), 0);
  ASSERT_EQ(NormalsComputeFaceFrames(objects, 1), 0);
  ASSERT_EQ(NormalsCopyFaceToCorners(objects, 2), 0);
  for (const ExportObject& o : objects)
    for (int j = 0; j < 3; ++j) {
      const Triangle& t = o.triangles[0];
      EXPECT_TRUE(SameBits(t.normals[j], t.faceNormal));
      EXPECT_TRUE(SameBits(t.tangents[j], t.faceTangent));
      EXPECT_TRUE(SameBits(t.binormals[j], t.faceBinormal));
    }
}

// A fan of triangles around vertex 0 at the origin. Each spoke is given by
// two outer points; the outer vertices are not shared, so only vertex 0
// averages.
struct Fan {
  OwnedObject o;
  Triangle& Spoke(Vec3 a, Vec3 b, const float uv[6] = kRightUv, int material = 0) {
    int base = static_cast<int>(o.vertices.size());
    if (base == 0) o.vertices.push_back({0, 0, 0}), base = 1;
    o.vertices.push_back(a);
    o.vertices.push_back(b);
    return o.Add(0, base, base + 1, uv, material);
  }
  void Run(int groups, int useAngle, float angle, int keep = 0) {
    o.Sync();
    ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
    ASSERT_EQ(NormalsComputeSmooth(o.record, 1, groups, useAngle, angle, keep), 0);
  }
};

TEST(NormalsSmooth, AreaWeightedAverage) {
  Fan fan;
  fan.Spoke({2, 0, 0}, {0, 2, 0});  // area 2, normal -z
  fan.Spoke({0, 0, 1}, {1, 0, 0});  // area 0.5, normal (0, -1, 0)... in xz
  fan.Run(0, 0, 90.0f);
  const Vec3 n0 = fan.o.triangles[0].faceNormal, n1 = fan.o.triangles[1].faceNormal;
  Vec3 expected = Normalized(2.0 * n0.x + 0.5 * n1.x, 2.0 * n0.y + 0.5 * n1.y, 2.0 * n0.z + 0.5 * n1.z);
  for (int t = 0; t < 2; ++t) ExpectVec(fan.o.triangles[t].normals[0], expected.x, expected.y, expected.z, 1e-6f);
  // Corners that are not shared keep their face normal.
  ExpectVec(fan.o.triangles[1].normals[1], n1.x, n1.y, n1.z, 1e-6f);
}

TEST(NormalsSmooth, SmoothingGroupsConnectThroughSharedBits) {
  Fan fan;
  fan.Spoke({1, 0, 0}, {0, 1, 0}).smoothingGroups = 1;
  fan.Spoke({0, 1, 0}, {0, 0, 1}).smoothingGroups = 1 | 2;
  fan.Spoke({0, 0, 1}, {1, 0, 0}).smoothingGroups = 2;
  fan.Spoke({-1, 0, 0}, {0, -1, 0}).smoothingGroups = 0;
  fan.Spoke({0, -1, 0}, {0, 0, -1}).smoothingGroups = 4;
  fan.Run(1, 0, 90.0f);
  const auto& t = fan.o.triangles;
  for (int i = 1; i < 3; ++i) EXPECT_TRUE(SameBits(t[i].normals[0], t[0].normals[0]));
  EXPECT_NEAR(t[0].normals[0].x * t[0].normals[0].x + t[0].normals[0].y * t[0].normals[0].y +
                  t[0].normals[0].z * t[0].normals[0].z,
              1.0f, 1e-6f);
  EXPECT_GT(std::fabs(t[0].normals[0].x - t[0].faceNormal.x), 0.1f);
  // Mask 0 and a group of its own: the face normal at every corner.
  for (int i = 3; i < 5; ++i) ExpectVec(t[i].normals[0], t[i].faceNormal.x, t[i].faceNormal.y, t[i].faceNormal.z, 1e-7f);
}

TEST(NormalsSmooth, AngleLimitKeepsAnExactlyPerpendicularNeighbour) {
  Fan fan;
  fan.Spoke({1, 0, 0}, {0, 1, 0});    // normal -z, area 0.5
  fan.Spoke({0, 0, 1}, {1, 0, 0});    // normal -y: exactly perpendicular, area 0.5
  fan.Spoke({-1, 0, 1}, {0, 1, 0});   // normal (1, 0, 1)/sqrt2: turned away
  fan.Run(0, 1, 90.0f);
  const auto& t = fan.o.triangles;
  ASSERT_EQ(t[0].faceNormal.x * t[1].faceNormal.x + t[0].faceNormal.y * t[1].faceNormal.y +
                t[0].faceNormal.z * t[1].faceNormal.z,
            0.0f);
  ASSERT_LT(t[0].faceNormal.x * t[2].faceNormal.x + t[0].faceNormal.y * t[2].faceNormal.y +
                t[0].faceNormal.z * t[2].faceNormal.z,
            0.0f);
  Vec3 expected = Normalized(t[0].faceNormal.x + t[1].faceNormal.x, t[0].faceNormal.y + t[1].faceNormal.y,
                             t[0].faceNormal.z + t[1].faceNormal.z);
  ExpectVec(t[0].normals[0], expected.x, expected.y, expected.z, 1e-6f);
}

TEST(NormalsSmooth, TangentsStaySeparateAcrossMaterialsAndHandedness) {
  const float mirroredU[6] = {1, 0, 1, 0, 0, 1};
  struct Case {
    const char* name;
    const float* uv;
    int material;
  };
  const Case cases[] = {{"material", kRightUv, 1}, {"handedness", mirroredU, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fan fan;
    fan.Spoke({1, 0, 0}, {0, 1, 0});
    fan.Spoke({0, -1, 0}, {1, 0, 0}, c.uv, c.material);  // same plane
    fan.Run(0, 0, 90.0f);
    const auto& t = fan.o.triangles;
    EXPECT_TRUE(SameBits(t[0].normals[0], t[1].normals[0]));
    for (int i = 0; i < 2; ++i)
      ExpectVec(t[i].tangents[0], t[i].faceTangent.x, t[i].faceTangent.y, t[i].faceTangent.z, 1e-6f);
    EXPECT_GT(std::fabs(t[0].tangents[0].x - t[1].tangents[0].x) + std::fabs(t[0].tangents[0].y - t[1].tangents[0].y),
              0.5f);
  }
}

TEST(NormalsSmooth, KeepNormalsLeavesTheGivenNormalBitIdentical) {
  Fan fan;
  fan.Spoke({1, 0, 0}, {0, 1, 0});
  fan.Spoke({0, 0, 1}, {1, 0, 0});
  const Vec3 given = Normalized(0.3, 0.1, -0.9);  // not perpendicular to any tangent
  for (Triangle& t : fan.o.triangles)
    for (Vec3& n : t.normals) n = given;
  fan.Run(0, 0, 90.0f, 1);
  for (const Triangle& t : fan.o.triangles)
    for (int j = 0; j < 3; ++j) {
      EXPECT_TRUE(SameBits(t.normals[j], given));
      EXPECT_NEAR(t.tangents[j].x * given.x + t.tangents[j].y * given.y + t.tangents[j].z * given.z, 0.0f, 1e-6f);
    }
}

TEST(NormalsSmooth, CancellingNormalsGiveTheFaceNormal) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.Add(0, 1, 2, kRightUv);
  o.Add(0, 2, 1, kRightUv);  // the same face wound the other way
  o.Sync();
  ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
  ASSERT_EQ(NormalsComputeSmooth(o.record, 1, 0, 0, 90.0f, 0), 0);
  for (const Triangle& t : o.triangles)
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(SameBits(t.normals[j], t.faceNormal));
  EXPECT_TRUE(FramesFinite(o.record));
}

TEST(NormalsSmooth, LoneTriangleGetsItsFaceFrame) {
  OwnedObject o = RightTriangle();
  ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
  ASSERT_EQ(NormalsComputeSmooth(o.record, 1, 1, 1, 45.0f, 0), 0);
  for (int j = 0; j < 3; ++j) {
    ExpectVec(o.triangles[0].normals[j], 0, 0, -1);
    ExpectVec(o.triangles[0].tangents[j], 1, 0, 0);
    ExpectVec(o.triangles[0].binormals[j], 0, 1, 0);
  }
}

TEST(NormalsSmooth, CollapsedNeighboursNeverGiveNaN) {
  // A collapsed triangle at a vertex shared with a proper one takes the
  // proper one's normal; a collapsed triangle alone keeps finite zeros.
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  o.Add(0, 1, 2, kRightUv);
  o.Add(0, 0, 1, kRightUv);
  o.Add(3, 3, 3, kRightUv);
  for (Triangle& t : o.triangles) t.smoothingGroups = 1;
  o.AddShapeSet(2, {0, 0, 0});
  for (size_t k = 0; k < 12; ++k) o.sets[0].positions[k] = 0.0f;  // frame 0 collapses
  o.Sync();
  for (int groups = 0; groups < 2; ++groups) {
    ASSERT_EQ(NormalsComputeFaceFrames(&o.record, 0), 0);
    ASSERT_EQ(NormalsComputeSmooth(o.record, 1, groups, groups, 90.0f, 0), 0);
    EXPECT_TRUE(FramesFinite(o.record));
    ExpectVec(o.triangles[1].normals[0], 0, 0, -1, 1e-6f);
  }
}

// The smooth frames computed vertex by vertex equal, bit for bit, the
// triangle-by-triangle walk with its pass-based groups closure, on random
// meshes with shared and collapsed triangles, shape sets and every option.
TEST(NormalsSmooth, MatchesTheLiteralWalkOnRandomMeshes) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    OwnedObject fast;
    RandomMesh(rng, fast, round % 2 == 0);
    const int options = std::uniform_int_distribution<int>(0, 15)(rng);
    const float angles[] = {90.0f, 45.0f, 30.0f, 180.0f, 0.0f};
    const float angle = angles[round % 5];
    ASSERT_EQ(NormalsComputeFaceFrames(&fast.record, 0), 0);
    OwnedObject literal = fast;
    literal.Sync();
    const int area = (options & 1) ? 0 : 1, groups = (options >> 1) & 1, useAngle = (options >> 2) & 1,
              keep = (options >> 3) & 1;
    ASSERT_EQ(NormalsComputeSmooth(fast.record, area, groups, useAngle, angle, keep), 0);
    LiteralComputeSmooth(literal.record, area, groups, useAngle, angle, keep);
    ASSERT_EQ(std::memcmp(fast.triangles.data(), literal.triangles.data(), sizeof(Triangle) * fast.triangles.size()),
              0);
    for (size_t s = 0; s < fast.sets.size(); ++s) {
      ASSERT_EQ(std::memcmp(fast.sets[s].frames.data(), literal.sets[s].frames.data(),
                            sizeof(ShapeTriangleFrame) * fast.sets[s].frames.size()),
                0);
    }
    EXPECT_TRUE(FramesFinite(fast.record));
  }
}

// A fan of many triangles around one vertex, as a polygon of many corners
// becomes: the faces around the centre are grouped by smoothing-group class,
// material and handedness before the corners take their sums. Every corner,
// at the centre and on the rim, equals the literal walk bit for bit.
struct HighValenceCase {
  const char* name;
  int spokes;
  float lift;          // height of the rim's wave: 0 is a flat disc
  int uvMode;          // 0 none (tangents along the spokes), 1 planar, 2 planar with every 5th mirrored
  uint32_t groups[4];  // smoothing groups, cycling over the spokes
  int materials;       // materials, cycling in runs of 7
  bool shapes;
  bool collapsed;  // every 11th spoke collapsed
  bool turned;     // every 13th spoke turned over (its normal flipped), every 29th with its UVs mirrored
};

// The fan of case c around vertex 0, with its face frames.
OwnedObject BuildFan(const HighValenceCase& c) {
  OwnedObject fan;
  fan.vertices.push_back({0.0f, 0.0f, 0.0f});
  for (int k = 0; k < c.spokes; ++k) {
    const double a = 2.0 * 3.14159265358979 * k / c.spokes;
    const float r = 1.0f + 0.25f * static_cast<float>(k % 3);
    fan.vertices.push_back({r * static_cast<float>(std::cos(a)), c.lift * static_cast<float>(std::sin(5 * a)) - c.lift,
                            r * static_cast<float>(std::sin(a))});
  }
  for (int k = 0; k < c.spokes; ++k) {
    const int a = 1 + k, b = 1 + (k + 1) % c.spokes;
    const Vec3 pa = fan.vertices[static_cast<size_t>(a)], pb = fan.vertices[static_cast<size_t>(b)];
    float uv[6] = {0, 0, 0, 0, 0, 0};
    if (c.uvMode != 0) {
      const float flip = c.uvMode == 2 && k % 5 == 0 ? -1.0f : 1.0f;
      const float u[3] = {0.0f, flip * pa.x, flip * pb.x}, v[3] = {0.0f, pa.z, pb.z};
      for (int j = 0; j < 3; ++j) uv[j] = u[j], uv[3 + j] = v[j];
    }
    const bool collapse = c.collapsed && k % 11 == 0;
    const bool turn = c.turned && k % 13 == 0;
    if (c.turned && k % 29 == 0) std::swap(uv[1], uv[2]);
    Triangle& t = turn ? fan.Add(0, b, a, uv, (k / 7) % c.materials)
                       : fan.Add(0, collapse ? 0 : a, b, uv, (k / 7) % c.materials);
    t.smoothingGroups = c.groups[k % 4];
  }
  if (c.shapes) fan.AddShapeSet(2, {0.0f, 0.5f, 0.0f});
  fan.Sync();
  EXPECT_EQ(NormalsComputeFaceFrames(&fan.record, 0), 0);
  return fan;
}

struct SmoothOptions {
  int area, groups, useAngle;
  float angle;
  int keep;
};
const SmoothOptions kSmoothOptions[] = {{1, 0, 0, 0.0f, 0},   {1, 1, 0, 0.0f, 0}, {1, 1, 1, 30.0f, 0},
                                        {0, 0, 1, 90.0f, 0},  {1, 1, 1, 180.0f, 0}, {1, 1, 1, 0.0f, 0},
                                        {1, 1, 1, 45.0f, 1}};

std::string Describe(const HighValenceCase& c, const SmoothOptions& opt) {
  return std::string(c.name) + " groups " + std::to_string(opt.groups) + " angle " + std::to_string(opt.useAngle) +
         "/" + std::to_string(opt.angle) + " keep " + std::to_string(opt.keep);
}

// Every fan of cases under every option set, smoothed by NormalsComputeSmooth
// (fast) and by the literal walk (literal), handed to check; the first case
// that fails ends the run.
template <size_t N, typename Check>
void EachFanSmoothedBothWays(const HighValenceCase (&cases)[N], Check check) {
  for (const HighValenceCase& c : cases) {
    for (const SmoothOptions& opt : kSmoothOptions) {
      SCOPED_TRACE(Describe(c, opt));
      OwnedObject fast = BuildFan(c);
      fast.Sync();
      OwnedObject literal = fast;
      literal.Sync();
      ASSERT_EQ(NormalsComputeSmooth(fast.record, opt.area, opt.groups, opt.useAngle, opt.angle, opt.keep), 0);
      LiteralComputeSmooth(literal.record, opt.area, opt.groups, opt.useAngle, opt.angle, opt.keep);
      check(fast, literal);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(NormalsSmooth, HighValenceFansMatchTheLiteralWalk) {
  const HighValenceCase cases[] = {
      {"flat disc, planar uv", 300, 0.0f, 1, {1, 1, 1, 1}, 1, false, false, false},
      {"flat disc, no uv", 300, 0.0f, 0, {1, 1, 1, 1}, 1, false, false, false},
      {"wavy rim, planar uv", 300, 0.4f, 1, {1, 1, 1, 1}, 1, false, false, false},
      {"steep cone, planar uv", 200, 3.0f, 1, {1, 1, 1, 1}, 1, false, false, false},
      {"groups in classes and mask 0", 300, 0.1f, 1, {1, 1 | 2, 4, 0}, 1, false, false, false},
      {"separate groups", 240, 0.0f, 1, {1, 2, 4, 8}, 1, false, false, false},
      {"materials and mirrored uv", 300, 0.05f, 2, {1, 1, 1, 1}, 3, false, false, false},
      {"shape frames", 120, 0.2f, 1, {1, 2, 1, 2}, 2, true, false, false},
      {"collapsed spokes", 200, 0.0f, 1, {1, 1, 3, 0}, 1, true, true, false},
      {"turned-over slivers", 400, 0.02f, 1, {1, 1, 1, 1}, 1, false, true, true},
      {"turned-over slivers without uv", 400, 0.0f, 0, {1, 1, 1, 1}, 1, false, false, true},
  };
  EachFanSmoothedBothWays(cases, [](const OwnedObject& fast, const OwnedObject& literal) {
    ASSERT_EQ(std::memcmp(fast.triangles.data(), literal.triangles.data(), sizeof(Triangle) * fast.triangles.size()),
              0);
    for (size_t s = 0; s < fast.sets.size(); ++s) {
      ASSERT_EQ(std::memcmp(fast.sets[s].frames.data(), literal.sets[s].frames.data(),
                            sizeof(ShapeTriangleFrame) * fast.sets[s].frames.size()),
                0);
    }
  });
}

// Every component of two vectors within tol.
void ExpectFramesNear(const Vec3& a, const Vec3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Above 512 corners, the corners at the centre whose faces no box settles
// (here: tangents along the spokes, turning through a full circle; normals
// of a cone under an angle limit) take exact sums rounded once instead of
// the walk's running sums: they agree with the walk to rounding, and a face
// taken in or left out wrongly would move a corner by about 1/500. The rim's
// corners, of a few faces each, stay bit for bit.
TEST(NormalsSmooth, VeryHighValenceFansMatchTheLiteralWalkToRounding) {
  const HighValenceCase cases[] = {
      {"flat disc, no uv", 700, 0.0f, 0, {1, 1, 1, 1}, 1, false, false, false},
      {"cone, no uv", 600, 0.6f, 0, {1, 1, 1, 1}, 1, false, false, false},
      {"steep cone, planar uv", 600, 3.0f, 1, {1, 1, 1, 1}, 1, false, false, false},
      {"groups, materials, mirrored uv", 700, 0.1f, 2, {1, 1 | 2, 4, 0}, 3, false, false, false},
      {"shape frames, collapsed spokes, no uv", 540, 0.2f, 0, {1, 2, 1, 2}, 2, true, true, false},
      {"turned-over slivers without uv", 800, 0.0f, 0, {1, 1, 1, 1}, 1, false, false, true},
  };
  EachFanSmoothedBothWays(cases, [](const OwnedObject& fast, const OwnedObject& literal) {
    for (size_t t = 0; t < fast.triangles.size(); ++t) {
      const Triangle &a = fast.triangles[t], &b = literal.triangles[t];
      for (int j = 0; j < 3; ++j) {
        if (a.corners[j] != 0) {
          ASSERT_TRUE(SameBits(a.normals[j], b.normals[j]) && SameBits(a.tangents[j], b.tangents[j]) &&
                      SameBits(a.binormals[j], b.binormals[j]))
              << "rim corner " << t << "/" << j;
          continue;
        }
        ExpectFramesNear(a.normals[j], b.normals[j], 1e-5f);
        ExpectFramesNear(a.tangents[j], b.tangents[j], 1e-5f);
        ExpectFramesNear(a.binormals[j], b.binormals[j], 1e-5f);
      }
    }
    for (size_t s = 0; s < fast.sets.size(); ++s) {
      for (size_t r = 0; r < fast.sets[s].frames.size(); ++r) {
        const ShapeTriangleFrame &a = fast.sets[s].frames[r], &b = literal.sets[s].frames[r];
        for (int j = 0; j < 3; ++j) {
          // Frame sums run in single precision in the walk: rounding of
          // several hundred additions.
          ExpectFramesNear(a.normals[j], b.normals[j], 1e-4f);
          ExpectFramesNear(a.tangents[j], b.tangents[j], 1e-4f);
        }
      }
    }
  });
}

}  // namespace
