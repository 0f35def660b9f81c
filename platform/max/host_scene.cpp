/*
 * Implements a scene of nodes, objects, modifiers, Physique and Skin data, materials and texture
 * maps behind the Max SDK interfaces, with HostScene owning every piece in vectors of unique_ptr
 * from its Add methods until it is destroyed. Nodes keep time-sorted keys and turn them into local
 * matrices by linear interpolation; world matrices multiply the local matrices up the parent chain
 * in row-vector order. Along the way the code records how it is used: times asked for, delete
 * calls, interfaces handed out and released, and out-of-range indices, all kept in counters and
 * lists.
 */
#include "platform/max/host_scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Sine and cosine of an angle in degrees. Multiples of 90 degrees give exact
// 0, 1 and -1 (no negative zero), so that right-angle keys give the same axes
// on every C runtime; other angles go to the runtime.
void SinCosDegrees(double degrees, double& sine, double& cosine) {
  const double r = std::fmod(degrees, 360.0);
  if (r == std::nearbyint(r / 90.0) * 90.0) {
    // Maps negative quarter turns into 0..3: -90 gives k = -1, and (-1 % 4 + 4) % 4 = 3, so sine
    // -1 and cosine 0; 450 leaves r = 90 after fmod, which is case 1.
    switch ((static_cast<int>(std::nearbyint(r / 90.0)) % 4 + 4) % 4) {
      case 0: sine = 0.0, cosine = 1.0; return;
      case 1: sine = 1.0, cosine = 0.0; return;
      case 2: sine = 0.0, cosine = -1.0; return;
      default: sine = -1.0, cosine = 0.0; return;
    }
  }
  const double radians = degrees * (3.14159265358979323846 / 180.0);
  sine = std::sin(radians);
  cosine = std::cos(radians);
}

// The rotation about one axis (0 X, 1 Y, 2 Z) in row-vector form.
Matrix3 AxisRotation(int axis, float degrees) {
  double s = 0.0;
  double c = 1.0;
  SinCosDegrees(degrees, s, c);
  const float fs = static_cast<float>(s);
  const float fc = static_cast<float>(c);
  // Each row is where an axis goes: X by 90 degrees sends Y to (0, 0, 1) and Z to (0, -1, 0). Any
  // axis value other than 0 or 1 gives a Z rotation.
  switch (axis) {
    case 0: return Matrix3(Point3(1, 0, 0), Point3(0, fc, fs), Point3(0, -fs, fc), Point3());
    case 1: return Matrix3(Point3(fc, 0, -fs), Point3(0, 1, 0), Point3(fs, 0, fc), Point3());
    default: return Matrix3(Point3(fc, fs, 0), Point3(-fs, fc, 0), Point3(0, 0, 1), Point3());
  }
}

// Interpolates in double and rounds once to float: Mix(2, 4, 0.25) = 2.5.
float Mix(float a, float b, double f) {
  return static_cast<float>(static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * f);
}

Point3 Mix(const Point3& a, const Point3& b, double f) { return Point3(Mix(a.x, b.x, f), Mix(a.y, b.y, f), Mix(a.z, b.z, f)); }

// One vertex interface handed out by a Physique context.
class RigidVertex final : public IPhyRigidVertex, public HostPhyContext::Handle {
 public:
  // The node may be null when the vertex has no nodes.
  explicit RigidVertex(INode* node) : node_(node) {}
  int GetVertexType() override { return kPhyVertexRigid; }
  INode* GetNode() override { return node_; }
  // ReleaseVertexInterface matches handles by comparing this pointer with the one it is given.
  IPhyVertexExport* Interface() override { return this; }

 private:
  INode* node_;
};

class BlendedVertex final : public IPhyBlendedRigidVertex, public HostPhyContext::Handle {
 public:
  // Holds its own copy of the vertex, so changes made to the context's vertex later do not show
  // through.
  explicit BlendedVertex(const HostPhyVertex& vertex) : vertex_(vertex) {}
  int GetVertexType() override { return kPhyVertexRigidBlended; }
  int GetNumberNodes() override { return static_cast<int>(vertex_.nodes.size()); }
  INode* GetNode(int i) override {
    return i >= 0 && i < GetNumberNodes() ? vertex_.nodes[static_cast<size_t>(i)] : nullptr;
  }
  // Checked against the weight list rather than the node list, so the two may differ in length; a
  // missing weight reads as 0.
  float GetWeight(int i) override {
    return i >= 0 && i < static_cast<int>(vertex_.weights.size()) ? vertex_.weights[static_cast<size_t>(i)] : 0.0f;
  }
  IPhyVertexExport* Interface() override { return this; }

