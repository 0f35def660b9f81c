// Physique and Skin weights of a recorded mesh node, read into the object
// being recorded (index = the object count of PluginTables()): one
// VertexInfluence per vertex holding bone-table indices and weights, which
// SceneResolveBones later turns into object indices.
#pragma once

#include "platform/max/maxsdk.h"

// The bone-table index of the node's name (names compared without regard to
// ASCII case; a new name is stored cut to 99 characters). -1 for a null node
// and for a new name when the table already holds 100 names.
int PluginFindOrAddBone(INode* node);

// The first modifier of class kClassPhysique (kClassSkin) of the node's own
// derived object, in the host's order (the count asked again after each
// one); null when the node's object is no derived object or has none.
// Derived objects nested below it are not searched.
Modifier* PluginFindPhysiqueModifier(INode* node);
Modifier* PluginFindSkinModifier(INode* node);

// Influences from the node's Physique modifier, its export interface and
// the node's context: every vertex converted to rigid, blending allowed; a
// rigid vertex gets its node with weight 1, a blended rigid vertex its nodes
// and weights in order; any other vertex type no influence. A context whose
// vertex count differs from the object's logs "ERROR: Invalid Physique
// Modifier", and only the vertices both have are read. Sets kObjectSkinned.
// Returns 0; 1 (nothing changed) when the modifier, its interface or the
// node's context is missing, or memory ran out ("ERROR: " logged).
int PluginReadPhysiqueWeights(INode* node);

// Influences from the node's Skin modifier: per point, each assigned bone in
// order with its weight. A point count that differs from the object's vertex
// count logs "ERROR: Invalid Skin Modifier", and only the points both have
// are read. Replaces influences read before (Physique's). Sets
// kObjectSkinned. Returns 0; 1 as PluginReadPhysiqueWeights.
int PluginReadSkinWeights(INode* node);

// Both readers: a vertex keeps at most kMaxInfluences influences (later ones
// are dropped); an influence whose bone node is missing is dropped; and when
// the bone table is full, the influences of a new bone name are dropped with
// one "WARNING: more than 100 bones: the weights of bone %s on %s are
// dropped" per bone name and mesh.
