// The collision export's working state: what the collision file (.trp) stores
// and what the track code is computed from. It lives in the scene's track data
// (TrackData::collision), is filled once per export by CollisionExport and is
// freed with the track data.
//
// Positions are in world space, metres (the scene's units after the unit
// scale), except that a soft barrier's box is measured in its object's own
// space and placed in the world by its world matrix.
#pragma once

#include "support/geometry.h"

// One node of the collision tree, as the file stores it (40 bytes).
struct CollisionNode {
  float min[3];        // the node's box
  float max[3];
  int firstTriangle;   // index into the collision triangles (tree order)
  int triangleCount;   // the leaf's triangle count; 0 for an inner node
  int child1;          // node numbers, 1-based; 0 for none
  int child2;
};

// A soft barrier reduced to an oriented box.
struct SoftObject {
  int kind;            // 4 hay bales, 5 plastic: the wall types "WLLHAYB" and "WLLPLAS"
  float variant;       // 0 for the plain marker, 0.5 for the B marker, 1 for the C marker
  Vec3 centre;         // world space
  Vec3 up;             // world matrix's 3x3 part x (0, 1, 0): not normalised, scale included
  Vec3 forward;        // world matrix's 3x3 part x (0, 0, 1)
  Vec3 size;           // the box's extent along the object's own x, y and z
};

// Every array holds exactly its count of entries and is null when the count
// is 0. Arrays come from MemAlloc and are owned by the record.
struct CollisionState {
  // Driving surfaces: the surface objects' vertices, object after object, and
  // their triangles in the order of the tree's leaves.
  int vertexCount;
  Vec3* vertices;
  int triangleCount;
  int* triangles;      // 3 vertex indices per triangle
  int* surfaceCodes;   // one per triangle
  int* zoneCodes;      // one per triangle
  // The tree over the surface triangles; node 1 (entry 0) is the root, nodes
  // in pre-order. Always at least one node once filled.
  int nodeCount;
  CollisionNode* nodes;
  // Walls: their vertices, object after object, and triangles (no tree).
  int wallVertexCount;
  Vec3* wallVertices;
  int wallTriangleCount;
  int* wallTriangles;  // 3 vertex indices per triangle
  int* wallTypes;      // one per triangle
  // Soft barriers in object-table order; the array grows by doubling from 1.
  int softObjectCount;
  int softObjectCapacity;
  SoftObject* softObjects;
};

// Frees every array and zero-fills the record.
void CollisionFreeState(CollisionState& state);
