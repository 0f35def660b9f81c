#include "platform/fbx/scene/fbx_transform.h"

#include <cmath>

namespace {

// Axis sequences of the Euler orders, first applied first.
const int kOrderAxes[6][3] = {
    {0, 1, 2},  // XYZ
    {0, 2, 1},  // XZY
    {1, 2, 0},  // YZX
    {1, 0, 2},  // YXZ
    {2, 0, 1},  // ZXY
    {2, 1, 0},  // ZYX
};

FbxAMatrix Negated(const FbxVector4& t) { return FbxMatrixTranslation(FbxVector4(-t[0], -t[1], -t[2])); }

// The inverse of a diagonal scaling; a zero (or non-finite) factor maps to
// 0, so a collapsed parent axis stays collapsed instead of giving infinity.
FbxAMatrix InverseScaling(const FbxVector4& s) {
  FbxVector4 inv;
  for (int i = 0; i < 3; ++i) inv[i] = (s[i] != 0.0 && std::isfinite(s[i])) ? 1.0 / s[i] : 0.0;
  return FbxMatrixScaling(inv);
}

}  // namespace

FbxAMatrix FbxEulerToMatrix(const FbxVector4& degrees, int rotationOrder) {
  const int order = (rotationOrder >= 0 && rotationOrder < 6) ? rotationOrder : eEulerXYZ;
  const int* axes = kOrderAxes[order];
  // The first axis is applied first, so it stands rightmost.
  return FbxMatrixAxisRotation(axes[2], degrees[axes[2]]) *
         FbxMatrixAxisRotation(axes[1], degrees[axes[1]]) *
         FbxMatrixAxisRotation(axes[0], degrees[axes[0]]);
}

FbxVector4 FbxMatrixToEuler(const FbxAMatrix& m, int rotationOrder) {
  const int order = (rotationOrder >= 0 && rotationOrder < 6) ? rotationOrder : eEulerXYZ;
  const int* axes = kOrderAxes[order];
  // Renaming the axes (first -> x, second -> y, third -> z) turns the order
  // into X, Y, Z; an odd renaming mirrors, which turns every angle round.
  const bool odd = order == eEulerXZY || order == eEulerYXZ || order == eEulerZYX;
  // e(r, c): row r, column c of the column-vector matrix, renamed.
  auto e = [&](int r, int c) { return m.mData[axes[c]][axes[r]]; };
  const double s = e(2, 0);
  double a, b, c;
  const double kDegrees = 57.295779513082321;
  if (std::fabs(s) < 1.0 - 1e-12) {
    b = std::asin(-s);
    a = std::atan2(e(2, 1), e(2, 2));
    c = std::atan2(e(1, 0), e(0, 0));
  } else {
    // Gimbal lock: only a combination of the outer angles is defined.
    b = s < 0.0 ? 1.5707963267948966 : -1.5707963267948966;
    a = 0.0;
    c = std::atan2(-e(0, 1), e(1, 1));
  }
  const double sign = odd ? -1.0 : 1.0;
  FbxVector4 out(0, 0, 0, 1);
  out[axes[0]] = sign * a * kDegrees;
  out[axes[1]] = sign * b * kDegrees;
  out[axes[2]] = sign * c * kDegrees;
  return out;
}

bool FbxRotationSpaceApplies(const FbxTransformValues& v) {
  return v.rotationActive && !v.rotationSpaceForLimitOnly;
}

int FbxEffectiveRotationOrder(const FbxTransformValues& v) {
  if (!FbxRotationSpaceApplies(v) || v.rotationOrder < 0 || v.rotationOrder >= 6) return eEulerXYZ;
  return v.rotationOrder;
}

