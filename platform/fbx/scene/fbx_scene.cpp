// Manager, settings, importer, scene and node tree, and the evaluator of
// global transforms. The animation objects are built in fbx_anim.cpp.
#include "platform/fbx/scene/fbx_scene.h"

#include <algorithm>
#include <cmath>

#include "platform/fbx/anim/fbx_anim.h"
#include "platform/fbx/material/fbx_material.h"
#include "platform/fbx/mesh/fbx_mesh.h"
#include "support/memory.h"
#include "support/thread_pool.h"

// --- objects and the manager ---

FbxObject::FbxObject(FbxManager* manager, const char* name) : mManager(manager), mName(name ? name : "") {}

FbxObject::~FbxObject() = default;

// Hands the object to its manager, which deletes it when it owns it; objects a scene owns are left
// alone here and go when the scene is cleared or deleted.
void FbxObject::Destroy() {
  if (mManager) mManager->Release(this);
}

FbxManager* FbxManager::Create() { return new FbxManager(); }

void FbxManager::Destroy() { delete this; }

FbxManager::~FbxManager() {
  // Newest first: an importer or scene never outlives what it was made after.
  while (!mObjects.empty()) mObjects.pop_back();
}

// Linear search of the owned list; the pointer must not be used after this call when it was found.
void FbxManager::Release(FbxObject* object) {
  for (auto it = mObjects.begin(); it != mObjects.end(); ++it) {
    if (it->get() == object) {
      // The cached IO settings pointer is dropped before the erase, so GetIOSettings cannot hand
      // out the deleted object.
      if (object == mIOSettings) mIOSettings = nullptr;
      mObjects.erase(it);  // deletes the object
      return;
    }
  }
  // Not the manager's: owned by a scene, released with it.
}

// --- IO settings ---

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const char* name) {
  // A null manager makes nothing; otherwise the manager takes ownership through Adopt and frees it
  // in its destructor or in Release.
  if (!manager) return nullptr;
  return manager->Adopt(new FbxIOSettings(manager, name));
}

// The switches are a list of path and value pairs with one entry per path: setting a path again
// overwrites its value, and a null path is ignored.
void FbxIOSettings::SetBoolProp(const char* path, bool value) {
  if (!path) return;
  for (auto& s : mSwitches) {
    if (s.first == path) {
      s.second = value;
      return;
    }
  }
  mSwitches.emplace_back(path, value);
}

// A path never set, or a null one, answers defaultValue.
bool FbxIOSettings::GetBoolProp(const char* path, bool defaultValue) const {
  if (!path) return defaultValue;
  for (const auto& s : mSwitches) {
    if (s.first == path) return s.second;
  }
  return defaultValue;
}

// --- importer ---

FbxImporter* FbxImporter::Create(FbxManager* manager, const char* name) {
  if (!manager) return nullptr;
  return manager->Adopt(new FbxImporter(manager, name));
}

// Status and any earlier graph are cleared first, so a failed call leaves the importer holding no
// file and its error in the status.
bool FbxImporter::Initialize(const char* fileName, int fileFormat, FbxIOSettings* settings) {
  // Binary and ASCII are told apart by the content, so every format number
  // (-1 asks for detection) reads the same way.
  (void)fileFormat;
  mStatus.Clear();
  mGraph.reset();
  // Without settings of its own the importer uses the manager's, which may be null; Build then
  // treats every switch as on.
  mSettings = settings ? settings : GetFbxManager()->GetIOSettings();
  if (!fileName || !*fileName) {
    mStatus.SetError("no file name given");
    return false;
  }
  // The reading is a boundary of the failure model (support/memory.h): a
  // container or the node arena that runs out of memory ends the import
  // here, everything read so far freed by its owners.
  std::unique_ptr<fbx::Graph> graph;
  std::string error;
  // Starts nonzero, meaning failure, until GraphLoadFile returns; only 0 counts as success.
  int loaded = 1;
  if (!MemRunCatching([&] {
        graph = std::make_unique<fbx::Graph>();
        loaded = fbx::GraphLoadFile(fileName, *graph, error);
      })) {
    // Frees whatever part of the graph was built before memory ran out.
    graph.reset();
    mStatus.SetError(std::string(fileName) + ": out of memory while reading the file");
    return false;
  }
  if (loaded != 0) {
    mStatus.SetError(error);
    return false;
  }
  // Only a completely read graph is kept; Import moves it into the scene, so each Initialize
  // allows one Import.
  mGraph = std::move(graph);
  return true;
}

