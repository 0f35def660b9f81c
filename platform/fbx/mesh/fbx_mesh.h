// Geometry node attributes: control points, layer elements, deformers and
// polygon meshes. A mesh holds its control points in the space of its
// node's geometry: a control point p lands in the scene at
// Global x Geometric x p (fbx_transform.h).
//
// 7.x files keep a mesh in a Geometry object, 6.x files in the Model
// itself; both hold "Vertices" (x y z per control point),
// "PolygonVertexIndex" (control-point indices, the last corner of each
// polygon stored as -(index + 1)), optionally "Edges" (one corner number
// per edge), the layer elements (fbx_layer.h) and the Layer records. The
// scene makes one FbxMesh per mesh attribute of a node and reads it whole
// when the file is imported; deformers (skins, blend shapes) are attached
// once the node tree exists (fbx_skin.h, fbx_blendshape.h).
//
// Outside input is checked here once: a polygon index outside the control
// points leaves the mesh without polygons (with a warning), elements are
// checked as fbx_layer.h says; every accessor bounds-checks its arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/mesh/fbx_layer.h"
#include "platform/fbx/scene/fbx_scene.h"
#include "platform/fbx/mesh/fbx_smoothing.h"

namespace fbx {

// How the corners, polygons and edges of a triangulated mesh come from the
// mesh it was made from (FbxGeometryConverter::Triangulate): per new
// triangle its source polygon, per new corner its source corner, per new
// edge its source edge or -1 for a new inner edge. Shared: the remapped
// elements read their source's values through these lists.
struct ElementRemap {
  SharedIndexMap sourcePolygon;
  SharedIndexMap sourceCorner;
  SharedIndexMap sourceEdge;
};

// A copy of an element for the triangulated mesh: per-corner, per-polygon
// and per-edge values follow the remap (new inner edges of a smoothing
// element are smooth, of other elements take the default value);
// per-control-point and whole-mesh elements are copied as they are.
std::unique_ptr<FbxLayerElement> RemapLayerElement(const FbxLayerElement& element, const ElementRemap& remap);

}  // namespace fbx

// Control points and layers (meshes and blend-shape targets).
class FbxGeometryBase : public FbxNodeAttribute {
 public:
  ~FbxGeometryBase() override;

  int GetControlPointsCount() const { return static_cast<int>(Points().size()); }
  // (x, y, z, 1) each; null when there are none.
  FbxVector4* GetControlPoints();
  const FbxVector4* GetControlPoints() const { return Points().empty() ? nullptr : Points().data(); }
  // (0, 0, 0, 1) for an index out of range.
  FbxVector4 GetControlPointAt(int index) const;

  int GetLayerCount() const { return static_cast<int>(mLayers.size()); }
  FbxLayer* GetLayer(int index) const;

  // Elements of one type over all layers, in layer order; index out of
  // range gives null.
  int GetElementNormalCount() const;
  FbxLayerElementNormal* GetElementNormal(int index = 0) const;
  int GetElementTangentCount() const;
  FbxLayerElementTangent* GetElementTangent(int index = 0) const;
  int GetElementBinormalCount() const;
  FbxLayerElementBinormal* GetElementBinormal(int index = 0) const;
  // UV sets of every texture channel (all of them are diffuse here).
  int GetElementUVCount(FbxLayerElement::EType channel = FbxLayerElement::eUnknown) const;
  FbxLayerElementUV* GetElementUV(int index = 0, FbxLayerElement::EType channel = FbxLayerElement::eUnknown) const;
  int GetElementVertexColorCount() const;
  FbxLayerElementVertexColor* GetElementVertexColor(int index = 0) const;
  int GetElementMaterialCount() const;
  FbxLayerElementMaterial* GetElementMaterial(int index = 0) const;
  int GetElementSmoothingCount() const;
  FbxLayerElementSmoothing* GetElementSmoothing(int index = 0) const;

  // Puts an element into a layer (made when missing), replacing one of the
  // same type; returns it. Used by the geometry converter.
  FbxLayerElement* SetLayerElement(int layer, std::unique_ptr<FbxLayerElement> element);

 protected:
  FbxGeometryBase(FbxScene* scene, const fbx::Object* object, EType type, const char* name);
  // Copies the layers of another geometry through a remap (null: as they
  // are).
  void CopyLayers(const FbxGeometryBase& from, const fbx::ElementRemap* remap);
  // "<file>: <what>" into the scene's warnings, or into mWarningsHeld
  // while that is set.
  void Warn(const std::string& what) const;
  // Where Warn puts its messages while the geometry is read beside other
  // readings (the scene merges them in order afterwards); null: the scene.
  std::vector<std::string>* mWarningsHeld = nullptr;
  // The owner's description for messages ("Geometry::Cube").
  std::string Describe() const;

  // The control points. Copies of a geometry (its triangulated mesh, the
  // shapes of that mesh) share them until one is handed out for writing
  // (GetControlPoints); a geometry whose points were handed out copies
  // them instead, so that writing through that pointer reaches it alone.
  const std::vector<FbxVector4>& Points() const;
  std::vector<FbxVector4>& MutablePoints();
  void SetPoints(std::vector<FbxVector4> points);
  void SharePoints(const FbxGeometryBase& from);

