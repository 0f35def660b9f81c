// Reading meshes: control points, polygons, edges and layer elements, each
// checked once so that the accessors never read outside an array.
#include "platform/fbx/fbx_mesh.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/fbx/fbx_document.h"

// --- geometry base ---

FbxGeometryBase::FbxGeometryBase(FbxScene* scene, const fbx::Object* object, EType type, const char* name)
    : FbxNodeAttribute(scene, object, type, name) {}

// Destroying the geometry destroys every element it owns in mElements; raw element pointers handed
// out by the accessors below are no longer valid after that.
FbxGeometryBase::~FbxGeometryBase() = default;

// Out-of-range indices give the point (0, 0, 0, 1) instead of reading outside mControlPoints, so
// callers may pass any index.
FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const {
  if (index < 0 || index >= GetControlPointsCount()) return FbxVector4(0, 0, 0, 1);
  return mControlPoints[static_cast<size_t>(index)];
}

// The layers are owned by mLayers. The returned pointer stays valid until CopyLayers clears the
// layers. Negative or too large indices give null.
FbxLayer* FbxGeometryBase::GetLayer(int index) const {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return mLayers[static_cast<size_t>(index)].get();
}

// `member` picks which slot of FbxLayer to look at. The count is the number of layers whose slot
// is non-null; for example, normals in layers 0 and 2 give 2.
template <class E>
int FbxGeometryBase::CountOfType(E* FbxLayer::*member) const {
  int count = 0;
  for (const auto& layer : mLayers) count += ((*layer).*member) ? 1 : 0;
  return count;
}

// `index` counts only layers that hold an element of this kind, not layer numbers. With normals in
// layers 0 and 2, index 1 gives layer 2's normals. The post-decrement compares before counting
// down, so the first holder matches index 0.
template <class E>
E* FbxGeometryBase::ElementOfType(int index, E* FbxLayer::*member) const {
  if (index < 0) return nullptr;
  for (const auto& layer : mLayers) {
    E* e = (*layer).*member;
    if (e && index-- == 0) return e;
  }
  return nullptr;
}

int FbxGeometryBase::GetElementNormalCount() const { return CountOfType(&FbxLayer::mNormals); }
FbxLayerElementNormal* FbxGeometryBase::GetElementNormal(int i) const { return ElementOfType(i, &FbxLayer::mNormals); }
int FbxGeometryBase::GetElementTangentCount() const { return CountOfType(&FbxLayer::mTangents); }
FbxLayerElementTangent* FbxGeometryBase::GetElementTangent(int i) const {
  return ElementOfType(i, &FbxLayer::mTangents);
}
int FbxGeometryBase::GetElementBinormalCount() const { return CountOfType(&FbxLayer::mBinormals); }
FbxLayerElementBinormal* FbxGeometryBase::GetElementBinormal(int i) const {
  return ElementOfType(i, &FbxLayer::mBinormals);
}
// Only the diffuse channel holds UV sets, and eUnknown is read as that channel too. Any other
// channel has no UV sets, so the count is 0 and GetElementUV gives null.
int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType channel) const {
  if (channel != FbxLayerElement::eUnknown && channel != FbxLayerElement::eTextureDiffuse) return 0;
  return CountOfType(&FbxLayer::mUVs);
}
FbxLayerElementUV* FbxGeometryBase::GetElementUV(int i, FbxLayerElement::EType channel) const {
  if (channel != FbxLayerElement::eUnknown && channel != FbxLayerElement::eTextureDiffuse) return nullptr;
  return ElementOfType(i, &FbxLayer::mUVs);
}
int FbxGeometryBase::GetElementVertexColorCount() const { return CountOfType(&FbxLayer::mColors); }
FbxLayerElementVertexColor* FbxGeometryBase::GetElementVertexColor(int i) const {
  return ElementOfType(i, &FbxLayer::mColors);
}
int FbxGeometryBase::GetElementMaterialCount() const { return CountOfType(&FbxLayer::mMaterials); }
FbxLayerElementMaterial* FbxGeometryBase::GetElementMaterial(int i) const {
  return ElementOfType(i, &FbxLayer::mMaterials);
}
int FbxGeometryBase::GetElementSmoothingCount() const { return CountOfType(&FbxLayer::mSmoothing); }
FbxLayerElementSmoothing* FbxGeometryBase::GetElementSmoothing(int i) const {
  return ElementOfType(i, &FbxLayer::mSmoothing);
}

