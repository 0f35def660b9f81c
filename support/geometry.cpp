#include "support/geometry.h"

#include <cmath>

// Precision rules shared by the whole kit, so that every build writes the
// same floats: sums of squares are formed in single precision, their square
// roots taken in double precision and stored as float; thresholds are
// compared in double precision; a division by a length is a multiplication by
// the float reciprocal. (-ffp-contract=off keeps the compiler from fusing the
// products and sums below.)

namespace {

float SqrtOfSum(float sumOfSquares) { return static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares))); }

float LengthOf(float x, float y, float z) { return SqrtOfSum(x * x + y * y + z * z); }

// Element (row r, column c) of the 3x3 part.
float At(const Mat44& m, int r, int c) { return m.m[4 * r + c]; }

// Rotation R with the 3x3 rows given, applied after m: m = R m.
void RotateBy(Mat44& m, float r00, float r01, float r02, float r10, float r11, float r12, float r20,
              float r21, float r22) {
  Mat44 r;
  Mat44Identity(r);
  r.m[0] = r00, r.m[1] = r01, r.m[2] = r02;
  r.m[4] = r10, r.m[5] = r11, r.m[6] = r12;
  r.m[8] = r20, r.m[9] = r21, r.m[10] = r22;
  Mat44Multiply(m, r, m);
}

void CosSin(float degrees, float& c, float& s) {
  double radians = static_cast<double>(degrees) * kDegreesToRadians;
  c = static_cast<float>(std::cos(radians));
  s = static_cast<float>(std::sin(radians));
}

// Scales row (m[i], m[i+1], m[i+2]) to unit length. A row of length zero is
// left as it is: dividing it would put NaN into the matrix (a node scaled to
// zero in the source scene) and from there into output files. The smallest
// non-zero length (sqrt of the smallest denormal) has a finite reciprocal.
void NormalizeRow(float* row) {
  float length = LengthOf(row[0], row[1], row[2]);
  if (length == 0.0f) return;
  float inv = 1.0f / length;
  row[0] *= inv, row[1] *= inv, row[2] *= inv;
}

// Moeller-Trumbore, both faces, no culling. 0 = hit (outputs written), 1 = miss
// (nothing written).
int RayTriangle(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b, const Vec3& c,
                float& wA, float& wB, float& wC, float& t) {
  Vec3 e1, e2, p, s, q;
  Vec3Subtract(e1, b, a);
  Vec3Subtract(e2, c, a);
  Vec3Cross(p, direction, e2);
  float det;
  Vec3Dot(det, e1, p);
  // The threshold is absolute: tiny or edge-on triangles are never hit.
  if (static_cast<double>(det) > -kRayDeterminantEpsilon && static_cast<double>(det) < kRayDeterminantEpsilon)
    return 1;
  float inv = 1.0f / det;
  Vec3Subtract(s, origin, a);
  float u;
  Vec3Dot(u, s, p);
  u *= inv;
  if (u < 0.0f || u > 1.0f) return 1;
  Vec3Cross(q, s, e1);
  float v;
  Vec3Dot(v, direction, q);
  v *= inv;
  if (v < 0.0f || u + v > 1.0f) return 1;
  float hitT;
  Vec3Dot(hitT, e2, q);
  hitT *= inv;
  wA = 1.0f - u - v;
  wB = u;
  wC = v;
  t = hitT;
  return 0;
}

}  // namespace

void Vec3Set(Vec3& v, float x, float y, float z) {
  v.x = x;
  v.y = y;
  v.z = z;
}

void Vec3Subtract(Vec3& v, const Vec3& a, const Vec3& b) {
  Vec3Set(v, a.x - b.x, a.y - b.y, a.z - b.z);
}

void Vec3AddScaled(Vec3& v, const Vec3& origin, const Vec3& direction, float t) {
  Vec3Set(v, origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z);
}

void Vec3Cross(Vec3& v, const Vec3& a, const Vec3& b) {
  // All three components are computed before v (which may alias a or b) is written.
  float x = a.y * b.z - a.z * b.y;
  float y = a.z * b.x - a.x * b.z;
  float z = a.x * b.y - a.y * b.x;
  Vec3Set(v, x, y, z);
}

void Vec3Dot(float& out, const Vec3& a, const Vec3& b) { out = a.x * b.x + a.y * b.y + a.z * b.z; }

void Vec3Length(float& out, const Vec3& v) { out = LengthOf(v.x, v.y, v.z); }

void Vec3Distance(float& out, const Vec3& a, const Vec3& b) {
  out = LengthOf(a.x - b.x, a.y - b.y, a.z - b.z);
}

