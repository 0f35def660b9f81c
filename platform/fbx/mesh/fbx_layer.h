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

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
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

namespace fbx {

// An item of an element array made from the file's numbers in place
// (doubles or floats): kWidth numbers per item (normals, tangents and
// binormals x y z with w 0; UVs u v; colours r g b a), or one integer
// (smoothing values and indices).
template <class T>
struct ItemFromNumbers;
template <>
struct ItemFromNumbers<FbxVector4> {
  static constexpr int kWidth = 3;
  template <class N>
  static FbxVector4 Make(const N* n) { return FbxVector4(n[0], n[1], n[2], 0.0); }
};
template <>
struct ItemFromNumbers<FbxVector2> {
  static constexpr int kWidth = 2;
  template <class N>
  static FbxVector2 Make(const N* n) { return FbxVector2(n[0], n[1]); }
};
template <>
struct ItemFromNumbers<FbxColor> {
  static constexpr int kWidth = 4;
  template <class N>
  static FbxColor Make(const N* n) { return FbxColor(n[0], n[1], n[2], n[3]); }
};

// A list of item numbers read by position (the maps of fbx::ElementRemap
// and of mapped element arrays). Held as a plain list, or, for the corners
// of a triangulated mesh, as each triangle's first source corner plus one
// byte per corner (its distance from that first corner): 7 bytes a corner
// instead of 12 for a mesh of quads.
class IndexMap {
 public:
  IndexMap() = default;
  explicit IndexMap(std::vector<int> entries) : entries_(std::move(entries)), size_(entries_.size()) {}
  // Entry i = triangleFirst[i / 3] + offsets[i].
  IndexMap(std::vector<int> triangleFirst, std::vector<uint8_t> offsets)
      : triangleFirst_(std::move(triangleFirst)), offsets_(std::move(offsets)), size_(offsets_.size()) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int operator[](size_t i) const {
    if (offsets_.empty()) return entries_[i];
    return triangleFirst_[i / 3] + offsets_[i];
  }

 private:
  std::vector<int> entries_;
  std::vector<int> triangleFirst_;
  std::vector<uint8_t> offsets_;
  size_t size_ = 0;
};

// A map shared by the arrays that read through it.
using SharedIndexMap = std::shared_ptr<const IndexMap>;
inline SharedIndexMap MakeIndexMap(std::vector<int> entries) {
  return std::make_shared<const IndexMap>(std::move(entries));
}

}  // namespace fbx

// The values or indices of an element. GetAt out of range gives a default
// value (zero vector, 0, null), never a read outside.
//
// Items are held one of three ways, which readers of the array never see:
// in a list of the array's own (shared with copies of the array until one
// of them writes); read in place from the file's numbers, which the scene's
// document keeps for as long as the scene lives; or gathered through a map
// from another array (item i is that array's item map[i]; a negative entry
// gives a fill value), as the triangulated copy of a mesh reads the
// per-corner values of the mesh it was made from without copying them.
// Writing (SetAt, Add, Resize) first gives the array a list of its own.
template <class T>
class FbxLayerElementArrayTemplate {
 public:
  int GetCount() const { return mCount; }
  T GetAt(int index) const { return (index >= 0 && index < mCount) ? Item(index) : T(); }
  T operator[](int index) const { return GetAt(index); }
  void SetAt(int index, const T& value) {
    if (index >= 0 && index < mCount) Held()[static_cast<size_t>(index)] = value;
  }
  int Add(const T& value) {
    Held().push_back(value);
    mCount = static_cast<int>(mItems->size());
    return mCount - 1;
  }
  void Clear() { Assign(std::vector<T>()); }
  void Resize(int count) {
    Held().resize(count > 0 ? static_cast<size_t>(count) : 0);
    mCount = static_cast<int>(mItems->size());
  }

