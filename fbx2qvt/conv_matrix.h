// Matrices of fbx2qvt: FBX matrices into the game's space, and a node's
// geometric transform. Shared by the scene walk, the mesh and skin reading
// and the animation sampling.
//
// Coordinates: the FBX scene is right-handed; the game's space is the same
// space mirrored in z. Every matrix and point read from FBX goes through the
// conversions below. World matrices carry no scale (orthonormalised); the
// mesh reading keeps scale, shear and mirroring in the vertices instead.
#pragma once

#include "core/scene.h"

class FbxAMatrix;
class FbxNode;
struct ConvSceneState;

// FBX matrix (rows 0-2 the axes, row 3 the translation) to Mat44 in the
// game's space: transposed (axes become columns), the whole third row
// negated (mirror in z), narrowed to float, then Mat44Orthonormalize and
// Mat44RebuildZAxis, so the 3x3 part is a proper rotation. A node translated
// by (1, 2, 3) gives translation (1, 2, -3).
void ConvFbxMatrixToMat44(Mat44& out, FbxAMatrix g);
// The same transposition and mirror without orthonormalisation: scale, shear
// and the source's own mirroring remain (for mesh data).
void ConvFbxMatrixToMat44Mirrored(Mat44& out, FbxAMatrix g);
// The node's global transform at the infinite time times its geometric
// transform (GeometricTranslation, GeometricRotation, GeometricScaling of the
// source pivot set), the global one on the left.
FbxAMatrix ConvGetNodeGeometricTransform(ConvSceneState& state, FbxNode* node);