 private:
  HostPhyVertex vertex_;
};

class OtherVertex final : public IPhyVertexExport, public HostPhyContext::Handle {
 public:
  // Reports any remaining type, for example a deformable one that was not converted, and carries
  // no other data.
  explicit OtherVertex(int type) : type_(type) {}
  int GetVertexType() override { return type_; }
  IPhyVertexExport* Interface() override { return this; }

 private:
  int type_;
};

}  // namespace

// In row-vector order a point is scaled first, then rotated about X, Y and Z in that order, and
// then the position is added to the translation row.
Matrix3 HostKeyMatrix(const HostKey& key) {
  Matrix3 m = ScaleMatrix(key.scale);
  m = m * AxisRotation(0, key.rotation.x);
  m = m * AxisRotation(1, key.rotation.y);
  m = m * AxisRotation(2, key.rotation.z);
  m.SetTrans(m.GetTrans() + key.position);
  return m;
}

// --- Nodes --------------------------------------------------------------------

HostNode::HostNode(HostScene* scene, const char* name, HostNode* parent)
    : scene_(scene), name_(name ? name : ""), parent_(parent) {}

INode* HostNode::GetChildNode(int i) {
  if (i < 0 || i >= NumberOfChildren()) return nullptr;
  return children_[static_cast<size_t>(i)];
}

// Keeps keys_ sorted by time with at most one key per time: with keys at 0 and 10, adding a key at
// 5 inserts it between them, while adding one at 10 replaces the old key.
void HostNode::AddKey(const HostKey& key) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                             [](const HostKey& k, TimeValue t) { return k.time < t; });
  if (at != keys_.end() && at->time == key.time) {
    *at = key;
  } else {
    keys_.insert(at, key);
  }
}

// With a single key, every time falls at or before its front or at or after its back, so LocalTM
// returns the same matrix for any time.
void HostNode::SetTransform(const Point3& position, const Point3& rotation, const Point3& scale) {
  keys_.clear();
  HostKey key;
  key.position = position;
  key.rotation = rotation;
  key.scale = scale;
  keys_.push_back(key);
}

// With no keys the result is the identity; times outside the keys clamp to the first or last key.
Matrix3 HostNode::LocalTM(TimeValue t) const {
  if (keys_.empty()) return Matrix3();
  if (t <= keys_.front().time) return HostKeyMatrix(keys_.front());
  if (t >= keys_.back().time) return HostKeyMatrix(keys_.back());
  // Cannot run past the end, since t is below the last key's time. With keys at 0, 10 and 20 and t
  // = 15, next stops at 2, and f = (15 - 10) / (20 - 10) = 0.5.
  size_t next = 1;
  while (keys_[next].time <= t) ++next;
  const HostKey& a = keys_[next - 1];
  const HostKey& b = keys_[next];
  const double f = (static_cast<double>(t) - a.time) / (static_cast<double>(b.time) - a.time);
  HostKey mixed;
  mixed.time = t;
  mixed.position = Mix(a.position, b.position, f);
  // Angles are mixed one by one with no wrap-around: halfway from 350 to 10 degrees gives 180.
  mixed.rotation = Mix(a.rotation, b.rotation, f);
  mixed.scale = Mix(a.scale, b.scale, f);
  return HostKeyMatrix(mixed);
}

// Records each time asked for, then multiplies in every ancestor up to and including the root, so
// the node's own local matrix is applied first.
Matrix3 HostNode::GetNodeTM(TimeValue t) {
  nodeTMTimes_.push_back(t);
  Matrix3 world = LocalTM(t);
  for (const HostNode* up = parent_; up; up = up->parent_) world = world * up->LocalTM(t);
  return world;
}

// Builds the same product as GetNodeTM without recording the time, with objectOffset_ applied
// before the node's matrix.
Matrix3 HostNode::GetObjectTM(TimeValue t) {
  Matrix3 world = LocalTM(t);
  for (const HostNode* up = parent_; up; up = up->parent_) world = world * up->LocalTM(t);
  return objectOffset_ * world;
}

