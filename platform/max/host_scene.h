// The in-memory host: a 3ds Max scene held in plain C++ objects behind the
// interfaces of max_scene.h, for tests and for a host program to fill.
//
// A HostScene owns everything made through it (nodes, objects, modifiers,
// Physique and Skin data, materials, texture maps) and releases it when it
// goes; pointers handed out stay valid until then. It counts what a plug-in
// must give back: temporary objects made by conversions (deleted through
// DeleteMe exactly once), Physique context and vertex interfaces (released
// once each). Nothing here is thread-safe.
//
// Transforms: each node has a key list of local transforms (relative to its
// parent), evaluated per tick: before the first key the first, after the
// last the last, between two keys each component linearly (position, Euler
// angles, scale). A node without keys has the identity. A node's world
// transform is its local transform times its parent's world transform; its
// object transform is its object offset times its world transform.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/max/max_scene.h"

class HostScene;

// One key of a node's local transform: scale first, then the rotations about
// X, Y and Z in that order (Euler angles in degrees, each right-handed about
// the parent's axis), then the position.
struct HostKey {
  TimeValue time = 0;
  Point3 position;
  Point3 rotation;
  Point3 scale{1, 1, 1};
};

// The local transform of a key. Right angles are exact: a key turned by 90
// degrees has axes of exactly 0, 1 and -1.
Matrix3 HostKeyMatrix(const HostKey& key);

class HostNode final : public INode {
 public:
  HostNode(HostScene* scene, const char* name, HostNode* parent);

  // INode.
  const char* GetName() override { return name_.c_str(); }
  INode* GetParentNode() override { return parent_; }
  int IsRootNode() override { return parent_ == nullptr ? 1 : 0; }
  int Selected() override { return selected_ ? 1 : 0; }
  int NumberOfChildren() override { return static_cast<int>(children_.size()); }
  // Null for an index outside 0 .. NumberOfChildren() - 1, or for a child
  // slot the test left empty (AddMissingChild).
  INode* GetChildNode(int i) override;
  Matrix3 GetNodeTM(TimeValue t) override;
  Matrix3 GetObjectTM(TimeValue t) override;
  // The world-state object when one was set, else the object at the end of
  // the derived-object chain (modifiers here change no geometry).
  ObjectState EvalWorldState(TimeValue t) override;
  Object* GetObjectRef() override { return object_; }
  BOOL Exportable() override { return exportable_ ? 1 : 0; }
  Mtl* GetMtl() override { return material_; }
  DWORD GetWireColor() override { return wireColor_; }

  // Building.
  void SetSelected(bool selected) { selected_ = selected; }
  void SetExportable(bool exportable) { exportable_ = exportable; }
  void SetObject(Object* object) { object_ = object; }
  void SetWorldStateObject(Object* object) { worldState_ = object; }
  void SetMaterial(Mtl* material) { material_ = material; }
  void SetWireColor(DWORD color) { wireColor_ = color; }
  void SetObjectOffset(const Matrix3& offset) { objectOffset_ = offset; }
  // Adds a key; a key at a time already keyed replaces it.
  void AddKey(const HostKey& key);
  // One key at time 0: a transform that does not change.
  void SetTransform(const Point3& position, const Point3& rotation = Point3(), const Point3& scale = Point3(1, 1, 1));
  // The local transform at t from the keys.
  Matrix3 LocalTM(TimeValue t) const;
  // A null entry in the child list (a child the host cannot hand out).
  void AddMissingChild() { children_.push_back(nullptr); }
  // Times at which GetNodeTM was asked, in order (cleared by the caller).
  std::vector<TimeValue>& NodeTMTimes() { return nodeTMTimes_; }

 private:
  friend class HostScene;
  HostScene* scene_;
  std::string name_;
  HostNode* parent_;
  std::vector<HostNode*> children_;
  bool selected_ = false;
  bool exportable_ = true;
  Object* object_ = nullptr;
  Object* worldState_ = nullptr;
  Mtl* material_ = nullptr;
  DWORD wireColor_ = 0;
  Matrix3 objectOffset_;
  std::vector<HostKey> keys_;
  std::vector<TimeValue> nodeTMTimes_;
};

