// Small helpers that the mesh, skin and texture readers of fbx2qvt share:
// reading one value of an FBX layer element, narrowing FBX vectors into the
// scene model, the corner order of the game's triangles, and name comparison.
#pragma once

#include "core/scene.h"
#include "platform/fbx/mesh/fbx_layer.h"

// Number of the direct item that value n of an element is: n for eDirect,
// index[n] for eIndexToDirect, item 0 for any other reference mode; -1 when
// that item (or index entry) does not exist.
template <class T>
int ConvLayerDirectItem(const FbxLayerElementTemplate<T>& element, int n) {
  int item = 0;
  switch (element.GetReferenceMode()) {
    case FbxLayerElement::eDirect: item = n; break;
    case FbxLayerElement::eIndexToDirect:
      if (n < 0 || n >= element.GetIndexArray().GetCount()) return -1;
      item = element.GetIndexArray().GetAt(n);
      break;
    default: break;
  }
  return item >= 0 && item < element.GetDirectArray().GetCount() ? item : -1;
}

// x, y, z of a four-double vector narrowed to float.
inline Vec3 ConvNarrowVector(const FbxVector4& v) {
  return Vec3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Moves a vector read from the file into scene space: through the geometric
// matrix g's 3x3 part (conv_mesh.h), then normalised (Vec3Normalize: a
// vector shorter than kNormalizeMinLength, a missing one say, is left as it
// is).
void ConvVectorToScene(Vec3& v, const Mat44& g);

// The game's corner (0 to 2) of a triangle's source corner c: c itself, or,
// with swap set, corners 1 and 2 exchanged. swap is set when the geometric
// matrix does not mirror: it holds the z mirror, which reverses the winding
// as the game wants it, so a node that mirrors itself undoes that and the
// exchange restores it. Every per-corner value follows its corner.
inline int ConvDestCorner(int c, int swap) { return swap ? (3 - c) % 3 : c; }

// True when a and b are the same text without regard to ASCII letter case
// (other bytes compare as they are, whatever the process locale).
bool ConvSameTextIgnoringCase(const char* a, const char* b);
