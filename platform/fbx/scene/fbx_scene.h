// The SDK-style scene layer of the FBX reader: manager, IO settings,
// importer, scene, node tree, global settings and the evaluator of global
// transforms. Built on the object graph (fbx_graph.h).
//
// Lifetime: FbxManager::Create() makes a manager; every object made with
// Xxx::Create(manager, name) belongs to it and is released by its Destroy()
// or, at the latest, by the manager's Destroy(). A scene owns everything the
// import puts in it (nodes, node attributes, animation objects, take
// information); they live until the scene is destroyed or imported into
// again, and their own Destroy() does nothing.
//
// Typical use:
//   FbxManager* manager = FbxManager::Create();
//   FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
//   manager->SetIOSettings(ios);
//   FbxImporter* importer = FbxImporter::Create(manager, "");
//   importer->Initialize(path, -1, manager->GetIOSettings());
//   FbxScene* scene = FbxScene::Create(manager, "myScene");
//   importer->Import(scene);
//   importer->Destroy();
//   FbxAMatrix world = scene->GetAnimationEvaluator()->GetNodeGlobalTransform(node, time);
//   ...
//   manager->Destroy();
//
// Matrices are FbxAMatrix (fbx_math.h): rows 0 to 2 the axes, row 3 the
// translation. Transforms follow fbx_transform.h; times fbx_time.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/fbx/anim/fbx_curve.h"
#include "platform/fbx/scene/fbx_graph.h"
#include "platform/fbx/fbx_math.h"
#include "platform/fbx/anim/fbx_time.h"
#include "platform/fbx/scene/fbx_transform.h"

class FbxManager;
class FbxIOSettings;
class FbxScene;
class FbxNode;
class FbxMesh;
class FbxAnimStack;
class FbxAnimLayer;
class FbxAnimCurveNode;
class FbxAnimCurve;
class FbxAnimEvaluator;
class FbxSurfaceMaterial;

// Name of the root IO settings object.
#define IOSROOT "IOSRoot"
// Import switches (boolean properties of the IO settings, by path).
#define IMP_FBX_MATERIAL "Import|AdvOptGrp|FileFormat|Fbx|Material"
#define IMP_FBX_TEXTURE "Import|AdvOptGrp|FileFormat|Fbx|Texture"
#define IMP_FBX_LINK "Import|AdvOptGrp|FileFormat|Fbx|Link"
#define IMP_FBX_SHAPE "Import|AdvOptGrp|FileFormat|Fbx|Shape"
#define IMP_FBX_GOBO "Import|AdvOptGrp|FileFormat|Fbx|Gobo"
#define IMP_FBX_ANIMATION "Import|AdvOptGrp|FileFormat|Fbx|Animation"
#define IMP_FBX_GLOBAL_SETTINGS "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings"
// Embedded media are written to "<base>.fbm/" beside the file (on unless
// switched off; fbx_material.h).
#define IMP_FBX_EXTRACT_EMBEDDED_DATA "Import|AdvOptGrp|FileFormat|Fbx|Extract_Embedded_Data"

// Appends object to list, which owns it from then on, and returns it. The
// list owns it before it grows: a list that cannot grow frees it.
template <class T, class U>
U* FbxKeepIn(std::vector<std::unique_ptr<T>>& list, U* object) {
  std::unique_ptr<T> owned(object);
  list.push_back(std::move(owned));
  return object;
}

class FbxObject {
 public:
  virtual ~FbxObject();
  FbxObject(const FbxObject&) = delete;
  FbxObject& operator=(const FbxObject&) = delete;

  const char* GetName() const { return mName.c_str(); }
  void SetName(const char* name) { mName = name ? name : ""; }
  FbxManager* GetFbxManager() const { return mManager; }
  // Releases an object the manager owns; objects owned by a scene stay
  // until their scene goes.
  virtual void Destroy();

 protected:
  FbxObject(FbxManager* manager, const char* name);

 private:
  FbxManager* mManager;
  std::string mName;
};

// Result of an import: a message when something went wrong.
class FbxStatus {
 public:
  bool Error() const { return !mMessage.empty(); }
  const char* GetErrorString() const { return mMessage.c_str(); }
  void SetError(const std::string& message) { mMessage = message; }
  void Clear() { mMessage.clear(); }

