// Layer elements of a geometry: per-vertex, per-corner, per-polygon,
// per-edge or whole-mesh data (normals, tangents, binormals, UV sets,
// colours, materials, smoothing), each with its mapping mode and reference
// mode, gathered in layers.
//
// Value n of an element (n counts control points, corners, polygons or
// edges as its mapping mode says; 0 for eAllSame) is direct item n for
// eDirect, direct item index[n] for eIndexToDirect. Files' "Index"
// reference mode is read as eIndexToDirect (it means the same), so an
// element read from a file is always eDirect or eIndexToDirect.
//
// Elements read from a file are checked when the geometry is read: the
// arrays are long enough for the mapping mode and every index points into
// the direct array. An element that fails is not created (the scene's
// warnings say why), so every element the geometry offers can be read
// without further checks. The material element is the exception: its
// index array holds material numbers of the node, which the element
// cannot know; those are the reader's to check.
//
// File records: LayerElementNormal (Normals, NormalsIndex), Binormal
// (Binormals, BinormalsIndex), Tangent (Tangents, TangentsIndex), UV (UV,
// UVIndex), Color (Colors, ColorIndex), Material (Materials), Smoothing
// (Smoothing); Layer records list which element of each type belongs to
// which layer ("TypedIndex").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/fbx_math.h"

class FbxSurfaceMaterial;

class FbxVector2 {
 public:
  FbxVector2() : mData{0.0, 0.0} {}
  FbxVector2(double x, double y) : mData{x, y} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
  double mData[2];
};

class FbxColor {
 public:
  FbxColor() = default;
  FbxColor(double r, double g, double b, double a = 1.0) : mRed(r), mGreen(g), mBlue(b), mAlpha(a) {}
  double mRed = 0.0, mGreen = 0.0, mBlue = 0.0, mAlpha = 1.0;
};

// A read-only view of an element's values or indices. GetAt out of range
// gives a default value (zero vector, 0, null), never a read outside.
template <class T>
class FbxLayerElementArrayTemplate {
 public:
  int GetCount() const { return static_cast<int>(mData.size()); }
  T GetAt(int index) const {
    return (index >= 0 && index < GetCount()) ? mData[static_cast<size_t>(index)] : T();
  }
  T operator[](int index) const { return GetAt(index); }
  void SetAt(int index, const T& value) {
    if (index >= 0 && index < GetCount()) mData[static_cast<size_t>(index)] = value;
  }
  int Add(const T& value) {
    mData.push_back(value);
    return GetCount() - 1;
  }
  void Clear() { mData.clear(); }
  void Resize(int count) { mData.resize(count > 0 ? static_cast<size_t>(count) : 0); }
  std::vector<T>& Data() { return mData; }
  const std::vector<T>& Data() const { return mData; }

 private:
  std::vector<T> mData;
};

class FbxLayerElement {
 public:
  enum EType {
    eUnknown = 0,
    eNormal,
    eBiNormal,
    eTangent,
    eMaterial,
    ePolygonGroup,
    eUV,
    eVertexColor,
    eSmoothing,
    eVertexCrease,
    eEdgeCrease,
    eHole,
    eUserData,
    eVisibility,
    eTextureDiffuse,
  };
  enum EMappingMode { eNone = 0, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
  enum EReferenceMode { eDirect = 0, eIndex, eIndexToDirect };

  virtual ~FbxLayerElement() = default;
  virtual EType GetType() const = 0;
  virtual std::unique_ptr<FbxLayerElement> Clone() const = 0;

  EMappingMode GetMappingMode() const { return mMappingMode; }
  EReferenceMode GetReferenceMode() const { return mReferenceMode; }
  void SetMappingMode(EMappingMode mode) { mMappingMode = mode; }
  void SetReferenceMode(EReferenceMode mode) { mReferenceMode = mode; }
  // The element's name ("map1" for a UV set; often "").
  const char* GetName() const { return mName.c_str(); }
  void SetName(const char* name) { mName = name ? name : ""; }

 private:
  EMappingMode mMappingMode = eNone;
  EReferenceMode mReferenceMode = eDirect;
  std::string mName;
};

template <class T>
class FbxLayerElementTemplate : public FbxLayerElement {
 public:
  using ValueType = T;
  FbxLayerElementArrayTemplate<T>& GetDirectArray() { return mDirect; }
  const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return mDirect; }
  FbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
  const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return mIndex; }

 private:
  FbxLayerElementArrayTemplate<T> mDirect;
  FbxLayerElementArrayTemplate<int> mIndex;
};

