// Host transforms into the game's coordinates, shared by the scene walk, the
// mesh reading and the animation sampling.
//
// Coordinates: the host is Z-up; the game has Y and Z of the host exchanged.
// Host transforms arrive as Matrix3 (rows X, Y, Z, translation; row vectors)
// and are stored as Mat44 (row-major, axes in the columns, translation in
// elements 3, 7 and 11; column vectors).
#pragma once

#include "core/scene.h"
#include "platform/max/maxsdk.h"

// A node transform: the host matrix with Y and Z exchanged on both sides,
// then orthonormalised (Mat44Orthonormalize) and its column 2 rebuilt as
// column 0 x column 1 (Mat44RebuildZAxis): no scale, never mirroring.
void PluginConvertNodeMatrix(Mat44& out, const Matrix3& m);
// An object transform: the host matrix with Y and Z exchanged on the output
// side only, neither orthonormalised nor rebuilt: applied to a point of the
// host object's space it gives the scene position with Y and Z exchanged,
// with the object's scale and mirroring.
void PluginConvertObjectMatrix(Mat44& out, const Matrix3& m);