// A triangle mesh object owned by the scene, or a temporary one made by a
// conversion and owned by whoever converted. DeleteMe on a temporary marks it
// deleted (the memory stays with the scene until it goes, so a second
// DeleteMe is counted instead of freeing twice); DeleteMe on an object the
// scene owns is counted as a fault and changes nothing.
class HostTriObject final : public TriObject {
 public:
  HostTriObject(HostScene* scene, bool temporary) : scene_(scene), temporary_(temporary) {}
  void DeleteMe() override;
  bool temporary() const { return temporary_; }
  bool deleted() const { return deleted_; }

 private:
  HostScene* scene_;
  bool temporary_;
  bool deleted_ = false;
};

// Any other object: geometry that is not a triangle mesh (a primitive, an
// editable poly, a bone), a camera, a light or a helper. When convertible it
// turns into a new temporary HostTriObject holding a copy of its mesh; the
// time of every conversion is kept.
class HostObject final : public Object {
 public:
  HostObject(HostScene* scene, SClass_ID superClass, Class_ID classId, bool convertible)
      : scene_(scene), superClass_(superClass), classId_(classId), convertible_(convertible) {}
  SClass_ID SuperClassID() override { return superClass_; }
  Class_ID ClassID() override { return classId_; }
  int CanConvertToType(Class_ID type) override { return convertible_ && type == kClassTriObject ? 1 : 0; }
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  void DeleteMe() override;
  // The mesh a conversion copies.
  Mesh& GetSourceMesh() { return mesh_; }
  const std::vector<TimeValue>& ConversionTimes() const { return conversionTimes_; }

 private:
  HostScene* scene_;
  SClass_ID superClass_;
  Class_ID classId_;
  bool convertible_;
  Mesh mesh_;
  std::vector<TimeValue> conversionTimes_;
};

// A base object with a stack of modifiers, listed from the top (applied last)
// down. A conversion gives a temporary copy of the base's mesh.
class HostDerivedObject final : public IDerivedObject {
 public:
  HostDerivedObject(HostScene* scene, Object* base) : scene_(scene), base_(base) {}
  Class_ID ClassID() override { return Class_ID(0xD, 0); }
  int CanConvertToType(Class_ID type) override { return base_ ? base_->CanConvertToType(type) : 0; }
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  void DeleteMe() override;
  Object* GetObjRef() override { return base_; }
  int NumModifiers() override {
    ++numModifiersCalls_;
    return static_cast<int>(modifiers_.size());
  }
  Modifier* GetModifier(int i) override;
  void AddModifier(Modifier* modifier) { modifiers_.push_back(modifier); }
  // How often NumModifiers was asked.
  int NumModifiersCalls() const { return numModifiersCalls_; }

 private:
  HostScene* scene_;
  Object* base_;
  std::vector<Modifier*> modifiers_;
  int numModifiersCalls_ = 0;
};

class HostModifier final : public Modifier {
 public:
  HostModifier(HostScene* scene, Class_ID classId) : scene_(scene), classId_(classId) {}
  Class_ID ClassID() override { return classId_; }
  void* GetInterface(ULONG id) override;
  void DeleteMe() override;
  void SetInterface(ULONG id, void* object) { interfaces_[id] = object; }

 private:
  HostScene* scene_;
  Class_ID classId_;
  std::map<ULONG, void*> interfaces_;
};

// --- Physique -----------------------------------------------------------------

// One vertex as Physique holds it: its type (kPhyVertex*) and its nodes with
// their weights (a rigid vertex has one node, weight 1).
struct HostPhyVertex {
  int type = kPhyVertexRigid;
  std::vector<INode*> nodes;
  std::vector<float> weights;
};

class HostPhyContext final : public IPhyContextExport {
 public:
  void ConvertToRigid(BOOL on) override { convertToRigid_ = on != 0; }
  void AllowBlending(BOOL on) override { allowBlending_ = on != 0; }
  int GetNumberVertices() override { return static_cast<int>(vertices_.size()); }
  // A new interface of the kind the vertex reports (after rigid conversion
  // and blending); null for an index outside the vertices.
  IPhyVertexExport* GetVertexInterface(int i) override;
  void ReleaseVertexInterface(IPhyVertexExport* vertex) override;

