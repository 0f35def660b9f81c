// The geometry converter: triangulation of meshes and smoothing computed
// from normals (fbx_triangulate.h and fbx_smoothing.h do the work).
//
//   FbxGeometryConverter converter(manager);
//   FbxNodeAttribute* triangles = converter.Triangulate(node->GetNodeAttribute(), true);
//   converter.ComputeEdgeSmoothingFromNormals(mesh);
//   converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
#pragma once

#include "platform/fbx/mesh/fbx_mesh.h"

class FbxGeometryConverter {
 public:
  explicit FbxGeometryConverter(FbxManager* manager) : mManager(manager) {}

  // A triangulated copy of a mesh attribute, owned by the mesh's scene:
  // the same control points, every polygon cut into triangles by ear
  // clipping (polygons of fewer than 3 corners dropped), every layer
  // element remapped to the new corners, polygons and edges, deformers
  // copied (blend-shape targets' elements remapped too). With replace the
  // mesh's node uses the copy in its place, and the mesh, which the scene
  // no longer shows anywhere, gives up its polygon lists (it reads as a
  // mesh without polygons; its control points, layers and deformers stay).
  // Null when the attribute is not a mesh of a scene. legacy is accepted
  // and changes nothing.
  FbxNodeAttribute* Triangulate(FbxNodeAttribute* attribute, bool replace, bool legacy = false);

  // Triangulate in its two steps, so that the meshes of many nodes can be
  // cut side by side. TriangulatedCopy makes the copy and changes nothing
  // the scene or any other mesh holds: calls for different meshes may run at
  // the same time (not two for one mesh: its edge list is built on first
  // use). Null when the attribute is not a mesh of a scene.
  // PlaceTriangulated then gives the copy to the scene and, with replace,
  // puts it in the mesh's place as Triangulate does; it changes the scene's
  // lists, so it runs on one thread, in the order the copies are wanted
  // there. Returns the copy as the scene holds it; null (the copy
  // released) when there is none or the attribute is not a mesh of a scene.
  std::unique_ptr<FbxMesh> TriangulatedCopy(const FbxNodeAttribute* attribute) const;
  FbxNodeAttribute* PlaceTriangulated(FbxNodeAttribute* attribute, std::unique_ptr<FbxMesh> copy, bool replace);

  // Fills smoothing element 0 (made in layer 0 when missing) per edge:
  // 1 where the polygons meeting at an edge have the same normals there
  // (normal element 0), else 0. False, changing nothing, without normals.
  bool ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const;
  // Turns smoothing element `index`, when it is per edge, into smoothing
  // groups per polygon (fbx_smoothing.h). False, changing nothing, when it
  // is missing or not per edge.
  bool ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int index = 0) const;

 private:
  [[maybe_unused]] FbxManager* mManager;  // kept for the interface; nothing needs it yet
};
