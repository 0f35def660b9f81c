// Mesh reading of fbx2qvt: geometry, materials and textures of one mesh node,
// then its skin weights and blend shapes.
#pragma once

class FbxNode;

// Reads the mesh of node into the object being filled (index = the object
// count of ConvState()'s tables) and its SourceNode: vertices (also kept in
// scene space as the SourceNode's world vertices), triangles, materials and
// bitmaps. Returns 0 when read; 1 when the node has no mesh that can be read
// (the object then stays without geometry).
int ConvReadMeshNode(FbxNode* node);