// The list of layers grows up to `layer` first, so a new layer number creates empty layers below
// it. The element goes into the slot of its type, and the geometry takes ownership. Null is
// returned for a negative layer, a null element, or a type with no slot; in that last case the
// element is destroyed when `element` goes out of scope.
FbxLayerElement* FbxGeometryBase::SetLayerElement(int layer, std::unique_ptr<FbxLayerElement> element) {
  if (layer < 0 || !element) return nullptr;
  while (GetLayerCount() <= layer) mLayers.emplace_back(new FbxLayer);
  FbxLayer& l = *mLayers[static_cast<size_t>(layer)];
  FbxLayerElement* e = element.get();
  FbxLayerElement* old = nullptr;
  switch (e->GetType()) {
    case FbxLayerElement::eNormal:
      old = l.mNormals;
      l.mNormals = static_cast<FbxLayerElementNormal*>(e);
      break;
    case FbxLayerElement::eTangent:
      old = l.mTangents;
      l.mTangents = static_cast<FbxLayerElementTangent*>(e);
      break;
    case FbxLayerElement::eBiNormal:
      old = l.mBinormals;
      l.mBinormals = static_cast<FbxLayerElementBinormal*>(e);
      break;
    case FbxLayerElement::eUV:
      old = l.mUVs;
      l.mUVs = static_cast<FbxLayerElementUV*>(e);
      break;
    case FbxLayerElement::eVertexColor:
      old = l.mColors;
      l.mColors = static_cast<FbxLayerElementVertexColor*>(e);
      break;
    case FbxLayerElement::eMaterial:
      old = l.mMaterials;
      l.mMaterials = static_cast<FbxLayerElementMaterial*>(e);
      break;
    case FbxLayerElement::eSmoothing:
      old = l.mSmoothing;
      l.mSmoothing = static_cast<FbxLayerElementSmoothing*>(e);
      break;
    default:
      // Types outside the seven slots are dropped here; the layers already added above stay.
      return nullptr;
  }
  // When the slot held an element, its entry in mElements is overwritten by the new one, which
  // destroys the replaced element. That keeps exactly one owner per element placed.
  if (old) {
    for (auto& owned : mElements) {
      if (owned.get() == old) {
        owned = std::move(element);
        return e;
      }
    }
  }
  mElements.push_back(std::move(element));
  return e;
}

// The layers are rebuilt from `from`, with the same layer numbers, placing the slots in the order
// normals, tangents, binormals, UVs, colours, materials, smoothing. With a remap, each element's
// per-corner, per-polygon or per-edge data follows the new topology; without one, each element is
// cloned. `from` must be another geometry, because the clearing done first would also empty it.
void FbxGeometryBase::CopyLayers(const FbxGeometryBase& from, const fbx::ElementRemap* remap) {
  mElements.clear();
  mLayers.clear();
  for (int i = 0; i < from.GetLayerCount(); ++i) {
    mLayers.emplace_back(new FbxLayer);
    const FbxLayer& src = *from.mLayers[static_cast<size_t>(i)];
    const FbxLayerElement* parts[] = {src.mNormals, src.mTangents, src.mBinormals, src.mUVs,
                                      src.mColors,  src.mMaterials, src.mSmoothing};
    for (const FbxLayerElement* e : parts) {
      if (!e) continue;
      SetLayerElement(i, remap ? fbx::RemapLayerElement(*e, *remap) : e->Clone());
    }
  }
}

void FbxGeometryBase::Warn(const std::string& what) const {
  FbxScene* scene = GetScene();
  if (!scene) return;
  const fbx::Graph* graph = scene->GetGraph();
  scene->AddWarning((graph ? graph->document.fileName : std::string()) + ": " + Describe() + ": " + what);
}

// Names the geometry as 'Class::Name', or as 'Class' followed by its id when unnamed, or by its
// own name when it has no source object.
std::string FbxGeometryBase::Describe() const {
  const fbx::Object* o = GetSourceObject();
  if (!o) return std::string("'") + GetName() + "'";
  if (o->name.empty()) return "'" + o->className + "' " + std::to_string(o->id);
  return "'" + o->className + "::" + o->name + "'";
}

// --- element remap ---