ObjectState HostNode::EvalWorldState(TimeValue) {
  ObjectState state;
  // The time is ignored; a set world state is returned as it is.
  if (worldState_) {
    state.obj = worldState_;
    return state;
  }
  Object* object = object_;
  // At most as many steps as the scene has derived objects: a chain that
  // loops ends at the object it reached.
  for (int steps = 0; object && object->SuperClassID() == kSuperClassDerivedObject && steps < 1000; ++steps) {
    object = static_cast<IDerivedObject*>(object)->GetObjRef();
  }
  state.obj = object;
  return state;
}

// --- Objects --------------------------------------------------------------------

void HostTriObject::DeleteMe() {
  // Only the first DeleteMe of a temporary counts as a proper delete; a second call, or any call
  // on a non-temporary object, counts as a bad delete. The scene keeps the memory either way.
  const bool first = temporary_ && !deleted_;
  if (first) deleted_ = true;
  scene_->CountDelete(first);
}

// Each successful call records the time and returns a new temporary holding a copy of mesh_, never
// this object.
Object* HostObject::ConvertToType(TimeValue t, Class_ID type) {
  if (!CanConvertToType(type)) return nullptr;
  conversionTimes_.push_back(t);
  return scene_->MakeTemporary(mesh_);
}

// Scene-owned objects are not meant to be deleted by callers, so any call counts as bad.
void HostObject::DeleteMe() { scene_->CountDelete(false); }

Object* HostDerivedObject::ConvertToType(TimeValue t, Class_ID type) {
  if (!base_ || !base_->CanConvertToType(type)) return nullptr;
  Object* converted = base_->ConvertToType(t, type);
  // A null result, or an object other than the base, is passed straight through.
  if (!converted || converted != base_) return converted;
  // The base is a mesh itself: the derived object's mesh is a new object.
  return scene_->MakeTemporary(static_cast<TriObject*>(converted)->GetMesh());
}

void HostDerivedObject::DeleteMe() { scene_->CountDelete(false); }

Modifier* HostDerivedObject::GetModifier(int i) {
  return i >= 0 && i < static_cast<int>(modifiers_.size()) ? modifiers_[static_cast<size_t>(i)] : nullptr;
}

// Returns the pointer registered for the ID, such as the Physique or Skin export; unknown IDs give
// null.
void* HostModifier::GetInterface(ULONG id) {
  auto found = interfaces_.find(id);
  return found == interfaces_.end() ? nullptr : found->second;
}

void HostModifier::DeleteMe() { scene_->CountDelete(false); }

// --- Physique ---------------------------------------------------------------------

IPhyVertexExport* HostPhyContext::GetVertexInterface(int i) {
  // An out-of-range index is counted and returns null.
  if (i < 0 || i >= GetNumberVertices()) {
    ++badIndices_;
    return nullptr;
  }
  const HostPhyVertex& vertex = vertices_[static_cast<size_t>(i)];
  int type = vertex.type;
  // convertToRigid_ replaces the deformable bit with the rigid bit; when blending is not allowed,
  // blended vertices then fold to rigid.
  if (convertToRigid_ && (type & kPhyVertexDeformable)) type = (type & ~kPhyVertexDeformable) | kPhyVertexRigid;
  if (!allowBlending_ && type == kPhyVertexRigidBlended) type = kPhyVertexRigid;
  std::unique_ptr<Handle> handle;
  if (type == kPhyVertexRigid) {
    // A rigid vertex reports only the first of its nodes.
    handle.reset(new RigidVertex(vertex.nodes.empty() ? nullptr : vertex.nodes.front()));
  } else if (type == kPhyVertexRigidBlended) {
    handle.reset(new BlendedVertex(vertex));
  } else {
    handle.reset(new OtherVertex(type));
  }
  IPhyVertexExport* out = handle->Interface();
  // The handle lives in outstanding_ until released, which keeps the returned pointer valid; each
  // call makes a new handle.
  outstanding_.push_back(std::move(handle));
  ++handedOut_;
  return out;
}

// Erasing the handle destroys it. A pointer that was never handed out, or one already released, is
// counted as a bad release.
void HostPhyContext::ReleaseVertexInterface(IPhyVertexExport* vertex) {
  for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
    if ((*it)->Interface() == vertex) {
      outstanding_.erase(it);
      return;
    }
  }
  ++badReleases_;
}