FbxAMatrix FbxLocalRotationMatrix(const FbxTransformValues& v) {
  if (!FbxRotationSpaceApplies(v)) return FbxEulerToMatrix(v.rotation, eEulerXYZ);
  const FbxAMatrix pre = FbxEulerToMatrix(v.preRotation, eEulerXYZ);
  const FbxAMatrix rot = FbxEulerToMatrix(v.rotation, FbxEffectiveRotationOrder(v));
  // A rotation's inverse is its transpose.
  const FbxAMatrix post = FbxEulerToMatrix(v.postRotation, eEulerXYZ);
  FbxAMatrix postInverse;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) postInverse.mData[r][c] = post.mData[c][r];
  }
  return pre * rot * postInverse;
}

FbxAMatrix FbxLocalTransform(const FbxTransformValues& v) {
  return FbxMatrixTranslation(v.translation) * FbxMatrixTranslation(v.rotationOffset) *
         FbxMatrixTranslation(v.rotationPivot) * FbxLocalRotationMatrix(v) * Negated(v.rotationPivot) *
         FbxMatrixTranslation(v.scalingOffset) * FbxMatrixTranslation(v.scalingPivot) *
         FbxMatrixScaling(v.scaling) * Negated(v.scalingPivot);
}

void FbxSplitRotationScale(const FbxAMatrix& m, FbxAMatrix& rotation, FbxAMatrix& remainder) {
  const FbxAMatrix linear = FbxMatrixLinearPart(m);
  rotation.SetIdentity();
  double axes[3][3];
  bool degenerate = false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) axes[r][c] = linear.mData[r][c];
    for (int p = 0; p < r; ++p) {
      const double d = axes[r][0] * axes[p][0] + axes[r][1] * axes[p][1] + axes[r][2] * axes[p][2];
      for (int c = 0; c < 3; ++c) axes[r][c] -= d * axes[p][c];
    }
    const double len = std::sqrt(axes[r][0] * axes[r][0] + axes[r][1] * axes[r][1] + axes[r][2] * axes[r][2]);
    if (!(len > 1e-12) || !std::isfinite(len)) {
      degenerate = true;
      break;
    }
    for (int c = 0; c < 3; ++c) axes[r][c] /= len;
  }
  if (!degenerate) {
    // A mirrored matrix: keep the rotation proper and leave the mirror in the
    // remainder.
    const double det = axes[0][0] * (axes[1][1] * axes[2][2] - axes[1][2] * axes[2][1]) -
                       axes[0][1] * (axes[1][0] * axes[2][2] - axes[1][2] * axes[2][0]) +
                       axes[0][2] * (axes[1][0] * axes[2][1] - axes[1][1] * axes[2][0]);
    if (det < 0.0) {
      for (int c = 0; c < 3; ++c) axes[2][c] = -axes[2][c];
    }
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) rotation.mData[r][c] = axes[r][c];
    }
  }
  FbxAMatrix inverse;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) inverse.mData[r][c] = rotation.mData[c][r];
  }
  remainder = inverse * linear;
}

FbxAMatrix FbxGlobalTransform(const FbxAMatrix& parentGlobal, const FbxVector4& parentScaling,
                              const FbxTransformValues& v) {
  const FbxAMatrix local = FbxLocalTransform(v);
  if (v.inheritType == FbxTransform::eInheritRSrs) return parentGlobal * local;

  FbxAMatrix parentRotation;
  FbxAMatrix parentRest;
  FbxSplitRotationScale(parentGlobal, parentRotation, parentRest);
  const FbxAMatrix localRotation = FbxLocalRotationMatrix(v);
  const FbxAMatrix localScaling = FbxMatrixScaling(v.scaling);
  FbxAMatrix global;
  if (v.inheritType == FbxTransform::eInheritRrs) {
    global = parentRotation * localRotation * parentRest * InverseScaling(parentScaling) * localScaling;
  } else {
    global = parentRotation * localRotation * parentRest * localScaling;
  }
  global.SetT(parentGlobal.MultT(local.GetT()));
  return global;
}

FbxAMatrix FbxGeometricTransform(const FbxVector4& translation, const FbxVector4& rotation,
                                 const FbxVector4& scaling) {
  return FbxAMatrix(translation, rotation, scaling);
}