// 0 when no file is held.
int FbxImporter::GetFileVersion() const { return mGraph ? mGraph->version : 0; }

bool FbxImporter::Import(FbxScene* scene) {
  if (!scene) {
    mStatus.SetError("no scene to import into");
    return false;
  }
  // The scene is emptied before anything else, so every failure below leaves it with only its root
  // node.
  scene->Clear();
  if (!mGraph) {
    // An error from a failed Initialize is kept rather than replaced by this message.
    if (!mStatus.Error()) mStatus.SetError("nothing to import: the importer holds no file");
    return false;
  }
  if (!MemRunCatching([&] { scene->Build(std::move(mGraph), mSettings); })) {
    // Clears again so a half-built scene is never left behind.
    scene->Clear();
    mStatus.SetError("out of memory while building the scene of the file");
    return false;
  }
  return true;
}

// --- global settings ---

double FbxGlobalSettings::GetFrameRate() const {
  // The custom rate counts only in eCustom mode and when positive and finite; a custom mode with
  // rate 0 falls back to the mode's own rate.
  if (mTimeMode == FbxTime::eCustom && mCustomFrameRate > 0.0 && std::isfinite(mCustomFrameRate)) {
    return mCustomFrameRate;
  }
  return FbxTime::GetFrameRate(mTimeMode);
}

// --- node attributes and nodes ---

FbxNodeAttribute::FbxNodeAttribute(FbxScene* scene, const fbx::Object* object, EType type, const char* name)
    : FbxObject(scene->GetFbxManager(), name), mScene(scene), mObject(object), mType(type) {}

// Geometric translation and rotation start at zero and geometric scaling at one, all with w = 1,
// so a model without Geometric properties gets no extra offset.
FbxNode::FbxNode(FbxScene* scene, const fbx::Object* object, const char* name)
    : FbxObject(scene->GetFbxManager(), name), mScene(scene), mObject(object) {
  mGeometric[0] = FbxVector4(0, 0, 0, 1);
  mGeometric[1] = FbxVector4(0, 0, 0, 1);
  mGeometric[2] = FbxVector4(1, 1, 1, 1);
}

// Counts descendants, not the node itself: a node with child A, where A has two children, gives 1
// without recursion and 3 with it.
int FbxNode::GetChildCount(bool recursive) const {
  if (!recursive) return static_cast<int>(mChildren.size());
  // Iterative: a deep tree must not exhaust the stack.
  int count = 0;
  std::vector<const FbxNode*> open(mChildren.begin(), mChildren.end());
  while (!open.empty()) {
    const FbxNode* n = open.back();
    open.pop_back();
    ++count;
    open.insert(open.end(), n->mChildren.begin(), n->mChildren.end());
  }
  return count;
}

FbxNode* FbxNode::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(mChildren.size())) return nullptr;
  return mChildren[static_cast<size_t>(index)];
}

// The first attribute is the node's main attribute; nodes may hold more, reached by index.
FbxNodeAttribute* FbxNode::GetNodeAttribute() const { return mAttributes.empty() ? nullptr : mAttributes.front(); }

FbxNodeAttribute* FbxNode::GetNodeAttributeByIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(mAttributes.size())) return nullptr;
  return mAttributes[static_cast<size_t>(index)];
}

FbxMesh* FbxNode::GetMesh() const {
  FbxNodeAttribute* a = GetNodeAttribute();
  // The static_cast depends on eMesh attributes being FbxMesh objects, as MakeAttribute creates
  // them.
  return a && a->GetAttributeType() == FbxNodeAttribute::eMesh ? static_cast<FbxMesh*>(a) : nullptr;
}