// Only nodes given a context through Context have one. Each hand-out is counted, and a release
// only counts, since the contexts stay owned here.
IPhyContextExport* HostPhysique::GetContextInterface(INode* node) {
  auto found = contexts_.find(node);
  if (found == contexts_.end()) return nullptr;
  ++contextsHandedOut_;
  return found->second.get();
}

void HostPhysique::ReleaseContextInterface(IPhyContextExport*) { ++contextsReleased_; }

HostPhyContext& HostPhysique::Context(INode* node) {
  // operator[] adds an empty entry on first use, which is then filled, so the same context comes
  // back for every later call.
  std::unique_ptr<HostPhyContext>& context = contexts_[node];
  if (!context) context.reset(new HostPhyContext());
  return *context;
}

// --- Skin ---------------------------------------------------------------------------

int HostSkinContext::GetNumAssignedBones(int point) {
  if (point < 0 || point >= GetNumPoints()) return 0;
  return static_cast<int>(points_[static_cast<size_t>(point)].size());
}

int HostSkinContext::GetAssignedBone(int point, int j) {
  // A bad point index makes GetNumAssignedBones return 0, so every j is rejected before points_ is
  // indexed.
  if (j < 0 || j >= GetNumAssignedBones(point)) return -1;
  return points_[static_cast<size_t>(point)][static_cast<size_t>(j)].bone;
}

float HostSkinContext::GetBoneWeight(int point, int j) {
  if (j < 0 || j >= GetNumAssignedBones(point)) return 0.0f;
  return points_[static_cast<size_t>(point)][static_cast<size_t>(j)].weight;
}

INode* HostSkin::GetBone(int k) {
  return k >= 0 && k < GetNumBones() ? bones_[static_cast<size_t>(k)] : nullptr;
}

ISkinContextData* HostSkin::GetContextInterface(INode* node) {
  auto found = contexts_.find(node);
  return found == contexts_.end() ? nullptr : found->second.get();
}

// Duplicate bones are not checked: adding the same node twice gives it two indices.
int HostSkin::AddBone(INode* bone) {
  bones_.push_back(bone);
  return GetNumBones() - 1;
}

HostSkinContext& HostSkin::Context(INode* node) {
  std::unique_ptr<HostSkinContext>& context = contexts_[node];
  if (!context) context.reset(new HostSkinContext());
  return *context;
}

// --- Materials and texture maps -----------------------------------------------------

Mtl* HostMtl::GetSubMtl(int i) {
  return i >= 0 && i < NumSubMtls() ? subs_[static_cast<size_t>(i)] : nullptr;
}

Color HostMtl::GetAmbient(int mtlNum, BOOL backFace) {
  // Unusual queries are counted, but they get the same colour as the ordinary ones.
  if (mtlNum != 0 || backFace) ++unusualColorQueries_;
  return ambient_;
}

Color HostMtl::GetDiffuse(int mtlNum, BOOL backFace) {
  if (mtlNum != 0 || backFace) ++unusualColorQueries_;
  return diffuse_;
}

Texmap* HostMtl::GetSubTexmap(int i) {
  auto found = maps_.find(i);
  return found == maps_.end() ? nullptr : found->second;
}

void HostMtl::DeleteMe() { scene_->CountDelete(false); }

HostTexmap::HostTexmap(HostScene* scene, Class_ID classId, const char* mapName)
    : scene_(scene), classId_(classId), mapName_(mapName ? mapName : "") {
  // A bitmap texture with a non-empty name starts with one entry that pairs the name with itself
  // as its path.
  if (classId_ == kClassBitmapTexture && !mapName_.empty()) files_.emplace_back(mapName_, mapName_);
}

void HostTexmap::SetResolvedPath(const char* path) {
  // Replaces the whole list with a single entry of (map name, path), whatever the map's class; a
  // null path becomes an empty string.
  files_.assign(1, std::make_pair(mapName_, std::string(path ? path : "")));
}

#if QVT_MAX_ASSETS
void HostTexmap::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
  enumFlags_.push_back(flags);
  // Records the flags of each call; the asset callback receives both the name and the resolved
  // path.
  for (const auto& file : files_) callback.RecordAsset(AssetUser(file.first.c_str(), file.second.c_str()));
}
#else
void HostTexmap::EnumAuxFiles(NameEnumCallback& callback, DWORD flags) {
  enumFlags_.push_back(flags);
  // The name callback receives only the map name, never the resolved path.
  for (const auto& file : files_) callback.RecordName(file.first.c_str());
}
#endif