 private:
  std::string mMessage;
};

class FbxManager {
 public:
  static FbxManager* Create();
  // Releases the manager and every object it owns (scenes with their
  // contents, settings, importers).
  void Destroy();

  void SetIOSettings(FbxIOSettings* settings) { mIOSettings = settings; }
  FbxIOSettings* GetIOSettings() const { return mIOSettings; }

 private:
  friend class FbxObject;
  FbxManager() = default;
  ~FbxManager();
  template <class T>
  T* Adopt(T* object) {
    // Owned before the list grows: a list that cannot grow frees it.
    std::unique_ptr<FbxObject> owned(object);
    mObjects.push_back(std::move(owned));
    return object;
  }
  void Release(FbxObject* object);

  std::vector<std::unique_ptr<FbxObject>> mObjects;
  FbxIOSettings* mIOSettings = nullptr;

  friend class FbxIOSettings;
  friend class FbxImporter;
  friend class FbxScene;
};

// Boolean import switches addressed by path. Unknown paths are kept too, so
// a switch set before the import is read back the same.
class FbxIOSettings : public FbxObject {
 public:
  static FbxIOSettings* Create(FbxManager* manager, const char* name);
  void SetBoolProp(const char* path, bool value);
  bool GetBoolProp(const char* path, bool defaultValue) const;

 private:
  using FbxObject::FbxObject;
  std::vector<std::pair<std::string, bool>> mSwitches;
};

class FbxImporter : public FbxObject {
 public:
  static FbxImporter* Create(FbxManager* manager, const char* name);
  // Reads the file (binary or ASCII, found from its content; fileFormat -1
  // asks for detection and is the only format there is). Returns false when
  // it cannot be read; GetStatus() says why. settings null: the manager's.
  bool Initialize(const char* fileName, int fileFormat = -1, FbxIOSettings* settings = nullptr);
  // Fills the scene (emptied first) from the file read by Initialize. On
  // failure the scene is left with its root node only.
  bool Import(FbxScene* scene);
  const FbxStatus& GetStatus() const { return mStatus; }
  // The file's version, e.g. 7500 (0 before a successful Initialize).
  int GetFileVersion() const;

 private:
  using FbxObject::FbxObject;
  FbxStatus mStatus;
  std::unique_ptr<fbx::Graph> mGraph;
  FbxIOSettings* mSettings = nullptr;
};

class FbxSystemUnit {
 public:
  explicit FbxSystemUnit(double centimetres = 1.0) : mScaleFactor(centimetres) {}
  // Centimetres per scene unit.
  double GetScaleFactor() const { return mScaleFactor; }

 private:
  double mScaleFactor;
};

class FbxGlobalSettings {
 public:
  const FbxSystemUnit& GetSystemUnit() const { return mUnit; }
  FbxTime::EMode GetTimeMode() const { return mTimeMode; }
  // "CustomFrameRate" (meaningful for eCustom; -1 when the file gives none).
  double GetCustomFrameRate() const { return mCustomFrameRate; }
  // Frames per second of the time mode, the custom rate for eCustom.
  double GetFrameRate() const;
  // Axes as the file states them: 0 x, 1 y, 2 z, with signs +1 / -1.
  int GetUpAxis() const { return mUpAxis; }
  int GetUpAxisSign() const { return mUpAxisSign; }
  int GetFrontAxis() const { return mFrontAxis; }
  int GetFrontAxisSign() const { return mFrontAxisSign; }
  int GetCoordAxis() const { return mCoordAxis; }
  int GetCoordAxisSign() const { return mCoordAxisSign; }

 private:
  friend class FbxImporter;
  friend class FbxScene;
  FbxSystemUnit mUnit;
  FbxTime::EMode mTimeMode = FbxTime::eDefaultMode;
  double mCustomFrameRate = -1.0;
  int mUpAxis = 1, mUpAxisSign = 1, mFrontAxis = 2, mFrontAxisSign = 1, mCoordAxis = 0,
      mCoordAxisSign = 1;
};

