#include <gtest/gtest.h>

#include "platform/fbx/scene/fbx_transform.h"

namespace {

struct V3 {
  double x, y, z;
};

void ExpectNear(const FbxVector4& got, const V3& want, double tolerance = 1e-12) {
  EXPECT_NEAR(got[0], want.x, tolerance);
  EXPECT_NEAR(got[1], want.y, tolerance);
  EXPECT_NEAR(got[2], want.z, tolerance);
}

// 90 degrees about each axis, in every order: the images of the X and Y axes
// worked out by hand (Rx: y->z, z->-y; Ry: z->x, x->-z; Rz: x->y, y->-x).
TEST(NodeTransform, SixRotationOrders) {
  struct Case {
    int order;
    V3 xImage;
    V3 yImage;
  };
  const Case cases[] = {
      {eEulerXYZ, {0, 0, -1}, {0, 1, 0}},  {eEulerXZY, {0, 1, 0}, {1, 0, 0}},
      {eEulerYZX, {0, 1, 0}, {-1, 0, 0}},  {eEulerYXZ, {-1, 0, 0}, {0, 0, 1}},
      {eEulerZXY, {1, 0, 0}, {0, 0, 1}},   {eEulerZYX, {0, 0, 1}, {0, -1, 0}},
      {eSphericXYZ, {0, 0, -1}, {0, 1, 0}}, {99, {0, 0, -1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    const FbxAMatrix m = FbxEulerToMatrix(FbxVector4(90, 90, 90), c.order);
    ExpectNear(m.MultT(FbxVector4(1, 0, 0)), c.xImage);
    ExpectNear(m.MultT(FbxVector4(0, 1, 0)), c.yImage);
    // The rows are the axes' images.
    ExpectNear(m.GetRow(0), c.xImage);
  }
  const FbxAMatrix x30 = FbxEulerToMatrix(FbxVector4(30, 0, 0), eEulerXYZ);
  ExpectNear(x30.MultT(FbxVector4(0, 1, 0)), {0, 0.86602540378443865, 0.5});
}

// One point through the whole chain, step by step by hand:
// (1,1,0) -Sp-> (1,0,0) -S-> (2,0,0) +Sp (2,1,0) +Soff (2,1,1) -Rp (1,1,1)
// Rpre z90 (-1,1,1) +Rp (0,1,1) +Roff (0,2,1) +T (10,2,1).
TEST(NodeTransform, ChainWithPivotsAndOffsets) {
  FbxTransformValues v;
  v.translation = FbxVector4(10, 0, 0);
  v.rotationOffset = FbxVector4(0, 1, 0);
  v.rotationPivot = FbxVector4(1, 0, 0);
  v.preRotation = FbxVector4(0, 0, 90);
  v.scalingOffset = FbxVector4(0, 0, 1);
  v.scalingPivot = FbxVector4(0, 1, 0);
  v.scaling = FbxVector4(2, 2, 2);
  v.rotationActive = true;

  struct Case {
    const char* what;
    bool active;
    FbxVector4 postRotation;
    int order;
    FbxVector4 rotation;
    V3 image;
    bool limitOnly = false;
  };
  const Case cases[] = {
      {"pre-rotation", true, {0, 0, 0}, eEulerXYZ, {0, 0, 0}, {10, 2, 1}},
      // RotationSpaceForLimitOnly: active, yet as inactive.
      {"limit only", true, {0, 0, 90}, eEulerXYZ, {0, 0, 0}, {12, 2, 1}, true},
      {"order limit only", true, {0, 0, 0}, eEulerZYX, {90, 90, 0}, {12, 0, -1}, true},
      // RotationActive 0: pre-rotation ignored, (1,1,1) +Rp (2,1,1) +Roff (2,2,1) +T.
      {"inactive", false, {0, 0, 0}, eEulerXYZ, {0, 0, 0}, {12, 2, 1}},
      // Post-rotation z90 is inverted: (1,1,1) -> (1,-1,1), then pre z90 (1,1,1).
      {"post-rotation", true, {0, 0, 90}, eEulerXYZ, {0, 0, 0}, {12, 2, 1}},
      // Rotation order used when active: ZYX of (90,90,0) = X after Y:
      // (1,1,1) -Ry-> (1,1,-1) -Rx-> (1,1,1); pre z90 (-1,1,1) ...
      {"order active", true, {0, 0, 0}, eEulerZYX, {90, 90, 0}, {10, 2, 1}},
      // ... and ignored when inactive: XYZ: (1,1,1) -Rx-> (1,-1,1) -Ry-> (1,-1,-1)
      // +Rp (2,-1,-1) +Roff (2,0,-1) +T (12,0,-1).
      {"order inactive", false, {0, 0, 0}, eEulerZYX, {90, 90, 0}, {12, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FbxTransformValues w = v;
    w.rotationActive = c.active;
    w.rotationSpaceForLimitOnly = c.limitOnly;
    w.postRotation = c.postRotation;
    w.rotationOrder = c.order;
    w.rotation = c.rotation;
    ExpectNear(FbxLocalTransform(w).MultT(FbxVector4(1, 1, 0)), c.image);
    // Under the root the global transform is the local one.
    ExpectNear(FbxGlobalTransform(FbxAMatrix(), FbxVector4(1, 1, 1), w).MultT(FbxVector4(1, 1, 0)),
               c.image);
  }
}

// A parent scaled (2, 1, 1); the child at (1, 0, 0) turned 90 degrees about Z.
TEST(NodeTransform, InheritTypesUnderNonUniformScale) {
  FbxTransformValues parent;
  parent.scaling = FbxVector4(2, 1, 1);
  const FbxAMatrix parentGlobal = FbxGlobalTransform(FbxAMatrix(), FbxVector4(1, 1, 1), parent);

  struct Case {
    int inherit;
    V3 xImage;  // image of the child's X axis (row 0)
    V3 yImage;
  };
  const Case cases[] = {
      // Rg Rl Sg Sl: the parent's scale acts along the child's own axes.
      {FbxTransform::eInheritRrSs, {0, 2, 0}, {-1, 0, 0}},
      // P L: the child is squashed in the parent's frame.
      {FbxTransform::eInheritRSrs, {0, 1, 0}, {-2, 0, 0}},
      // The parent's own scaling is not inherited.
      {FbxTransform::eInheritRrs, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inherit);
    FbxTransformValues child;
    child.translation = FbxVector4(1, 0, 0);
    child.rotation = FbxVector4(0, 0, 90);
    child.inheritType = c.inherit;
    const FbxAMatrix g = FbxGlobalTransform(parentGlobal, parent.scaling, child);
    ExpectNear(g.GetRow(0), c.xImage);
    ExpectNear(g.GetRow(1), c.yImage);
    ExpectNear(g.GetRow(2), {0, 0, 1});
    ExpectNear(g.GetT(), {2, 0, 0});  // translation always goes through the parent
  }
}

TEST(NodeTransform, GeometricTransformAndMatrixKit) {
  // (1,0,0) -S-> (2,0,0) -Rz90-> (0,2,0) -T-> (1,4,3).
  const FbxAMatrix geo = FbxGeometricTransform(FbxVector4(1, 2, 3), FbxVector4(0, 0, 90), FbxVector4(2, 1, 1));
  ExpectNear(geo.MultT(FbxVector4(1, 0, 0)), {1, 4, 3});
  ExpectNear((geo.Inverse() * geo).MultT(FbxVector4(5, 6, 7)), {5, 6, 7});
  ExpectNear(geo.Inverse().MultT(FbxVector4(1, 4, 3)), {1, 0, 0});
  // Product order: a * b applies b first.
  const FbxAMatrix t = FbxMatrixTranslation(FbxVector4(1, 0, 0));
  const FbxAMatrix s = FbxMatrixScaling(FbxVector4(3, 3, 3));
  ExpectNear((t * s).MultT(FbxVector4(1, 0, 0)), {4, 0, 0});
  ExpectNear((s * t).MultT(FbxVector4(1, 0, 0)), {6, 0, 0});
  // SetT / SetR / SetS in any order build T R S.
  FbxAMatrix m;
  m.SetS(FbxVector4(2, 1, 1));
  m.SetT(FbxVector4(1, 2, 3));
  m.SetR(FbxVector4(0, 0, 90));
  ExpectNear(m.MultT(FbxVector4(1, 0, 0)), {1, 4, 3});
  ExpectNear(m.GetS(), {2, 1, 1});
  EXPECT_NEAR(m[0][1], 2.0, 1e-12);  // the X axis row, scaled by 2, turned onto Y
  EXPECT_EQ(m[3][2], 3.0);
  // A singular matrix inverts to the identity instead of to infinities.
  ExpectNear(FbxMatrixScaling(FbxVector4(0, 1, 1)).Inverse().MultT(FbxVector4(1, 2, 3)), {1, 2, 3});
}

TEST(NodeTransform, SplitKeepsMirrorInRemainder) {
  FbxAMatrix rotation;
  FbxAMatrix rest;
  const FbxAMatrix m = FbxEulerToMatrix(FbxVector4(0, 0, 30), eEulerXYZ) * FbxMatrixScaling(FbxVector4(-2, 3, 4));
  FbxSplitRotationScale(m, rotation, rest);
  const FbxAMatrix back = rotation * rest;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.Get(r, c), m.Get(r, c), 1e-12);
  }
  // rotation is proper: det +1.
  const FbxVector4 x = rotation.GetRow(0), y = rotation.GetRow(1), z = rotation.GetRow(2);
  const double det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                     x[2] * (y[0] * z[1] - y[1] * z[0]);
  EXPECT_NEAR(det, 1.0, 1e-12);
}

}  // namespace

namespace {

// Euler angles back from matrices: the same rotation in every order,
// including the poles.
TEST(NodeTransform, MatrixToEulerRoundTrip) {
  const FbxVector4 angles[] = {{10, 20, 30}, {-170, 85, 45}, {0, 90, 0}, {30, -90, 60}, {179, 0, -179},
                               {0, 0, 0},    {45, 45, 45},   {-60, 10, 120}};
  for (int order = 0; order < 7; ++order) {
    for (const FbxVector4& a : angles) {
      SCOPED_TRACE(order);
      const FbxAMatrix m = FbxEulerToMatrix(a, order);
      const FbxVector4 back = FbxMatrixToEuler(m, order);
      const FbxAMatrix again = FbxEulerToMatrix(back, order);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(again.Get(r, c), m.Get(r, c), 1e-9);
      }
    }
  }
  // Inside the principal range the angles themselves come back.
  for (int order = 0; order < 6; ++order) {
    SCOPED_TRACE(order);
    const FbxVector4 back = FbxMatrixToEuler(FbxEulerToMatrix(FbxVector4(10, 20, 30), order), order);
    EXPECT_NEAR(back[0], 10, 1e-9);
    EXPECT_NEAR(back[1], 20, 1e-9);
    EXPECT_NEAR(back[2], 30, 1e-9);
  }
}

}  // namespace
