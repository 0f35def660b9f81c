/*
 * Converts FBX matrices into the game's z-mirrored space, as a pure rotation or with scale and
 * mirroring kept, and builds a node's geometric transform.
 */
#include "fbx2qvt/conv_matrix.h"

#include "fbx2qvt/conv_scene.h"
#include "platform/fbx/fbxsdk.h"

namespace {

// The transposition shared by both conversions: FBX rows (axes, translation)
// become Mat44 columns; z (row 2 of the result) is negated when mirror is set.
void TransposeFbxMatrix(Mat44& out, const FbxAMatrix& g, bool mirror) {
  Mat44Identity(out);
  for (int c = 0; c < 4; ++c) {
    out.m[0 * 4 + c] = static_cast<float>(g[c][0]);
    out.m[1 * 4 + c] = static_cast<float>(g[c][1]);
    // Only the z component of each axis and of the translation is negated: translation (1, 2, 3)
    // becomes (1, 2, -3).
    out.m[2 * 4 + c] = static_cast<float>(mirror ? -g[c][2] : g[c][2]);
  }
}

}  // namespace

void ConvFbxMatrixToMat44(Mat44& out, FbxAMatrix g) {
  TransposeFbxMatrix(out, g, true);
  Mat44Orthonormalize(out);
  Mat44RebuildZAxis(out);
}

void ConvFbxMatrixToMat44Mirrored(Mat44& out, FbxAMatrix g) {
  Mat44 plain;
  TransposeFbxMatrix(plain, g, false);
  Mat44 mirror;
  Mat44Identity(mirror);
  mirror.m[10] = -1.0f;
  Mat44Multiply(out, mirror, plain);
}

FbxAMatrix ConvGetNodeGeometricTransform(ConvSceneState& state, FbxNode* node) {
  FbxAMatrix geometric;
  geometric.SetT(node->GetGeometricTranslation(FbxNode::eSourcePivot));
  geometric.SetR(node->GetGeometricRotation(FbxNode::eSourcePivot));
  geometric.SetS(node->GetGeometricScaling(FbxNode::eSourcePivot));
  FbxAMatrix global = state.evaluator->GetNodeGlobalTransform(
      node, FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot, false, false);
  // With the global transform on the left, the geometric offset applies to the mesh first, then
  // the node's world placement.
  return global * geometric;
}
