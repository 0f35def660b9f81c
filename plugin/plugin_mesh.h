// The triangle mesh of a recorded geometry node, with its materials, read
// into the object being recorded (index = the object count of PluginTables()).
#pragma once

#include "platform/max/maxsdk.h"

// Reads the mesh of the node's object at time t (converted with
// PluginConvertToTriObject; a temporary conversion is deleted after reading):
// - materials: one per node without material (both colours its wire colour),
//   one for a material without sub-materials, one per sub-material of a
//   multi-material (a missing sub-material read as the material itself)
//   (PluginReadMaterial); a face uses the first of them plus, for a
//   multi-material of n sub-materials, its material id modulo n;
// - vertices: the mesh's points moved by PluginConvertObjectMatrix of the
//   node's object transform at t, kept as the SourceNode's world vertices
//   and as the object's vertices (PluginStoreLocalVertices moves them into
//   the object's space);
// - triangles: corners (a, b, c) of each face, or (a, c, b) when the object
//   transform mirrors; the host's face normal; the smoothing-group bits;
// - UV sets per corner: set 1 from the texture vertices and faces (channel
//   1); sets 2 and 3 from the map channel of the triangle's material's
//   opacity and specular bitmap (channel 1 without one), or set 1's values
//   when the mesh does not support that channel; all 0 when the mesh has no
//   texture vertices or faces, and a value stays 0 where a face names a map
//   vertex the channel does not have;
// - corner colours: 0xFF000000 | R << 16 | G << 8 | B from the colour
//   vertices (components clamped to 0 .. 1, times 255, cut toward zero), or
//   0xFFFFFFFF without colour vertices and faces or for an index outside
//   them;
// then Physique and Skin weights (PluginReadPhysiqueWeights, then
// PluginReadSkinWeights: Skin wins). UVs and colours are stored in the
// triangle's corner order, exchanged with the corners of a mirrored object.
// Returns 0 when the mesh was read; 1 when the node's object cannot become a
// triangle mesh, or memory ran out ("ERROR: " logged), with nothing read.
int PluginReadMeshNode(TimeValue t, INode* node);

// The object as a triangle mesh object, converted at time 0 whatever the
// export time; *created is 1 when the result is a new object, which the
// caller deletes with DeleteMe after reading. Null (and *created 0) when the
// object is null or cannot be converted. The 3ds Max 8 build reports a null
// object or a null created-flag output through assert1.
TriObject* PluginConvertToTriObject(Object* object, int* created);