// The concrete elements. Normals, tangents and binormals are (x, y, z, w);
// UVs (u, v) as the file holds them (v not flipped).
#define FBX_LAYER_ELEMENT(Name, Value, Type)                                         \
  class Name : public FbxLayerElementTemplate<Value> {                               \
   public:                                                                           \
    static constexpr EType kType = Type;                                             \
    static std::unique_ptr<Name> Create() { return std::unique_ptr<Name>(new Name); } \
    EType GetType() const override { return kType; }                                 \
    std::unique_ptr<FbxLayerElement> Clone() const override {                        \
      return std::unique_ptr<FbxLayerElement>(new Name(*this));                       \
    }                                                                                \
  }
FBX_LAYER_ELEMENT(FbxLayerElementNormal, FbxVector4, eNormal);
FBX_LAYER_ELEMENT(FbxLayerElementBinormal, FbxVector4, eBiNormal);
FBX_LAYER_ELEMENT(FbxLayerElementTangent, FbxVector4, eTangent);
FBX_LAYER_ELEMENT(FbxLayerElementUV, FbxVector2, eUV);
FBX_LAYER_ELEMENT(FbxLayerElementVertexColor, FbxColor, eVertexColor);
// Index array: material numbers of the node (GetMaterial); no direct items.
FBX_LAYER_ELEMENT(FbxLayerElementMaterial, FbxSurfaceMaterial*, eMaterial);
// Direct array: smoothing-group bit masks (eByPolygon) or 1 smooth / 0 hard
// (eByEdge).
FBX_LAYER_ELEMENT(FbxLayerElementSmoothing, int, eSmoothing);
#undef FBX_LAYER_ELEMENT

namespace fbx {

// The element types a layer holds, one slot each, in slot order: the order
// in which a layer's elements are copied and the file's element records are
// listed. Every switch over element types is a table in this order
// (fbx_mesh.cpp).
constexpr FbxLayerElement::EType kLayerSlotTypes[] = {
    FbxLayerElement::eNormal, FbxLayerElement::eTangent,  FbxLayerElement::eBiNormal, FbxLayerElement::eUV,
    FbxLayerElement::eVertexColor, FbxLayerElement::eMaterial, FbxLayerElement::eSmoothing,
};
constexpr int kLayerSlotCount = static_cast<int>(sizeof kLayerSlotTypes / sizeof kLayerSlotTypes[0]);

// The slot of an element type; -1 for a type that no layer holds.
constexpr int LayerSlotOf(FbxLayerElement::EType type) {
  for (int slot = 0; slot < kLayerSlotCount; ++slot) {
    if (kLayerSlotTypes[slot] == type) return slot;
  }
  return -1;
}

}  // namespace fbx

// One layer: at most one element of each type (null when it has none). The
// geometry owns the elements.
class FbxLayer {
 public:
  FbxLayerElementNormal* GetNormals() const { return Get<FbxLayerElementNormal>(); }
  FbxLayerElementTangent* GetTangents() const { return Get<FbxLayerElementTangent>(); }
  FbxLayerElementBinormal* GetBinormals() const { return Get<FbxLayerElementBinormal>(); }
  FbxLayerElementMaterial* GetMaterials() const { return Get<FbxLayerElementMaterial>(); }
  FbxLayerElementSmoothing* GetSmoothing() const { return Get<FbxLayerElementSmoothing>(); }
  FbxLayerElementVertexColor* GetVertexColors() const { return Get<FbxLayerElementVertexColor>(); }
  // The UV set of a texture channel; only the diffuse channel
  // (eTextureDiffuse, the default) holds UV sets here.
  FbxLayerElementUV* GetUVs(FbxLayerElement::EType channel = FbxLayerElement::eTextureDiffuse) const {
    return channel == FbxLayerElement::eTextureDiffuse ? Get<FbxLayerElementUV>() : nullptr;
  }
  // The element of a type (eUV: the diffuse UV set); null when the layer has
  // none or no layer holds that type.
  FbxLayerElement* GetLayerElementOfType(FbxLayerElement::EType type) const {
    const int slot = fbx::LayerSlotOf(type);
    return slot < 0 ? nullptr : mSlots[slot];
  }

 private:
  friend class FbxGeometryBase;
  template <class E>
  E* Get() const {
    static_assert(fbx::LayerSlotOf(E::kType) >= 0, "a layer holds no element of this type");
    return static_cast<E*>(mSlots[fbx::LayerSlotOf(E::kType)]);
  }
  FbxLayerElement* mSlots[fbx::kLayerSlotCount] = {};
};

namespace fbx {

// Number n of an element's value in its direct array: n itself for eDirect,
// index[n] for eIndexToDirect (and eIndex); -1 when n or the index is out
// of range.
template <class T>
int LayerElementDirectIndex(const FbxLayerElementTemplate<T>& element, int n) {
  int i = n;
  if (element.GetReferenceMode() != FbxLayerElement::eDirect) {
    const auto& index = element.GetIndexArray();
    if (n < 0 || n >= index.GetCount()) return -1;
    i = index.GetAt(n);
  }
  return (i >= 0 && i < element.GetDirectArray().GetCount()) ? i : -1;
}

}  // namespace fbx
