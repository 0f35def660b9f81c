// Double-precision vectors and affine matrices of the FBX reader.
//
// FbxAMatrix holds 4 x 4 doubles read row by row: rows 0, 1 and 2 are the
// images of the X, Y and Z axes and row 3 the translation, each as
// (x, y, z, w). So a point p maps to p.x row0 + p.y row1 + p.z row2 + row3,
// and the product a * b applies b first, then a (a parent's global matrix
// goes on the left of its child's local matrix). Angles are in degrees.
#pragma once

class FbxVector4 {
 public:
  FbxVector4() : mData{0.0, 0.0, 0.0, 1.0} {}
  FbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }

  double mData[4];
};

class FbxAMatrix {
 public:
  // The identity.
  FbxAMatrix();
  // T x R x S: scaling first, then the rotation (Euler angles in degrees, X
  // first, then Y, then Z), then the translation.
  FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);

  void SetIdentity();
  FbxVector4 GetRow(int row) const;
  void SetRow(int row, const FbxVector4& v);
  double Get(int row, int column) const { return mData[row][column]; }
  // m[r][c]: component c of row r.
  double* operator[](int row) { return mData[row]; }
  const double* operator[](int row) const { return mData[row]; }

  // The translation row.
  FbxVector4 GetT() const;
  void SetT(const FbxVector4& t);
  // Replace the rotation (X, Y, Z Euler degrees), keeping the length of
  // every axis row.
  void SetR(const FbxVector4& degrees);
  // Replace the axis lengths, keeping the directions of the axis rows (made
  // orthonormal; a degenerate set becomes the identity).
  void SetS(const FbxVector4& scaling);
  void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);
  // Lengths of the axis rows.
  FbxVector4 GetS() const;

  // a * b: b is applied first.
  FbxAMatrix operator*(const FbxAMatrix& b) const;
  // The inverse of the affine map; a singular matrix gives the identity.
  FbxAMatrix Inverse() const;
  // The image of a point (translation applied) and of a direction.
  FbxVector4 MultT(const FbxVector4& point) const;
  FbxVector4 MultR(const FbxVector4& direction) const;

  double mData[4][4];
};

// Helpers for building the transform chain (all angles in degrees).
FbxAMatrix FbxMatrixTranslation(const FbxVector4& t);
FbxAMatrix FbxMatrixScaling(const FbxVector4& s);
// Sine and cosine of an angle in degrees. Multiples of 90 degrees give exact
// 0, 1 and -1 (never -0.0); angles very near them give the same results on
// every C runtime; other angles give the runtime's sin and cos of
// degrees * pi / 180 (see the .cpp).
void FbxSinCosDegrees(double degrees, double& sine, double& cosine);
// Rotation about one axis (0 = X, 1 = Y, 2 = Z), right-handed.
FbxAMatrix FbxMatrixAxisRotation(int axis, double degrees);
// The 3 x 3 part only; the translation row is cleared.
FbxAMatrix FbxMatrixLinearPart(const FbxAMatrix& m);
