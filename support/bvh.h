// Bounding-volume tree over a triangle soup: a binary tree of axis-aligned
// boxes built top-down, each node split at the middle of its box's longest
// axis (by triangle centroid).
//
// The tree borrows the caller's vertex and index arrays and owns only its
// triangle records and nodes. Callers walk the nodes themselves.
//
// Usage: zero-fill a BvhTree, set leafSize, vertices, indices and
// triangleCount, call BvhBuild, walk, then BvhFree (which zero-fills the
// record again). The vertex and index arrays must outlive the tree.
//
// After BvhBuild:
// - node number n (1-based) is nodes[n - 1]; node 1 is the root; nodes are
//   numbered in pre-order (node, child 1's subtree, child 2's subtree);
// - every node's run triangles[firstTriangle ..] holds exactly its subtree's
//   triangles; child 1's run is the front of the parent's run, child 2's the
//   rest;
// - a leaf has leaf = 1, its triangle count and no children (0); an inner node
//   has leaf = 0, two children and triangleCount 0;
// - every box is the exact bound of the corners (not centroids) of the
//   triangles in its run; an empty run has the largest float as min and its
//   negation as max on every axis.
// The shape of the tree and the order of the triangle records are the same on
// every build and platform (no library sort is involved).
#pragma once

struct BvhTriangle {
  int vertex[3];       // the triangle's vertex indices, copied from the index array
  float centroid[3];   // (a + b + c) / 3 per axis
  int side;            // 0 or 1: working mark of the last split that moved it
  int sourceIndex;     // its position in the caller's index array (triangle number)
};

struct BvhNode {
  float min[3];
  float max[3];
  int firstTriangle;   // index of the run's first record in BvhTree::triangles
  int triangleCount;   // leaves only; 0 for inner nodes
  int leaf;            // 1 for a leaf
  int child1;          // 1-based node numbers, 0 for none
  int child2;
};

struct BvhTree {
  // Set by the caller.
  int leafSize;            // a node with at most this many triangles is a leaf; below 1 counts as 1
  const float* vertices;   // x, y, z per vertex; borrowed
  const int* indices;      // three vertex indices per triangle; borrowed
  int triangleCount;
  // Set by BvhBuild.
  BvhTriangle* triangles;  // triangleCount records, reordered so runs are contiguous
  int nodeCapacity;
  int nodeCount;
  BvhNode* nodes;
};

// Builds the tree from the four caller fields. Returns 0. Returns 1 when the
// caller fields are unusable (negative count, missing arrays): the tree is then
// the empty one (a single leaf with the inverted box). Returns 1 with no nodes
// at all when memory runs out (including arrays beyond 2^31 - 1 bytes). In
// every case the record must be released with BvhFree.
int BvhBuild(BvhTree& tree);
// Frees the node and triangle arrays (not the caller's) and zero-fills the
// whole record. Returns 0.
int BvhFree(BvhTree& tree);

// Steps of the build, exposed for the build's tests.

// Appends a node over the run [first, first + count) with the exact box of its
// corners, growing the node array by doubling (new half zero-filled). Returns
// the new node's 1-based number, or 0 when the array cannot grow.
int BvhAddNode(BvhTree& tree, int first, int count);
// Marks side 1 for every record of the node's run whose centroid on axis
// (0 x, 1 y, 2 z) is greater than split, side 0 otherwise (on the value: 0).
// Returns the number of side-0 records.
int BvhPartition(BvhTree& tree, int axis, float split, int node);
// Marks the first count / 2 records of the node's run side 0, the rest side 1,
// in their current order. Returns count / 2.
int BvhSplitHalves(BvhTree& tree, int node);
// Order of two BvhTriangle records by side: -1, 0 or 1 (qsort comparator).
int BvhCompareSide(const void* a, const void* b);
// Splits the node, and then its children, until every leaf holds at most the
// leaf size. Returns 0, or 1 when the node array cannot grow.
int BvhSplitNode(BvhTree& tree, int node);