int Vec3Normalize(Vec3& v, const Vec3& a) {
  float length = LengthOf(a.x, a.y, a.z);
  if (static_cast<double>(length) < kNormalizeMinLength) return 1;
  float inv = 1.0f / length;
  Vec3Set(v, a.x * inv, a.y * inv, a.z * inv);
  return 0;
}

int Vec3WithinDistance(const Vec3& a, const Vec3& b, float distance) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz <= distance * distance ? 1 : 0;
}

void Mat44Identity(Mat44& m) {
  for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Mat44Copy(Mat44& dst, const Mat44& src) { dst = src; }

void Mat44Multiply(Mat44& out, const Mat44& a, const Mat44& b) {
  Mat44 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * row + k] * b.m[4 * k + col];
      r.m[4 * row + col] = sum;
    }
  out = r;
}

void Mat44Transpose(Mat44& out, const Mat44& m) {
  Mat44 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[4 * col + row] = m.m[4 * row + col];
  out = r;
}

void Mat44InvertRigid(Mat44& out, const Mat44& m) {
  Mat44 r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r.m[4 * row + col] = m.m[4 * col + row];
  Vec3 t{m.m[3], m.m[7], m.m[11]}, rt;
  Mat44TransformVectorInverse(rt, m, t);  // R^T t
  r.m[3] = -rt.x;
  r.m[7] = -rt.y;
  r.m[11] = -rt.z;
  r.m[12] = r.m[13] = r.m[14] = 0.0f;
  r.m[15] = 1.0f;
  out = r;
}

void Mat44RotateX(Mat44& m, float degrees) {
  float c, s;
  CosSin(degrees, c, s);
  RotateBy(m, 1, 0, 0, 0, c, -s, 0, s, c);
}

void Mat44RotateY(Mat44& m, float degrees) {
  float c, s;
  CosSin(degrees, c, s);
  RotateBy(m, c, 0, s, 0, 1, 0, -s, 0, c);
}

void Mat44RotateZ(Mat44& m, float degrees) {
  float c, s;
  CosSin(degrees, c, s);
  RotateBy(m, c, -s, 0, s, c, 0, 0, 0, 1);
}

void Mat44TransformPoint(Vec3& out, const Mat44& m, const Vec3& p) {
  const float* e = m.m;
  Vec3Set(out, e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3], e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
          e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]);
}

void Mat44TransformVector(Vec3& out, const Mat44& m, const Vec3& v) {
  const float* e = m.m;
  Vec3Set(out, e[0] * v.x + e[1] * v.y + e[2] * v.z, e[4] * v.x + e[5] * v.y + e[6] * v.z,
          e[8] * v.x + e[9] * v.y + e[10] * v.z);
}

void Mat44TransformVectorInverse(Vec3& out, const Mat44& m, const Vec3& v) {
  const float* e = m.m;
  Vec3Set(out, e[0] * v.x + e[4] * v.y + e[8] * v.z, e[1] * v.x + e[5] * v.y + e[9] * v.z,
          e[2] * v.x + e[6] * v.y + e[10] * v.z);
}

void Mat44Orthonormalize(Mat44& m) {
  float* r0 = &m.m[0];
  float* r1 = &m.m[4];
  float* r2 = &m.m[8];
  NormalizeRow(r0);
  float d01 = r0[0] * r1[0] + r0[1] * r1[1] + r0[2] * r1[2];
  for (int i = 0; i < 3; ++i) r1[i] = r1[i] - d01 * r0[i];
  NormalizeRow(r1);
  // Both projections are taken against r2 as it was before this step.
  float d02 = r0[0] * r2[0] + r0[1] * r2[1] + r0[2] * r2[2];
  float d12 = r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2];
  for (int i = 0; i < 3; ++i) r2[i] = r2[i] - d02 * r0[i] - d12 * r1[i];
  NormalizeRow(r2);
}

int Mat44IsMirrored(const Mat44& m) {
  Vec3 c0{m.m[0], m.m[4], m.m[8]}, c1{m.m[1], m.m[5], m.m[9]}, c2{m.m[2], m.m[6], m.m[10]}, x;
  Vec3Cross(x, c0, c1);
  float d;
  Vec3Dot(d, x, c2);
  return d < 0.0f ? 1 : 0;
}

int Mat44RebuildZAxis(Mat44& m) {
  Vec3 c0{m.m[0], m.m[4], m.m[8]}, c1{m.m[1], m.m[5], m.m[9]}, z;
  Vec3Cross(z, c0, c1);
  m.m[2] = z.x;
  m.m[6] = z.y;
  m.m[10] = z.z;
  return 0;
}

