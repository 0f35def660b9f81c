// The walk of the host scene: the root node and one ExportObject with its
// SourceNode per recorded node (in PluginTables()). Host transforms become
// the game's through plugin_matrix.h.
#pragma once

#include "core/scene.h"
#include "platform/max/maxsdk.h"

// The failure status of an export whose scene has no root node (0x80004005).
constexpr int kPluginStatusFail = -2147467259;

// The scene enumeration's root search: the callback climbs from the first
// node it is given through the parent links to the node the host reports as
// the root (or, when a parent link ends before one, the topmost node
// reached), keeps it and stops the enumeration (kTreeAbort).
class CFindRootNode : public ITreeEnumProc {
 public:
  int callback(INode* node) override;
  INode* root = nullptr;
};
int PluginFindRootCallback(CFindRootNode& finder, INode* node);

// 0 with *root set when the scene reports a node; kPluginStatusFail (and
// *root null) when it reports none (an empty scene) or scene is null.
int PluginFindRootNode(IScene* scene, INode** root);

// Records node and the nodes below it, each before its children, in the
// host's order, at time t. With selectedOnly set, a node the host does not
// report as selected is not recorded (its children still are). Per recorded
// node, as object n = the object count:
// - name: the node's name (cut to 255 characters; the SourceNode keeps it
//   whole), SourceNode: the node and its parent's whole name ("" for none);
// - world and import world matrix: PluginConvertNodeMatrix of the node's
//   transform at t;
// - flag kObjectNoGeometry, cleared when PluginIsExportableGeometry says
//   geometry and PluginReadMeshNode reads the mesh; then
//   PluginStoreLocalVertices.
// Null nodes and children the host cannot hand out are passed over. Returns
// 0; 1 when memory ran out ("ERROR: " logged; the walk ends there).
int PluginWalkNode(TimeValue t, INode* node, int selectedOnly);

// 1 when the node's object is exported as a mesh, with *object set to the
// node's object reference (or, for a derived object, the base object at the
// end of its chain): a base object of super class geometry behind derived
// objects, or a geometry object that is neither a bone object nor a Biped
// part. 0 for a null node or object, a node the host does not let export, and
// every other object. The 3ds Max 8 build reports a null node through assert1.
int PluginIsExportableGeometry(INode* node, Object** object);

// The object being recorded (index = object count): each vertex becomes its
// SourceNode world vertex moved by the inverse of the rigid world matrix,
// i.e. into the object's own space. Objects without vertices stay as they are.
void PluginStoreLocalVertices();
