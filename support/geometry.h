// The vector and matrix kit behind every geometric computation.
//
// Vec3: three floats. Mat44: sixteen floats, row-major (entry 4r + c), an
// affine transform with the rotation/scale in rows 0-2, columns 0-2 and the
// translation in entries 3, 7 and 11; points are column vectors (M p), so
// Mat44Multiply(out, a, b) applies b first. Quaternion: x, y, z, w.
// Plane: unnormalised normal and d; p lies on it when p . n + d = 0.
//
// Results: most functions return 0 for success and 1 for a failure or miss;
// RayTestTriangle, Mat44IsMirrored and Vec3WithinDistance return 1 for yes.
// Every out-argument may be the same record as an input.
#pragma once

struct Vec3 {
  float x, y, z;
};

struct Mat44 {
  float m[16];
};

struct Quaternion {
  float x, y, z, w;
};

struct Plane {
  Vec3 normal;
  float d;
};

// Thresholds of the kit (compared in double precision).
constexpr double kRayDeterminantEpsilon = 1e-4;
constexpr double kNormalizeMinLength = 1e-6;
// pi taken as 3.141592654, divided by 180.
constexpr double kDegreesToRadians = 0.017453292522222223;

void Vec3Set(Vec3& v, float x, float y, float z);
void Vec3Subtract(Vec3& v, const Vec3& a, const Vec3& b);
void Vec3AddScaled(Vec3& v, const Vec3& origin, const Vec3& direction, float t);
void Vec3Cross(Vec3& v, const Vec3& a, const Vec3& b);
void Vec3Dot(float& out, const Vec3& a, const Vec3& b);
void Vec3Length(float& out, const Vec3& v);
void Vec3Distance(float& out, const Vec3& a, const Vec3& b);
// Returns 1 and leaves v untouched when |a| < kNormalizeMinLength; else
// v = a / |a|, 0.
int Vec3Normalize(Vec3& v, const Vec3& a);
int Vec3WithinDistance(const Vec3& a, const Vec3& b, float distance);

// Axis-aligned bounds of points, kept as a minimum and a maximum corner.
// BoundsSetEmpty: minimum (3.4028235e38, ...) and maximum (-3.4028235e38, ...),
// the largest finite float, so that the first point grown in sets both and a
// box that took no point stays inverted. BoundsGrow: each component on its
// own; one strictly below the minimum's replaces it, one strictly above the
// maximum's likewise. A NaN component therefore changes nothing, and of two
// equal values (0 and -0) the first one stays. BoundsMerge grows minimum by
// otherMinimum and maximum by otherMaximum the same way.
// BoundsOfPoints: BoundsSetEmpty, then BoundsGrow by each point in order.
inline void BoundsSetEmpty(Vec3& minimum, Vec3& maximum) {
  constexpr float kFloatMax = 3.4028235e38f;
  minimum = Vec3{kFloatMax, kFloatMax, kFloatMax};
  maximum = Vec3{-kFloatMax, -kFloatMax, -kFloatMax};
}
inline void BoundsGrow(Vec3& minimum, Vec3& maximum, const Vec3& p) {
  if (p.x < minimum.x) minimum.x = p.x;
  if (p.y < minimum.y) minimum.y = p.y;
  if (p.z < minimum.z) minimum.z = p.z;
  if (p.x > maximum.x) maximum.x = p.x;
  if (p.y > maximum.y) maximum.y = p.y;
  if (p.z > maximum.z) maximum.z = p.z;
}
inline void BoundsMerge(Vec3& minimum, Vec3& maximum, const Vec3& otherMinimum, const Vec3& otherMaximum) {
  if (otherMinimum.x < minimum.x) minimum.x = otherMinimum.x;
  if (otherMinimum.y < minimum.y) minimum.y = otherMinimum.y;
  if (otherMinimum.z < minimum.z) minimum.z = otherMinimum.z;
  if (otherMaximum.x > maximum.x) maximum.x = otherMaximum.x;
  if (otherMaximum.y > maximum.y) maximum.y = otherMaximum.y;
  if (otherMaximum.z > maximum.z) maximum.z = otherMaximum.z;
}
void BoundsOfPoints(Vec3& minimum, Vec3& maximum, const Vec3* points, int count);