// The time spans of one take.
class FbxTakeInfo {
 public:
  std::string mName;
  FbxTimeSpan mLocalTimeSpan;
  FbxTimeSpan mReferenceTimeSpan;
};

class FbxNodeAttribute : public FbxObject {
 public:
  enum EType {
    eUnknown = 0,
    eNull = 1,
    eMarker = 2,
    eSkeleton = 3,
    eMesh = 4,
    eNurbs = 5,
    ePatch = 6,
    eCamera = 7,
    eCameraStereo = 8,
    eCameraSwitcher = 9,
    eLight = 10,
    eOpticalReference = 11,
    eOpticalMarker = 12,
    eNurbsCurve = 13,
    eTrimNurbsSurface = 14,
    eBoundary = 15,
    eNurbsSurface = 16,
    eShape = 17,
    eLODGroup = 18,
    eSubDiv = 19,
    eCachedEffect = 20,
    eLine = 21
  };
  virtual EType GetAttributeType() const { return mType; }
  FbxNode* GetNode() const { return mNode; }
  // The graph object the attribute was read from: the Geometry or
  // NodeAttribute object (7.x) or the Model itself (6.x).
  const fbx::Object* GetSourceObject() const { return mObject; }
  FbxScene* GetScene() const { return mScene; }

 protected:
  friend class FbxScene;
  friend class FbxNode;
  FbxNodeAttribute(FbxScene* scene, const fbx::Object* object, EType type, const char* name);

 private:
  FbxScene* mScene;
  const fbx::Object* mObject;
  EType mType;
  FbxNode* mNode = nullptr;
};

class FbxNode : public FbxObject {
 public:
  enum EPivotSet { eSourcePivot = 0, eDestinationPivot = 1 };

  int GetChildCount(bool recursive = false) const;
  FbxNode* GetChild(int index) const;
  FbxNode* GetParent() const { return mParent; }
  FbxScene* GetScene() const { return mScene; }

  // The node's first attribute (null when it has none), and all of them in
  // connection order.
  FbxNodeAttribute* GetNodeAttribute() const;
  int GetNodeAttributeCount() const { return static_cast<int>(mAttributes.size()); }
  FbxNodeAttribute* GetNodeAttributeByIndex(int index) const;
  // The attribute when it is a mesh, else null.
  FbxMesh* GetMesh() const;
  // Makes `attribute` (one of the node's scene's) the node's first
  // attribute, in place of the one there; false when it belongs elsewhere.
  bool SetNodeAttribute(FbxNodeAttribute* attribute);

  // Materials linked to the node, in link order (the material numbers of
  // the mesh's material elements count in this order); fbx_material.h.
  int GetMaterialCount() const { return static_cast<int>(mMaterials.size()); }
  FbxSurfaceMaterial* GetMaterial(int index) const;

  // "GeometricTranslation", "GeometricRotation" (degrees), "GeometricScaling".
  FbxVector4 GetGeometricTranslation(EPivotSet pivotSet) const;
  FbxVector4 GetGeometricRotation(EPivotSet pivotSet) const;
  FbxVector4 GetGeometricScaling(EPivotSet pivotSet) const;

  // The static transform property values (the rest pose).
  const FbxTransformValues& GetTransformValues() const { return mRest; }
  // The values at a time in the scene's current animation stack
  // (FBXSDK_TIME_INFINITE: the static values).
  FbxTransformValues EvaluateTransformValues(FbxTime time) const;

  // Pivot reset of the whole subtree. The evaluator applies every pivot,
  // offset and pre/post rotation of the source pivot set exactly, and the
  // destination set is not kept apart, so there is nothing to move: global
  // transforms are the same before and after, at every time. Kept for
  // callers written against the pivot-converting interface.
  void ResetPivotSetAndConvertAnimation(double frameRate = 30.0, bool keyReduce = false,
                                        bool toNodeCenter = true, bool forceResetLimits = false);

