#include "plugin/plugin_walk.h"

#include <cstring>
#include <vector>

#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_matrix.h"
#include "plugin/plugin_mesh.h"
#include "plugin/plugin_tables.h"
#include "support/memory.h"
#include "support/on_exit.h"

namespace {

// The source name of the 3ds Max 8 build's assertion reports.
constexpr const char* kAssertSource = "ExportqvtFile";

// A copy of text in a block of its own (MemDuplicate); null when out of
// memory or too long for one block.
char* CopyText(const char* text) {
  if (!text) text = "";
  return MemDuplicate(text, static_cast<int64_t>(std::strlen(text)) + 1);
}

// Records one node as object n = the object count.
int RecordNode(TimeValue t, INode* node) {
  PluginSceneTables& tables = PluginTables();
  const char* name = node->GetName();
  if (!name) name = "";
  if (SceneGrowObjectTables(tables) != 0) {
    PluginLogMessage("ERROR: out of memory while reading node %s", name);
    return 1;
  }
  const int n = tables.objectCount;
  ExportObject& object = tables.objects[n];
  PluginSourceNode& source = tables.sources[n];
  // Until the record is counted the tables' release does not reach it: a
  // throw on the way frees what it holds so far.
  OnExit releaseIfUncounted([&] {
    if (tables.objectCount == n) SceneReleaseUncountedObject(tables);
  });

  Object* geometry = nullptr;
  const int exportable = PluginIsExportableGeometry(node, &geometry);
  SceneCopyName(object.name, name);
  source.name = CopyText(name);
  PluginConvertNodeMatrix(object.worldMatrix, node->GetNodeTM(t));
  object.importWorldMatrix = object.worldMatrix;
  source.node = node;
  INode* parent = node->GetParentNode();
  source.parentName = CopyText(parent ? parent->GetName() : "");
  if (!source.name || !source.parentName) {
    PluginLogMessage("ERROR: out of memory while reading node %s", name);
    MemFree(source.name);
    MemFree(source.parentName);
    std::memset(&object, 0, sizeof(object));
    std::memset(&source, 0, sizeof(source));
    return 1;
  }

  object.flags |= kObjectNoGeometry;
  if (exportable && PluginReadMeshNode(t, node) == 0) object.flags &= ~kObjectNoGeometry;
  PluginStoreLocalVertices();
  ++tables.objectCount;
  return 0;
}

}  // namespace

int PluginFindRootCallback(CFindRootNode& finder, INode* node) {
  INode* top = node;
  while (top && !top->IsRootNode()) {
    INode* parent = top->GetParentNode();
    if (!parent) break;
    top = parent;
  }
  finder.root = top;
  return kTreeAbort;
}

int CFindRootNode::callback(INode* node) { return PluginFindRootCallback(*this, node); }

int PluginFindRootNode(IScene* scene, INode** root) {
  CFindRootNode finder;
  if (scene) scene->EnumTree(&finder);
  if (root) *root = finder.root;
  return finder.root ? 0 : kPluginStatusFail;
}

int PluginWalkNode(TimeValue t, INode* node, int selectedOnly) {
  // Depth-first pre-order with a stack of (node, next child) in place of
  // recursion: scenes may hold chains of nodes thousands deep.
  struct Frame {
    INode* node;
    int next;
  };
  std::vector<Frame> stack;
  INode* current = node;
  for (;;) {
    if (current) {
      if ((!selectedOnly || current->Selected()) && RecordNode(t, current) != 0) return 1;
      stack.push_back(Frame{current, 0});
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    // The child count is asked again before every child.
    if (top.next < top.node->NumberOfChildren()) {
      current = top.node->GetChildNode(top.next++);
    } else {
      stack.pop_back();
      current = nullptr;
    }
  }
  return 0;
}

int PluginIsExportableGeometry(INode* node, Object** object) {
  if (!node) {
#if QVT_MAX_NULL_ASSERTS
    assert1(76, kAssertSource);
#endif
    if (object) *object = nullptr;
    return 0;
  }
  Object* found = node->GetObjectRef();
  if (object) *object = found;
  if (!found || !node->Exportable()) return 0;
  const SClass_ID superClass = found->SuperClassID();
  if (superClass == kSuperClassDerivedObject) {
    // Whatever the modifiers do, the base object decides; no class test.
    while (found && found->SuperClassID() == kSuperClassDerivedObject) {
      found = static_cast<IDerivedObject*>(found)->GetObjRef();
      if (object) *object = found;
    }
    return found && found->SuperClassID() == kSuperClassGeometry ? 1 : 0;
  }
  if (superClass != kSuperClassGeometry) return 0;
  const Class_ID classId = found->ClassID();
  return classId == kClassBoneObject || classId == kClassBipedPart ? 0 : 1;
}

void PluginStoreLocalVertices() {
  PluginSceneTables& tables = PluginTables();
  ExportObject& object = tables.objects[tables.objectCount];
  const PluginSourceNode& source = tables.sources[tables.objectCount];
  if (!object.vertices || !source.worldVertices) return;
  Mat44 inverse;
  Mat44InvertRigid(inverse, object.worldMatrix);
  for (int i = 0; i < object.vertexCount; ++i) {
    Mat44TransformPoint(object.vertices[i], inverse, source.worldVertices[i]);
  }
}