  // The ways the reader fills an array (not part of the SDK's roles).
  // Items of the array's own.
  void Assign(std::vector<T> items) {
    *this = FbxLayerElementArrayTemplate();
    if (!items.empty()) mItems = std::make_shared<std::vector<T>>(std::move(items));
    mCount = mItems ? static_cast<int>(mItems->size()) : 0;
  }
  // count items read in place from numbers (ItemFromNumbers<T>::kWidth
  // each, doubles or floats) that outlive the array.
  void ViewNumbers(const double* numbers, int count) { View(numbers, kDoubles, count); }
  void ViewNumbers(const float* numbers, int count) { View(numbers, kFloats, count); }
  // count integers read in place (each narrowed as a 32-bit pattern).
  void ViewIntegers(const int64_t* integers, int count) { View(integers, kInt64s, count); }
  void ViewIntegers(const int32_t* integers, int count) { View(integers, kInt32s, count); }
  // Item i := from's item map[i] (map entries below 0: fill). Shares from's
  // storage and the map.
  void Gather(const FbxLayerElementArrayTemplate& from, fbx::SharedIndexMap map, const T& fill) {
    const int count = map ? static_cast<int>(map->size()) : 0;
    bool nest = static_cast<bool>(from.mMap);
    for (int i = 0; nest && i < count; ++i) nest = (*map)[static_cast<size_t>(i)] >= 0;
    if (nest && !from.mInnerMap) {
      // A map over a map: from's map becomes the inner one, shared with
      // its items.
      *this = from;
      mInnerMap = from.mMap;
      mInnerCount = from.mCount;
      mMap = std::move(map);
      mCount = count;
      return;
    }
    if (nest) {
      // A map over two maps: the two outer ones joined.
      std::vector<int> joined;
      joined.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const int s = (*map)[static_cast<size_t>(i)];
        joined.push_back(s < from.mCount ? (*from.mMap)[static_cast<size_t>(s)] : kOutside);
      }
      *this = from;
      mMap = fbx::MakeIndexMap(std::move(joined));
      mCount = count;
      return;
    }
    if (from.mMap) {  // new items among mapped ones: copied once
      std::vector<T> items;
      items.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const int s = (*map)[static_cast<size_t>(i)];
        items.push_back(s >= 0 ? from.GetAt(s) : fill);
      }
      Assign(std::move(items));
      return;
    }
    *this = from;
    mMap = std::move(map);
    mFill = fill;
    mCount = count;
  }
  // Item i := from's item baseMap[i] (entries below 0: T()) plus the
  // offset of its control point pointOf[i] (null map: point i), which is
  // offsets[offsetSlot[point]] when that slot is 0 or more. An item whose
  // point has no offset is from's item itself, unless that item carries a
  // w or the sign of a zero: it gets the offset of zero added (so w 0 and
  // no negative zeros) like the moved ones. For vectors (a shape target's
  // normals: the base's values moved by the target's per-point offsets,
  // nothing stored per item; the maps are shared by every target of a
  // mesh).
  void GatherWithOffsets(const FbxLayerElementArrayTemplate& from, fbx::SharedIndexMap baseMap,
                         fbx::SharedIndexMap pointOf, fbx::SharedIndexMap offsetSlot, std::vector<T> offsets) {
    const int count = baseMap ? static_cast<int>(baseMap->size()) : 0;
    if (from.mMap) {  // from is mapped itself: the items are copied once
      std::vector<T> items;
      items.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const int d = (*baseMap)[static_cast<size_t>(i)];
        const int point = pointOf ? (*pointOf)[static_cast<size_t>(i)] : i;
        const int slot = (*offsetSlot)[static_cast<size_t>(point)];
        items.push_back(WithOffset(d >= 0 ? from.GetAt(d) : T(), slot >= 0 ? &offsets[static_cast<size_t>(slot)] : nullptr));
      }
      Assign(std::move(items));
      return;
    }
    *this = from;
    mMap = std::move(baseMap);
    mOffsets = std::make_shared<const Offsets>(Offsets{std::move(pointOf), std::move(offsetSlot), std::move(offsets)});
    mCount = count;
  }

 private:
  // A map entry naming nothing (a composed map's entry past the end).
  static constexpr int kOutside = INT_MIN;

  // What a view reads: numbers (kWidth per item) or integers.
  enum ViewKind : uint8_t { kNoView, kDoubles, kFloats, kInt64s, kInt32s };
  void View(const void* from, ViewKind kind, int count) {
    *this = FbxLayerElementArrayTemplate();
    mView = from;
    mViewKind = kind;
    mCount = count;
  }

  // Base item b with an offset (null: none) as GatherWithOffsets says.
  static T WithOffset(const T& b, const T* offset) {
    if constexpr (std::is_same<T, FbxVector4>::value) {
      const bool plain = b[3] == 0.0 && !std::signbit(b[3]) && !(b[0] == 0.0 && std::signbit(b[0])) &&
                         !(b[1] == 0.0 && std::signbit(b[1])) && !(b[2] == 0.0 && std::signbit(b[2]));
      if (!offset && plain) return b;
      const FbxVector4 o = offset ? *offset : FbxVector4(0, 0, 0, 0);
      return FbxVector4(b[0] + o[0], b[1] + o[1], b[2] + o[2], 0.0);
    } else {
      (void)offset;
      return b;
    }
  }
  // Item i of an array with offsets: the base item and the point are those
  // of entry i of the map, or, under an outer map, of its entry.
  T OffsetItem(size_t i) const {
    size_t c = i;
    const fbx::IndexMap* base = mMap.get();
    if (mInnerMap) {
      const int s = (*mMap)[i];
      if (s < 0 || s >= mInnerCount) return T();
      c = static_cast<size_t>(s);
      base = mInnerMap.get();
    }
    const int d = (*base)[c];
    const int point = mOffsets->pointOf ? (*mOffsets->pointOf)[c] : static_cast<int>(c);
    const int slot = (*mOffsets->offsetSlot)[static_cast<size_t>(point)];
    return WithOffset(d >= 0 ? Stored(static_cast<size_t>(d)) : T(),
                      slot >= 0 ? &mOffsets->items[static_cast<size_t>(slot)] : nullptr);
  }

  T Item(int index) const {
    size_t i = static_cast<size_t>(index);
    if (mOffsets) return OffsetItem(i);
    if (mMap) {
      int s = (*mMap)[i];
      if (mInnerMap && s >= 0) s = s < mInnerCount ? (*mInnerMap)[static_cast<size_t>(s)] : kOutside;
      if (s < 0) {
        if (s == kOutside) return T();
        return mFill;
      }
      i = static_cast<size_t>(s);
    }
    return Stored(i);
  }
  // Item i of the storage (a view or the own list), past any map.
  T Stored(size_t i) const {
    if (mView) {
      if constexpr (std::is_same<T, int>::value) {
        if (mViewKind == kInt32s) return static_cast<const int32_t*>(mView)[i];
        if (mViewKind == kInt64s) return static_cast<int>(static_cast<uint32_t>(static_cast<const int64_t*>(mView)[i]));
        return T();
      } else if constexpr (std::is_pointer<T>::value) {
        return T();
      } else {
        constexpr size_t width = fbx::ItemFromNumbers<T>::kWidth;
        if (mViewKind == kDoubles) return fbx::ItemFromNumbers<T>::Make(static_cast<const double*>(mView) + i * width);
        if (mViewKind == kFloats) return fbx::ItemFromNumbers<T>::Make(static_cast<const float*>(mView) + i * width);
        return T();
      }
    }
    return (*mItems)[i];
  }
  // The array's own list, unshared, with every item in it.
  std::vector<T>& Held() {
    if (mMap || mView || !mItems || mItems.use_count() > 1) {
      std::vector<T> items;
      items.reserve(static_cast<size_t>(mCount));
      for (int i = 0; i < mCount; ++i) items.push_back(Item(i));
      *this = FbxLayerElementArrayTemplate();
      mItems = std::make_shared<std::vector<T>>(std::move(items));
      mCount = static_cast<int>(mItems->size());
    }
    return *mItems;
  }

  std::shared_ptr<std::vector<T>> mItems;  // own items (null when none or a view)
  const void* mView = nullptr;             // items in place from the file's numbers
  ViewKind mViewKind = kNoView;
  fbx::SharedIndexMap mMap;
  // A map under mMap (item i is then inner[mMap[i]]), mInnerCount entries
  // long: the map of the array gathered from, shared with it.
  fbx::SharedIndexMap mInnerMap;
  int mInnerCount = 0;
  // Per-point offsets added to the mapped items (GatherWithOffsets).
  struct Offsets {
    fbx::SharedIndexMap pointOf;
    fbx::SharedIndexMap offsetSlot;
    std::vector<T> items;
  };
  std::shared_ptr<const Offsets> mOffsets;
  T mFill{};
  int mCount = 0;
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