void Mat44Identity(Mat44& m);
void Mat44Copy(Mat44& dst, const Mat44& src);
void Mat44Multiply(Mat44& out, const Mat44& a, const Mat44& b);
void Mat44Transpose(Mat44& out, const Mat44& m);
void Mat44InvertRigid(Mat44& out, const Mat44& m);
// m = R m: the rotation is applied after m.
void Mat44RotateX(Mat44& m, float degrees);
void Mat44RotateY(Mat44& m, float degrees);
void Mat44RotateZ(Mat44& m, float degrees);
void Mat44TransformPoint(Vec3& out, const Mat44& m, const Vec3& p);
void Mat44TransformVector(Vec3& out, const Mat44& m, const Vec3& v);
void Mat44TransformVectorInverse(Vec3& out, const Mat44& m, const Vec3& v);
// Gram-Schmidt on rows 0-2 of the 3x3 part (r0, then r1 against r0, then r2
// against both). A row whose length is zero when it is to be normalised is
// left as it is instead of divided (no NaN from a node scaled to zero).
void Mat44Orthonormalize(Mat44& m);
int Mat44IsMirrored(const Mat44& m);
int Mat44RebuildZAxis(Mat44& m);
// The rotation the 3x3 part applies to row vectors, i.e. the conjugate of the
// rotation of M p: RotateZ(90) gives (0, 0, -0.7071, 0.7071). w may come out
// negative for rotations near 180 degrees (the same rotation). Returns 0.
int Mat44ToQuaternion(Quaternion& out, const Mat44& m);

int PlaneFromPointNormal(Plane& out, const Vec3& point, const Vec3& normal);
float PlaneDistance(const Vec3& point, const Plane& plane);
// t may be null. Returns 1 (nothing written) when the line is parallel.
int PlaneIntersectLine(Vec3& out, const Vec3& a, const Vec3& b, const Plane& plane, float* t);

// Moeller-Trumbore, both faces. Weights are barycentric for A, B, C, so that
// origin + t direction = wA A + wB B + wC C; t is in multiples of direction.
// |det| < kRayDeterminantEpsilon (absolute) is a miss. RayIntersectTriangle: 0 hit, 1 miss, any
// t. RayIntersectTriangleAhead: also 1 when t < 0 (outputs then written).
// RayTestTriangle: 1 hit, 0 miss. A miss otherwise writes nothing.
int RayIntersectTriangle(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b,
                         const Vec3& c, float& wA, float& wB, float& wC, float& t);
int RayIntersectTriangleAhead(const Vec3& origin, const Vec3& direction, const Vec3& a,
                              const Vec3& b, const Vec3& c, float& wA, float& wB, float& wC,
                              float& t);
int RayTestTriangle(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b,
                    const Vec3& c, float& wA, float& wB, float& wC, float& t);

// Area of the triangle a, b, c: half the length of the cross product of the
// edges b - a and c - a, in double precision. Two roundings of the edges, both
// fixed by the files already written, so each stage keeps its own:
// - TriangleAreaFloatEdges subtracts the corners in single precision (the
//   edges are Vec3s) and only then widens: the clean-up's degenerate-triangle
//   test (its thresholds are measured in this area) and the track builder's
//   grass pieces.
// - TriangleAreaDoubleEdges widens the corners first and subtracts in double
//   precision, so a small triangle far from the origin keeps its area: the
//   area weights of the smooth normals.
// They differ in the last bits where coordinates of different size meet (in
// single precision 1 - 1e-8 is 1).
double TriangleAreaFloatEdges(const Vec3& a, const Vec3& b, const Vec3& c);
double TriangleAreaDoubleEdges(const Vec3& a, const Vec3& b, const Vec3& c);

// Smallest k >= 0 with 2^k >= n; -1 for n <= 0.
int MathCeilLog2(int n);
