// Reading meshes: control points, polygons, edges and layer elements, each
// checked once so that the accessors never read outside an array.
#include "platform/fbx/mesh/fbx_mesh.h"

#include <string_view>
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/fbx/document/fbx_document.h"
#include "platform/fbx/document/fbx_read.h"
#include "support/size_gate.h"

// --- geometry base ---

FbxGeometryBase::FbxGeometryBase(FbxScene* scene, const fbx::Object* object, EType type, const char* name)
    : FbxNodeAttribute(scene, object, type, name) {}

FbxGeometryBase::~FbxGeometryBase() = default;

FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const {
  if (index < 0 || index >= GetControlPointsCount()) return FbxVector4(0, 0, 0, 1);
  return Points()[static_cast<size_t>(index)];
}

FbxVector4* FbxGeometryBase::GetControlPoints() {
  std::vector<FbxVector4>& points = MutablePoints();
  mPointsHandedOut = true;
  return points.empty() ? nullptr : points.data();
}

const std::vector<FbxVector4>& FbxGeometryBase::Points() const {
  static const std::vector<FbxVector4> none;
  return mControlPoints ? *mControlPoints : none;
}

std::vector<FbxVector4>& FbxGeometryBase::MutablePoints() {
  if (!mControlPoints) {
    mControlPoints = std::make_shared<std::vector<FbxVector4>>();
  } else if (mControlPoints.use_count() > 1) {
    mControlPoints = std::make_shared<std::vector<FbxVector4>>(*mControlPoints);
  }
  return *mControlPoints;
}

void FbxGeometryBase::SetPoints(std::vector<FbxVector4> points) {
  mControlPoints = std::make_shared<std::vector<FbxVector4>>(std::move(points));
  mPointsHandedOut = false;
}

void FbxGeometryBase::SharePoints(const FbxGeometryBase& from) {
  if (from.mPointsHandedOut) {
    SetPoints(from.Points());
  } else {
    mControlPoints = from.mControlPoints;
    mPointsHandedOut = false;
  }
}

FbxLayer* FbxGeometryBase::GetLayer(int index) const {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return mLayers[static_cast<size_t>(index)].get();
}

template <class E>
int FbxGeometryBase::CountOfType() const {
  int count = 0;
  for (const auto& layer : mLayers) count += layer->Get<E>() ? 1 : 0;
  return count;
}

template <class E>
E* FbxGeometryBase::ElementOfType(int index) const {
  if (index < 0) return nullptr;
  for (const auto& layer : mLayers) {
    E* e = layer->Get<E>();
    if (e && index-- == 0) return e;
  }
  return nullptr;
}

int FbxGeometryBase::GetElementNormalCount() const { return CountOfType<FbxLayerElementNormal>(); }
FbxLayerElementNormal* FbxGeometryBase::GetElementNormal(int i) const { return ElementOfType<FbxLayerElementNormal>(i); }
int FbxGeometryBase::GetElementTangentCount() const { return CountOfType<FbxLayerElementTangent>(); }
FbxLayerElementTangent* FbxGeometryBase::GetElementTangent(int i) const {
  return ElementOfType<FbxLayerElementTangent>(i);
}
int FbxGeometryBase::GetElementBinormalCount() const { return CountOfType<FbxLayerElementBinormal>(); }
FbxLayerElementBinormal* FbxGeometryBase::GetElementBinormal(int i) const {
  return ElementOfType<FbxLayerElementBinormal>(i);
}
int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType channel) const {
  if (channel != FbxLayerElement::eUnknown && channel != FbxLayerElement::eTextureDiffuse) return 0;
  return CountOfType<FbxLayerElementUV>();
}
FbxLayerElementUV* FbxGeometryBase::GetElementUV(int i, FbxLayerElement::EType channel) const {
  if (channel != FbxLayerElement::eUnknown && channel != FbxLayerElement::eTextureDiffuse) return nullptr;
  return ElementOfType<FbxLayerElementUV>(i);
}
int FbxGeometryBase::GetElementVertexColorCount() const { return CountOfType<FbxLayerElementVertexColor>(); }
FbxLayerElementVertexColor* FbxGeometryBase::GetElementVertexColor(int i) const {
  return ElementOfType<FbxLayerElementVertexColor>(i);
}
int FbxGeometryBase::GetElementMaterialCount() const { return CountOfType<FbxLayerElementMaterial>(); }
FbxLayerElementMaterial* FbxGeometryBase::GetElementMaterial(int i) const {
  return ElementOfType<FbxLayerElementMaterial>(i);
}
int FbxGeometryBase::GetElementSmoothingCount() const { return CountOfType<FbxLayerElementSmoothing>(); }
FbxLayerElementSmoothing* FbxGeometryBase::GetElementSmoothing(int i) const {
  return ElementOfType<FbxLayerElementSmoothing>(i);
}