// Replaces only the first attribute, or adds one when the node has none; any further attributes
// stay. Null or another scene's attributes are refused.
bool FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute) {
  if (!attribute || attribute->GetScene() != mScene) return false;
  attribute->mNode = this;
  if (mAttributes.empty()) {
    mAttributes.push_back(attribute);
  } else {
    mAttributes.front() = attribute;
  }
  return true;
}

FbxSurfaceMaterial* FbxNode::GetMaterial(int index) const {
  if (index < 0 || index >= static_cast<int>(mMaterials.size())) return nullptr;
  return mMaterials[static_cast<size_t>(index)];
}

// The object's position in graph.objects indexes mNodeOfObject, which holds one entry per graph
// object and null for objects that did not become nodes.
FbxNode* FbxScene::FindNode(const fbx::Object* model) const {
  if (!mGraph || !model) return nullptr;
  const ptrdiff_t i = model - mGraph->objects.data();
  if (i < 0 || i >= static_cast<ptrdiff_t>(mNodeOfObject.size())) return nullptr;
  return mNodeOfObject[static_cast<size_t>(i)];
}

// The scene takes ownership; an attribute made for another scene is refused and returned as null.
FbxNodeAttribute* FbxScene::AddAttribute(std::unique_ptr<FbxNodeAttribute> attribute) {
  if (!attribute || attribute->GetScene() != this) return nullptr;
  mAttributes.push_back(std::move(attribute));
  return mAttributes.back().get();
}

// The pivot set is ignored: both sets give the same geometric values.
FbxVector4 FbxNode::GetGeometricTranslation(EPivotSet) const { return mGeometric[0]; }
FbxVector4 FbxNode::GetGeometricRotation(EPivotSet) const { return mGeometric[1]; }
FbxVector4 FbxNode::GetGeometricScaling(EPivotSet) const { return mGeometric[2]; }

void FbxNode::ResetPivotSetAndConvertAnimation(double, bool, bool, bool) {
  // Nothing to do: see the declaration.
}

// The returned reference points at the evaluator's single result matrix, which the next global or
// local evaluation overwrites, so callers copy it if they need it longer.
FbxAMatrix& FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet pivotSet, bool applyTarget, bool forceEval) {
  return mScene->GetAnimationEvaluator()->GetNodeGlobalTransform(this, time, pivotSet, applyTarget, forceEval);
}

FbxAMatrix& FbxNode::EvaluateLocalTransform(FbxTime time, EPivotSet pivotSet, bool applyTarget, bool forceEval) {
  return mScene->GetAnimationEvaluator()->GetNodeLocalTransform(this, time, pivotSet, applyTarget, forceEval);
}

// --- evaluator ---

void FbxAnimEvaluator::Reset() {
  // Raising the stamp invalidates every cache entry at once without touching the entries.
  ++mStamp;
  mHaveTime = false;
}

