// Geometry node attributes. A mesh holds its control points in the space of
// its node's geometry: a control point p lands in the scene at
// Global x Geometric x p (fbx_transform.h).
//
// 7.x files keep them in a Geometry object ("Vertices"), 6.x files in the
// Model itself. The scene makes one FbxMesh per mesh node attribute; the
// rest of the mesh (polygons, layer elements, deformers) is read from its
// source object (FbxNodeAttribute::GetSourceObject()).
#pragma once

#include <vector>

#include "platform/fbx/fbx_scene.h"

class FbxGeometry : public FbxNodeAttribute {
 protected:
  using FbxNodeAttribute::FbxNodeAttribute;
};

class FbxMesh : public FbxGeometry {
 public:
  int GetControlPointsCount() const { return static_cast<int>(mControlPoints.size()); }
  // (x, y, z, 1) each; null when there are none.
  FbxVector4* GetControlPoints() { return mControlPoints.empty() ? nullptr : mControlPoints.data(); }
  const FbxVector4* GetControlPoints() const {
    return mControlPoints.empty() ? nullptr : mControlPoints.data();
  }
  FbxVector4 GetControlPointAt(int index) const;

 private:
  friend class FbxScene;
  FbxMesh(FbxScene* scene, const fbx::Object* object, const char* name);
  // Reads "Vertices" (three numbers per point; a partial last point is
  // dropped).
  void ReadControlPoints();

  std::vector<FbxVector4> mControlPoints;
};