  std::vector<HostPhyVertex>& Vertices() { return vertices_; }
  bool convertToRigid() const { return convertToRigid_; }
  bool allowBlending() const { return allowBlending_; }
  int handedOut() const { return handedOut_; }
  int outstanding() const { return static_cast<int>(outstanding_.size()); }
  int badReleases() const { return badReleases_; }
  // Indices asked for that the context does not have.
  int badIndices() const { return badIndices_; }

  struct Handle {
    virtual ~Handle() = default;
    virtual IPhyVertexExport* Interface() = 0;
  };

 private:
  std::vector<HostPhyVertex> vertices_;
  bool convertToRigid_ = false;
  bool allowBlending_ = false;
  int handedOut_ = 0;
  int badReleases_ = 0;
  int badIndices_ = 0;
  std::vector<std::unique_ptr<Handle>> outstanding_;
};

// Physique's export interface with one context per deformed node.
class HostPhysique final : public IPhysiqueExport {
 public:
  IPhyContextExport* GetContextInterface(INode* node) override;
  void ReleaseContextInterface(IPhyContextExport* context) override;
  // The context of node, made on first use.
  HostPhyContext& Context(INode* node);
  int contextsHandedOut() const { return contextsHandedOut_; }
  int contextsReleased() const { return contextsReleased_; }

 private:
  std::map<INode*, std::unique_ptr<HostPhyContext>> contexts_;
  int contextsHandedOut_ = 0;
  int contextsReleased_ = 0;
};

// --- Skin -----------------------------------------------------------------------

class HostSkinContext final : public ISkinContextData {
 public:
  int GetNumPoints() override { return static_cast<int>(points_.size()); }
  // Points and assignments outside the lists give 0 bones, bone -1 and weight 0.
  int GetNumAssignedBones(int point) override;
  int GetAssignedBone(int point, int j) override;
  float GetBoneWeight(int point, int j) override;
  // Point p's assignments: (bone index into the Skin's bones, weight).
  struct Assignment {
    int bone;
    float weight;
  };
  std::vector<std::vector<Assignment>>& Points() { return points_; }

 private:
  std::vector<std::vector<Assignment>> points_;
};

class HostSkin final : public ISkin {
 public:
  int GetNumBones() override { return static_cast<int>(bones_.size()); }
  // Null for an index outside the bones.
  INode* GetBone(int k) override;
  ISkinContextData* GetContextInterface(INode* node) override;
  // Adds a bone (null allowed: a bone the host has lost) and returns its index.
  int AddBone(INode* bone);
  HostSkinContext& Context(INode* node);

 private:
  std::vector<INode*> bones_;
  std::map<INode*, std::unique_ptr<HostSkinContext>> contexts_;
};

// --- Materials and texture maps ---------------------------------------------------

class HostMtl final : public Mtl {
 public:
  explicit HostMtl(HostScene* scene) : scene_(scene) {}
  int NumSubMtls() override { return static_cast<int>(subs_.size()); }
  Mtl* GetSubMtl(int i) override;
  Color GetAmbient(int mtlNum, BOOL backFace) override;
  Color GetDiffuse(int mtlNum, BOOL backFace) override;
  Texmap* GetSubTexmap(int i) override;
  void DeleteMe() override;

  void SetAmbient(const Color& c) { ambient_ = c; }
  void SetDiffuse(const Color& c) { diffuse_ = c; }
  // A sub-material slot (null: a slot left empty).
  void AddSubMtl(Mtl* sub) { subs_.push_back(sub); }
  void SetSubTexmap(int slot, Texmap* map) { maps_[slot] = map; }
  // Colour questions asked for another sub-material than 0 or the back face.
  int unusualColorQueries() const { return unusualColorQueries_; }

 private:
  HostScene* scene_;
  Color ambient_;
  Color diffuse_;
  std::vector<Mtl*> subs_;
  std::map<int, Texmap*> maps_;
  int unusualColorQueries_ = 0;
};