// Identity for a null node or a node of another scene; otherwise the global matrix, cached per
// node for the current time and stack.
FbxAMatrix& FbxAnimEvaluator::GetNodeGlobalTransform(FbxNode* node, FbxTime time, FbxNode::EPivotSet, bool, bool) {
  mResult.SetIdentity();
  if (!node || node->mScene != mScene) return mResult;
  const FbxAnimStack* stack = mScene->mCurrentStack;
  // A new time or a changed current stack starts a new stamp, so no cached matrix from another
  // moment is reused.
  if (!mHaveTime || time.Get() != mTime || stack != mStack) {
    ++mStamp;
    mHaveTime = true;
    mTime = time.Get();
    mStack = stack;
  }
  // The cache is indexed by node index and grows to the node count on demand.
  if (mCache.size() < mScene->mNodes.size()) mCache.resize(mScene->mNodes.size());
  // Up to the nearest ancestor already known at this time, then down again:
  // no recursion, so a deep tree cannot exhaust the stack.
  std::vector<FbxNode*> chain;
  FbxNode* known = node;
  // Climbs while the entry is stale; when even the root is stale, known ends as null and the walk
  // starts from identity with unit scaling.
  while (known && mCache[static_cast<size_t>(known->mIndex)].stamp != mStamp) {
    chain.push_back(known);
    known = known->mParent;
  }
  FbxAMatrix parentGlobal;
  // The parent's local scaling is carried along because FbxGlobalTransform takes it besides the
  // parent's global matrix.
  FbxVector4 parentScaling(1, 1, 1, 1);
  if (known) {
    parentGlobal = mCache[static_cast<size_t>(known->mIndex)].global;
    parentScaling = mCache[static_cast<size_t>(known->mIndex)].scaling;
  }
  // Goes back down from the topmost stale ancestor: for C under B under A with A cached, chain is
  // C then B, so B is computed first and feeds C.
  for (size_t i = chain.size(); i-- > 0;) {
    FbxNode* n = chain[i];
    const FbxTransformValues values = n->EvaluateTransformValues(time);
    Entry& entry = mCache[static_cast<size_t>(n->mIndex)];
    entry.global = FbxGlobalTransform(parentGlobal, parentScaling, values);
    entry.scaling = values.scaling;
    entry.stamp = mStamp;
    parentGlobal = entry.global;
    parentScaling = values.scaling;
  }
  mResult = mCache[static_cast<size_t>(node->mIndex)].global;
  return mResult;
}

FbxAMatrix& FbxAnimEvaluator::GetNodeLocalTransform(FbxNode* node, FbxTime time, FbxNode::EPivotSet, bool, bool) {
  // Not cached: the local transform is evaluated again on every call.
  mResult.SetIdentity();
  if (!node || node->mScene != mScene) return mResult;
  mResult = FbxLocalTransform(node->EvaluateTransformValues(time));
  return mResult;
}

// --- scene ---

FbxScene::FbxScene(FbxManager* manager, const char* name) : FbxObject(manager, name) { Clear(); }

FbxScene::~FbxScene() { fbx::RemovePrivateMediaFolder(mMediaFolder); }

FbxScene* FbxScene::Create(FbxManager* manager, const char* name) {
  if (!manager) return nullptr;
  return manager->Adopt(new FbxScene(manager, name));
}

// Indexes follow the depth-first pre-order that BuildNodes sets, with 0 the root.
FbxNode* FbxScene::GetNode(int index) const {
  if (index < 0 || index >= static_cast<int>(mNodes.size())) return nullptr;
  return mNodes[static_cast<size_t>(index)].get();
}

FbxAnimStack* FbxScene::GetAnimStack(int index) const {
  if (index < 0 || index >= static_cast<int>(mStacks.size())) return nullptr;
  return mStacks[static_cast<size_t>(index)].get();
}

// Cached transforms belong to the previous stack, so the evaluator is reset.
void FbxScene::SetCurrentAnimationStack(FbxAnimStack* stack) {
  mCurrentStack = stack;
  mEvaluator.Reset();
}

// Switches never recorded, and null paths, count as on; Build records the ones it honours.
bool FbxScene::GetImportSwitch(const char* path) const {
  if (!path) return true;
  for (const auto& s : mSwitches) {
    if (s.first == path) return s.second;
  }
  return true;
}

// Nodes and attributes point into the graph, so they are dropped before the graph itself;
// afterwards the scene holds only a fresh root with no graph object.
void FbxScene::Clear() {
  fbx::RemovePrivateMediaFolder(mMediaFolder);
  mCurrentStack = nullptr;
  mEvaluator.Reset();
  mEvaluator.mCache.clear();
  mTakeInfos.clear();
  mStacks.clear();
  mLayers.clear();
  mCurveNodes.clear();
  mCurves.clear();
  mAttributes.clear();
  mNodes.clear();
  mSurfaces.clear();
  mSwitches.clear();
  mWarnings.clear();
  mGlobalSettings = FbxGlobalSettings();
  mNodeOfObject.clear();
  mGraph.reset();
  FbxKeepIn(mNodes, new FbxNode(this, nullptr, "RootNode"));
}

