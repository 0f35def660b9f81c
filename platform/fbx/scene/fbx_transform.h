// The FBX node transform chain, from property values to matrices.
//
// A node's local transform, with every vector in the node's parent space and
// angles in degrees, applied right to left to a point of the node:
//
//   L = T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
//
//   T     "Lcl Translation"       Roff "RotationOffset"   Rp "RotationPivot"
//   Rpre  "PreRotation"           R    "Lcl Rotation" in "RotationOrder"
//   Rpost "PostRotation"          Soff "ScalingOffset"    Sp "ScalingPivot"
//   S     "Lcl Scaling"
//
// Pre- and post-rotation are always X, Y, Z Euler angles. They and the
// rotation order apply only when "RotationActive" is 1 and
// "RotationSpaceForLimitOnly" is 0 (that flag keeps the rotation space for
// the rotation limits alone); otherwise R is plain X, Y, Z Euler angles and
// Rpre, Rpost are the identity.
//
// The global transform joins the parent's global matrix P with L according
// to "InheritType". Write P = Rg * Sg, Rg the orthonormal part of P's axes
// (Gram-Schmidt in X, Y, Z order, a proper rotation) and Sg = Rg^-1 * P the
// rest (scale and any shear); write L's linear part as Rl * Sl with
// Rl = Rpre * R * Rpost^-1 and Sl = S. Then the global axes are
//
//   eInheritRrSs (0): Rg * Rl * Sg * Sl               parent scale in the child's rotated frame
//   eInheritRSrs (1): Rg * Sg * Rl * Sl  = P * L      plain matrix product
//   eInheritRrs  (2): Rg * Rl * Sg * Sp^-1 * Sl       the parent's own "Lcl Scaling" Sp is not inherited
//
// and the global translation is always P applied to L's translation.
// Geometric transforms ("GeometricTranslation/Rotation/Scaling") apply to the
// node's own geometry only: Geo = T * R(X, Y, Z) * S, used as Global * Geo,
// never inherited by children.
#pragma once

#include "platform/fbx/fbx_math.h"

enum EFbxRotationOrder {
  eEulerXYZ = 0,
  eEulerXZY = 1,
  eEulerYZX = 2,
  eEulerYXZ = 3,
  eEulerZXY = 4,
  eEulerZYX = 5,
  eSphericXYZ = 6  // evaluated as X, Y, Z Euler angles
};

namespace FbxTransform {
enum EInheritType { eInheritRrSs = 0, eInheritRSrs = 1, eInheritRrs = 2 };
}

// The property values that make a node's local transform.
struct FbxTransformValues {
  FbxVector4 translation{0, 0, 0, 1};
  FbxVector4 rotationOffset{0, 0, 0, 1};
  FbxVector4 rotationPivot{0, 0, 0, 1};
  FbxVector4 preRotation{0, 0, 0, 1};
  FbxVector4 rotation{0, 0, 0, 1};
  FbxVector4 postRotation{0, 0, 0, 1};
  FbxVector4 scalingOffset{0, 0, 0, 1};
  FbxVector4 scalingPivot{0, 0, 0, 1};
  FbxVector4 scaling{1, 1, 1, 1};
  int rotationOrder = eEulerXYZ;  // values outside 0..6 are taken as X, Y, Z
  bool rotationActive = false;
  bool rotationSpaceForLimitOnly = false;
  int inheritType = FbxTransform::eInheritRrSs;  // values outside 0..2 as RrSs
};

// Rotation matrix of Euler angles (degrees) in an order: for eEulerXYZ the
// X rotation is applied first, then Y, then Z (R = Rz * Ry * Rx); the other
// orders likewise in the sequence their names give.
FbxAMatrix FbxEulerToMatrix(const FbxVector4& degrees, int rotationOrder);

// Euler angles (degrees) of a rotation in an order, the inverse of
// FbxEulerToMatrix: the middle angle lies in [-90, 90], the others in
// (-180, 180]; at the poles (middle angle +-90) the first angle is 0. Only
// the 3 x 3 part is read and it must be a rotation.
FbxVector4 FbxMatrixToEuler(const FbxAMatrix& m, int rotationOrder);

// Whether the rotation space (order, pre- and post-rotation) applies: rotation
// active and not kept for the limits only.
bool FbxRotationSpaceApplies(const FbxTransformValues& v);

// The order a node's rotation is evaluated in: its RotationOrder when the
// rotation space applies, else X, Y, Z.
int FbxEffectiveRotationOrder(const FbxTransformValues& v);

// Rpre * R * Rpost^-1 (R alone in X, Y, Z order when the rotation space does
// not apply).
FbxAMatrix FbxLocalRotationMatrix(const FbxTransformValues& v);

// The local transform L above.
FbxAMatrix FbxLocalTransform(const FbxTransformValues& v);

// The global transform of a node from its parent's global matrix and the
// parent's own "Lcl Scaling" (used by eInheritRrs only). A node under the
// root passes the identity and (1, 1, 1).
FbxAMatrix FbxGlobalTransform(const FbxAMatrix& parentGlobal, const FbxVector4& parentScaling,
                              const FbxTransformValues& v);

// T * R * S of the geometric translation, rotation (X, Y, Z) and scaling.
FbxAMatrix FbxGeometricTransform(const FbxVector4& translation, const FbxVector4& rotation,
                                 const FbxVector4& scaling);

// P = Rg * Sg as above: rotation (proper, orthonormal) and the remainder.
void FbxSplitRotationScale(const FbxAMatrix& m, FbxAMatrix& rotation, FbxAMatrix& remainder);