int Mat44ToQuaternion(Quaternion& out, const Mat44& m) {
  // The quaternion of the rotation the 3x3 part applies to row vectors: the
  // conjugate of the one of M p. Callers (animation keys) rely on this sense.
  float trace = At(m, 0, 0) + At(m, 1, 1) + At(m, 2, 2);
  Quaternion q;
  if (trace > 0.0f) {
    float s = SqrtOfSum(trace + 1.0f);
    float k = 0.5f / s;
    q.w = 0.5f * s;
    q.x = (At(m, 1, 2) - At(m, 2, 1)) * k;
    q.y = (At(m, 2, 0) - At(m, 0, 2)) * k;
    q.z = (At(m, 0, 1) - At(m, 1, 0)) * k;
  } else {
    static const int kNext[3] = {1, 2, 0};
    int i = 0;
    if (At(m, 1, 1) > At(m, 0, 0)) i = 1;
    if (At(m, 2, 2) > At(m, i, i)) i = 2;  // ties keep the lower axis
    int j = kNext[i], k = kNext[j];
    float s = SqrtOfSum(At(m, i, i) - At(m, j, j) - At(m, k, k) + 1.0f);
    float t = 0.5f / s;
    float xyz[3];
    xyz[i] = 0.5f * s;
    xyz[j] = (At(m, i, j) + At(m, j, i)) * t;
    xyz[k] = (At(m, i, k) + At(m, k, i)) * t;
    q.w = (At(m, j, k) - At(m, k, j)) * t;
    q.x = xyz[0];
    q.y = xyz[1];
    q.z = xyz[2];
  }
  out = q;
  return 0;
}

int PlaneFromPointNormal(Plane& out, const Vec3& point, const Vec3& normal) {
  float pn;
  Vec3Dot(pn, point, normal);
  out.normal = normal;
  out.d = -pn;
  return 0;
}

float PlaneDistance(const Vec3& point, const Plane& plane) {
  float pn;
  Vec3Dot(pn, point, plane.normal);
  return pn + plane.d;
}

int PlaneIntersectLine(Vec3& out, const Vec3& a, const Vec3& b, const Plane& plane, float* t) {
  Vec3 d;
  Vec3Subtract(d, b, a);
  float den, an;
  Vec3Dot(den, d, plane.normal);
  if (den == 0.0f) return 1;
  Vec3Dot(an, a, plane.normal);
  float lineT = (-plane.d - an) / den;
  Vec3AddScaled(out, a, d, lineT);
  if (t) *t = lineT;
  return 0;
}

int RayIntersectTriangle(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b,
                         const Vec3& c, float& wA, float& wB, float& wC, float& t) {
  return RayTriangle(origin, direction, a, b, c, wA, wB, wC, t);
}

int RayIntersectTriangleAhead(const Vec3& origin, const Vec3& direction, const Vec3& a,
                              const Vec3& b, const Vec3& c, float& wA, float& wB, float& wC,
                              float& t) {
  if (RayTriangle(origin, direction, a, b, c, wA, wB, wC, t) != 0) return 1;
  return t < 0.0f ? 1 : 0;  // t = 0 counts as ahead; outputs are already written
}

int RayTestTriangle(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b,
                    const Vec3& c, float& wA, float& wB, float& wC, float& t) {
  return RayTriangle(origin, direction, a, b, c, wA, wB, wC, t) == 0 ? 1 : 0;
}

double TriangleAreaFloatEdges(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 e1, e2;
  Vec3Subtract(e1, b, a);
  Vec3Subtract(e2, c, a);
  const double x1 = e1.x, y1 = e1.y, z1 = e1.z, x2 = e2.x, y2 = e2.y, z2 = e2.z;
  const double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
  return std::sqrt(cx * cx + cy * cy + cz * cz) / 2.0;
}

double TriangleAreaDoubleEdges(const Vec3& a, const Vec3& b, const Vec3& c) {
  const double x1 = static_cast<double>(b.x) - a.x, y1 = static_cast<double>(b.y) - a.y,
               z1 = static_cast<double>(b.z) - a.z;
  const double x2 = static_cast<double>(c.x) - a.x, y2 = static_cast<double>(c.y) - a.y,
               z2 = static_cast<double>(c.z) - a.z;
  const double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

int MathCeilLog2(int n) {
  if (n <= 0) return -1;
  int k = 0;
  for (int x = n; x > 1; x >>= 1) ++k;
  return (n == (1 << k)) ? k : k + 1;
}

void BoundsOfPoints(Vec3& minimum, Vec3& maximum, const Vec3* points, int count) {
  BoundsSetEmpty(minimum, maximum);
  for (int k = 0; k < count; ++k) BoundsGrow(minimum, maximum, points[k]);
}