namespace {

// Quotes a model's name as the 6.x style Model:: name in warnings.
std::string ModelDescription(const fbx::Object& o) { return "'Model::" + o.name + "'"; }

// Fewer than three values, or no property at all, gives the fallback; a read vector always gets w
// = 1.
FbxVector4 ReadVector(const fbx::Graph& graph, const fbx::Object& o, const char* name, const FbxVector4& fallback) {
  const fbx::Property* p = fbx::ObjectFindProperty(graph, o, name);
  if (!p || fbx::PropertyValueCount(p) < 3) return fallback;
  return FbxVector4(fbx::PropertyGetDouble(p, 0), fbx::PropertyGetDouble(p, 1), fbx::PropertyGetDouble(p, 2), 1.0);
}

// The fallback serves both for a missing property and, through PropertyGetInt, for a value that
// cannot be read.
int64_t ReadInt(const fbx::Graph& graph, const fbx::Object& o, const char* name, int64_t fallback) {
  const fbx::Property* p = fbx::ObjectFindProperty(graph, o, name);
  return p ? fbx::PropertyGetInt(p, 0, fallback) : fallback;
}

// Node attribute types by the sub-class a file gives a NodeAttribute or
// Geometry object (7.x) or a Model (6.x).
FbxNodeAttribute::EType TypeOfSubClass(const std::string& s, bool geometry) {
  if (geometry) {
    if (s == "Mesh") return FbxNodeAttribute::eMesh;
    if (s == "NurbsCurve") return FbxNodeAttribute::eNurbsCurve;
    if (s == "NurbsSurface") return FbxNodeAttribute::eNurbsSurface;
    if (s == "Nurb" || s == "Nurbs") return FbxNodeAttribute::eNurbs;
    if (s == "TrimNurbsSurface") return FbxNodeAttribute::eTrimNurbsSurface;
    if (s == "Patch") return FbxNodeAttribute::ePatch;
    if (s == "Line") return FbxNodeAttribute::eLine;
    if (s == "Shape") return FbxNodeAttribute::eShape;
    return FbxNodeAttribute::eUnknown;
  }
  if (s == "Null") return FbxNodeAttribute::eNull;
  if (s == "LimbNode" || s == "Limb" || s == "Root") return FbxNodeAttribute::eSkeleton;
  if (s == "Camera") return FbxNodeAttribute::eCamera;
  if (s == "CameraStereo") return FbxNodeAttribute::eCameraStereo;
  if (s == "CameraSwitcher") return FbxNodeAttribute::eCameraSwitcher;
  if (s == "Light") return FbxNodeAttribute::eLight;
  if (s == "Marker") return FbxNodeAttribute::eMarker;
  if (s == "LodGroup" || s == "LODGroup") return FbxNodeAttribute::eLODGroup;
  if (s == "CachedEffect") return FbxNodeAttribute::eCachedEffect;
  return FbxNodeAttribute::eUnknown;
}

}  // namespace

// Meshes are only queued here and read later by ReadMeshes; other types are complete once created.
// Either way the scene owns the attribute.
FbxNodeAttribute* FbxScene::MakeAttribute(const fbx::Object* object, FbxNodeAttribute::EType type) {
  FbxNodeAttribute* attribute;
  if (type == FbxNodeAttribute::eMesh) {
    // Read once every node is made (ReadMeshes), where the warnings so far
    // say its messages go.
    FbxMesh* mesh = FbxKeepIn(mAttributes, new FbxMesh(this, object, object->name.c_str()));
    // The current warning count records where this mesh's messages belong in the final order.
    mUnreadMeshes.push_back({mesh, mWarnings.size()});
    attribute = mesh;
  } else {
    attribute = FbxKeepIn(mAttributes, new FbxNodeAttribute(this, object, type, object->name.c_str()));
  }
  return attribute;
}