  // Shortcuts to the scene's evaluator.
  FbxAMatrix& EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE,
                                      EPivotSet pivotSet = eSourcePivot, bool applyTarget = false,
                                      bool forceEval = false);
  FbxAMatrix& EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE,
                                     EPivotSet pivotSet = eSourcePivot, bool applyTarget = false,
                                     bool forceEval = false);

  // The Model object the node was read from (null for the root).
  const fbx::Object* GetSourceObject() const { return mObject; }

 private:
  friend class FbxScene;
  friend class FbxAnimEvaluator;
  FbxNode(FbxScene* scene, const fbx::Object* object, const char* name);

  // One animated transform property on one layer.
  struct AnimBinding {
    int property;  // 0..8, the order of FbxTransformValues
    FbxAnimLayer* layer;
    FbxAnimCurveNode* curveNode;
  };

  FbxScene* mScene;
  const fbx::Object* mObject;
  FbxNode* mParent = nullptr;
  std::vector<FbxNode*> mChildren;
  std::vector<FbxNodeAttribute*> mAttributes;
  std::vector<FbxSurfaceMaterial*> mMaterials;
  FbxTransformValues mRest;
  FbxVector4 mGeometric[3];
  std::vector<AnimBinding> mBindings;
  int mIndex = 0;  // position in the scene's node list (the root is 0)
};

// Answers global and local transforms of nodes at any time, using the
// scene's current animation stack. The matrix returned by reference stays
// valid until the next call.
class FbxAnimEvaluator {
 public:
  FbxAMatrix& GetNodeGlobalTransform(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE,
                                     FbxNode::EPivotSet pivotSet = FbxNode::eSourcePivot,
                                     bool applyTarget = false, bool forceEval = false);
  FbxAMatrix& GetNodeLocalTransform(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE,
                                    FbxNode::EPivotSet pivotSet = FbxNode::eSourcePivot,
                                    bool applyTarget = false, bool forceEval = false);
  // Forgets cached results (after the current stack changes).
  void Reset();

 private:
  friend class FbxScene;
  explicit FbxAnimEvaluator(FbxScene* scene) : mScene(scene) {}

  struct Entry {
    uint64_t stamp = 0;
    FbxAMatrix global;
    FbxVector4 scaling;  // the node's "Lcl Scaling" at that time
  };
  FbxScene* mScene;
  std::vector<Entry> mCache;  // by node index
  uint64_t mStamp = 1;
  FbxLongLong mTime = 0;
  const FbxAnimStack* mStack = nullptr;
  bool mHaveTime = false;
  FbxAMatrix mResult;
};

class FbxScene : public FbxObject {
 public:
  static FbxScene* Create(FbxManager* manager, const char* name);
  // Removes the private folder of embedded media, when one was made.
  ~FbxScene() override;

  FbxNode* GetRootNode() const { return mNodes.front().get(); }
  FbxGlobalSettings& GetGlobalSettings() { return mGlobalSettings; }
  const FbxGlobalSettings& GetGlobalSettings() const { return mGlobalSettings; }
  FbxAnimEvaluator* GetAnimationEvaluator() { return &mEvaluator; }

  // Nodes of the tree, the root first, then depth-first in child order.
  int GetNodeCount() const { return static_cast<int>(mNodes.size()); }
  FbxNode* GetNode(int index) const;

  // Animation stacks in file order.
  int GetAnimStackCount() const { return static_cast<int>(mStacks.size()); }
  FbxAnimStack* GetAnimStack(int index) const;
  // Source objects by class; only FbxAnimStack is listed this way.
  template <class T>
  int GetSrcObjectCount() const {
    static_assert(std::is_same<T, FbxAnimStack>::value, "only animation stacks are listed");
    return GetAnimStackCount();
  }
  template <class T>
  T* GetSrcObject(int index = 0) const {
    static_assert(std::is_same<T, FbxAnimStack>::value, "only animation stacks are listed");
    return GetAnimStack(index);
  }
  // The stack the evaluator uses (after an import: the first one, or null).
  FbxAnimStack* GetCurrentAnimationStack() const { return mCurrentStack; }
  void SetCurrentAnimationStack(FbxAnimStack* stack);

  // Take information by name: the file's Takes entry of that name; for a
  // stack without one, the stack's local start and stop, or when those are
  // both 0 the range of its keys. Null for an unknown name.
  FbxTakeInfo* GetTakeInfo(const char* name);

