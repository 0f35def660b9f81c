// Matrix3: the host's affine transform, four rows of three floats: the X, Y
// and Z axes and the translation. Points are row vectors, p' = p * M =
// p.x X + p.y Y + p.z Z + T, so A * B applies A first, then B (a node's world
// transform is its local transform times its parent's world transform).
#pragma once

#include "platform/max/max_types.h"

class Matrix3 {
 public:
  // The identity.
  Matrix3() { IdentityMatrix(); }
  Matrix3(const Point3& x, const Point3& y, const Point3& z, const Point3& t) : rows_{x, y, z, t} {}

  void IdentityMatrix();
  // Row i: 0 X axis, 1 Y axis, 2 Z axis, 3 translation.
  const Point3& GetRow(int i) const { return rows_[i]; }
  void SetRow(int i, const Point3& row) { rows_[i] = row; }
  Point3 GetTrans() const { return rows_[3]; }
  void SetTrans(const Point3& t) { rows_[3] = t; }
  // Non-zero when the transform mirrors: the determinant of the three axes
  // is negative.
  BOOL Parity() const;

 private:
  Point3 rows_[4];
};

// a first, then b.
Matrix3 operator*(const Matrix3& a, const Matrix3& b);
// The point p moved by m (translation included).
Point3 operator*(const Point3& p, const Matrix3& m);
// The direction v turned by the axes of m (no translation).
Point3 VectorTransform(const Matrix3& m, const Point3& v);

Matrix3 TransMatrix(const Point3& t);
Matrix3 ScaleMatrix(const Point3& s);
// Right-handed turns by angles in radians: X turns Y toward Z, Y turns Z
// toward X, Z turns X toward Y.
Matrix3 RotateXMatrix(float radians);
Matrix3 RotateYMatrix(float radians);
Matrix3 RotateZMatrix(float radians);