// Order of work: switches, global settings, nodes with their meshes, materials, deformers, then
// animation. The graph's own warnings come first in the scene's list.
void FbxScene::Build(std::unique_ptr<fbx::Graph> graph, const FbxIOSettings* settings) {
  mGraph = std::move(graph);
  // The switches the reading honours; Link and Gobo are kept for the
  // record but change nothing: skins are read whatever Link says, and gobos
  // (light patterns) are not read at all.
  const char* switches[] = {IMP_FBX_MATERIAL, IMP_FBX_TEXTURE,   IMP_FBX_LINK,           IMP_FBX_SHAPE,
                            IMP_FBX_GOBO,     IMP_FBX_ANIMATION, IMP_FBX_GLOBAL_SETTINGS, IMP_FBX_EXTRACT_EMBEDDED_DATA};
  // Without settings every switch is on.
  for (const char* path : switches) mSwitches.emplace_back(path, settings ? settings->GetBoolProp(path, true) : true);
  mWarnings = mGraph->warnings;

  if (GetImportSwitch(IMP_FBX_GLOBAL_SETTINGS)) {
    const fbx::GlobalSettings& s = mGraph->settings;
    // A zero, negative or non-finite scale keeps the default unit and adds a warning.
    if (std::isfinite(s.unitScaleFactor) && s.unitScaleFactor > 0.0) {
      mGlobalSettings.mUnit = FbxSystemUnit(s.unitScaleFactor);
    } else {
      mWarnings.push_back(mGraph->document.fileName + ": unusable UnitScaleFactor, 1 (centimetres) used");
    }
    const int mode = s.timeMode;
    // A mode outside the enum becomes eDefaultMode.
    mGlobalSettings.mTimeMode =
        (mode >= 0 && mode < FbxTime::eModesCount) ? static_cast<FbxTime::EMode>(mode) : FbxTime::eDefaultMode;
    mGlobalSettings.mCustomFrameRate = s.customFrameRate;
    mGlobalSettings.mUpAxis = s.upAxis;
    mGlobalSettings.mUpAxisSign = s.upAxisSign;
    mGlobalSettings.mFrontAxis = s.frontAxis;
    mGlobalSettings.mFrontAxisSign = s.frontAxisSign;
    mGlobalSettings.mCoordAxis = s.coordAxis;
    mGlobalSettings.mCoordAxisSign = s.coordAxisSign;
    // As the format's own tools do: the file's time mode becomes the
    // program-wide one, so FbxTime::GetFrameRate(eCustom) answers its rate.
    FbxTime::SetGlobalTimeMode(mGlobalSettings.mTimeMode, s.customFrameRate);
  }

  BuildNodes();
  BuildMaterials();
  BuildDeformers();
  if (GetImportSwitch(IMP_FBX_ANIMATION)) {
    // Files from 7000 on carry animation stacks and curves as objects; older ones are read by the
    // legacy builder.
    if (mGraph->version >= 7000) {
      BuildAnimation();
    } else {
      BuildLegacyAnimation();
    }
    // The first stack becomes current, so evaluation animates at once.
    if (!mStacks.empty()) mCurrentStack = mStacks.front().get();
  }
  mEvaluator.Reset();
}

