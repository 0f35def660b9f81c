// FBX import, scene walk and transform baking of fbx2qvt.
//
// The walk turns the FBX node tree into the object table of the state: one
// ExportObject with its SourceNode for every node that carries a node
// attribute, in depth-first pre-order, the root node excluded.
//
// Coordinates: the FBX scene is right-handed; the game's space is the same
// space mirrored in z (conv_matrix.h).
#pragma once

#include "core/scene.h"

class FbxNode;
struct ConvSceneState;

// Sets the import switches on the manager's IO settings (material, texture,
// shape, animation and global settings on; link and gobo off), imports the
// file into a new scene "myScene" held in the state and keeps the scene's
// evaluator. The manager and its IO settings must exist. The reader's
// warnings about faults it read around are logged as "WARNING: <file>: ...".
// Returns 0; 1 when the file cannot be read as an FBX file: "ERROR: " with
// the file and the reason is logged, and the scene is left empty.
int ConvImportFbxFile(ConvSceneState& state, const char* inputPath);

// Walks the children of the scene's root node with ConvWalkNode. Returns 0.
int ConvWalkScene(ConvSceneState& state);

// Records node and then, in child order, its whole subtree (depth-first
// pre-order). A node without node attribute prints "NULL Node Attribute" and
// an empty line on standard output (not through the log: a quiet run shows it
// too) and is not recorded; its children are. A recorded node gets: its name,
// kObjectNoGeometry (cleared when it is a mesh and
// ConvReadMeshNode reads it), its world matrix and import world matrix (the
// global transform at the infinite time, ConvFbxMatrixToMat44), its FbxNode
// and its parent's name; then ConvBakeNodeTransform. The tree is walked with
// a stack of its own, so a deep tree cannot exhaust the call stack.
// Returns 0; 1 when the tables cannot grow ("ERROR: " logged; the walk stops).
int ConvWalkNode(ConvSceneState& state, FbxNode* node);

// Moves the geometry of the object being filled (index = object count) from
// scene space into the object's own space with the inverse of its world
// matrix: its vertices from the SourceNode's world vertices, the frame
// positions and the frames' corner normals, tangents and binormals of its
// shape sets (when kObjectShapeAnimated) and the corner normals,
// tangents and binormals of its triangles (vectors by the 3x3 part only, not
// normalised again). Returns 0.
int ConvBakeNodeTransform(ConvSceneState& state);