 private:
  std::shared_ptr<std::vector<FbxVector4>> mControlPoints;
  bool mPointsHandedOut = false;
  template <class E>
  E* ElementOfType(int index) const;
  template <class E>
  int CountOfType() const;

  std::vector<std::unique_ptr<FbxLayerElement>> mElements;
  std::vector<std::unique_ptr<FbxLayer>> mLayers;
  friend class FbxMesh;
  friend class FbxShape;
  friend class FbxBlendShape;
  friend class FbxGeometryConverter;
};

// A blend-shape target: full control points (absolute positions, as many as
// the base mesh has) and, where the file has shape normals, a normal
// element of the base mesh's layout (fbx_blendshape.h).
class FbxShape : public FbxGeometryBase {
 public:
  // The mesh the shape belongs to.
  FbxGeometryBase* GetBaseGeometry() const { return mBase; }

 private:
  friend class FbxScene;
  friend class FbxBlendShape;
  friend class FbxBlendShapeChannel;
  FbxShape(FbxScene* scene, const fbx::Object* object, const char* name, FbxGeometryBase* base);
  FbxGeometryBase* mBase;
};

class FbxDeformer : public FbxObject {
 public:
  enum EDeformerType { eUnknown = 0, eSkin = 1, eBlendShape = 2, eVertexCache = 3 };
  virtual EDeformerType GetDeformerType() const = 0;
  // A copy for a triangulated mesh (the base geometry of the copy's shapes
  // is `base`).
  virtual std::unique_ptr<FbxDeformer> CloneFor(FbxGeometryBase* base, const fbx::ElementRemap& remap) const = 0;

 protected:
  using FbxObject::FbxObject;
};

// Geometry with deformers, owned by the geometry in file order.
class FbxGeometry : public FbxGeometryBase {
 public:
  ~FbxGeometry() override;
  int GetDeformerCount() const { return static_cast<int>(mDeformers.size()); }
  int GetDeformerCount(FbxDeformer::EDeformerType type) const;
  // The index-th deformer of a type (null when there is none).
  FbxDeformer* GetDeformer(int index, FbxDeformer::EDeformerType type) const;
  FbxDeformer* GetDeformer(int index) const;

 protected:
  using FbxGeometryBase::FbxGeometryBase;

 private:
  friend class FbxScene;
  friend class FbxGeometryConverter;
  std::vector<std::unique_ptr<FbxDeformer>> mDeformers;
};

class FbxMesh : public FbxGeometry {
 public:
  int GetPolygonCount() const { return mStarts.empty() ? 0 : static_cast<int>(mStarts.size()) - 1; }
  // Corners of polygon p; -1 when p is out of range.
  int GetPolygonSize(int polygon) const;
  // Control-point index of corner k of polygon p; -1 when p or k is out of
  // range.
  int GetPolygonVertex(int polygon, int corner) const;
  // Number of the polygon's first corner in the corner list; -1 when out of
  // range.
  int GetPolygonVertexIndex(int polygon) const;
  // The corner list (control-point indices, polygons one after another).
  int GetPolygonVertexCount() const { return static_cast<int>(mVertices.size()); }
  const int* GetPolygonVertices() const { return mVertices.empty() ? nullptr : mVertices.data(); }
  // True when every polygon has three corners.
  bool IsTriangleMesh() const;

  // Edges: unordered control-point pairs, numbered as fbx_smoothing.h says.
  int GetMeshEdgeCount() const;
  // The edge that starts at corner k of polygon p (-1 out of range).
  int GetMeshEdgeIndexForPolygon(int polygon, int corner) const;
  // Control points of an edge (both -1 out of range).
  void GetMeshEdgeVertices(int edge, int& start, int& end) const;
  const fbx::MeshEdges& GetEdges() const;
  // Frees the edge lists GetEdges built (it builds them again when asked).
  void ReleaseEdges() const { mEdges.reset(); }

  // Polygon data for the converter: corner lists and polygon starts.
  const std::vector<int>& PolygonVertices() const { return mVertices; }
  const std::vector<int>& PolygonStarts() const { return mStarts; }

 private:
  friend class FbxScene;
  friend class FbxGeometryConverter;
  FbxMesh(FbxScene* scene, const fbx::Object* object, const char* name);
  // Reads control points, polygons and layer elements from the source
  // object. With warnings, the reading's messages go there instead of into
  // the scene and the reading changes nothing shared: readings of
  // different meshes may then run at the same time.
  void ReadGeometry(std::vector<std::string>* warnings = nullptr);
  // The reading itself, its warnings going where ReadGeometry set them.
  void ReadGeometryHere();
  void ReadPolygons(const fbx::Node& record);
  // True when no other mesh reads the same geometry record.
  bool ReadByThisMeshAlone() const;
  // The layer elements and the layers (fbx_mesh.cpp has the steps).
  void ReadLayers(const fbx::Node& record);
  std::vector<int> ReadFileEdgeOrder(const fbx::Node& record);
  struct ElementRead;  // one element record read (fbx_mesh.cpp)
  void PlaceElements(const fbx::Node& record, std::vector<ElementRead>& read);

  std::vector<int> mVertices;
  std::vector<int> mStarts;  // polygon p: corners mStarts[p] .. mStarts[p + 1] - 1
  mutable std::unique_ptr<fbx::MeshEdges> mEdges;
};
