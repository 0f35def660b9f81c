// Skin weights and blend shapes of fbx2qvt, read at the end of
// ConvReadMeshNode into the object being filled (index = the object count of
// the state's tables).
#pragma once

#include "core/scene.h"

class FbxNode;
struct ConvSceneState;

// Minimum weight a cluster entry needs to become an influence.
constexpr double kConvMinClusterWeight = 0.001;

// Skin deformer 0 of the node's mesh as one VertexInfluence per vertex
// (zero-filled first): the clusters in order, each entry (control point d,
// weight w narrowed to float) accepted when d is a vertex, w is at least
// kConvMinClusterWeight and the vertex has fewer than kMaxInfluences
// influences; the influence names the bone-table entry of the cluster's link
// node (names shared without regard to case, appended when new). Weights are
// not normalised. A cluster without link node is skipped. When the bone table
// is full (kMaxBones names), the entries of a new name are dropped and one
// "WARNING: " line per such name is logged.
// Sets kObjectSkinned also when no entry was accepted. Returns 0 when the
// mesh has a skin; 1 when it has none (nothing changed) or the influences
// cannot be allocated ("ERROR: " logged).
int ConvReadSkinWeights(ConvSceneState& state, FbxNode* node);

// Blend-shape deformer 0 of the node's mesh as shape sets, one per channel
// for the first kMaxShapeSets channels (later channels are not kept). A set
// has frame 0, the base mesh, and one frame per target shape:
// - positions: frame 0 the object's vertices as they stand, target frames
//   the target's control points through g (scene space, as the vertices);
// - key times: 0 for frame 0, the target's full weight / 100 for the others;
// - corner normals, tangents and binormals: frame 0 the triangles' corner
//   vectors as they stand; target frames read from the target's elements of
//   each kind (a later element overwriting an earlier one: per corner with
//   direct or indexed reference, or per control point with direct
//   reference), then through g, normalised, and with corners 1 and 2
//   exchanged when swap is 1, like the base triangles' vectors. Every frame
//   is then in scene space, and ConvBakeNodeTransform moves them into the
//   object's space with the triangles' own.
// Sets kObjectShapeAnimated whenever the mesh has a blend-shape deformer,
// also one without channels. A set too large for memory ends the sets with
// an "ERROR: " line. The vertices and triangles of the object must be read.
void ConvReadBlendShapes(ConvSceneState& state, FbxNode* node, const Mat44& g, int swap);
