// Mesh reading of fbx2qvt: geometry, materials and textures of one mesh node,
// then its skin weights and blend shapes (conv_skin.h).
//
// Spaces: the mesh's control points are in the space of the node's geometry.
// The geometric matrix G (the node's global transform at the infinite time
// times its geometric transform, in the game's z-mirrored space, scale,
// shear and mirroring kept: ConvFbxMatrixToMat44Mirrored) takes them into
// scene space. Everything read here is written in scene space;
// ConvBakeNodeTransform moves it into the object's own space afterwards.
//
// Winding: G holds the z mirror, so for an ordinary node it mirrors, and the
// triangles keep the file's corner order (the mirror reverses their winding
// as the game wants it). When G does not mirror (the node's own transform
// mirrors too, negative scale on one axis say), corners 1 and 2 of each
// triangle, and every per-corner value with them, are exchanged.
#pragma once

#include <unordered_set>
#include <vector>

#include "core/scene.h"

class FbxNode;
class FbxMesh;
class FbxLayerElementSmoothing;
class FbxManager;
struct ConvSceneState;

// Reads the mesh of node into the object being filled (index = the object
// count of the state's tables) and its SourceNode:
// - materials of the node appended to the material table (conv_material.h);
//   triangle materials from the material elements: with a per-polygon
//   element, per polygon (the last element decides), else from the elements
//   mapped to the whole mesh; an index outside the node's materials gives
//   the default material 0;
// - vertices: the control points through G (also kept as the SourceNode's
//   world vertices);
// - triangles: corners (exchanged as said above), smoothing groups from the
//   per-polygon smoothing element (computed from the normals when the mesh
//   has normals), corner normals, tangents and binormals from element 0 of
//   their kind, through G and normalised, three UV sets (diffuse, opacity,
//   specular slot, each from the UV element its bitmap's UV-set name
//   chooses), corner colours 0xFFFFFFFF;
// - missing-data bits kMissingNormals, kMissingTangents, kMissingBinormals
//   for kinds the mesh has no element of;
// - then skin weights and blend shapes (conv_skin.h).
// Every value is read bounds-checked: an element value or index outside its
// array is absent (the field keeps its zero or fall-back value).
// Returns 0 when read; 1 when the node has no mesh, the mesh cannot be
// triangulated, or memory runs out ("ERROR: " logged); nothing of the object
// is then filled and it stays without geometry.
int ConvReadMeshNode(ConvSceneState& state, FbxNode* node);

// ConvReadMeshNode in steps, so that the points and triangles of many
// meshes can be read side by side: ConvPrepareMeshNode does everything that
// goes in order (triangulation, materials and textures, the arrays, the
// missing-data bits, the skin) and says in fill what is left; ConvFillMesh
// then reads the points and triangles into the object's arrays, touching
// nothing else of the tables, so fills of different objects may run at the
// same time once every node is prepared. The blend shapes (which copy the
// triangles' corner vectors) come after the fill: ConvReadBlendShapes.
struct ConvMeshFill {
  int object;                 // index of the object in the tables
  FbxMesh* mesh;              // the node's triangles-only mesh
  Mat44 g;                    // the geometric matrix G
  int swap;                   // 1: corners 1 and 2 exchanged
  int materialBase;           // the node's materials in the table: base ..
  int materialCount;          //   base + count - 1
  const FbxLayerElementSmoothing* smoothing;  // per polygon, or null: groups 0
};
// Meshes whose smoothing groups ConvTriangulateNodeMeshes has computed.
using ConvSmoothedMeshes = std::unordered_set<const FbxMesh*>;
// Returns as ConvReadMeshNode; on 1 nothing is left to fill. The smoothing
// groups of a mesh in smoothed are taken as they stand, not computed again
// (the same groups: the computation gives the same result when repeated).
int ConvPrepareMeshNode(ConvSceneState& state, FbxNode* node, ConvMeshFill& fill,
                        const ConvSmoothedMeshes* smoothed = nullptr);
void ConvFillMesh(const ConvSceneState& state, const ConvMeshFill& fill);

// Makes the node's attribute triangles-only: returns 0 when it already is or
// when the geometry converter replaced it by its triangulation; 1 when the
// triangulation gave nothing.
int ConvTriangulateNodeMesh(ConvSceneState& state, FbxNode* node);
// ConvTriangulateNodeMesh for many nodes at once: the meshes are cut side by
// side on the thread pool (each node has a mesh object of its own), then
// the copies take their meshes' places in the order of nodes, as calls of
// ConvTriangulateNodeMesh in that order would leave the scene. A mesh whose
// triangulation gives nothing is left as it is (ConvTriangulateNodeMesh on
// its node then answers 1). Nodes without a mesh attribute are skipped, and
// so is a node listed a second time.
// With smoothed, and smoothing groups in use (the state's
// smoothingGroupsUnused 0), the smoothing groups of every triangles-only
// mesh with polygons that a listed node then shows are computed on the pool
// too, as ConvPrepareMeshNode would compute them, and the mesh is added to
// smoothed.
void ConvTriangulateNodeMeshes(ConvSceneState& state, const std::vector<FbxNode*>& nodes,
                               ConvSmoothedMeshes* smoothed = nullptr);
// The same with the manager alone: the smoothing groups are computed when
// smoothed is given (the scene's switches are the caller's to weigh).
void ConvTriangulateMeshes(FbxManager* manager, const std::vector<FbxNode*>& nodes, ConvSmoothedMeshes* smoothed);