// A texture map. A bitmap texture (class kClassBitmapTexture) has an image
// file; it reports the files of its list to EnumAuxFiles, by default its
// own: the name as the map holds it and the path the host resolves it to
// (the same name unless set). Other maps report nothing.
class HostTexmap final : public Texmap {
 public:
  HostTexmap(HostScene* scene, Class_ID classId, const char* mapName);
  Class_ID ClassID() override { return classId_; }
  const char* GetMapName() override { return mapName_.c_str(); }
  int GetMapChannel() override { return channel_; }
#if QVT_MAX_ASSETS
  void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) override;
#else
  void EnumAuxFiles(NameEnumCallback& callback, DWORD flags) override;
#endif
  void DeleteMe() override;

  void SetMapChannel(int channel) { channel_ = channel; }
  // The path the host resolves the map's own file to.
  void SetResolvedPath(const char* path);
  // The files reported, replacing the map's own: (name, resolved path).
  void SetReportedFiles(const std::vector<std::pair<std::string, std::string>>& files) { files_ = files; }
  // The flags of every EnumAuxFiles call, in order.
  const std::vector<DWORD>& EnumFlags() const { return enumFlags_; }

 private:
  HostScene* scene_;
  Class_ID classId_;
  std::string mapName_;
  int channel_ = kMapChannelTexture;
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<DWORD> enumFlags_;
};

// --- The host and the scene -------------------------------------------------------

class HostInterface final : public Interface {
 public:
  TimeValue GetTime() override { return time_; }
  Interval GetAnimRange() override { return range_; }
  void SetTime(TimeValue t) { time_ = t; }
  void SetAnimRange(TimeValue start, TimeValue end) { range_.Set(start, end); }

 private:
  TimeValue time_ = 0;
  Interval range_{0, 100 * 160};
};

class HostScene final : public IScene {
 public:
  explicit HostScene(const char* rootName = "Scene Root");
  ~HostScene();
  HostScene(const HostScene&) = delete;
  HostScene& operator=(const HostScene&) = delete;

  // IScene: the nodes below the root, each before its children.
  int EnumTree(ITreeEnumProc* proc) override;

  HostNode* Root() { return root_; }
  // A new node, the last child of parent (of the root when parent is null).
  HostNode* AddNode(const char* name, HostNode* parent = nullptr);

  HostTriObject* AddTriObject();
  HostObject* AddObject(SClass_ID superClass, Class_ID classId, bool convertible);
  HostDerivedObject* AddDerivedObject(Object* base);
  HostModifier* AddModifier(Class_ID classId);
  // A Physique modifier (class kClassPhysique) with its export interface, and
  // a Skin modifier (class kClassSkin) with its interface.
  HostModifier* AddPhysiqueModifier(HostPhysique** physique);
  HostModifier* AddSkinModifier(HostSkin** skin);
  HostMtl* AddMaterial();
  HostTexmap* AddBitmapTexture(const char* fileName);
  HostTexmap* AddTexmap(Class_ID classId);

  // What the export is handed: the scene and the host.
  ExpInterface* Export() { return &exportInterface_; }
  HostInterface* Host() { return &host_; }

  // Temporary objects made by conversions, deleted through DeleteMe, and
  // DeleteMe calls that were faults (a second one on a temporary, one on an
  // object the scene owns).
  int temporariesMade() const { return temporariesMade_; }
  int temporariesDeleted() const { return temporariesDeleted_; }
  int badDeletes() const { return badDeletes_; }

  // Used by the objects.
  HostTriObject* MakeTemporary(const Mesh& mesh);
  void CountDelete(bool temporaryFirstTime);

 private:
  HostNode* root_ = nullptr;
  std::vector<std::unique_ptr<HostNode>> nodes_;
  std::vector<std::unique_ptr<HostTriObject>> triObjects_;
  std::vector<std::unique_ptr<HostObject>> objects_;
  std::vector<std::unique_ptr<HostDerivedObject>> derived_;
  std::vector<std::unique_ptr<HostModifier>> modifiers_;
  std::vector<std::unique_ptr<HostPhysique>> physiques_;
  std::vector<std::unique_ptr<HostSkin>> skins_;
  std::vector<std::unique_ptr<HostMtl>> materials_;
  std::vector<std::unique_ptr<HostTexmap>> texmaps_;
  ExpInterface exportInterface_;
  HostInterface host_;
  int temporariesMade_ = 0;
  int temporariesDeleted_ = 0;
  int badDeletes_ = 0;
};