namespace fbx {
namespace {

// Creates a fresh element of the same concrete type, with no mapping, name or arrays. The default
// case covers smoothing; RemapLayerElement only reaches this for the seven layer types.
template <class T>
std::unique_ptr<FbxLayerElement> MakeEmptyLike(const FbxLayerElementTemplate<T>& from) {
  switch (from.GetType()) {
    case FbxLayerElement::eNormal:
      return FbxLayerElementNormal::Create();
    case FbxLayerElement::eTangent:
      return FbxLayerElementTangent::Create();
    case FbxLayerElement::eBiNormal:
      return FbxLayerElementBinormal::Create();
    case FbxLayerElement::eUV:
      return FbxLayerElementUV::Create();
    case FbxLayerElement::eVertexColor:
      return FbxLayerElementVertexColor::Create();
    case FbxLayerElement::eMaterial:
      return FbxLayerElementMaterial::Create();
    default:
      return FbxLayerElementSmoothing::Create();
  }
}

// Entry j of the new element takes the value of old item source[j], and -1 marks a new item with
// no source, which gets newEdgeValue. For example, sourceCorner {2, 0, -1} over direct UVs a, b, c
// gives c, a, newEdgeValue. Per-control-point and whole-mesh elements do not depend on polygons,
// so they are cloned.
template <class T>
std::unique_ptr<FbxLayerElement> RemapTyped(const FbxLayerElementTemplate<T>& from, const ElementRemap& remap,
                                            const T& newEdgeValue) {
  const std::vector<int>* source = nullptr;
  switch (from.GetMappingMode()) {
    case FbxLayerElement::eByPolygonVertex:
      source = &remap.sourceCorner;
      break;
    case FbxLayerElement::eByPolygon:
      source = &remap.sourcePolygon;
      break;
    case FbxLayerElement::eByEdge:
      source = &remap.sourceEdge;
      break;
    default:
      return from.Clone();  // per control point or whole mesh: unchanged
  }
  // A copy without the arrays that are rebuilt below.
  std::unique_ptr<FbxLayerElement> copy = MakeEmptyLike(from);
  auto& to = static_cast<FbxLayerElementTemplate<T>&>(*copy);
  to.SetMappingMode(from.GetMappingMode());
  to.SetReferenceMode(from.GetReferenceMode());
  to.SetName(from.GetName());
  // An indexed per-edge element cannot give -1 entries an index, since its direct array has no
  // item for them. So each entry is resolved through LayerElementDirectIndex, and the result is
  // stored directly.
  if (from.GetReferenceMode() != FbxLayerElement::eDirect && from.GetMappingMode() == FbxLayerElement::eByEdge) {
    // New inner edges have no value to point at: the element becomes
    // direct.
    to.SetReferenceMode(FbxLayerElement::eDirect);
    auto& direct = to.GetDirectArray().Data();
    direct.clear();
    for (int s : *source) {
      const int d = s >= 0 ? LayerElementDirectIndex(from, s) : -1;
      direct.push_back(d >= 0 ? from.GetDirectArray().GetAt(d) : newEdgeValue);
    }
    return copy;
  }
  // Indexed, not per-edge: the direct array is kept whole and only the index array is rebuilt. A
  // source of -1 reads GetAt's default of 0, so that entry points at direct item 0.
  if (from.GetReferenceMode() != FbxLayerElement::eDirect) {
    to.GetDirectArray().Data() = from.GetDirectArray().Data();
    auto& index = to.GetIndexArray().Data();
    index.clear();
    for (int s : *source) index.push_back(from.GetIndexArray().GetAt(s));
  } else {
    // Direct: a -1 source gets newEdgeValue, and any other source out of range reads the array's
    // default value.
    auto& direct = to.GetDirectArray().Data();
    direct.clear();
    for (int s : *source) direct.push_back(s >= 0 ? from.GetDirectArray().GetAt(s) : newEdgeValue);
  }
  return copy;
}

}  // namespace

// Picks the value given to items with no source: a zero direction (w 0) for normals, tangents and
// binormals, UV (0, 0), a default colour (0, 0, 0, 1), a null material, and 1, meaning smooth, for
// smoothing. Other types are cloned unchanged.
std::unique_ptr<FbxLayerElement> RemapLayerElement(const FbxLayerElement& element, const ElementRemap& remap) {
  switch (element.GetType()) {
    case FbxLayerElement::eNormal:
      return RemapTyped(static_cast<const FbxLayerElementNormal&>(element), remap, FbxVector4(0, 0, 0, 0));
    case FbxLayerElement::eTangent:
      return RemapTyped(static_cast<const FbxLayerElementTangent&>(element), remap, FbxVector4(0, 0, 0, 0));
    case FbxLayerElement::eBiNormal:
      return RemapTyped(static_cast<const FbxLayerElementBinormal&>(element), remap, FbxVector4(0, 0, 0, 0));
    case FbxLayerElement::eUV:
      return RemapTyped(static_cast<const FbxLayerElementUV&>(element), remap, FbxVector2());
    case FbxLayerElement::eVertexColor:
      return RemapTyped(static_cast<const FbxLayerElementVertexColor&>(element), remap, FbxColor());
    case FbxLayerElement::eMaterial:
      return RemapTyped(static_cast<const FbxLayerElementMaterial&>(element), remap,
                        static_cast<FbxSurfaceMaterial*>(nullptr));
    case FbxLayerElement::eSmoothing:
      return RemapTyped(static_cast<const FbxLayerElementSmoothing&>(element), remap, 1);
    default:
      return element.Clone();
  }
}

}  // namespace fbx

// --- geometry with deformers ---

FbxGeometry::~FbxGeometry() = default;

// Counts only the deformers of the given type, in the order mDeformers holds them.
int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const {
  int count = 0;
  for (const auto& d : mDeformers) count += d->GetDeformerType() == type ? 1 : 0;
  return count;
}

// `index` counts among deformers of `type` only, so index 0 is the first deformer of that type,
// wherever it sits in mDeformers.
FbxDeformer* FbxGeometry::GetDeformer(int index, FbxDeformer::EDeformerType type) const {
  if (index < 0) return nullptr;
  for (const auto& d : mDeformers) {
    if (d->GetDeformerType() == type && index-- == 0) return d.get();
  }
  return nullptr;
}

// Positional lookup in mDeformers, bounded by GetDeformerCount(). Out of range gives null.
FbxDeformer* FbxGeometry::GetDeformer(int index) const {
  if (index < 0 || index >= GetDeformerCount()) return nullptr;
  return mDeformers[static_cast<size_t>(index)].get();
}

// --- shapes ---

FbxShape::FbxShape(FbxScene* scene, const fbx::Object* object, const char* name, FbxGeometryBase* base)
    : FbxGeometryBase(scene, object, eShape, name), mBase(base) {}

// --- meshes ---

FbxMesh::FbxMesh(FbxScene* scene, const fbx::Object* object, const char* name)
    : FbxGeometry(scene, object, eMesh, name) {}

// mStarts[p] is the first corner of polygon p and mStarts[p + 1] the corner after its last, so the
// size is their difference. With mStarts {0, 3, 7}, polygon 1 has 4 corners. -1 means no such
// polygon.
int FbxMesh::GetPolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  return mStarts[static_cast<size_t>(polygon) + 1] - mStarts[static_cast<size_t>(polygon)];
}

