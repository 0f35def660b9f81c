#include "platform/fbx/fbx_math.h"

#include <cmath>

namespace {

// pi / 180 in full double precision.
constexpr double kRadiansPerDegree = 0.017453292519943295;

double Length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

FbxAMatrix::FbxAMatrix() { SetIdentity(); }

FbxAMatrix::FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) {
  SetTRS(t, r, s);
}

void FbxAMatrix::SetIdentity() {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) mData[r][c] = r == c ? 1.0 : 0.0;
  }
}

FbxVector4 FbxAMatrix::GetRow(int row) const {
  return FbxVector4(mData[row][0], mData[row][1], mData[row][2], mData[row][3]);
}

void FbxAMatrix::SetRow(int row, const FbxVector4& v) {
  for (int c = 0; c < 4; ++c) mData[row][c] = v[c];
}

FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(mData[3][0], mData[3][1], mData[3][2], 1.0); }

void FbxAMatrix::SetT(const FbxVector4& t) {
  mData[3][0] = t[0];
  mData[3][1] = t[1];
  mData[3][2] = t[2];
  mData[3][3] = 1.0;
}

FbxVector4 FbxAMatrix::GetS() const {
  return FbxVector4(Length3(mData[0]), Length3(mData[1]), Length3(mData[2]), 1.0);
}

void FbxAMatrix::SetR(const FbxVector4& degrees) {
  const FbxVector4 s = GetS();
  // X first, then Y, then Z.
  const FbxAMatrix rot = FbxMatrixAxisRotation(2, degrees[2]) * FbxMatrixAxisRotation(1, degrees[1]) *
                         FbxMatrixAxisRotation(0, degrees[0]);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) mData[r][c] = rot.mData[r][c] * s[r];
    mData[r][3] = 0.0;
  }
}

void FbxAMatrix::SetS(const FbxVector4& scaling) {
  // Gram-Schmidt on the axis rows in X, Y, Z order.
  double axes[3][3];
  bool degenerate = false;
  for (int r = 0; r < 3 && !degenerate; ++r) {
    for (int c = 0; c < 3; ++c) axes[r][c] = mData[r][c];
    for (int p = 0; p < r; ++p) {
      const double d = axes[r][0] * axes[p][0] + axes[r][1] * axes[p][1] + axes[r][2] * axes[p][2];
      for (int c = 0; c < 3; ++c) axes[r][c] -= d * axes[p][c];
    }
    const double len = Length3(axes[r]);
    if (!(len > 1e-300)) {
      degenerate = true;
      break;
    }
    for (int c = 0; c < 3; ++c) axes[r][c] /= len;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double a = degenerate ? (r == c ? 1.0 : 0.0) : axes[r][c];
      mData[r][c] = a * scaling[r];
    }
    mData[r][3] = 0.0;
  }
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) {
  SetIdentity();
  SetR(r);
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) mData[row][c] *= s[row];
  }
  SetT(t);
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& b) const {
  // Row-vector form: p' = p B A, so (A * B) = B A as plain row-major arrays.
  FbxAMatrix out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += b.mData[r][k] * mData[k][c];
      out.mData[r][c] = sum;
    }
  }
  return out;
}

FbxAMatrix FbxAMatrix::Inverse() const {
  // Inverse of the 3 x 3 axis block by cofactors, then the translation.
  const double(*m)[4] = mData;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  FbxAMatrix out;
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return out;
  const double inv = 1.0 / det;
  double a[3][3];
  a[0][0] = c00 * inv;
  a[1][0] = c01 * inv;
  a[2][0] = c02 * inv;
  a[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  a[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  a[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  a[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  a[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  a[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.mData[r][c] = a[r][c];
  }
  for (int c = 0; c < 3; ++c) {
    out.mData[3][c] = -(m[3][0] * a[0][c] + m[3][1] * a[1][c] + m[3][2] * a[2][c]);
  }
  return out;
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4& p) const {
  FbxVector4 out;
  for (int c = 0; c < 3; ++c) {
    out[c] = p[0] * mData[0][c] + p[1] * mData[1][c] + p[2] * mData[2][c] + mData[3][c];
  }
  out[3] = 1.0;
  return out;
}

FbxVector4 FbxAMatrix::MultR(const FbxVector4& v) const {
  FbxVector4 out;
  for (int c = 0; c < 3; ++c) out[c] = v[0] * mData[0][c] + v[1] * mData[1][c] + v[2] * mData[2][c];
  out[3] = 0.0;
  return out;
}

FbxAMatrix FbxMatrixTranslation(const FbxVector4& t) {
  FbxAMatrix m;
  m.SetT(t);
  return m;
}

FbxAMatrix FbxMatrixScaling(const FbxVector4& s) {
  FbxAMatrix m;
  for (int i = 0; i < 3; ++i) m.mData[i][i] = s[i];
  return m;
}

void FbxSinCosDegrees(double degrees, double& sine, double& cosine) {
  // Near a right angle the C runtimes part ways: cos(pi / 2) is 6.1232340e-17
  // with glibc and 6.1230318e-17 with the x87 instruction that mingw-w64
  // uses, and such values reached the output files, which must be the same
  // bytes whichever system wrote them. So an angle within kNearRightAngle of a
  // multiple of 90 degrees is taken as that multiple plus a small rest, both
  // exact in degrees (fmod is exact, and r - 90 q is exact because r and 90 q
  // lie within a factor of two of each other, or q is 0); the runtimes agree
  // on the sine and cosine of a small rest, and a right angle gives exact 0,
  // 1 and -1. Other angles go to the runtime as they always did, so their
  // results stay as they were.
  constexpr double kNearRightAngle = 1e-3;  // degrees
  const double r = std::fmod(degrees, 360.0);
  const double q = std::nearbyint(r / 90.0);  // -4 .. 4; NaN for NaN and infinities
  const double rest = r - 90.0 * q;
  if (!(std::fabs(rest) <= kNearRightAngle)) {
    const double a = degrees * kRadiansPerDegree;
    sine = std::sin(a);
    cosine = std::cos(a);
    return;
  }
  const double a = rest * kRadiansPerDegree;
  // No negative zeros: they would be other bytes in the files.
  const double s = rest == 0.0 ? 0.0 : std::sin(a);
  const double c = rest == 0.0 ? 1.0 : std::cos(a);
  switch ((static_cast<int>(q) % 4 + 4) % 4) {
    case 0: sine = s, cosine = c; break;
    case 1: sine = c, cosine = -s; break;
    case 2: sine = -s, cosine = -c; break;
    default: sine = -c, cosine = s; break;
  }
  sine += 0.0;
  cosine += 0.0;
}

FbxAMatrix FbxMatrixAxisRotation(int axis, double degrees) {
  FbxAMatrix m;
  if (degrees == 0.0) return m;
  double s = 0.0;
  double c = 1.0;
  FbxSinCosDegrees(degrees, s, c);
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  // The u axis turns toward v: right-handed about the third axis.
  m.mData[u][u] = c;
  m.mData[u][v] = s;
  m.mData[v][u] = -s;
  m.mData[v][v] = c;
  return m;
}

FbxAMatrix FbxMatrixLinearPart(const FbxAMatrix& m) {
  FbxAMatrix out = m;
  out.mData[3][0] = out.mData[3][1] = out.mData[3][2] = 0.0;
  out.mData[3][3] = 1.0;
  return out;
}
