/*
 * Implements row-vector affine maths: VectorTransform mixes the three axis rows by a direction's
 * components, the point product adds the translation row, and the matrix product builds on both so
 * a * b maps points through a, then b.
 */
#include "platform/max/max_matrix.h"

#include <cmath>

Point3 Normalize(const Point3& a) {
  const double length = std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y +
                                  static_cast<double>(a.z) * a.z);
  // A zero vector is returned unchanged rather than divided by zero.
  if (length == 0.0) return a;
  return Point3(static_cast<float>(a.x / length), static_cast<float>(a.y / length), static_cast<float>(a.z / length));
}

void Matrix3::IdentityMatrix() {
  rows_[0] = Point3(1, 0, 0);
  rows_[1] = Point3(0, 1, 0);
  rows_[2] = Point3(0, 0, 1);
  rows_[3] = Point3(0, 0, 0);
}

BOOL Matrix3::Parity() const {
  // X . (Y x Z), the signed volume of the three axes.
  const Point3 yz = CrossProd(rows_[1], rows_[2]);
  const float volume = rows_[0].x * yz.x + rows_[0].y * yz.y + rows_[0].z * yz.z;
  // ScaleMatrix((-1, 1, 1)) has volume -1, so parity 1; a pure rotation has volume +1.
  return volume < 0.0f ? 1 : 0;
}

Point3 VectorTransform(const Matrix3& m, const Point3& v) {
  const Point3& x = m.GetRow(0);
  const Point3& y = m.GetRow(1);
  const Point3& z = m.GetRow(2);
  return Point3(v.x * x.x + v.y * y.x + v.z * z.x, v.x * x.y + v.y * y.y + v.z * z.y,
                v.x * x.z + v.y * y.z + v.z * z.z);
}

Point3 operator*(const Point3& p, const Matrix3& m) { return VectorTransform(m, p) + m.GetRow(3); }

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
  Matrix3 out;
  // Each axis of a is turned by b's axes, and a's translation is moved as a point by b, so (p * a)
  // * b equals p * (a * b).
  for (int i = 0; i < 3; ++i) out.SetRow(i, VectorTransform(b, a.GetRow(i)));
  out.SetRow(3, a.GetRow(3) * b);
  return out;
}

Matrix3 TransMatrix(const Point3& t) {
  Matrix3 m;
  m.SetTrans(t);
  return m;
}

Matrix3 ScaleMatrix(const Point3& s) {
  return Matrix3(Point3(s.x, 0, 0), Point3(0, s.y, 0), Point3(0, 0, s.z), Point3(0, 0, 0));
}

Matrix3 RotateXMatrix(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // At 90 degrees c is near 0 and s near 1, so the Y row (0, c, s) points along Z.
  return Matrix3(Point3(1, 0, 0), Point3(0, c, s), Point3(0, -s, c), Point3(0, 0, 0));
}

Matrix3 RotateYMatrix(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return Matrix3(Point3(c, 0, -s), Point3(0, 1, 0), Point3(s, 0, c), Point3(0, 0, 0));
}

Matrix3 RotateZMatrix(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return Matrix3(Point3(c, s, 0), Point3(-s, c, 0), Point3(0, 0, 1), Point3(0, 0, 0));
}
