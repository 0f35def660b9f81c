// The walk of the host scene: the root node, one ExportObject with its
// SourceNode per recorded node (in PluginTables()), and the conversions of
// host transforms into the game's coordinates.
//
// Coordinates: the host is Z-up; the game has Y and Z of the host exchanged.
// Host transforms arrive as Matrix3 (rows X, Y, Z, translation; row vectors)
// and are stored as Mat44 (row-major, axes in the columns, translation in
// elements 3, 7 and 11; column vectors).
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

// The object as a triangle mesh object, converted at time 0 whatever the
// export time; *created is 1 when the result is a new object, which the
// caller deletes with DeleteMe after reading. Null (and *created 0) when the
// object is null or cannot be converted. The 3ds Max 8 build reports a null
// object or a null created-flag output through assert1.
TriObject* PluginConvertToTriObject(Object* object, int* created);

// A node transform: the host matrix with Y and Z exchanged on both sides,
// then orthonormalised (Mat44Orthonormalize) and its column 2 rebuilt as
// column 0 x column 1 (Mat44RebuildZAxis): no scale, never mirroring.
void PluginConvertNodeMatrix(Mat44& out, const Matrix3& m);
// An object transform: the host matrix with Y and Z exchanged on the output
// side only, neither orthonormalised nor rebuilt: applied to a point of the
// host object's space it gives the scene position with Y and Z exchanged,
// with the object's scale and mirroring.
void PluginConvertObjectMatrix(Mat44& out, const Matrix3& m);

// The object being recorded (index = object count): each vertex becomes its
// SourceNode world vertex moved by the inverse of the rigid world matrix,
// i.e. into the object's own space. Objects without vertices stay as they are.
void PluginStoreLocalVertices();