void FbxScene::BuildNodes() {
  const fbx::Graph& graph = *mGraph;
  const size_t count = graph.objects.size();
  // Each model hangs below its first parent link in file order: another
  // model or the scene root. Models linked to nothing are not in the scene.
  std::vector<int> parentOf(count, -2);  // -2 none, -1 the root, else object index
  // For each model, the first OO link in file order whose parent is the root (-1) or another
  // model; links to other kinds of object are passed over.
  for (size_t i = 0; i < count; ++i) {
    const fbx::Object& o = graph.objects[i];
    if (o.element != "Model") continue;
    for (int c : o.parents) {
      const fbx::Connection& link = graph.connections[static_cast<size_t>(c)];
      if (link.kind != "OO") continue;
      if (link.parent < 0 || graph.objects[static_cast<size_t>(link.parent)].element == "Model") {
        parentOf[i] = link.parent;
        break;
      }
    }
  }
  std::vector<FbxNode*> nodeOf(count, nullptr);
  const bool legacy = graph.version < 7000;

  // Depth-first from the root, children in connection order; a model is
  // made once (the graph has no loops, and the visited marks make sure).
  struct Open {
    FbxNode* node;
    const fbx::Object* object;
  };
  // Starts at the root node, which has no graph object; its links are the graph's root children.
  std::vector<Open> open{{mNodes.front().get(), nullptr}};
  while (!open.empty()) {
    Open top = open.back();
    open.pop_back();
    const std::vector<int>& links = top.object ? top.object->children : graph.rootChildren;
    // The index of the object being expanded, or -1 for the root, in the form parentOf stores.
    const int self = top.object ? static_cast<int>(top.object - graph.objects.data()) : -1;
    std::vector<Open> made;
    for (int c : links) {
      const fbx::Connection& link = graph.connections[static_cast<size_t>(c)];
      if (link.kind != "OO" || link.child < 0) continue;
      const size_t ci = static_cast<size_t>(link.child);
      const fbx::Object& child = graph.objects[ci];
      // Skips non-models, models whose chosen parent is some other object, and models already
      // made.
      if (child.element != "Model" || parentOf[ci] != self || nodeOf[ci]) continue;
      FbxNode* node = FbxKeepIn(mNodes, new FbxNode(this, &child, child.name.c_str()));
      nodeOf[ci] = node;
      node->mParent = top.node;
      top.node->mChildren.push_back(node);
      made.push_back({node, &child});
    }
    // Pushed in reverse so the first child is expanded first.
    for (size_t k = made.size(); k-- > 0;) open.push_back(made[k]);
  }
  // Depth-first pre-order numbering, as GetNode promises.
  {
    // Creation order differs from pre-order: with root holding A (which holds A1) and B, nodes are
    // made as root, A, B, A1 but numbered root, A, A1, B.
    std::vector<FbxNode*> walk{mNodes.front().get()};
    std::vector<FbxNode*> order;
    while (!walk.empty()) {
      FbxNode* n = walk.back();
      walk.pop_back();
      order.push_back(n);
      for (size_t k = n->mChildren.size(); k-- > 0;) walk.push_back(n->mChildren[k]);
    }
    // Ownership is given up and taken back in the new order, so each node is still owned exactly
    // once.
    for (auto& n : mNodes) n.release();
    mNodes.clear();
    for (FbxNode* n : order) {
      n->mIndex = static_cast<int>(mNodes.size());
      mNodes.emplace_back(n);
    }
  }

  // Only models that became nodes are read; every missing property keeps the default already held
  // in mRest.
  for (size_t i = 0; i < count; ++i) {
    FbxNode* node = nodeOf[i];
    if (!node) continue;
    const fbx::Object& o = graph.objects[i];
    FbxTransformValues& v = node->mRest;
    v.translation = ReadVector(graph, o, "Lcl Translation", v.translation);
    v.rotationOffset = ReadVector(graph, o, "RotationOffset", v.rotationOffset);
    v.rotationPivot = ReadVector(graph, o, "RotationPivot", v.rotationPivot);
    v.preRotation = ReadVector(graph, o, "PreRotation", v.preRotation);
    v.rotation = ReadVector(graph, o, "Lcl Rotation", v.rotation);
    v.postRotation = ReadVector(graph, o, "PostRotation", v.postRotation);
    v.scalingOffset = ReadVector(graph, o, "ScalingOffset", v.scalingOffset);
    v.scalingPivot = ReadVector(graph, o, "ScalingPivot", v.scalingPivot);
    v.scaling = ReadVector(graph, o, "Lcl Scaling", v.scaling);
    const int64_t order = ReadInt(graph, o, "RotationOrder", 0);
    // Only 0 through eSphericXYZ are kept; anything else becomes eEulerXYZ.
    v.rotationOrder = (order >= 0 && order <= eSphericXYZ) ? static_cast<int>(order) : eEulerXYZ;
    v.rotationActive = ReadInt(graph, o, "RotationActive", 0) != 0;
    v.rotationSpaceForLimitOnly = ReadInt(graph, o, "RotationSpaceForLimitOnly", 0) != 0;
    const int64_t inherit = ReadInt(graph, o, "InheritType", 0);
    v.inheritType = (inherit >= 0 && inherit <= 2) ? static_cast<int>(inherit) : FbxTransform::eInheritRrSs;
    // A value that was replaced differs from the stored one, e.g. a RotationOrder above
    // eSphericXYZ; an absent property reads 0, is kept, and raises no warning.
    if (order != v.rotationOrder || inherit != v.inheritType) {
      mWarnings.push_back(graph.document.fileName + ": " + ModelDescription(o) +
                          ": unknown RotationOrder or InheritType, the default used");
    }
    node->mGeometric[0] = ReadVector(graph, o, "GeometricTranslation", node->mGeometric[0]);
    node->mGeometric[1] = ReadVector(graph, o, "GeometricRotation", node->mGeometric[1]);
    node->mGeometric[2] = ReadVector(graph, o, "GeometricScaling", node->mGeometric[2]);

    // Attributes: NodeAttribute and Geometry objects linked to the model;
    // 6.x models carry their attribute themselves, named by their sub-class.
    for (const fbx::Object* a : fbx::ObjectChildren(graph, &o)) {
      const bool geometry = a->element == "Geometry";
      if (!geometry && a->element != "NodeAttribute") continue;
      FbxNodeAttribute* attribute = MakeAttribute(a, TypeOfSubClass(a->subClass, geometry));
      attribute->mNode = node;
      node->mAttributes.push_back(attribute);
    }
    // 6.x models with no linked attribute get one from their own sub-class; an unknown sub-class
    // gives none.
    if (legacy && node->mAttributes.empty()) {
      const FbxNodeAttribute::EType type =
          o.subClass == "Mesh" ? FbxNodeAttribute::eMesh : TypeOfSubClass(o.subClass, false);
      if (type != FbxNodeAttribute::eUnknown) {
        FbxNodeAttribute* attribute = MakeAttribute(&o, type);
        attribute->mNode = node;
        node->mAttributes.push_back(attribute);
      }
    }
  }
  // From here FindNode maps graph objects to nodes.
  mNodeOfObject = std::move(nodeOf);
  // Runs after every node exists, with all mesh queue entries recorded.
  ReadMeshes();
}

