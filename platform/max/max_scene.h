// The host's scene as an exporter plug-in sees it: abstract interfaces whose
// virtual operations the plug-in calls. The host (3ds Max, or the in-memory
// host of host_scene.h) implements them; the plug-in never makes or deletes
// these objects itself, except for the temporary object a conversion hands
// back, which it deletes with DeleteMe.
//
// Transforms are Matrix3 in the host's Z-up space (max_matrix.h); times are
// ticks (max_types.h). Texts are zero-terminated and belong to their object.
#pragma once

#include "platform/max/max_heap.h"
#include "platform/max/max_matrix.h"
#include "platform/max/max_mesh.h"
#include "platform/max/max_types.h"

class INode;
class Mtl;
class Texmap;
class Modifier;

// --- References -------------------------------------------------------------

// Everything of the scene that can be referenced. DeleteMe deletes an object
// that nothing references any more, such as the temporary result of a
// conversion.
class ReferenceMaker {
 public:
  virtual void DeleteMe() { delete this; }

 protected:
  virtual ~ReferenceMaker() = default;
};

class ReferenceTarget : public ReferenceMaker {};

// --- Objects ----------------------------------------------------------------

// The thing a node shows: geometry, a camera, a light, a helper, or a derived
// object (a base object with a stack of modifiers).
class Object : public ReferenceTarget {
 public:
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  // Non-zero when the object can be turned into an object of class type.
  virtual int CanConvertToType(Class_ID type) = 0;
  // The object as class type at time t: the object itself when it already is
  // one, else a new object that the caller deletes with DeleteMe. Null when
  // it cannot be converted.
  virtual Object* ConvertToType(TimeValue t, Class_ID type) = 0;
};

// The state of a node's object after its modifier stack at some time.
struct ObjectState {
  Object* obj = nullptr;
};

// A triangle mesh object (class kClassTriObject).
class TriObject : public Object {
 public:
  SClass_ID SuperClassID() override { return kSuperClassGeometry; }
  Class_ID ClassID() override { return kClassTriObject; }
  int CanConvertToType(Class_ID type) override { return type == kClassTriObject ? 1 : 0; }
  Object* ConvertToType(TimeValue, Class_ID type) override { return type == kClassTriObject ? this : nullptr; }
  Mesh& GetMesh() { return mesh; }

  Mesh mesh;
};

// An object with modifiers (super class kSuperClassDerivedObject): its base
// object, which may be a derived object itself, and its modifiers, the last
// applied first.
class IDerivedObject : public Object {
 public:
  SClass_ID SuperClassID() override { return kSuperClassDerivedObject; }
  virtual Object* GetObjRef() = 0;
  virtual int NumModifiers() = 0;
  virtual Modifier* GetModifier(int i) = 0;
};

// A modifier of a derived object. GetInterface hands out the modifier's
// interfaces by id (kInterfacePhysiqueExport, kInterfaceSkin); null when it
// has none of that id.
class Modifier : public ReferenceTarget {
 public:
  virtual Class_ID ClassID() = 0;
  virtual void* GetInterface(ULONG id) = 0;
};

// --- Nodes and the scene ------------------------------------------------------

class INode : public ReferenceTarget {
 public:
  virtual const char* GetName() = 0;
  // Null for the root node.
  virtual INode* GetParentNode() = 0;
  virtual int IsRootNode() = 0;
  // Non-zero when the node is part of the selection.
  virtual int Selected() = 0;
  virtual int NumberOfChildren() = 0;
  // Child i, 0 to NumberOfChildren() - 1, in the host's order.
  virtual INode* GetChildNode(int i) = 0;
  // The node's world transform at time t, and the transform of its object
  // (the node's transform with the object offset applied first).
  virtual Matrix3 GetNodeTM(TimeValue t) = 0;
  virtual Matrix3 GetObjectTM(TimeValue t) = 0;
  // The node's object at time t after its modifier stack.
  virtual ObjectState EvalWorldState(TimeValue t) = 0;
  // The object the node references: its base object or derived object.
  virtual Object* GetObjectRef() = 0;
  // Non-zero when the user lets the node be exported.
  virtual BOOL Exportable() = 0;
  virtual Mtl* GetMtl() = 0;
  // The node's colour in the viewports, 0x00BBGGRR.
  virtual DWORD GetWireColor() = 0;
};

// A callback over the nodes of a scene: its result is kTreeContinue,
// kTreeIgnoreChildren or kTreeAbort (which ends the enumeration).
class ITreeEnumProc {
 public:
  virtual int callback(INode* node) = 0;

 protected:
  ~ITreeEnumProc() = default;
};

// The scene: EnumTree calls the callback for every node below the root, each
// before its children, in the host's order, until the callback aborts.
// Returns 1 when it was aborted, else 0.
class IScene {
 public:
  virtual int EnumTree(ITreeEnumProc* proc) = 0;

 protected:
  ~IScene() = default;
};

// What an export is handed: the scene to export.
class ExpInterface {
 public:
  IScene* theScene = nullptr;
};