FbxLayerElement* FbxGeometryBase::SetLayerElement(int layer, std::unique_ptr<FbxLayerElement> element) {
  if (layer < 0 || !element) return nullptr;
  while (GetLayerCount() <= layer) mLayers.push_back(std::make_unique<FbxLayer>());
  const int slot = fbx::LayerSlotOf(element->GetType());
  if (slot < 0) return nullptr;
  FbxLayerElement* e = element.get();
  FbxLayerElement*& held = mLayers[static_cast<size_t>(layer)]->mSlots[slot];
  FbxLayerElement* old = held;
  if (old) {
    for (auto& owned : mElements) {
      if (owned.get() == old) {
        owned = std::move(element);
        held = e;
        return e;
      }
    }
  }
  // Slotted once owned: a list that cannot grow leaves the layer as it was.
  mElements.push_back(std::move(element));
  held = e;
  return e;
}

void FbxGeometryBase::CopyLayers(const FbxGeometryBase& from, const fbx::ElementRemap* remap) {
  mElements.clear();
  mLayers.clear();
  for (int i = 0; i < from.GetLayerCount(); ++i) {
    mLayers.push_back(std::make_unique<FbxLayer>());
    for (const FbxLayerElement* e : from.mLayers[static_cast<size_t>(i)]->mSlots) {
      if (!e) continue;
      SetLayerElement(i, remap ? fbx::RemapLayerElement(*e, *remap) : e->Clone());
    }
  }
}

void FbxGeometryBase::Warn(const std::string& what) const {
  FbxScene* scene = GetScene();
  if (!scene) return;
  const fbx::Graph* graph = scene->GetGraph();
  std::string message = (graph ? graph->document.fileName : std::string()) + ": " + Describe() + ": " + what;
  if (mWarningsHeld) {
    mWarningsHeld->push_back(std::move(message));
  } else {
    scene->AddWarning(message);
  }
}

std::string FbxGeometryBase::Describe() const {
  const fbx::Object* o = GetSourceObject();
  if (!o) return std::string("'") + GetName() + "'";
  if (o->name.empty()) return "'" + o->className + "' " + std::to_string(o->id);
  return "'" + o->className + "::" + o->name + "'";
}

// --- element slots ---
//
// One entry per layer slot (fbx::kLayerSlotTypes) says everything the reader,
// the remap and the copies need of one element type: the file's record and
// array names, and how to make, remap, measure and read an element of it.