void HostTexmap::DeleteMe() { scene_->CountDelete(false); }

// --- The scene ------------------------------------------------------------------------

HostScene::HostScene(const char* rootName) {
  // The root is nodes_[0] and has no parent; AddNode hangs parentless nodes under it.
  nodes_.emplace_back(new HostNode(this, rootName, nullptr));
  root_ = nodes_.back().get();
  exportInterface_.theScene = this;
}

// Frees everything the scene owns, so every pointer handed out by the Add methods lives only as
// long as the scene.
HostScene::~HostScene() = default;

// Visits every node below the root in pre-order but never calls proc on the root itself. It
// returns 1 if a callback aborts, and 0 after a full walk or when proc is null.
int HostScene::EnumTree(ITreeEnumProc* proc) {
  if (!proc) return 0;
  // Depth first with a stack of (node, next child): scenes may be deep.
  std::vector<std::pair<HostNode*, size_t>> stack;
  stack.emplace_back(root_, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second >= top.first->children_.size()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before a new frame is pushed, because that push may reallocate the
    // stack and invalidate top.
    HostNode* child = top.first->children_[top.second++];
    if (!child) continue;
    const int result = proc->callback(child);
    if (result == kTreeAbort) return 1;
    // kTreeIgnoreChildren skips the node's whole subtree.
    if (result != kTreeIgnoreChildren) stack.emplace_back(child, 0);
  }
  return 0;
}

HostNode* HostScene::AddNode(const char* name, HostNode* parent) {
  if (!parent) parent = root_;
  nodes_.emplace_back(new HostNode(this, name, parent));
  parent->children_.push_back(nodes_.back().get());
  return nodes_.back().get();
}

HostTriObject* HostScene::AddTriObject() {
  triObjects_.emplace_back(new HostTriObject(this, false));
  return triObjects_.back().get();
}

HostObject* HostScene::AddObject(SClass_ID superClass, Class_ID classId, bool convertible) {
  objects_.emplace_back(new HostObject(this, superClass, classId, convertible));
  return objects_.back().get();
}

HostDerivedObject* HostScene::AddDerivedObject(Object* base) {
  derived_.emplace_back(new HostDerivedObject(this, base));
  return derived_.back().get();
}

HostModifier* HostScene::AddModifier(Class_ID classId) {
  modifiers_.emplace_back(new HostModifier(this, classId));
  return modifiers_.back().get();
}

HostModifier* HostScene::AddPhysiqueModifier(HostPhysique** physique) {
  physiques_.emplace_back(new HostPhysique());
  HostModifier* modifier = AddModifier(kClassPhysique);
  // The cast gives the stored pointer the IPhysiqueExport base's address, so a caller casting
  // GetInterface's result back to that interface gets a valid pointer.
  modifier->SetInterface(kInterfacePhysiqueExport, static_cast<IPhysiqueExport*>(physiques_.back().get()));
  if (physique) *physique = physiques_.back().get();
  return modifier;
}

HostModifier* HostScene::AddSkinModifier(HostSkin** skin) {
  skins_.emplace_back(new HostSkin());
  HostModifier* modifier = AddModifier(kClassSkin);
  modifier->SetInterface(kInterfaceSkin, static_cast<ISkin*>(skins_.back().get()));
  if (skin) *skin = skins_.back().get();
  return modifier;
}

HostMtl* HostScene::AddMaterial() {
  materials_.emplace_back(new HostMtl(this));
  return materials_.back().get();
}

HostTexmap* HostScene::AddBitmapTexture(const char* fileName) {
  texmaps_.emplace_back(new HostTexmap(this, kClassBitmapTexture, fileName));
  return texmaps_.back().get();
}

HostTexmap* HostScene::AddTexmap(Class_ID classId) {
  texmaps_.emplace_back(new HostTexmap(this, classId, ""));
  return texmaps_.back().get();
}

// The mesh is copied into a new temporary owned by triObjects_, and the count of temporaries made
// goes up.
HostTriObject* HostScene::MakeTemporary(const Mesh& mesh) {
  triObjects_.emplace_back(new HostTriObject(this, true));
  triObjects_.back()->mesh = mesh;
  ++temporariesMade_;
  return triObjects_.back().get();
}

void HostScene::CountDelete(bool temporaryFirstTime) {
  if (temporaryFirstTime) {
    ++temporariesDeleted_;
  } else {
    ++badDeletes_;
  }
}
