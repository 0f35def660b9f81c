/*
 * Tests the vector, matrix, plane, ray and quaternion helpers with hand-worked values. Matrices
 * are 16 floats in row order, with translation in entries 3, 7 and 11, and they transform column
 * vectors. Many tests also pass the same object as input and output to check that a function reads
 * all its inputs before writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/geometry.h"

namespace {

// Tolerance for results that pass through sine, cosine or square root; results exact in float use
// a tolerance of 0.
constexpr float kTol = 1e-5f;

void ExpectVec(const Vec3& v, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// In a row-major 4x4, the diagonal entries 0, 5, 10 and 15 are exactly those with i % 5 == 0.
void ExpectIdentity(const Mat44& m, float tol = kTol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], i % 5 == 0 ? 1.0f : 0.0f, tol) << "entry " << i;
}

// Identity with x, y and z in the last column, so a transformed origin lands on (x, y, z).
Mat44 Translation(float x, float y, float z) {
  Mat44 m;
  Mat44Identity(m);
  m.m[3] = x, m.m[7] = y, m.m[11] = z;
  return m;
}

TEST(Geometry, VectorFunctionsAllowAliasing) {
  Vec3 a{1, 2, 3}, b{4, 5, 6};
  // With a as both output and input, (1, 2, 3) x (4, 5, 6) must still give (-3, 6, -3).
  Vec3Cross(a, a, b);  // every input read before the first write
  ExpectVec(a, 2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4, 0);
  Vec3 v{1, 1, 1};
  // (1, 1, 1) + 2 * (1, 0, -1) = (3, 1, -1), computed in place.
  Vec3AddScaled(v, v, Vec3{1, 0, -1}, 2.0f);
  ExpectVec(v, 3, 1, -1, 0);
  float f;
  // A 3-4-5 triangle: the points differ by (3, 4, 0), giving exactly 5.
  Vec3Distance(f, Vec3{1, 2, 3}, Vec3{4, 6, 3});
  EXPECT_EQ(f, 5.0f);
  EXPECT_EQ(Vec3WithinDistance(Vec3{0, 0, 0}, Vec3{3, 4, 0}, 5.0f), 1);  // at most: inclusive
  EXPECT_EQ(Vec3WithinDistance(Vec3{0, 0, 0}, Vec3{3, 4, 0}, 4.99f), 0);
}

// Bounds keep the first of equal values (the sign of zero shows which) and
// pass over NaN components; no point leaves the box empty and inverted.
TEST(Geometry, BoundsOfPoints) {
  const float nan = std::nanf("");
  const float largest = 3.4028235e38f;
  struct Case {
    std::vector<Vec3> points;
    Vec3 min, max;
  };
  // With no points the box is inverted, min at +largest and max at -largest. NaN components are
  // skipped, so x comes from the second point and y from the first. With +0 and -0 equal, the
  // first seen stays in both bounds.
  const Case cases[] = {
      {{}, {largest, largest, largest}, {-largest, -largest, -largest}},
      {{{1, 2, 3}}, {1, 2, 3}, {1, 2, 3}},
      {{{1, -2, 3}, {-1, 2, 5}, {0, 0, 4}}, {-1, -2, 3}, {1, 2, 5}},
      {{{nan, 1, 1}, {2, nan, 1}}, {2, 1, 1}, {2, 1, 1}},
      {{{0.0f, -0.0f, 0}, {-0.0f, 0.0f, 0}}, {0.0f, -0.0f, 0}, {0.0f, -0.0f, 0}},
  };
  for (const Case& c : cases) {
    Vec3 min, max;
    BoundsOfPoints(min, max, c.points.data(), static_cast<int>(c.points.size()));
    for (int axis = 0; axis < 3; ++axis) {
      const float got[2] = {(&min.x)[axis], (&max.x)[axis]};
      const float want[2] = {(&c.min.x)[axis], (&c.max.x)[axis]};
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(got[k], want[k]) << c.points.size() << " points, axis " << axis;
        EXPECT_EQ(std::signbit(got[k]), std::signbit(want[k])) << c.points.size() << " points, axis " << axis;
      }
    }
    // Merging the box into an empty one gives the box itself.
    Vec3 mergedMin, mergedMax;
    BoundsSetEmpty(mergedMin, mergedMax);
    BoundsMerge(mergedMin, mergedMax, min, max);
    // memcmp compares bits, so the sign of zero and the inverted empty box must survive the merge
    // too.
    EXPECT_EQ(std::memcmp(&mergedMin, &min, sizeof min), 0);
    EXPECT_EQ(std::memcmp(&mergedMax, &max, sizeof max), 0);
  }
}

TEST(Geometry, NormalizeLimit) {
  struct Case {
    Vec3 in;
    int result;
  };
  // 1e-6 as a float is just below the double 1e-6: too short as well.
  const Case cases[] = {{{0, 0, 5e-7f}, 1}, {{0, 0, 1e-6f}, 1}, {{0, 0, 2e-6f}, 0}, {{0, 3, 4}, 0}, {{0, 0, 0}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.z);
    Vec3 out{7, 8, 9};
    // A too-short input returns 1 and leaves out as it was; otherwise out has unit length.
    EXPECT_EQ(Vec3Normalize(out, c.in), c.result);
    if (c.result) {
      ExpectVec(out, 7, 8, 9, 0);  // untouched
    } else {
      float len;
      Vec3Length(len, out);
      EXPECT_NEAR(len, 1.0f, kTol);
    }
  }
}

TEST(Geometry, RotationsMapAxes) {
  struct Case {
    void (*rotate)(Mat44&, float);
    Vec3 in;
    Vec3 out;
  };
  // 90 degrees counterclockwise: X turns y into z, Y turns z into x, Z turns x into y.
  const Case cases[] = {
      {Mat44RotateX, {0, 1, 0}, {0, 0, 1}},
      {Mat44RotateY, {0, 0, 1}, {1, 0, 0}},
      {Mat44RotateZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Mat44 m;
    Mat44Identity(m);
    c.rotate(m, 90.0f);
    Vec3 p;
    Mat44TransformPoint(p, m, c.in);
    ExpectVec(p, c.out.x, c.out.y, c.out.z);
  }
  // The rotation is applied after m: translate, then rotate about Z.
  Mat44 m = Translation(1, 0, 0);
  // The origin is first moved to (1, 0, 0), then turned to (0, 1, 0), so RotateZ multiplies the
  // rotation on the left of m.
  Mat44RotateZ(m, 90.0f);
  Vec3 p;
  Mat44TransformPoint(p, m, Vec3{0, 0, 0});
  ExpectVec(p, 0, 1, 0);
}

TEST(Geometry, ProductsInPlace) {
  Mat44 r;
  Mat44Identity(r);
  Mat44RotateZ(r, 30.0f);
  Mat44 squared = r;
  // Output and both inputs are one matrix: 30 degrees twice must equal a single 60-degree
  // rotation.
  Mat44Multiply(squared, squared, squared);
  Mat44 sixty;
  Mat44Identity(sixty);
  Mat44RotateZ(sixty, 60.0f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(squared.m[i], sixty.m[i], kTol);

  // a translation times b a rotation: rotate first, then translate.
  Mat44 rot;
  Mat44Identity(rot);
  Mat44RotateZ(rot, 90.0f);
  Mat44 out;
  // (1, 0, 0) is rotated to (0, 1, 0), then moved by 5 in x, giving (5, 1, 0).
  Mat44Multiply(out, Translation(5, 0, 0), rot);
  Vec3 p{1, 0, 0};
  Mat44TransformPoint(p, out, p);
  ExpectVec(p, 5, 1, 0);

  Mat44 t = Translation(1, 2, 3);
  // In-place transpose moves the translation column into the bottom row, entries 12 to 14, and
  // clears entry 3.
  Mat44Transpose(t, t);
  EXPECT_EQ(t.m[12], 1.0f);
  EXPECT_EQ(t.m[13], 2.0f);
  EXPECT_EQ(t.m[14], 3.0f);
  EXPECT_EQ(t.m[3], 0.0f);
}

TEST(Geometry, RigidInverse) {
  Mat44 m = Translation(3, -2, 7);
  Mat44RotateX(m, 25.0f);
  Mat44RotateY(m, -40.0f);
  Mat44RotateZ(m, 110.0f);
  Mat44 inv;
  // Translation followed by three rotations is rigid, so the inverse must give identity when
  // multiplied on either side.
  Mat44InvertRigid(inv, m);
  Mat44 product;
  Mat44Multiply(product, inv, m);
  ExpectIdentity(product);
  Mat44Multiply(product, m, inv);
  ExpectIdentity(product);
  Mat44 inPlace = m;
  Mat44InvertRigid(inPlace, inPlace);
  // Exact equality: in-place and separate output must compute the same bits.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace.m[i], inv.m[i]);
  Vec3 v{0.3f, -0.5f, 0.8f}, w;
  // Vectors skip the translation, so applying the inverse must return v within tolerance.
  Mat44TransformVector(w, m, v);
  Mat44TransformVectorInverse(w, m, w);
  ExpectVec(w, v.x, v.y, v.z);
}

TEST(Geometry, QuaternionFromMatrix) {
  struct Case {
    void (*rotate)(Mat44&, float);
    float degrees;
    Quaternion q;
  };
  // cos 45 = sin 45 = sqrt(1/2), the half-angle terms for 90 degrees.
  const float h = 0.70710678f;
  const Case cases[] = {
      {Mat44RotateZ, 0.0f, {0, 0, 0, 1}},
      // The conjugate of the column-vector rotation, as animation keys expect.
      {Mat44RotateZ, 90.0f, {0, 0, -h, h}},
      {Mat44RotateX, 90.0f, {-h, 0, 0, h}},
      {Mat44RotateY, 90.0f, {0, -h, 0, h}},
      {Mat44RotateX, 180.0f, {1, 0, 0, 0}},  // trace -1: largest-diagonal branch, i = 0
      {Mat44RotateY, 180.0f, {0, 1, 0, 0}},
      {Mat44RotateZ, 180.0f, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    Mat44 m;
    Mat44Identity(m);
    c.rotate(m, c.degrees);
    Quaternion q{9, 9, 9, 9};
    // Returns 0 for each rotation here, including the 180-degree ones where the trace is -1.
    EXPECT_EQ(Mat44ToQuaternion(q, m), 0);
    EXPECT_NEAR(q.x, c.q.x, kTol);
    EXPECT_NEAR(q.y, c.q.y, kTol);
    EXPECT_NEAR(q.z, c.q.z, kTol);
    EXPECT_NEAR(q.w, c.q.w, kTol);
  }
}

TEST(Geometry, OrthonormalizeAndAxes) {
  Mat44 m = Translation(4, 5, 6);
  // Rows of unequal length that lean slightly together, with translation (4, 5, 6) that must stay
  // as it is.
  m.m[0] = 2, m.m[1] = 0.1f, m.m[2] = 0;
  m.m[4] = 0.2f, m.m[5] = 3, m.m[6] = 0;
  m.m[8] = 0.1f, m.m[9] = 0.1f, m.m[10] = 0.5f;
  Mat44Orthonormalize(m);
  // Dot products of each pair of rows: 1 for a row with itself, 0 for two different rows.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float d = m.m[4 * a] * m.m[4 * b] + m.m[4 * a + 1] * m.m[4 * b + 1] + m.m[4 * a + 2] * m.m[4 * b + 2];
      EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, kTol);
    }
  EXPECT_EQ(m.m[3], 4.0f);
  EXPECT_EQ(m.m[15], 1.0f);
  EXPECT_EQ(Mat44IsMirrored(m), 0);
  // Negating entries 2, 6 and 10 flips the sign of the z column and thus of the determinant,
  // making the basis mirrored.
  m.m[10] = -m.m[10], m.m[2] = -m.m[2], m.m[6] = -m.m[6];
  EXPECT_EQ(Mat44IsMirrored(m), 1);
  // RebuildZAxis returns 0 and leaves the basis no longer mirrored.
  EXPECT_EQ(Mat44RebuildZAxis(m), 0);
  EXPECT_EQ(Mat44IsMirrored(m), 0);
}

// A row that is (or becomes) zero keeps its value instead of turning into NaN.
TEST(Geometry, OrthonormalizeZeroRowsStayFinite) {
  struct Case {
    const char* name;
    float rows[3][3];
    int zeroRow;  // the row expected to stay zero
  };
  // A row that is zero, or one parallel to row 0 that becomes zero once row 0's part is removed,
  // keeps length 0. The other two rows still reach unit length.
  const Case cases[] = {
      {"row 0 scaled to zero", {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}}, 0},
      {"row 1 scaled to zero", {{2, 0, 0}, {0, 0, 0}, {0, 0, 3}}, 1},
      {"row 2 scaled to zero", {{2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 2},
      {"row 1 parallel to row 0", {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat44 m;
    Mat44Identity(m);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) m.m[4 * r + k] = c.rows[r][k];
    Mat44Orthonormalize(m);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m.m[i])) << "entry " << i;
    for (int r = 0; r < 3; ++r) {
      float len = std::sqrt(m.m[4 * r] * m.m[4 * r] + m.m[4 * r + 1] * m.m[4 * r + 1] +
                            m.m[4 * r + 2] * m.m[4 * r + 2]);
      EXPECT_NEAR(len, r == c.zeroRow ? 0.0f : 1.0f, kTol) << "row " << r;
    }
  }
}

TEST(Geometry, Planes) {
  Plane p;
  // The normal (0, 2, 0) is kept unnormalized: d = -(normal . point) = -4.
  EXPECT_EQ(PlaneFromPointNormal(p, Vec3{0, 2, 0}, Vec3{0, 2, 0}), 0);
  EXPECT_EQ(p.d, -4.0f);
  // 2 * 3 - 4 = 2, so the result is scaled by the normal's length.
  EXPECT_EQ(PlaneDistance(Vec3{5, 3, 1}, p), 2.0f);  // scaled by |normal| = 2
  Vec3 hit{7, 7, 7};
  float t = -1;
  // Points are first + t * (second - first); y reaches 2 at t = 2, beyond the two given points.
  EXPECT_EQ(PlaneIntersectLine(hit, Vec3{1, 0, 1}, Vec3{1, 1, 1}, p, &t), 0);
  ExpectVec(hit, 1, 2, 1, 0);
  EXPECT_EQ(t, 2.0f);  // the whole line counts, not only [0, 1]
  EXPECT_EQ(PlaneIntersectLine(hit, Vec3{1, 0, 1}, Vec3{1, 1, 1}, p, nullptr), 0);
  hit = Vec3{7, 7, 7};
  // A line parallel to the plane returns 1 and leaves hit as it was.
  EXPECT_EQ(PlaneIntersectLine(hit, Vec3{0, 0, 0}, Vec3{1, 0, 0}, p, &t), 1);  // parallel
  ExpectVec(hit, 7, 7, 7, 0);
}

// The one ray test behind three functions with different senses and t rules.
TEST(Geometry, RayTriangleTests) {
  // One triangle in the z = 0 plane. wA = 1 - u - v, and t is measured in direction lengths. For a
  // 2e-4-long direction one unit above, that is 1 / 2e-4 = 5000.
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    const char* name;
    Vec3 origin, direction;
    bool swapWinding;
    bool hit;
    float t;
    float wA, wB, wC;
  };
  const Case cases[] = {
      {"from above", {0.25f, 0.25f, 1}, {0, 0, -1}, false, true, 1, 0.5f, 0.25f, 0.25f},
      {"from above, other winding", {0.25f, 0.25f, 1}, {0, 0, -1}, true, true, 1, 0.5f, 0.25f, 0.25f},
      {"behind the origin", {0.25f, 0.25f, -1}, {0, 0, -1}, false, true, -1, 0.5f, 0.25f, 0.25f},
      {"through edge AB (v = 0)", {0.5f, 0, 1}, {0, 0, -1}, false, true, 1, 0.5f, 0.5f, 0},
      {"through edge BC (u + v = 1)", {0.5f, 0.5f, 1}, {0, 0, -1}, false, true, 1, 0, 0.5f, 0.5f},
      {"through corner A", {0, 0, 1}, {0, 0, -1}, false, true, 1, 1, 0, 0},
      {"on the triangle, t = 0", {0.25f, 0.25f, 0}, {0, 0, -1}, false, true, 0, 0.5f, 0.25f, 0.25f},
      {"beside the triangle", {0.75f, 0.75f, 1}, {0, 0, -1}, false, false, 0, 0, 0, 0},
      {"u < 0", {-0.1f, 0.5f, 1}, {0, 0, -1}, false, false, 0, 0, 0, 0},
      {"edge-on", {-1, 0.25f, 0}, {1, 0, 0}, false, false, 0, 0, 0, 0},
      // |det| = |direction| here: 5e-5 is below the absolute 1e-4 limit.
      {"short direction, det 5e-5", {0.25f, 0.25f, 1}, {0, 0, -5e-5f}, false, false, 0, 0, 0, 0},
      {"short direction, det 2e-4", {0.25f, 0.25f, 1}, {0, 0, -2e-4f}, false, true, 5000, 0.5f, 0.25f, 0.25f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Swapping b and c reverses the winding; hits must match either way, with the weights of b and
    // c trading places.
    const Vec3& b2 = k.swapWinding ? c : b;
    const Vec3& c2 = k.swapWinding ? b : c;
    float wA = -9, wB = -9, wC = -9, t = -9;
    // Returns 0 on a hit and 1 on a miss, a hit behind the origin included.
    EXPECT_EQ(RayIntersectTriangle(k.origin, k.direction, a, b2, c2, wA, wB, wC, t), k.hit ? 0 : 1);
    if (k.hit) {
      // Relative tolerance, so t = 5000 is checked to about 0.05.
      EXPECT_NEAR(t, k.t, 1e-5f * std::fmax(1.0f, std::fabs(k.t)));
      EXPECT_NEAR(wA, k.wA, kTol);
      EXPECT_NEAR(k.swapWinding ? wC : wB, k.wB, kTol);
      EXPECT_NEAR(k.swapWinding ? wB : wC, k.wC, kTol);
    } else {
      EXPECT_EQ(wA, -9.0f);  // a miss writes nothing
      EXPECT_EQ(t, -9.0f);
    }
    float t2 = -9;
    // Same test with the opposite sense: 1 on a hit.
    EXPECT_EQ(RayTestTriangle(k.origin, k.direction, a, b2, c2, wA, wB, wC, t2), k.hit ? 1 : 0);
    // Counts a hit only when t >= 0, so "behind the origin" fails here.
    int ahead = RayIntersectTriangleAhead(k.origin, k.direction, a, b2, c2, wA, wB, wC, t2);
    EXPECT_EQ(ahead, k.hit && k.t >= 0 ? 0 : 1);
    if (k.hit) {
      EXPECT_EQ(t2, t);  // written even when behind
    }
  }
}

TEST(Geometry, CeilLog2) {
  // Smallest power of two at least n: 5 gives 3, since 8 >= 5. 1025 needs 11, and zero or a
  // negative gives -1.
  const int cases[][2] = {{0, -1}, {-3, -1}, {1, 0}, {2, 1}, {5, 3}, {8, 3}, {1024, 10}, {1025, 11},
                          {0x40000000, 30}, {0x7fffffff, 31}};
  for (const auto& c : cases) EXPECT_EQ(MathCeilLog2(c[0]), c[1]) << c[0];
}

}  // namespace

// Computes the same triangle area with edges formed in single and in double precision.
TEST(Geometry, TriangleAreaOfBothPrecisions) {
  struct Case {
    Vec3 a, b, c;
    double area;
  };
  // Exact in both: every edge and product is exact in single precision.
  const Case exact[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.5},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.0},  // on a line
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0.0},
      {{0, 0, 5}, {3, 0, 5}, {0, 4, 5}, 6.0},
      {{0, 0, 0}, {0, 0, 1e5f}, {0, 1e5f, 0}, 5e9},  // products beyond float's exact integers
  };
  for (const Case& c : exact) {
    EXPECT_DOUBLE_EQ(TriangleAreaFloatEdges(c.a, c.b, c.c), c.area);
    EXPECT_DOUBLE_EQ(TriangleAreaDoubleEdges(c.a, c.b, c.c), c.area);
  }
  // Where they part: 1 - 1e-8 is 1 in single precision, not in double.
  const Vec3 a{1e-8f, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  // The double edge keeps the float value of 1e-8, not the decimal one, so the comparison can be
  // exact.
  const double doubleEdge = 1.0 - static_cast<double>(1e-8f);
  EXPECT_EQ(TriangleAreaFloatEdges(a, b, c), 0.5);
  EXPECT_EQ(TriangleAreaDoubleEdges(a, b, c), 0.5 * doubleEdge);
}