// The host itself: its current time and the animation range.
class Interface {
 public:
  virtual TimeValue GetTime() = 0;
  virtual Interval GetAnimRange() = 0;

 protected:
  ~Interface() = default;
};

// --- Materials and texture maps ---------------------------------------------

// A material; a multi-material has sub-materials (which may be missing: null).
// Colours are asked for sub-material mtlNum and the front (backFace 0) or
// back face.
class Mtl : public ReferenceTarget {
 public:
  virtual int NumSubMtls() = 0;
  virtual Mtl* GetSubMtl(int i) = 0;
  virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = 0) = 0;
  virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = 0) = 0;
  // The texture map in slot i (kMapDiffuse, kMapOpacity...), or null.
  virtual Texmap* GetSubTexmap(int i) = 0;
};

// Receives the file names a texture map reports (3ds Max 8 to 2009).
class NameEnumCallback {
 public:
  virtual void RecordName(const char* name) = 0;

 protected:
  ~NameEnumCallback() = default;
};

// A file a texture map uses (3ds Max 2010): its name as the map holds it and
// the full path the host resolves it to.
class AssetUser {
 public:
  AssetUser() = default;
  AssetUser(const char* fileName, const char* fullPath) : fileName_(fileName), fullPath_(fullPath) {}
  const CStr& GetFileName() const { return fileName_; }
  CStr GetFullFilePath() const { return fullPath_; }

 private:
  CStr fileName_;
  CStr fullPath_;
};

// Receives the files a texture map reports (3ds Max 2010).
class AssetEnumCallback {
 public:
  virtual void RecordAsset(const AssetUser& asset) = 0;

 protected:
  ~AssetEnumCallback() = default;
};

class Texmap : public ReferenceTarget {
 public:
  virtual Class_ID ClassID() = 0;
  // The image file as the map holds it ("" for maps without one).
  virtual const char* GetMapName() = 0;
  // The mesh map channel whose coordinates the map uses (1 by default).
  virtual int GetMapChannel() = 0;
  // Reports the map's files to the callback; flags (kFileEnum*) choose which.
#if QVT_MAX_ASSETS
  virtual void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) = 0;
#else
  virtual void EnumAuxFiles(NameEnumCallback& callback, DWORD flags) = 0;
#endif
};

// --- Physique ---------------------------------------------------------------

class IPhyVertexExport {
 public:
  // kPhyVertexRigid, kPhyVertexRigidBlended, ...: a rigid vertex is an
  // IPhyRigidVertex, a blended rigid one an IPhyBlendedRigidVertex.
  virtual int GetVertexType() = 0;

 protected:
  ~IPhyVertexExport() = default;
};

class IPhyRigidVertex : public IPhyVertexExport {
 public:
  virtual INode* GetNode() = 0;

 protected:
  ~IPhyRigidVertex() = default;
};

class IPhyBlendedRigidVertex : public IPhyVertexExport {
 public:
  virtual int GetNumberNodes() = 0;
  virtual INode* GetNode(int i) = 0;
  virtual float GetWeight(int i) = 0;

 protected:
  ~IPhyBlendedRigidVertex() = default;
};

// Physique's data for one skinned node. Vertex interfaces are handed out one
// at a time and given back with ReleaseVertexInterface.
class IPhyContextExport {
 public:
  // With rigid conversion on, deformable vertices report as rigid ones; with
  // blending off, blended vertices report as rigid to their first node.
  virtual void ConvertToRigid(BOOL on) = 0;
  virtual void AllowBlending(BOOL on) = 0;
  virtual int GetNumberVertices() = 0;
  // Null for a vertex the context does not have.
  virtual IPhyVertexExport* GetVertexInterface(int i) = 0;
  virtual void ReleaseVertexInterface(IPhyVertexExport* vertex) = 0;

 protected:
  ~IPhyContextExport() = default;
};

// The export interface of a Physique modifier (kInterfacePhysiqueExport).
class IPhysiqueExport {
 public:
  // Null for a node the modifier does not deform.
  virtual IPhyContextExport* GetContextInterface(INode* node) = 0;
  virtual void ReleaseContextInterface(IPhyContextExport* context) = 0;

 protected:
  ~IPhysiqueExport() = default;
};

// --- Skin -------------------------------------------------------------------

// Skin's weights for one node: per point, the bones assigned to it (indices
// into the Skin's bone list) with their weights.
class ISkinContextData {
 public:
  virtual int GetNumPoints() = 0;
  virtual int GetNumAssignedBones(int point) = 0;
  virtual int GetAssignedBone(int point, int j) = 0;
  virtual float GetBoneWeight(int point, int j) = 0;

 protected:
  ~ISkinContextData() = default;
};

// The interface of a Skin modifier (kInterfaceSkin).
class ISkin {
 public:
  virtual int GetNumBones() = 0;
  // The node of bone k, or null.
  virtual INode* GetBone(int k) = 0;
  // Null for a node the modifier does not deform.
  virtual ISkinContextData* GetContextInterface(INode* node) = 0;

 protected:
  ~ISkin() = default;
};
