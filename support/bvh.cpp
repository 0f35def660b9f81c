#include "support/bvh.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/memory.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr int kInitialNodeCapacity = 100;

// Byte size of count records, or -1 when it does not fit the 32-bit size that
// MemAlloc takes.
int ByteSize(int64_t count, size_t recordSize) {
  int64_t bytes = count * static_cast<int64_t>(recordSize);
  return (count < 0 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

// Working state of a build: the scratch of the reordering and, during
// BvhBuild, each triangle record's own box (min x, y, z, max x, y, z of its
// three corners), kept in the records' order. A node's box is then the bound
// of its run's triangle boxes, read in order, instead of three scattered
// vertex reads per triangle at every level of the tree. The result is the
// same box bit for bit: min and max are exact, and with the same strict
// comparisons in the same order the first of equal values (+0 and -0) wins
// either way. BvhSplitNode called on its own has no boxes and reads the
// vertices as BvhAddNode does.
struct BuildScratch {
  std::vector<BvhTriangle> records;
  std::vector<float> boxes;  // 6 per triangle record; empty when not kept
  std::vector<float> boxScratch;
};

// Moves the run's side-0 records to its front and the side-1 records behind
// them, each side keeping its relative order (a stable partition). The result
// is therefore fully defined: every build on every platform orders the
// triangle records, and so the collision file and the occluder scene, alike.
// One linear pass per node instead of a sort keeps the whole build at
// O(n log n) for balanced splits. The triangle boxes, when kept, move along.
void ReorderBySide(BvhTree& tree, int first, int count, BuildScratch& scratch) {
  BvhTriangle* run = tree.triangles + first;
  const bool boxes = !scratch.boxes.empty();
  float* box = boxes ? scratch.boxes.data() + 6 * static_cast<size_t>(first) : nullptr;
  if (scratch.records.size() < static_cast<size_t>(count)) scratch.records.resize(count);
  if (boxes && scratch.boxScratch.size() < 6 * static_cast<size_t>(count)) scratch.boxScratch.resize(6 * count);
  int front = 0, back = 0;
  for (int i = 0; i < count; ++i) {
    if (run[i].side == 0) {
      if (boxes && front != i) std::memmove(box + 6 * front, box + 6 * i, 6 * sizeof(float));
      run[front++] = run[i];
    } else {
      if (boxes) std::memcpy(scratch.boxScratch.data() + 6 * back, box + 6 * i, 6 * sizeof(float));
      scratch.records[back++] = run[i];
    }
  }
  if (back > 0) {
    std::memcpy(run + front, scratch.records.data(), sizeof(BvhTriangle) * back);
    if (boxes) std::memcpy(box + 6 * front, scratch.boxScratch.data(), 6 * sizeof(float) * back);
  }
}

// Makes room for one more node (doubling the array, the new half zero-filled)
// and returns the next entry, counted; null when the array cannot grow.
BvhNode* NextNode(BvhTree& tree) {
  if (tree.nodeCount >= tree.nodeCapacity) {
    int64_t capacity = tree.nodeCapacity > 0 ? 2 * static_cast<int64_t>(tree.nodeCapacity) : kInitialNodeCapacity;
    int bytes = ByteSize(capacity, sizeof(BvhNode));
    if (bytes < 0) return nullptr;
    BvhNode* grown = static_cast<BvhNode*>(MemRealloc(tree.nodes, bytes));
    if (grown == nullptr) return nullptr;
    std::memset(grown + tree.nodeCapacity, 0, sizeof(BvhNode) * (capacity - tree.nodeCapacity));
    tree.nodes = grown;
    tree.nodeCapacity = static_cast<int>(capacity);
  }
  return &tree.nodes[tree.nodeCount++];
}

// BvhAddNode, taking the box from the kept triangle boxes when there are.
int AddNode(BvhTree& tree, int first, int count, const BuildScratch& scratch) {
  if (scratch.boxes.empty()) return BvhAddNode(tree, first, count);
  BvhNode* n = NextNode(tree);
  if (n == nullptr) return 0;
  const float* box = scratch.boxes.data() + 6 * static_cast<size_t>(first);
  // Written as selections (the compare-and-keep of MINSS and MAXSS), not as
  // branches: the same values, without a mispredicted jump per triangle.
  float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  for (int i = 0; i < count; ++i, box += 6)
    for (int a = 0; a < 3; ++a) {
      lo[a] = box[a] < lo[a] ? box[a] : lo[a];
      hi[a] = box[3 + a] > hi[a] ? box[3 + a] : hi[a];
    }
  for (int a = 0; a < 3; ++a) {
    n->min[a] = lo[a];
    n->max[a] = hi[a];
  }
  n->firstTriangle = first;
  n->triangleCount = count;
  return tree.nodeCount;
}

// Decides the node's split and reorders its run. Returns the number of
// records for child 1, or -1 when the node becomes a leaf.
int SplitRun(BvhTree& tree, int node, BuildScratch& scratch) {
  // A leaf size below 1 would never be reached by a run of one triangle, which
  // cannot be split: it is taken as 1.
  const int leafSize = tree.leafSize < 1 ? 1 : tree.leafSize;
  BvhNode& n = tree.nodes[node - 1];
  if (n.triangleCount <= leafSize) {
    n.leaf = 1;
    return -1;
  }
  const float ex = n.max[0] - n.min[0], ey = n.max[1] - n.min[1], ez = n.max[2] - n.min[2];
  // Equal extents fall to the later axis: a cube splits on z.
  const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
  const float split = (n.max[axis] + n.min[axis]) / 2.0f;
  const int first = n.firstTriangle, count = n.triangleCount;
  int d = BvhPartition(tree, axis, split, node);
  // Everything on one side (identical triangles, or a split value that is not
  // finite): cut the run in halves by position so the build always ends.
  if (d == 0 || d == count) d = BvhSplitHalves(tree, node);
  ReorderBySide(tree, first, count, scratch);
  return d;
}

// Splits node and its subtree. Iterative, so that a degenerate tree (each
// split peeling off one triangle) cannot exhaust the call stack; the pending
// work is ordered so that node numbers come out in pre-order exactly as a
// recursion "add child 1, split it, add child 2, split it" numbers them.
int SplitSubtree(BvhTree& tree, int startNode, BuildScratch& scratch) {
  struct Work {
    int node;     // node to split; 0 when the item adds child 2 of parent first
    int parent;
    int first;
    int count;
  };
  std::vector<Work> pending;
  pending.push_back({startNode, 0, 0, 0});
  while (!pending.empty()) {
    Work w = pending.back();
    pending.pop_back();
    int node = w.node;
    if (node == 0) {
      node = AddNode(tree, w.first, w.count, scratch);
      if (node == 0) return 1;
      tree.nodes[w.parent - 1].child2 = node;
    }
    int d = SplitRun(tree, node, scratch);
    if (d < 0) continue;
    // Node entries are addressed by number: BvhAddNode may move the array.
    const int first = tree.nodes[node - 1].firstTriangle;
    const int count = tree.nodes[node - 1].triangleCount;
    int child1 = AddNode(tree, first, d, scratch);
    if (child1 == 0) return 1;
    tree.nodes[node - 1].child1 = child1;
    pending.push_back({0, node, first + d, count - d});
    pending.push_back({child1, 0, 0, 0});
  }
  return 0;
}

void ReleaseArrays(BvhTree& tree) {
  MemFree(tree.nodes);
  MemFree(tree.triangles);
  tree.nodes = nullptr;
  tree.triangles = nullptr;
  tree.nodeCapacity = 0;
  tree.nodeCount = 0;
}

}  // namespace

int BvhBuild(BvhTree& tree) {
  int result = 0;
  int count = tree.triangleCount;
  if (count < 0 || (count > 0 && (tree.vertices == nullptr || tree.indices == nullptr))) {
    count = 0;  // unusable input: build the empty tree so walks stay safe
    result = 1;
  }
  int triangleBytes = ByteSize(count, sizeof(BvhTriangle));
  int nodeBytes = ByteSize(kInitialNodeCapacity, sizeof(BvhNode));
  tree.triangles = triangleBytes < 0 ? nullptr : static_cast<BvhTriangle*>(MemAlloc(triangleBytes));
  tree.nodes = static_cast<BvhNode*>(MemAlloc(nodeBytes));
  if (tree.triangles == nullptr || tree.nodes == nullptr) {
    ReleaseArrays(tree);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    BvhTriangle& t = tree.triangles[i];
    const float* corner[3];
    for (int k = 0; k < 3; ++k) {
      t.vertex[k] = tree.indices[3 * i + k];
      corner[k] = tree.vertices + 3 * static_cast<int64_t>(t.vertex[k]);
    }
    for (int a = 0; a < 3; ++a) t.centroid[a] = (corner[0][a] + corner[1][a] + corner[2][a]) / 3.0f;
    t.side = 0;
    t.sourceIndex = i;
  }
  std::memset(tree.nodes, 0, nodeBytes);
  tree.nodeCapacity = kInitialNodeCapacity;
  tree.nodeCount = 0;

  BuildScratch scratch;
  scratch.boxes.resize(6 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    float* box = scratch.boxes.data() + 6 * static_cast<size_t>(i);
    for (int a = 0; a < 3; ++a) {
      box[a] = kFloatMax;
      box[3 + a] = -kFloatMax;
    }
    for (int k = 0; k < 3; ++k) {
      const float* p = tree.vertices + 3 * static_cast<int64_t>(tree.triangles[i].vertex[k]);
      for (int a = 0; a < 3; ++a) {
        if (p[a] < box[a]) box[a] = p[a];
        if (p[a] > box[3 + a]) box[3 + a] = p[a];
      }
    }
  }
  int root = AddNode(tree, 0, count, scratch);
  if (root == 0 || SplitSubtree(tree, root, scratch) != 0) {
    ReleaseArrays(tree);
    return 1;
  }
  for (int i = 0; i < tree.nodeCount; ++i)
    if (tree.nodes[i].leaf == 0) tree.nodes[i].triangleCount = 0;
  return result;
}

int BvhFree(BvhTree& tree) {
  MemFree(tree.nodes);
  MemFree(tree.triangles);
  tree = BvhTree{};
  return 0;
}

int BvhAddNode(BvhTree& tree, int first, int count) {
  BvhNode* added = NextNode(tree);
  if (added == nullptr) return 0;
  BvhNode& n = *added;
  for (int a = 0; a < 3; ++a) {
    n.min[a] = kFloatMax;
    n.max[a] = -kFloatMax;
  }
  for (int i = first; i < first + count; ++i) {
    const BvhTriangle& t = tree.triangles[i];
    for (int k = 0; k < 3; ++k) {
      const float* p = tree.vertices + 3 * static_cast<int64_t>(t.vertex[k]);
      for (int a = 0; a < 3; ++a) {
        if (p[a] < n.min[a]) n.min[a] = p[a];
        if (p[a] > n.max[a]) n.max[a] = p[a];
      }
    }
  }
  n.firstTriangle = first;
  n.triangleCount = count;
  return tree.nodeCount;
}

int BvhPartition(BvhTree& tree, int axis, float split, int node) {
  const BvhNode& n = tree.nodes[node - 1];
  BvhTriangle* run = tree.triangles + n.firstTriangle;
  int sideZero = 0;
  for (int i = 0; i < n.triangleCount; ++i) {
    run[i].side = run[i].centroid[axis] > split ? 1 : 0;
    sideZero += 1 - run[i].side;
  }
  return sideZero;
}

int BvhSplitHalves(BvhTree& tree, int node) {
  const BvhNode& n = tree.nodes[node - 1];
  BvhTriangle* run = tree.triangles + n.firstTriangle;
  const int half = n.triangleCount / 2;
  for (int i = 0; i < n.triangleCount; ++i) run[i].side = i < half ? 0 : 1;
  return half;
}

int BvhCompareSide(const void* a, const void* b) {
  int sa = static_cast<const BvhTriangle*>(a)->side;
  int sb = static_cast<const BvhTriangle*>(b)->side;
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

int BvhSplitNode(BvhTree& tree, int node) {
  BuildScratch scratch;
  return SplitSubtree(tree, node, scratch);
}