  // The import switches in force when the scene was imported (true when the
  // path was never set). Animation and Global_Settings are applied by the
  // import itself; the mesh and material readers consult Material, Texture
  // and Shape here; Link and Gobo are recorded and change nothing (skins
  // are read whatever Link says; gobos are not read).
  bool GetImportSwitch(const char* path) const;
  // The graph the scene was read from (null before an import); mesh and
  // material readers take their data from it. A mesh record's
  // "Vertices", "PolygonVertexIndex" and "Edges" arrays are emptied once
  // its mesh holds them (unless another node instances the geometry), and
  // a curve record's "KeyTime" and "KeyValueFloat" (or "KeyValueDouble")
  // arrays once its curve holds the keys.
  const fbx::Graph* GetGraph() const { return mGraph.get(); }
  // Warnings of the import, "<file>: <what>".
  const std::vector<std::string>& GetWarnings() const { return mWarnings; }

  // Empties the scene: only its root node remains (the private folder of
  // embedded media, when one was made, is removed).
  void Clear();

  // Where embedded media go when the folder beside the FBX file cannot be
  // written: a private folder of the scene's own in the system's temporary
  // folder, made on the first call, holding the files until the scene is
  // cleared or destroyed. Ends with a separator; "" (why set) when none can
  // be made.
  const std::string& PrivateMediaFolder(std::string& why);

  // The node read from a Model object of the graph (null for others).
  FbxNode* FindNode(const fbx::Object* model) const;
  // Adds "<file>: <what>" messages of the readers to the warnings.
  void AddWarning(const std::string& message) { mWarnings.push_back(message); }
  // Takes over an attribute made after the import (a triangulated mesh).
  FbxNodeAttribute* AddAttribute(std::unique_ptr<FbxNodeAttribute> attribute);

 private:
  friend class FbxImporter;
  friend class FbxNode;
  friend class FbxAnimEvaluator;
  using FbxObject::FbxObject;
  FbxScene(FbxManager* manager, const char* name);

  // Builds the scene from a graph (taken over).
  void Build(std::unique_ptr<fbx::Graph> graph, const FbxIOSettings* settings);
  void BuildNodes();
  // Materials and textures of the nodes (fbx_material.cpp); skins and blend
  // shapes of the meshes (fbx_skin.cpp), once the nodes exist.
  void BuildMaterials();
  void BuildDeformers();
  void BuildAnimation();
  void BuildLegacyAnimation();
  void AddTakeInfo(const FbxAnimStack* stack);
  FbxNodeAttribute* MakeAttribute(const fbx::Object* object, FbxNodeAttribute::EType type);
  // Reads the geometry of the meshes MakeAttribute made, on the thread pool.
  void ReadMeshes();

  std::unique_ptr<fbx::Graph> mGraph;
  std::vector<std::unique_ptr<FbxNode>> mNodes;
  std::vector<std::unique_ptr<FbxNodeAttribute>> mAttributes;
  std::vector<std::unique_ptr<FbxObject>> mSurfaces;  // materials and textures
  std::vector<std::unique_ptr<FbxAnimStack>> mStacks;
  std::vector<std::unique_ptr<FbxAnimLayer>> mLayers;
  std::vector<std::unique_ptr<FbxAnimCurveNode>> mCurveNodes;
  std::vector<std::unique_ptr<FbxAnimCurve>> mCurves;
  std::vector<std::unique_ptr<FbxTakeInfo>> mTakeInfos;
  std::vector<std::pair<std::string, bool>> mSwitches;
  std::vector<std::string> mWarnings;
  // Meshes made and not read yet, with the count of warnings before each.
  struct UnreadMesh {
    FbxMesh* mesh;
    size_t warningsBefore;
  };
  std::vector<UnreadMesh> mUnreadMeshes;
  std::vector<FbxNode*> mNodeOfObject;  // by graph object index; null when not a node
  std::string mMediaFolder;             // the private folder of embedded media, or ""
  FbxGlobalSettings mGlobalSettings;
  FbxAnimStack* mCurrentStack = nullptr;
  FbxAnimEvaluator mEvaluator{this};
};