// Gives the control point index stored at the corner, or -1 when the polygon or corner is out of
// range.
int FbxMesh::GetPolygonVertex(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return mVertices[static_cast<size_t>(mStarts[static_cast<size_t>(polygon)] + corner)];
}

// Position of the polygon's first corner in the flat corner list, which is how per-corner element
// values are numbered.
int FbxMesh::GetPolygonVertexIndex(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  return mStarts[static_cast<size_t>(polygon)];
}

// A mesh with no polygons counts as a triangle mesh.
bool FbxMesh::IsTriangleMesh() const {
  for (int p = 0; p < GetPolygonCount(); ++p) {
    if (GetPolygonSize(p) != 3) return false;
  }
  return true;
}

// The edges are built on first use and cached. ReadPolygons resets the cache, so a reference
// obtained earlier must not be kept across a re-read.
const fbx::MeshEdges& FbxMesh::GetEdges() const {
  if (!mEdges) {
    mEdges.reset(new fbx::MeshEdges);
    fbx::BuildMeshEdges(mVertices, mStarts, *mEdges);
  }
  return *mEdges;
}

// Each edge is recorded by one corner in edgeCorner, so the number of those entries is the edge
// count.
int FbxMesh::GetMeshEdgeCount() const { return static_cast<int>(GetEdges().edgeCorner.size()); }

// cornerEdge is indexed by the corner's position in the flat list, so the polygon's start is added
// to `corner`.
int FbxMesh::GetMeshEdgeIndexForPolygon(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return GetEdges().cornerEdge[static_cast<size_t>(mStarts[static_cast<size_t>(polygon)] + corner)];
}

// An edge runs from its recorded corner k to the next corner of the same polygon, wrapping to the
// polygon's first corner. With mStarts {0, 3, 7} and k = 6, the scan stops at p = 1; 7 is not
// below mStarts[2], so next = 3. The scan is linear in the polygon count.
void FbxMesh::GetMeshEdgeVertices(int edge, int& start, int& end) const {
  start = end = -1;
  const fbx::MeshEdges& edges = GetEdges();
  if (edge < 0 || edge >= static_cast<int>(edges.edgeCorner.size())) return;
  const int k = edges.edgeCorner[static_cast<size_t>(edge)];
  // The corner after k in its polygon.
  size_t p = 0;
  while (p + 1 < mStarts.size() && mStarts[p + 1] <= k) ++p;
  const int next = (k + 1 < mStarts[p + 1]) ? k + 1 : mStarts[p];
  start = mVertices[static_cast<size_t>(k)];
  end = mVertices[static_cast<size_t>(next)];
}

// The order matters. The control points come first because ReadPolygons checks every index against
// them, and the polygons come before the layers because the mapping modes count corners, polygons
// and edges.
void FbxMesh::ReadGeometry() {
  mControlPoints.clear();
  const fbx::Object* object = GetSourceObject();
  if (!object || !object->node) return;
  const fbx::Node& record = *object->node;
  if (const fbx::Node* vertices = fbx::NodeFindChild(record, "Vertices")) {
    std::vector<double> xyz;
    fbx::NodeGetDoubles(*vertices, xyz);
    if (xyz.size() % 3 != 0) Warn("\"Vertices\" holds a partial point; it is left out");
    // Counts are ints throughout the accessors, so more points than INT_MAX cannot be held.
    if (xyz.size() / 3 > static_cast<size_t>(INT_MAX)) {
      Warn("too many control points; the mesh is left empty");
      return;
    }
    mControlPoints.reserve(xyz.size() / 3);
    for (size_t i = 0; i + 3 <= xyz.size(); i += 3) mControlPoints.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2], 1.0);
  }
  ReadPolygons(record);
  ReadLayers(record);
}

// A negative entry v ends a polygon and stands for control point -(v + 1). So {0, 1, -3, 2, 3, -1}
// gives corners {0, 1, 2, 2, 3, 0} and mStarts {0, 3, 6}. Any index that names a missing control
// point drops every polygon, not just that one.
void FbxMesh::ReadPolygons(const fbx::Node& record) {
  mVertices.clear();
  mStarts.assign(1, 0);
  mEdges.reset();
  const fbx::Node* indices = fbx::NodeFindChild(record, "PolygonVertexIndex");
  if (!indices) return;
  std::vector<int64_t> raw;
  fbx::NodeGetInts(*indices, raw);
  // mStarts can hold one entry more than there are corners, and all positions must fit in an int.
  if (raw.size() > static_cast<size_t>(INT_MAX) - 1) {
    Warn("too many polygon corners; the mesh has no polygons");
    return;
  }
  const int64_t points = static_cast<int64_t>(mControlPoints.size());
  mVertices.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const int64_t v = raw[i];
    const int64_t index = v < 0 ? -(v + 1) : v;  // never overflows: v + 1 <= 0
    if (index >= points) {
      Warn("\"PolygonVertexIndex\" entry " + std::to_string(i) + " names control point " + std::to_string(index) +
           " of " + std::to_string(points) + "; the mesh has no polygons");
      mVertices.clear();
      mStarts.assign(1, 0);
      return;
    }
    mVertices.push_back(static_cast<int>(index));
    if (v < 0) mStarts.push_back(static_cast<int>(mVertices.size()));
  }
  // For {0, 1, 2}, mStarts becomes {0, 3}. An empty list keeps mStarts at {0}, which means zero
  // polygons.
  if (mStarts.back() != static_cast<int>(mVertices.size())) {
    // The last polygon lacks its end mark: it ends with the list.
    mStarts.push_back(static_cast<int>(mVertices.size()));
  }
}