void FbxScene::ReadMeshes() {
  // Each mesh reads its own geometry record (an instance's shared record is
  // only read, never released) and holds its messages: the meshes are read
  // side by side, and their messages join the others where a reading in
  // order would have put them.
  const int count = static_cast<int>(mUnreadMeshes.size());
  std::vector<std::vector<std::string>> held(mUnreadMeshes.size());
  // Aims at about eight chunks per thread: 100 meshes on 4 threads gives chunks of 3; fewer meshes
  // than 32 give chunks of 1.
  const int grain = std::max(1, count / (8 * ThreadPoolThreadCount()));
  ParallelFor(count, grain, [&](int begin, int end) {
    // Each mesh writes only its own slot of held, so the parallel reads share no message list.
    for (int i = begin; i < end; ++i) mUnreadMeshes[static_cast<size_t>(i)].mesh->ReadGeometry(&held[static_cast<size_t>(i)]);
  });
  bool any = false;
  // Without any mesh messages the scene's list is already in order.
  for (const std::vector<std::string>& h : held) any = any || !h.empty();
  if (any) {
    std::vector<std::string> merged;
    size_t at = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      // Copies the scene warnings up to this mesh's recorded count, then its messages: counts 2
      // and 5 give warnings 0 to 1, mesh 0, warnings 2 to 4, mesh 1, then the rest. Meshes were
      // queued in order, so the counts never decrease.
      for (; at < mUnreadMeshes[i].warningsBefore; ++at) merged.push_back(std::move(mWarnings[at]));
      for (std::string& w : held[i]) merged.push_back(std::move(w));
    }
    for (; at < mWarnings.size(); ++at) merged.push_back(std::move(mWarnings[at]));
    mWarnings.swap(merged);
  }
  // Emptied so a later Build starts with no queued meshes.
  mUnreadMeshes.clear();
}