namespace fbx {
namespace {

// A document array below this many bytes stays with the document when its
// mesh has copied it (see FbxMesh::ReadGeometryHere).
constexpr size_t kKeepArrayBelow = SizeGate<size_t>(4096, 64);

// What the mapping modes count on this mesh.
struct ElementCounts {
  int controlPoints = 0;
  int corners = 0;
  int polygons = 0;
  int edges = 0;
};

// Arrays reused from one element record to the next.
struct ElementScratch {
  std::vector<double> numbers;
  std::vector<int64_t> ints;
};

bool ToInt(int64_t v, int& out) {
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

const fbx::Node* FindAny(const fbx::Node& record, const char* a, const char* b = nullptr) {
  const fbx::Node* n = fbx::NodeFindChild(record, a);
  if (!n && b) n = fbx::NodeFindChild(record, b);
  return n;
}

struct ElementSlot;
// Reads the values (and index) of one element record into element, whose
// mapping mode is set; expected is how many values the mapping needs.
// false with why set when the record is unusable.
using ReadElementValues = bool (*)(const fbx::Node& record, const ElementSlot& slot, FbxLayerElement& element,
                                   FbxLayerElement::EReferenceMode reference, int expected,
                                   ElementScratch& scratch, std::string& why);

struct ElementSlot {
  FbxLayerElement::EType type;
  const char* record;      // "LayerElementNormal"
  const char* values;      // "Normals"; null: the element has no direct items
  const char* index;       // "NormalsIndex"
  const char* indexOther;  // another spelling writers use, or null
  const char* what;        // "normals", for messages
  std::unique_ptr<FbxLayerElement> (*makeEmpty)();
  std::unique_ptr<FbxLayerElement> (*remap)(const FbxLayerElement& element, const ElementRemap& remap);
  int (*directCount)(const FbxLayerElement& element);
  FbxLayerElementArrayTemplate<int>& (*indexArray)(FbxLayerElement& element);
  ReadElementValues read;
};

// The value a new inner edge of a triangulation gets: smooth for smoothing,
// the zero or empty value for every other type.
template <class T>
T NewEdgeValue() {
  return T();
}
template <>
FbxVector4 NewEdgeValue<FbxVector4>() {
  return FbxVector4(0, 0, 0, 0);
}
template <>
int NewEdgeValue<int>() {
  return 1;
}

template <class E>
std::unique_ptr<FbxLayerElement> MakeEmpty() {
  return E::Create();
}

template <class E>
int DirectCount(const FbxLayerElement& element) {
  return static_cast<const E&>(element).GetDirectArray().GetCount();
}

template <class E>
FbxLayerElementArrayTemplate<int>& IndexOf(FbxLayerElement& element) {
  return static_cast<E&>(element).GetIndexArray();
}

template <class E>
std::unique_ptr<FbxLayerElement> RemapTyped(const FbxLayerElement& element, const ElementRemap& remap) {
  using T = typename E::ValueType;
  const E& from = static_cast<const E&>(element);
  SharedIndexMap source;
  switch (from.GetMappingMode()) {
    case FbxLayerElement::eByPolygonVertex:
      source = remap.sourceCorner;
      break;
    case FbxLayerElement::eByPolygon:
      source = remap.sourcePolygon;
      break;
    case FbxLayerElement::eByEdge:
      source = remap.sourceEdge;
      break;
    default:
      return from.Clone();  // per control point or whole mesh: unchanged
  }
  if (!source) source = std::make_shared<const IndexMap>();
  // A copy without the arrays that are rebuilt below.
  std::unique_ptr<FbxLayerElement> copy = E::Create();
  auto& to = static_cast<E&>(*copy);
  to.SetMappingMode(from.GetMappingMode());
  to.SetReferenceMode(from.GetReferenceMode());
  to.SetName(from.GetName());
  if (from.GetReferenceMode() != FbxLayerElement::eDirect && from.GetMappingMode() == FbxLayerElement::eByEdge) {
    // New inner edges have no value to point at: the element becomes
    // direct.
    to.SetReferenceMode(FbxLayerElement::eDirect);
    std::vector<T> direct;
    direct.reserve(source->size());
    for (size_t i = 0; i < source->size(); ++i) {
      const int s = (*source)[i];
      const int d = s >= 0 ? LayerElementDirectIndex(from, s) : -1;
      direct.push_back(d >= 0 ? from.GetDirectArray().GetAt(d) : NewEdgeValue<T>());
    }
    to.GetDirectArray().Assign(std::move(direct));
    return copy;
  }
  // The values stay where they are: the copy reads them through the remap.
  if (from.GetReferenceMode() != FbxLayerElement::eDirect) {
    to.GetDirectArray() = from.GetDirectArray();
    to.GetIndexArray().Gather(from.GetIndexArray(), source, 0);
  } else {
    to.GetDirectArray().Gather(from.GetDirectArray(), source, NewEdgeValue<T>());
  }
  return copy;
}

// Direct items from a values record: read in place when the record holds
// one array of reals (the file's own layout), else from its numbers.
template <class E>
void ReadDirectItems(const fbx::Node& values, E& element, ElementScratch& scratch) {
  using T = typename E::ValueType;
  constexpr size_t width = ItemFromNumbers<T>::kWidth;
  if (values.values.size() == 1 && fbx::ValueIsArray(values.values[0])) {
    const fbx::Value& v = values.values[0];
    const int count = static_cast<int>(std::min<size_t>(v.array.size() / width, INT_MAX));
    if (const double* d = fbx::ValueDoubles(v)) {
      element.GetDirectArray().ViewNumbers(d, count);
      return;
    }
    if (const float* f = fbx::ValueFloats(v)) {
      element.GetDirectArray().ViewNumbers(f, count);
      return;
    }
  }
  scratch.numbers.clear();
  fbx::NodeGetDoubles(values, scratch.numbers);
  std::vector<T> items;
  items.reserve(scratch.numbers.size() / width);
  for (size_t i = 0; i + width <= scratch.numbers.size(); i += width)
    items.push_back(ItemFromNumbers<T>::Make(scratch.numbers.data() + i));
  element.GetDirectArray().Assign(std::move(items));
}
template <>
void ReadDirectItems(const fbx::Node& values, FbxLayerElementSmoothing& element, ElementScratch& scratch) {
  if (values.values.size() == 1 && fbx::ValueIsArray(values.values[0])) {
    const fbx::Value& v = values.values[0];
    const int count = static_cast<int>(std::min<size_t>(v.array.size(), INT_MAX));
    if (const int32_t* i = fbx::ValueInt32s(v)) {
      element.GetDirectArray().ViewIntegers(i, count);
      return;
    }
    if (const int64_t* i = fbx::ValueInt64s(v)) {
      element.GetDirectArray().ViewIntegers(i, count);
      return;
    }
  }
  scratch.ints.clear();
  fbx::NodeGetInts(values, scratch.ints);
  std::vector<int> d;
  d.reserve(scratch.ints.size());
  for (int64_t v : scratch.ints) d.push_back(static_cast<int>(static_cast<uint32_t>(v)));  // group bits
  element.GetDirectArray().Assign(std::move(d));
}

std::string Holds(std::string_view array, size_t count, int expected, const char* what) {
  return "\"" + std::string(array) + "\" holds " + std::to_string(count) + " of " + std::to_string(expected) + " " + what;
}

// The index of an indexed element: at least expected entries, each naming one
// of the direct items.
bool ReadIndex(const fbx::Node& record, const ElementSlot& slot, FbxLayerElement& element, int expected,
               ElementScratch& scratch, std::string& why) {
  const fbx::Node* indexNode = slot.index ? FindAny(record, slot.index, slot.indexOther) : nullptr;
  if (!indexNode) {
    why = std::string("no \"") + (slot.index ? slot.index : "index") + "\"";
    return false;
  }
  // The entries are checked where they stand; an index array of the
  // file's own layout (32-bit or 64-bit integers) is then read in place.
  const fbx::Value* only = indexNode->values.size() == 1 ? &indexNode->values[0] : nullptr;
  const int32_t* int32s = only ? fbx::ValueInt32s(*only) : nullptr;
  const int64_t* int64s = only ? fbx::ValueInt64s(*only) : nullptr;
  const bool inPlace = int32s || int64s;
  size_t count = inPlace ? only->array.size() : 0;
  if (!inPlace) {
    scratch.ints.clear();
    fbx::NodeGetInts(*indexNode, scratch.ints);
    int64s = scratch.ints.data();
    count = scratch.ints.size();
  }
  if (static_cast<int64_t>(count) < expected) {
    why = Holds(indexNode->name, count, expected, "entries");
    return false;
  }
  const int direct = slot.directCount(element);
  auto check = [&](const auto* entries) {
    for (size_t i = 0; i < count; ++i) {
      if (entries[i] < 0 || entries[i] >= direct) {
        why = "\"" + std::string(indexNode->name) + "\" entry " + std::to_string(i) + " is " + std::to_string(entries[i]) +
              ", outside the " + std::to_string(direct) + " " + slot.what;
        return false;
      }
    }
    return true;
  };
  if (!(int32s ? check(int32s) : check(int64s))) return false;
  FbxLayerElementArrayTemplate<int>& index = slot.indexArray(element);
  const int items = static_cast<int>(std::min<size_t>(count, INT_MAX));
  if (int32s) {
    index.ViewIntegers(int32s, items);
  } else if (inPlace) {
    index.ViewIntegers(int64s, items);
  } else {
    index.Assign(std::vector<int>(scratch.ints.begin(), scratch.ints.end()));
  }
  return true;
}

// Direct items, and the index when the reference is indexed.
template <class E>
bool ReadValues(const fbx::Node& record, const ElementSlot& slot, FbxLayerElement& element,
                FbxLayerElement::EReferenceMode reference, int expected, ElementScratch& scratch,
                std::string& why) {
  element.SetReferenceMode(reference);
  const fbx::Node* values = fbx::NodeFindChild(record, slot.values);
  if (!values) {
    why = std::string("no \"") + slot.values + "\"";
    return false;
  }
  ReadDirectItems(*values, static_cast<E&>(element), scratch);
  if (reference != FbxLayerElement::eDirect) return ReadIndex(record, slot, element, expected, scratch, why);
  const int direct = slot.directCount(element);
  if (direct < expected) {
    why = Holds(slot.values, static_cast<size_t>(direct), expected, slot.what);
    return false;
  }
  return true;
}

// Material numbers are the index array (numbers of the node's materials,
// checked by whoever reads them); there are no direct items.
bool ReadMaterialNumbers(const fbx::Node& record, const ElementSlot& slot, FbxLayerElement& element,
                         FbxLayerElement::EReferenceMode, int expected, ElementScratch& scratch,
                         std::string& why) {
  element.SetReferenceMode(FbxLayerElement::eIndexToDirect);
  const fbx::Node* values = fbx::NodeFindChild(record, slot.index);
  scratch.ints.clear();
  if (values) fbx::NodeGetInts(*values, scratch.ints);
  if (static_cast<int64_t>(scratch.ints.size()) < expected) {
    why = Holds(slot.index, scratch.ints.size(), expected, "entries");
    return false;
  }
  std::vector<int> index;
  index.reserve(scratch.ints.size());
  for (int64_t v : scratch.ints) {
    int i;
    index.push_back(ToInt(v, i) ? i : -1);
  }
  static_cast<FbxLayerElementMaterial&>(element).GetIndexArray().Assign(std::move(index));
  return true;
}

template <class E>
constexpr ElementSlot Slot(const char* record, const char* values, const char* index, const char* indexOther,
                           const char* what, ReadElementValues read = ReadValues<E>) {
  return ElementSlot{E::kType, record, values, index, indexOther, what, MakeEmpty<E>, RemapTyped<E>,
                     DirectCount<E>, IndexOf<E>, read};
}

constexpr ElementSlot kElementSlots[] = {
    Slot<FbxLayerElementNormal>("LayerElementNormal", "Normals", "NormalsIndex", "NormalIndex", "normals"),
    Slot<FbxLayerElementTangent>("LayerElementTangent", "Tangents", "TangentsIndex", "TangentIndex", "tangents"),
    Slot<FbxLayerElementBinormal>("LayerElementBinormal", "Binormals", "BinormalsIndex", "BinormalIndex",
                                  "binormals"),
    Slot<FbxLayerElementUV>("LayerElementUV", "UV", "UVIndex", nullptr, "UVs"),
    Slot<FbxLayerElementVertexColor>("LayerElementColor", "Colors", "ColorIndex", "ColorsIndex", "colours"),
    Slot<FbxLayerElementMaterial>("LayerElementMaterial", nullptr, "Materials", nullptr, "material numbers",
                                  ReadMaterialNumbers),
    Slot<FbxLayerElementSmoothing>("LayerElementSmoothing", "Smoothing", nullptr, nullptr, "smoothing values"),
};
static_assert(sizeof kElementSlots / sizeof kElementSlots[0] == kLayerSlotCount, "one entry per layer slot");

constexpr bool SlotsInLayerOrder() {
  for (int s = 0; s < kLayerSlotCount; ++s) {
    if (kElementSlots[s].type != kLayerSlotTypes[s]) return false;
  }
  return true;
}
static_assert(SlotsInLayerOrder(), "entry s describes slot s");

// The entry of an element record's name; null for other records.
const ElementSlot* SlotOfRecord(std::string_view name) {
  for (const ElementSlot& slot : kElementSlots) {
    if (name == slot.record) return &slot;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<FbxLayerElement> RemapLayerElement(const FbxLayerElement& element, const ElementRemap& remap) {
  const int slot = LayerSlotOf(element.GetType());
  return slot < 0 ? element.Clone() : kElementSlots[slot].remap(element, remap);
}

}  // namespace fbx

// --- geometry with deformers ---

FbxGeometry::~FbxGeometry() = default;

int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const {
  int count = 0;
  for (const auto& d : mDeformers) count += d->GetDeformerType() == type ? 1 : 0;
  return count;
}

FbxDeformer* FbxGeometry::GetDeformer(int index, FbxDeformer::EDeformerType type) const {
  if (index < 0) return nullptr;
  for (const auto& d : mDeformers) {
    if (d->GetDeformerType() == type && index-- == 0) return d.get();
  }
  return nullptr;
}

FbxDeformer* FbxGeometry::GetDeformer(int index) const {
  if (index < 0 || index >= GetDeformerCount()) return nullptr;
  return mDeformers[static_cast<size_t>(index)].get();
}

// --- shapes ---

FbxShape::FbxShape(FbxScene* scene, const fbx::Object* object, const char* name, FbxGeometryBase* base)
    : FbxGeometryBase(scene, object, eShape, name), mBase(base) {}

// --- numbers of a record ---

namespace {

// Calls fn(numbers, count) with the integers of a record: where they stand
// when the record is one array of integers (the file's own layout), else
// gathered as 64-bit integers first.
template <class Fn>
void WithIntegers(const fbx::Node& node, Fn fn) {
  if (node.values.size() == 1) {
    const fbx::Value& v = node.values[0];
    if (const int32_t* p = fbx::ValueInt32s(v)) return fn(p, v.array.size());
    if (const int64_t* p = fbx::ValueInt64s(v)) return fn(p, v.array.size());
  }
  std::vector<int64_t> gathered;
  fbx::NodeGetInts(node, gathered);
  fn(gathered.data(), gathered.size());
}

// The same for reals (doubles or floats where they stand, else gathered as
// doubles).
template <class Fn>
void WithReals(const fbx::Node& node, Fn fn) {
  if (node.values.size() == 1) {
    const fbx::Value& v = node.values[0];
    if (const double* p = fbx::ValueDoubles(v)) return fn(p, v.array.size());
    if (const float* p = fbx::ValueFloats(v)) return fn(p, v.array.size());
  }
  std::vector<double> gathered;
  fbx::NodeGetDoubles(node, gathered);
  fn(gathered.data(), gathered.size());
}

}  // namespace

// --- meshes ---

FbxMesh::FbxMesh(FbxScene* scene, const fbx::Object* object, const char* name)
    : FbxGeometry(scene, object, eMesh, name) {}

int FbxMesh::GetPolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  return mStarts[static_cast<size_t>(polygon) + 1] - mStarts[static_cast<size_t>(polygon)];
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return mVertices[static_cast<size_t>(mStarts[static_cast<size_t>(polygon)] + corner)];
}

int FbxMesh::GetPolygonVertexIndex(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  return mStarts[static_cast<size_t>(polygon)];
}

bool FbxMesh::IsTriangleMesh() const {
  for (int p = 0; p < GetPolygonCount(); ++p) {
    if (GetPolygonSize(p) != 3) return false;
  }
  return true;
}

const fbx::MeshEdges& FbxMesh::GetEdges() const {
  if (!mEdges) {
    mEdges.reset(new fbx::MeshEdges);
    fbx::BuildMeshEdges(mVertices, mStarts, *mEdges);
  }
  return *mEdges;
}

int FbxMesh::GetMeshEdgeCount() const { return static_cast<int>(GetEdges().edgeCorner.size()); }

int FbxMesh::GetMeshEdgeIndexForPolygon(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return GetEdges().cornerEdge[static_cast<size_t>(mStarts[static_cast<size_t>(polygon)] + corner)];
}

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

void FbxMesh::ReadGeometry(std::vector<std::string>* warnings) {
  mWarningsHeld = warnings;
  ReadGeometryHere();
  mWarningsHeld = nullptr;
}

void FbxMesh::ReadGeometryHere() {
  SetPoints(std::vector<FbxVector4>());
  const fbx::Object* object = GetSourceObject();
  if (!object || !object->node) return;
  const fbx::Node& record = *object->node;
  if (const fbx::Node* vertices = fbx::NodeFindChild(record, "Vertices")) {
    bool tooMany = false;
    WithReals(*vertices, [&](const auto* xyz, size_t count) {
      if (count % 3 != 0) Warn("\"Vertices\" holds a partial point; it is left out");
      if (count / 3 > static_cast<size_t>(INT_MAX)) {
        Warn("too many control points; the mesh is left empty");
        tooMany = true;
        return;
      }
      std::vector<FbxVector4> points;
      fbx::ReserveMapped(points, count / 3);
      for (size_t i = 0; i < count / 3; ++i) points.emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0);
      SetPoints(std::move(points));
    });
    if (tooMany) return;
  }
  ReadPolygons(record);
  ReadLayers(record);
  // The control points, the corner list and the edge list are now the
  // mesh's own: the document's copies go, unless another mesh (an instance
  // of the same geometry) is still to read them. A small array stays with
  // the document: meshes are read side by side, and freeing a block from
  // another thread than the one that took it waits for that thread's heap.
  if (ReadByThisMeshAlone()) {
    for (const char* name : {"Vertices", "PolygonVertexIndex", "Edges"}) {
      if (const fbx::Node* n = fbx::NodeFindChild(record, name)) {
        // The scene owns the document; its records are only read as const.
        for (fbx::Value& v : const_cast<fbx::Node*>(n)->values) {
          if (v.array.capacityBytes() >= fbx::kKeepArrayBelow) v.array.Release();
        }
      }
    }
  }
}

bool FbxMesh::ReadByThisMeshAlone() const {
  const FbxScene* scene = GetScene();
  const fbx::Graph* graph = scene ? scene->GetGraph() : nullptr;
  const fbx::Object* object = GetSourceObject();
  if (!graph || !object) return false;
  if (object->element == "Model") return true;  // 6.x: the mesh is its model's own
  int models = 0;
  for (int c : object->parents) {
    const fbx::Connection& link = graph->connections[static_cast<size_t>(c)];
    if (link.parent >= 0 && graph->objects[static_cast<size_t>(link.parent)].element == "Model") ++models;
  }
  return models == 1;
}

void FbxMesh::ReadPolygons(const fbx::Node& record) {
  mVertices.clear();
  mStarts.assign(1, 0);
  mEdges.reset();
  const fbx::Node* indices = fbx::NodeFindChild(record, "PolygonVertexIndex");
  if (!indices) return;
  WithIntegers(*indices, [&](const auto* raw, size_t count) {
    if (count > static_cast<size_t>(INT_MAX) - 1) {
      Warn("too many polygon corners; the mesh has no polygons");
      return;
    }
    const int64_t points = static_cast<int64_t>(Points().size());
    size_t polygons = 0;
    for (size_t i = 0; i < count; ++i) polygons += raw[i] < 0;
    fbx::ReserveMapped(mVertices, count);
    mVertices.resize(count);
    fbx::ReserveMapped(mStarts, polygons + 2);
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = raw[i];
      const int64_t index = v < 0 ? -(v + 1) : v;  // never overflows: v + 1 <= 0
      if (index >= points) {
        Warn("\"PolygonVertexIndex\" entry " + std::to_string(i) + " names control point " + std::to_string(index) +
             " of " + std::to_string(points) + "; the mesh has no polygons");
        mVertices.clear();
        mStarts.assign(1, 0);
        return;
      }
      mVertices[i] = static_cast<int>(index);
      if (v < 0) mStarts.push_back(static_cast<int>(i + 1));
    }
    if (mStarts.back() != static_cast<int>(mVertices.size())) {
      // The last polygon lacks its end mark: it ends with the list.
      mStarts.push_back(static_cast<int>(mVertices.size()));
    }
  });
}

namespace {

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

// The mapping and reference modes of an element record; false with why set
// when either is not one the reader knows.
bool ReadModes(const fbx::Node& record, FbxLayerElement::EMappingMode& mapping,
               FbxLayerElement::EReferenceMode& reference, std::string& why) {
  const fbx::Node* mappingNode = fbx::NodeFindChild(record, "MappingInformationType");
  const std::string mappingText = mappingNode ? fbx::NodeGetString(*mappingNode, 0) : std::string();
  bool known = false;
  mapping = MappingOf(mappingText, known);
  if (!known) {
    why = "unknown mapping \"" + mappingText + "\"";
    return false;
  }
  const fbx::Node* refNode = fbx::NodeFindChild(record, "ReferenceInformationType");
  const std::string refText = refNode ? fbx::NodeGetString(*refNode, 0) : std::string("Direct");
  if (refText == "Direct") {
    reference = FbxLayerElement::eDirect;
  } else if (refText == "IndexToDirect" || refText == "Index") {
    reference = FbxLayerElement::eIndexToDirect;
  } else {
    why = "unknown reference mode \"" + refText + "\"";
    return false;
  }
  return true;
}

// How many values an element of this mapping needs on the mesh.
int ExpectedValues(FbxLayerElement::EMappingMode mapping, const fbx::ElementCounts& counts) {
  switch (mapping) {
    case FbxLayerElement::eByControlPoint:
      return counts.controlPoints;
    case FbxLayerElement::eByPolygonVertex:
      return counts.corners;
    case FbxLayerElement::eByPolygon:
      return counts.polygons;
    case FbxLayerElement::eByEdge:
      return counts.edges;
    default:
      return 1;
  }
}

// One element record of slot's type, read and checked whole; null with why
// set when it is left out.
std::unique_ptr<FbxLayerElement> ReadElement(const fbx::Node& record, const fbx::ElementSlot& slot,
                                             const fbx::ElementCounts& counts, fbx::ElementScratch& scratch,
                                             std::string& why) {
  FbxLayerElement::EMappingMode mapping;
  FbxLayerElement::EReferenceMode reference;
  if (!ReadModes(record, mapping, reference, why)) return nullptr;
  std::unique_ptr<FbxLayerElement> element = slot.makeEmpty();
  element->SetMappingMode(mapping);
  if (const fbx::Node* name = fbx::NodeFindChild(record, "Name")) element->SetName(fbx::NodeGetString(*name, 0).c_str());
  if (!slot.read(record, slot, *element, reference, ExpectedValues(mapping, counts), scratch, why)) return nullptr;
  return element;
}

// Whether any element record maps its values to edges.
bool AnyByEdge(const fbx::Node& record) {
  for (const fbx::Node& child : record.children) {
    if (child.name.compare(0, 12, "LayerElement") != 0) continue;
    const fbx::Node* m = fbx::NodeFindChild(child, "MappingInformationType");
    if (m && fbx::NodeGetString(*m, 0) == "ByEdge") return true;
  }
  return false;
}

// The Layer records in the order of their numbers (records of one number in
// file order); a record whose number does not fit an int is passed over.
std::vector<const fbx::Node*> LayerRecords(const fbx::Node& record) {
  struct LayerRef {
    int number;
    const fbx::Node* node;
  };
  std::vector<LayerRef> layers;
  for (const fbx::Node& child : record.children) {
    if (child.name != "Layer") continue;
    int number = 0;
    if (!child.values.empty() && !fbx::ToInt(fbx::ValueGetInt(child.values[0], 0), number)) continue;
    layers.push_back({number, &child});
  }
  std::stable_sort(layers.begin(), layers.end(),
                   [](const LayerRef& a, const LayerRef& b) { return a.number < b.number; });
  std::vector<const fbx::Node*> nodes;
  for (const LayerRef& layer : layers) nodes.push_back(layer.node);
  return nodes;
}

}  // namespace

// One element record read: its type's slot entry, its typed index (the
// number after the record's name; -1 when it does not fit an int) and the
// element, until a layer takes it.
struct FbxMesh::ElementRead {
  const fbx::ElementSlot* slot;
  int typedIndex;
  std::unique_ptr<FbxLayerElement> element;
};

// Per-edge values of the file follow its "Edges" list (one corner number per
// edge); it is used when it names every edge of the mesh exactly once. The
// mesh's edge of each of the file's edges, or nothing.
std::vector<int> FbxMesh::ReadFileEdgeOrder(const fbx::Node& record) {
  std::vector<int> fileEdgeToEdge;
  const fbx::Node* edges = fbx::NodeFindChild(record, "Edges");
  if (!edges) return fileEdgeToEdge;
  const fbx::MeshEdges& mine = GetEdges();
  WithIntegers(*edges, [&](const auto* raw, size_t count) {
    std::vector<char> seen(mine.edgeCorner.size(), 0);
    bool ok = count == mine.edgeCorner.size();
    fileEdgeToEdge.reserve(ok ? count : 0);
    for (size_t i = 0; ok && i < count; ++i) {
      ok = raw[i] >= 0 && static_cast<int64_t>(raw[i]) < static_cast<int64_t>(mVertices.size());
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
  });
  return fileEdgeToEdge;
}

void FbxMesh::ReadLayers(const fbx::Node& record) {
  const bool byEdge = AnyByEdge(record);
  fbx::ElementCounts counts;
  counts.controlPoints = GetControlPointsCount();
  counts.corners = GetPolygonVertexCount();
  counts.polygons = GetPolygonCount();
  counts.edges = byEdge ? GetMeshEdgeCount() : 0;
  const std::vector<int> fileEdgeToEdge = byEdge ? ReadFileEdgeOrder(record) : std::vector<int>();

  std::vector<ElementRead> read;
  fbx::ElementScratch scratch;
  for (const fbx::Node& child : record.children) {
    const fbx::ElementSlot* slot = fbx::SlotOfRecord(child.name);
    if (!slot) continue;
    int typedIndex = 0;
    if (!child.values.empty() && !fbx::ToInt(fbx::ValueGetInt(child.values[0], 0), typedIndex)) typedIndex = -1;
    std::string why;
    std::unique_ptr<FbxLayerElement> element = ReadElement(child, *slot, counts, scratch, why);
    if (!element) {
      Warn(std::string(slot->record) + " " + std::to_string(typedIndex) + ": " + why + "; the element is left out");
      continue;
    }
    // Per-edge values in the file's edge order go to the mesh's.
    if (element->GetMappingMode() == FbxLayerElement::eByEdge && !fileEdgeToEdge.empty()) {
      std::vector<int> sourceEdge(fileEdgeToEdge.size(), -1);
      for (size_t i = 0; i < fileEdgeToEdge.size(); ++i) sourceEdge[fileEdgeToEdge[i]] = static_cast<int>(i);
      fbx::ElementRemap remap;
      remap.sourceEdge = fbx::MakeIndexMap(std::move(sourceEdge));
      element = fbx::RemapLayerElement(*element, remap);
    }
    read.push_back({slot, typedIndex, std::move(element)});
  }
  PlaceElements(record, read);
}

// Layers: the Layer records in the order of their numbers, each taking the
// elements its entries name (type and typed index); without any Layer
// record, layer k holds the elements of typed index k. A layer keeps the
// first element of each type it is given; an element no layer takes is
// dropped.
void FbxMesh::PlaceElements(const fbx::Node& record, std::vector<ElementRead>& read) {
  auto take = [&](ElementRead& r, int layer) {
    if (!r.element) return;  // taken by an earlier layer
    const FbxLayer* l = GetLayer(layer);
    if (!l || !l->GetLayerElementOfType(r.slot->type)) SetLayerElement(layer, std::move(r.element));
  };
  const std::vector<const fbx::Node*> layers = LayerRecords(record);
  if (layers.empty()) {
    int top = -1;
    for (const ElementRead& r : read) top = std::max(top, r.typedIndex);
    for (int k = 0; k <= top && k < 1024; ++k) {
      for (ElementRead& r : read) {
        if (r.typedIndex == k) take(r, k);
      }
    }
    return;
  }
  int at = 0;
  for (const fbx::Node* layer : layers) {
    bool any = false;
    for (const fbx::Node& entry : layer->children) {
      if (entry.name != "LayerElement") continue;
      const fbx::Node* type = fbx::NodeFindChild(entry, "Type");
      const fbx::Node* typed = fbx::NodeFindChild(entry, "TypedIndex");
      if (!type) continue;
      const std::string t = fbx::NodeGetString(*type, 0);
      int index = 0;
      if (typed && !fbx::ToInt(fbx::NodeGetInteger(*typed, 0), index)) continue;
      for (ElementRead& r : read) {
        if (t != r.slot->record || r.typedIndex != index) continue;
        if (!any) {
          while (GetLayerCount() <= at) mLayers.push_back(std::make_unique<FbxLayer>());  // a layer even when all is taken
          any = true;
        }
        take(r, at);
        break;
      }
    }
    if (any) ++at;
  }
}