namespace {

// Matching is exact and case-sensitive. Empty or unrecognised text sets `known` to false, and the
// element is then left out.
FbxLayerElement::EMappingMode MappingOf(const std::string& s, bool& known) {
  known = true;
  if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint") return FbxLayerElement::eByControlPoint;
  if (s == "ByPolygonVertex") return FbxLayerElement::eByPolygonVertex;
  if (s == "ByPolygon") return FbxLayerElement::eByPolygon;
  if (s == "ByEdge") return FbxLayerElement::eByEdge;
  if (s == "AllSame") return FbxLayerElement::eAllSame;
  known = false;
  return FbxLayerElement::eNone;
}

// Tries the child named `a` first and falls back to `b`, the other spelling, when it is given.
const fbx::Node* FindAny(const fbx::Node& record, const char* a, const char* b = nullptr) {
  const fbx::Node* n = fbx::NodeFindChild(record, a);
  if (!n && b) n = fbx::NodeFindChild(record, b);
  return n;
}

// The record types read, and what each holds.
struct ElementKind {
  const char* record;      // "LayerElementNormal"
  FbxLayerElement::EType type;
  const char* values;      // "Normals"
  const char* index;       // "NormalsIndex"
  const char* indexOther;  // another spelling writers use, or null
  int components;          // numbers per value
  const char* what;        // "normals", for messages
};

// The material row has no value record; its `index` field names the "Materials" record. The
// smoothing row has no index record, so an indexed smoothing element fails with no "index".
const ElementKind kElementKinds[] = {
    {"LayerElementNormal", FbxLayerElement::eNormal, "Normals", "NormalsIndex", "NormalIndex", 3, "normals"},
    {"LayerElementTangent", FbxLayerElement::eTangent, "Tangents", "TangentsIndex", "TangentIndex", 3, "tangents"},
    {"LayerElementBinormal", FbxLayerElement::eBiNormal, "Binormals", "BinormalsIndex", "BinormalIndex", 3,
     "binormals"},
    {"LayerElementUV", FbxLayerElement::eUV, "UV", "UVIndex", nullptr, 2, "UVs"},
    {"LayerElementColor", FbxLayerElement::eVertexColor, "Colors", "ColorIndex", "ColorsIndex", 4, "colours"},
    {"LayerElementMaterial", FbxLayerElement::eMaterial, nullptr, "Materials", nullptr, 0, "material numbers"},
    {"LayerElementSmoothing", FbxLayerElement::eSmoothing, "Smoothing", nullptr, nullptr, 1, "smoothing values"},
};

// Flattened numbers are grouped per item, and a trailing partial group is dropped without a
// warning. Directions get w = 0; colours take four numbers each, including alpha.
template <class E>
void FillDirect(E& e, const std::vector<double>& v, int components);

template <>
void FillDirect(FbxLayerElementNormal& e, const std::vector<double>& v, int) {
  auto& d = e.GetDirectArray().Data();
  d.reserve(v.size() / 3);
  for (size_t i = 0; i + 3 <= v.size(); i += 3) d.emplace_back(v[i], v[i + 1], v[i + 2], 0.0);
}
template <>
void FillDirect(FbxLayerElementTangent& e, const std::vector<double>& v, int) {
  auto& d = e.GetDirectArray().Data();
  d.reserve(v.size() / 3);
  for (size_t i = 0; i + 3 <= v.size(); i += 3) d.emplace_back(v[i], v[i + 1], v[i + 2], 0.0);
}
template <>
void FillDirect(FbxLayerElementBinormal& e, const std::vector<double>& v, int) {
  auto& d = e.GetDirectArray().Data();
  d.reserve(v.size() / 3);
  for (size_t i = 0; i + 3 <= v.size(); i += 3) d.emplace_back(v[i], v[i + 1], v[i + 2], 0.0);
}
template <>
void FillDirect(FbxLayerElementUV& e, const std::vector<double>& v, int) {
  auto& d = e.GetDirectArray().Data();
  d.reserve(v.size() / 2);
  for (size_t i = 0; i + 2 <= v.size(); i += 2) d.emplace_back(v[i], v[i + 1]);
}
template <>
void FillDirect(FbxLayerElementVertexColor& e, const std::vector<double>& v, int) {
  auto& d = e.GetDirectArray().Data();
  d.reserve(v.size() / 4);
  for (size_t i = 0; i + 4 <= v.size(); i += 4) d.emplace_back(v[i], v[i + 1], v[i + 2], v[i + 3]);
}

// The default case covers smoothing; this is only called with the types in kElementKinds.
std::unique_ptr<FbxLayerElement> MakeElement(FbxLayerElement::EType type) {
  switch (type) {
    case FbxLayerElement::eNormal:
      return FbxLayerElementNormal::Create();
    case FbxLayerElement::eTangent:
      return FbxLayerElementTangent::Create();
    case FbxLayerElement::eBiNormal:
      return FbxLayerElementBinormal::Create();
    case FbxLayerElement::eUV:
      return FbxLayerElementUV::Create();
    case FbxLayerElement::eVertexColor:
      return FbxLayerElementVertexColor::Create();
    case FbxLayerElement::eMaterial:
      return FbxLayerElementMaterial::Create();
    default:
      return FbxLayerElementSmoothing::Create();
  }
}

// Number of direct items and the index array of any element, whatever its
// value type.
struct ElementShape {
  int direct = 0;
  std::vector<int>* index = nullptr;
};

// Reports the number of direct items and a pointer into the element's index vector, so that
// ReadLayers can check and fill any element without knowing its value type. Unknown types give 0
// and null.
ElementShape ShapeOf(FbxLayerElement& e) {
  ElementShape s;
  switch (e.GetType()) {
#define FBX_SHAPE_CASE(Type, Class)                                \
  case FbxLayerElement::Type: {                                    \
    auto& t = static_cast<Class&>(e);                              \
    s.direct = t.GetDirectArray().GetCount();                      \
    s.index = &t.GetIndexArray().Data();                           \
    break;                                                         \
  }
    FBX_SHAPE_CASE(eNormal, FbxLayerElementNormal)
    FBX_SHAPE_CASE(eTangent, FbxLayerElementTangent)
    FBX_SHAPE_CASE(eBiNormal, FbxLayerElementBinormal)
    FBX_SHAPE_CASE(eUV, FbxLayerElementUV)
    FBX_SHAPE_CASE(eVertexColor, FbxLayerElementVertexColor)
    FBX_SHAPE_CASE(eMaterial, FbxLayerElementMaterial)
    FBX_SHAPE_CASE(eSmoothing, FbxLayerElementSmoothing)
#undef FBX_SHAPE_CASE
    default:
      break;
  }
  return s;
}

// What the mapping modes count on this mesh.
struct ElementCounts {
  int controlPoints = 0;
  int corners = 0;
  int polygons = 0;
  int edges = 0;
};

// Fails, leaving `out` unchanged, for values outside the int range.
bool ToInt(int64_t v, int& out) {
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// Each LayerElement record is first turned into a checked element kept in `made`; a record that
// fails is warned about and skipped. The elements are then placed in layers, either by the Layer
// records or by their typed index. Elements never placed are destroyed with `made` at the end.
void FbxMesh::ReadLayers(const fbx::Node& record) {
  // Per-edge values of the file follow its "Edges" list; it is used when
  // it names every edge of the mesh exactly once.
  std::vector<int> fileEdgeToEdge;
  // The edges are built only when some element is mapped per edge.
  bool anyByEdge = false;
  for (const fbx::Node& child : record.children) {
    if (child.name.compare(0, 12, "LayerElement") != 0) continue;
    const fbx::Node* m = fbx::NodeFindChild(child, "MappingInformationType");
    if (m && fbx::NodeGetString(*m, 0) == "ByEdge") anyByEdge = true;
  }
  const int edgeCount = anyByEdge ? GetMeshEdgeCount() : 0;
  if (anyByEdge) {
    // Each "Edges" entry is a corner position, and cornerEdge gives the mesh edge at that corner.
    // The list is accepted only if it has one entry per mesh edge, every entry is in range and no
    // edge repeats, which makes fileEdgeToEdge a permutation. Without an "Edges" record, per-edge
    // values are taken in the mesh's order without a warning.
    if (const fbx::Node* edges = fbx::NodeFindChild(record, "Edges")) {
      std::vector<int64_t> raw;
      fbx::NodeGetInts(*edges, raw);
      const fbx::MeshEdges& mine = GetEdges();
      std::vector<char> seen(mine.edgeCorner.size(), 0);
      bool ok = raw.size() == mine.edgeCorner.size();
      for (size_t i = 0; ok && i < raw.size(); ++i) {
        ok = raw[i] >= 0 && raw[i] < static_cast<int64_t>(mVertices.size());
        const int e = ok ? mine.cornerEdge[static_cast<size_t>(raw[i])] : -1;
        ok = ok && e >= 0 && !seen[static_cast<size_t>(e)];
        if (ok) {
          seen[static_cast<size_t>(e)] = 1;
          fileEdgeToEdge.push_back(e);
        }
      }
      if (!ok) {
        fileEdgeToEdge.clear();
        Warn("\"Edges\" does not name the mesh's edges; per-edge values are read in the order of the polygons");
      }
    }
  }

  ElementCounts counts;
  counts.controlPoints = GetControlPointsCount();
  counts.corners = GetPolygonVertexCount();
  counts.polygons = GetPolygonCount();
  counts.edges = edgeCount;

  struct Read {
    const ElementKind* kind;
    int typedIndex;
    FbxLayerElement* element;
  };
  std::vector<Read> read;
  std::vector<double> numbers;
  std::vector<int64_t> ints;
  std::vector<std::unique_ptr<FbxLayerElement>> made;
  for (const fbx::Node& child : record.children) {
    const ElementKind* kind = nullptr;
    for (const ElementKind& k : kElementKinds) {
      if (child.name == k.record) kind = &k;
    }
    if (!kind) continue;
    int typedIndex = 0;
    // The typed index is the record's first value, or 0 when it has none. A value outside the int
    // range becomes -1, which the typed-index placement below never takes.
    if (!child.values.empty() && !ToInt(fbx::ValueGetInt(child.values[0], 0), typedIndex)) typedIndex = -1;
    const std::string label = std::string(kind->record) + " " + std::to_string(typedIndex);
    // Messages read like "LayerElementNormal 0: <why>; the element is left out".
    auto fail = [&](const std::string& why) { Warn(label + ": " + why + "; the element is left out"); };

    const fbx::Node* mappingNode = fbx::NodeFindChild(child, "MappingInformationType");
    // A missing MappingInformationType gives an empty text, which is then rejected as an unknown
    // mapping.
    const std::string mappingText = mappingNode ? fbx::NodeGetString(*mappingNode, 0) : std::string();
    bool known = false;
    const FbxLayerElement::EMappingMode mapping = MappingOf(mappingText, known);
    if (!known) {
      fail("unknown mapping \"" + mappingText + "\"");
      continue;
    }
    const fbx::Node* refNode = fbx::NodeFindChild(child, "ReferenceInformationType");
    // A missing ReferenceInformationType is read as Direct.
    const std::string refText = refNode ? fbx::NodeGetString(*refNode, 0) : std::string("Direct");
    FbxLayerElement::EReferenceMode reference;
    if (refText == "Direct") {
      reference = FbxLayerElement::eDirect;
    } else if (refText == "IndexToDirect" || refText == "Index") {
      reference = FbxLayerElement::eIndexToDirect;
    } else {
      fail("unknown reference mode \"" + refText + "\"");
      continue;
    }
    // `expected` is the smallest item count the mapping needs; AllSame needs one item. eNone
    // cannot reach this point, since unknown mappings were already rejected.
    int expected = 0;
    switch (mapping) {
      case FbxLayerElement::eByControlPoint:
        expected = counts.controlPoints;
        break;
      case FbxLayerElement::eByPolygonVertex:
        expected = counts.corners;
        break;
      case FbxLayerElement::eByPolygon:
        expected = counts.polygons;
        break;
      case FbxLayerElement::eByEdge:
        expected = counts.edges;
        break;
      default:
        expected = 1;
        break;
    }

    std::unique_ptr<FbxLayerElement> element = MakeElement(kind->type);
    element->SetMappingMode(mapping);
    if (const fbx::Node* name = fbx::NodeFindChild(child, "Name")) element->SetName(fbx::NodeGetString(*name, 0).c_str());

    // The reference text was validated above but is not used here: material numbers always form an
    // index array. More entries than needed are kept, entries outside the int range become -1, and
    // none are checked against the node's materials.
    if (kind->type == FbxLayerElement::eMaterial) {
      // Material numbers are the index array; there are no direct items.
      element->SetReferenceMode(FbxLayerElement::eIndexToDirect);
      const fbx::Node* values = fbx::NodeFindChild(child, kind->index);
      ints.clear();
      if (values) fbx::NodeGetInts(*values, ints);
      if (static_cast<int64_t>(ints.size()) < expected) {
        fail("\"Materials\" holds " + std::to_string(ints.size()) + " of " + std::to_string(expected) + " entries");
        continue;
      }
      auto& index = static_cast<FbxLayerElementMaterial&>(*element).GetIndexArray().Data();
      index.reserve(ints.size());
      for (int64_t v : ints) {
        int i;
        index.push_back(ToInt(v, i) ? i : -1);
      }
    } else {
      element->SetReferenceMode(reference);
      const fbx::Node* values = fbx::NodeFindChild(child, kind->values);
      if (!values) {
        fail(std::string("no \"") + kind->values + "\"");
        continue;
      }
      if (kind->type == FbxLayerElement::eSmoothing) {
        ints.clear();
        fbx::NodeGetInts(*values, ints);
        auto& d = static_cast<FbxLayerElementSmoothing&>(*element).GetDirectArray().Data();
        d.reserve(ints.size());
        // Keeps the low 32 bits, so a mask written unsigned, such as 4294967295, becomes the int
        // with the same bits (-1).
        for (int64_t v : ints) d.push_back(static_cast<int>(static_cast<uint32_t>(v)));  // group bits
      } else {
        numbers.clear();
        fbx::NodeGetDoubles(*values, numbers);
        switch (kind->type) {
          case FbxLayerElement::eNormal:
            FillDirect(static_cast<FbxLayerElementNormal&>(*element), numbers, 3);
            break;
          case FbxLayerElement::eTangent:
            FillDirect(static_cast<FbxLayerElementTangent&>(*element), numbers, 3);
            break;
          case FbxLayerElement::eBiNormal:
            FillDirect(static_cast<FbxLayerElementBinormal&>(*element), numbers, 3);
            break;
          case FbxLayerElement::eUV:
            FillDirect(static_cast<FbxLayerElementUV&>(*element), numbers, 2);
            break;
          default:
            FillDirect(static_cast<FbxLayerElementVertexColor&>(*element), numbers, 4);
            break;
        }
      }
      // Direct elements need at least `expected` items, and any extra items are kept. Indexed
      // elements need at least `expected` index entries, each inside the direct array; with 4 UVs,
      // an entry of 4 fails. This is what lets accessors read without further checks.
      ElementShape shape = ShapeOf(*element);
      if (reference == FbxLayerElement::eDirect) {
        if (shape.direct < expected) {
          fail(std::string("\"") + kind->values + "\" holds " + std::to_string(shape.direct) + " of " +
               std::to_string(expected) + " " + kind->what);
          continue;
        }
      } else {
        const fbx::Node* indexNode = kind->index ? FindAny(child, kind->index, kind->indexOther) : nullptr;
        if (!indexNode) {
          fail(std::string("no \"") + (kind->index ? kind->index : "index") + "\"");
          continue;
        }
        ints.clear();
        fbx::NodeGetInts(*indexNode, ints);
        if (static_cast<int64_t>(ints.size()) < expected) {
          fail(std::string("\"") + indexNode->name + "\" holds " + std::to_string(ints.size()) + " of " +
               std::to_string(expected) + " entries");
          continue;
        }
        bool ok = true;
        for (size_t i = 0; i < ints.size(); ++i) {
          if (ints[i] < 0 || ints[i] >= shape.direct) {
            fail(std::string("\"") + indexNode->name + "\" entry " + std::to_string(i) + " is " +
                 std::to_string(ints[i]) + ", outside the " + std::to_string(shape.direct) + " " + kind->what);
            ok = false;
            break;
          }
        }
        if (!ok) continue;
        // Narrowing to int is exact here, because every entry was checked to be below
        // shape.direct.
        shape.index->assign(ints.begin(), ints.end());
      }
    }
    // Per-edge values in the file's edge order go to the mesh's.
    if (mapping == FbxLayerElement::eByEdge && !fileEdgeToEdge.empty()) {
      fbx::ElementRemap remap;
      remap.sourceEdge.assign(fileEdgeToEdge.size(), -1);
      for (size_t i = 0; i < fileEdgeToEdge.size(); ++i) remap.sourceEdge[fileEdgeToEdge[i]] = static_cast<int>(i);
      element = fbx::RemapLayerElement(*element, remap);
    }
    // `read` keeps a raw pointer while `made` keeps ownership until `take` moves the element into
    // the geometry.
    read.push_back({kind, typedIndex, element.get()});
    made.push_back(std::move(element));
  }

  // Layers: the Layer records in the order of their numbers; without any,
  // layer k holds the elements of typed index k.
  struct LayerRef {
    int number;
    const fbx::Node* node;
  };
  std::vector<LayerRef> layers;
  for (const fbx::Node& child : record.children) {
    if (child.name != "Layer") continue;
    int number = 0;
    // The layer number is the first value, or 0 when there is none; a record whose number is
    // outside the int range is skipped.
    if (!child.values.empty() && !ToInt(fbx::ValueGetInt(child.values[0], 0), number)) continue;
    layers.push_back({number, &child});
  }
  // A stable sort keeps Layer records that share a number in file order.
  std::stable_sort(layers.begin(), layers.end(),
                   [](const LayerRef& a, const LayerRef& b) { return a.number < b.number; });
  // The element is found in `made` by pointer. Once it has been moved out, that entry is null, so
  // an element is placed at most once. If the layer already holds an element of this type, the
  // later one is not placed and is destroyed with `made`.
  auto take = [&](const Read& r, int layer) {
    for (auto& m : made) {
      if (m.get() == r.element) {
        FbxLayer* l = GetLayer(layer);
        const bool taken = l && ((r.kind->type == FbxLayerElement::eNormal && l->GetNormals()) ||
                                 (r.kind->type == FbxLayerElement::eTangent && l->GetTangents()) ||
                                 (r.kind->type == FbxLayerElement::eBiNormal && l->GetBinormals()) ||
                                 (r.kind->type == FbxLayerElement::eUV && l->GetUVs()) ||
                                 (r.kind->type == FbxLayerElement::eVertexColor && l->GetVertexColors()) ||
                                 (r.kind->type == FbxLayerElement::eMaterial && l->GetMaterials()) ||
                                 (r.kind->type == FbxLayerElement::eSmoothing && l->GetSmoothing()));
        if (!taken) SetLayerElement(layer, std::move(m));
        return;
      }
    }
  };
  // Layer k takes the elements of typed index k, with at most 1024 layers. Typed indices 0 and 2
  // give three layers, the middle one empty, because SetLayerElement grows the list.
  if (layers.empty()) {
    int top = -1;
    for (const Read& r : read) top = std::max(top, r.typedIndex);
    for (int k = 0; k <= top && k < 1024; ++k) {
      for (const Read& r : read) {
        if (r.typedIndex == k) take(r, k);
      }
    }
  } else {
    // `at` advances only for Layer records that matched an element, so the layers are packed.
    // Records numbered 0, 1 and 2, where 1 matches nothing, give layers 0 and 1. An entry without
    // a Type is skipped, a missing TypedIndex means 0, and each entry takes only its first match.
    int at = 0;
    for (const LayerRef& ref : layers) {
      bool any = false;
      for (const fbx::Node& entry : ref.node->children) {
        if (entry.name != "LayerElement") continue;
        const fbx::Node* type = fbx::NodeFindChild(entry, "Type");
        const fbx::Node* typed = fbx::NodeFindChild(entry, "TypedIndex");
        if (!type) continue;
        const std::string t = fbx::NodeGetString(*type, 0);
        int index = 0;
        if (typed && !ToInt(fbx::NodeGetInteger(*typed, 0), index)) continue;
        for (const Read& r : read) {
          if (t == r.kind->record && r.typedIndex == index) {
            if (!any) {
              while (GetLayerCount() <= at) mLayers.emplace_back(new FbxLayer);
              any = true;
            }
            take(r, at);
            break;
          }
        }
      }
      if (any) ++at;
    }
  }
}
