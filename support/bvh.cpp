#include "support/bvh.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr int kInitialNodeCapacity = 100;
// Runs of at least this many triangles are partitioned and bounded in slices
// on all threads while the top of the tree is built.
constexpr int kParallelRun = 1 << 15;
constexpr int kSlice = 1 << 13;
// Below this many triangles a whole build runs on the calling thread.
constexpr int kParallelBuild = 1 << 15;

// Byte size of count records, or -1 when it does not fit the 32-bit size that
// MemAlloc takes.
int ByteSize(int64_t count, size_t recordSize) {
  int64_t bytes = count * static_cast<int64_t>(recordSize);
  return (count < 0 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

int SliceCount(int count) { return (count + kSlice - 1) / kSlice; }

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
  float* boxes = nullptr;  // 6 per triangle record, shared by every task of a build; null when not kept
  bool parallel = false;   // long runs in slices on all threads
  std::vector<BvhTriangle> records;
  std::vector<float> boxScratch;
};

bool Sliced(const BuildScratch& scratch, int count) { return scratch.parallel && count >= kParallelRun; }

// Moves the run's side-0 records to its front and the side-1 records behind
// them, each side keeping its relative order (a stable partition). The result
// is therefore fully defined: every build on every platform orders the
// triangle records, and so the collision file and the occluder scene, alike.
// One linear pass per node instead of a sort keeps the whole build at
// O(n log n) for balanced splits. The triangle boxes, when kept, move along.
void ReorderBySide(BvhTree& tree, int first, int count, BuildScratch& scratch) {
  BvhTriangle* run = tree.triangles + first;
  float* box = scratch.boxes != nullptr ? scratch.boxes + 6 * static_cast<size_t>(first) : nullptr;
  if (Sliced(scratch, count)) {
    // The same stable partition in slices: each slice's records go to the
    // places that the counts of the slices before it give them.
    const int slices = SliceCount(count);
    std::vector<int> zeros(static_cast<size_t>(slices) + 1, 0);
    ParallelFor(slices, 1, [&](int begin, int end) {
      for (int s = begin; s < end; ++s) {
        const int last = s + 1 == slices ? count : (s + 1) * kSlice;
        int z = 0;
        for (int i = s * kSlice; i < last; ++i) z += run[i].side == 0;
        zeros[s + 1] = z;
      }
    });
    for (int s = 0; s < slices; ++s) zeros[s + 1] += zeros[s];
    const int d = zeros[slices];
    if (scratch.records.size() < static_cast<size_t>(count)) scratch.records.resize(count);
    if (box != nullptr && scratch.boxScratch.size() < 6 * static_cast<size_t>(count))
      scratch.boxScratch.resize(6 * static_cast<size_t>(count));
    ParallelFor(slices, 1, [&](int begin, int end) {
      for (int s = begin; s < end; ++s) {
        const int last = s + 1 == slices ? count : (s + 1) * kSlice;
        int zero = zeros[s], one = d + (s * kSlice - zeros[s]);
        for (int i = s * kSlice; i < last; ++i) {
          const int to = run[i].side == 0 ? zero++ : one++;
          scratch.records[to] = run[i];
          if (box != nullptr) std::memcpy(scratch.boxScratch.data() + 6 * static_cast<size_t>(to), box + 6 * i, 6 * sizeof(float));
        }
      }
    });
    ParallelFor(slices, 1, [&](int begin, int end) {
      const int from = begin * kSlice, to = end == slices ? count : end * kSlice;
      std::memcpy(run + from, scratch.records.data() + from, sizeof(BvhTriangle) * (to - from));
      if (box != nullptr)
        std::memcpy(box + 6 * static_cast<size_t>(from), scratch.boxScratch.data() + 6 * static_cast<size_t>(from),
                    6 * sizeof(float) * (to - from));
    });
    return;
  }
  if (scratch.records.size() < static_cast<size_t>(count)) scratch.records.resize(count);
  if (box != nullptr && scratch.boxScratch.size() < 6 * static_cast<size_t>(count))
    scratch.boxScratch.resize(6 * static_cast<size_t>(count));
  int front = 0, back = 0;
  for (int i = 0; i < count; ++i) {
    if (run[i].side == 0) {
      if (box != nullptr && front != i) std::memmove(box + 6 * front, box + 6 * i, 6 * sizeof(float));
      run[front++] = run[i];
    } else {
      if (box != nullptr) std::memcpy(scratch.boxScratch.data() + 6 * back, box + 6 * i, 6 * sizeof(float));
      scratch.records[back++] = run[i];
    }
  }
  if (back > 0) {
    std::memcpy(run + front, scratch.records.data(), sizeof(BvhTriangle) * back);
    if (box != nullptr) std::memcpy(box + 6 * front, scratch.boxScratch.data(), 6 * sizeof(float) * back);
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

// The bound of the triangle boxes box[0 .. count), in order. Written as
// selections (the compare-and-keep of MINSS and MAXSS), not as branches: the
// same values, without a mispredicted jump per triangle.
void BoundBoxes(const float* box, int count, float (&lo)[3], float (&hi)[3]) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = kFloatMax;
    hi[a] = -kFloatMax;
  }
  for (int i = 0; i < count; ++i, box += 6)
    for (int a = 0; a < 3; ++a) {
      lo[a] = box[a] < lo[a] ? box[a] : lo[a];
      hi[a] = box[3 + a] > hi[a] ? box[3 + a] : hi[a];
    }
}

// BvhAddNode, taking the box from the kept triangle boxes when there are. A
// long run is bounded in slices whose bounds are then combined in slice
// order with the same comparisons, which keeps the first of equal values.
int AddNode(BvhTree& tree, int first, int count, const BuildScratch& scratch) {
  if (scratch.boxes == nullptr) return BvhAddNode(tree, first, count);
  float lo[3], hi[3];
  const float* box = scratch.boxes + 6 * static_cast<size_t>(first);
  if (Sliced(scratch, count)) {
    const int slices = SliceCount(count);
    std::vector<float> bounds(6 * static_cast<size_t>(slices));
    ParallelFor(slices, 1, [&](int begin, int end) {
      for (int s = begin; s < end; ++s) {
        const int n = s + 1 == slices ? count - s * kSlice : kSlice;
        float l[3], h[3];
        BoundBoxes(box + 6 * static_cast<size_t>(s) * kSlice, n, l, h);
        for (int a = 0; a < 3; ++a) bounds[6 * s + a] = l[a], bounds[6 * s + 3 + a] = h[a];
      }
    });
    BoundBoxes(bounds.data(), slices, lo, hi);
  } else {
    BoundBoxes(box, count, lo, hi);
  }
  BvhNode* n = NextNode(tree);
  if (n == nullptr) return 0;
  for (int a = 0; a < 3; ++a) {
    n->min[a] = lo[a];
    n->max[a] = hi[a];
  }
  n->firstTriangle = first;
  n->triangleCount = count;
  return tree.nodeCount;
}

// BvhPartition in slices on all threads for a long run; the same sides.
int PartitionRun(BvhTree& tree, int axis, float split, int node, const BuildScratch& scratch) {
  const BvhNode& n = tree.nodes[node - 1];
  if (!Sliced(scratch, n.triangleCount)) return BvhPartition(tree, axis, split, node);
  BvhTriangle* run = tree.triangles + n.firstTriangle;
  const int count = n.triangleCount, slices = SliceCount(count);
  std::vector<int> zeros(static_cast<size_t>(slices), 0);
  ParallelFor(slices, 1, [&](int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const int last = s + 1 == slices ? count : (s + 1) * kSlice;
      int z = 0;
      for (int i = s * kSlice; i < last; ++i) {
        run[i].side = run[i].centroid[axis] > split ? 1 : 0;
        z += 1 - run[i].side;
      }
      zeros[s] = z;
    }
  });
  int sideZero = 0;
  for (int z : zeros) sideZero += z;
  return sideZero;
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
  int d = PartitionRun(tree, axis, split, node, scratch);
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
// With deferred given, a node of more than the leaf size and at most
// deferLimit triangles is not split but listed there, its box made.
int SplitSubtree(BvhTree& tree, int startNode, BuildScratch& scratch, int deferLimit = 0,
                 std::vector<int>* deferred = nullptr) {
  struct Work {
    int node;     // node to split; 0 when the item adds child 2 of parent first
    int parent;
    int first;
    int count;
  };
  const int leafSize = tree.leafSize < 1 ? 1 : tree.leafSize;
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
    const int runCount = tree.nodes[node - 1].triangleCount;
    if (deferred != nullptr && runCount > leafSize && runCount <= deferLimit) {
      deferred->push_back(node);
      continue;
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

// A subtree built on its own: its nodes numbered 1, 2... in pre-order.
struct Subtree {
  BvhNode* nodes = nullptr;
  int count = 0;
  int failed = 0;
};

// Builds the subtrees under the deferred nodes on all threads and puts the
// whole tree together in pre-order: the numbers, children and node array
// (with the capacity that growing by doubling from 100 gives) are exactly
// those of a build on one thread, since every split depends only on its own
// run and the runs of different subtrees are disjoint. Returns 0; 1 when
// memory runs out.
int BuildDeferred(BvhTree& tree, const std::vector<int>& deferred, float* boxes) {
  std::vector<Subtree> parts(deferred.size());
  ParallelFor(static_cast<int>(deferred.size()), 1, [&](int begin, int end) {
    BuildScratch scratch;
    scratch.boxes = boxes;
    for (int i = begin; i < end; ++i) {
      BvhTree local = tree;
      local.nodeCapacity = kInitialNodeCapacity;
      local.nodes = static_cast<BvhNode*>(MemAlloc(ByteSize(kInitialNodeCapacity, sizeof(BvhNode))));
      if (local.nodes == nullptr) {
        parts[i].failed = 1;
        continue;
      }
      std::memset(local.nodes, 0, sizeof(BvhNode) * kInitialNodeCapacity);
      local.nodes[0] = tree.nodes[deferred[i] - 1];
      local.nodeCount = 1;
      parts[i].failed = SplitSubtree(local, 1, scratch);
      parts[i].nodes = local.nodes;
      parts[i].count = local.nodeCount;
    }
  });
  int64_t total = tree.nodeCount - static_cast<int64_t>(deferred.size());
  bool failed = false;
  for (const Subtree& part : parts) {
    total += part.count;
    failed = failed || part.failed != 0;
  }
  int64_t capacity = kInitialNodeCapacity;
  while (capacity < total) capacity *= 2;
  const int bytes = ByteSize(capacity, sizeof(BvhNode));
  BvhNode* nodes = failed || bytes < 0 ? nullptr : static_cast<BvhNode*>(MemAlloc(bytes));
  if (nodes != nullptr) {
    std::memset(nodes, 0, static_cast<size_t>(bytes));
    std::vector<int> part(static_cast<size_t>(tree.nodeCount) + 1, -1), number(static_cast<size_t>(tree.nodeCount) + 1, 0);
    for (size_t i = 0; i < deferred.size(); ++i) part[deferred[i]] = static_cast<int>(i);
    // Pre-order over the top of the tree; a deferred node brings its whole
    // subtree, numbered from its own place on.
    std::vector<int> stack = {1};
    int placed = 0;
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      number[n] = placed + 1;
      if (part[n] >= 0) {
        const Subtree& sub = parts[part[n]];
        for (int j = 0; j < sub.count; ++j) {
          BvhNode node = sub.nodes[j];
          if (node.child1 != 0) node.child1 += placed;
          if (node.child2 != 0) node.child2 += placed;
          nodes[placed + j] = node;
        }
        placed += sub.count;
        continue;
      }
      nodes[placed++] = tree.nodes[n - 1];
      if (tree.nodes[n - 1].child2 != 0) stack.push_back(tree.nodes[n - 1].child2);
      if (tree.nodes[n - 1].child1 != 0) stack.push_back(tree.nodes[n - 1].child1);
    }
    for (int n = 1; n <= tree.nodeCount; ++n) {
      if (part[n] >= 0) continue;
      BvhNode& node = nodes[number[n] - 1];
      if (node.child1 != 0) node.child1 = number[node.child1];
      if (node.child2 != 0) node.child2 = number[node.child2];
    }
  }
  for (Subtree& sub : parts) MemFree(sub.nodes);
  if (nodes == nullptr) return 1;
  MemFree(tree.nodes);
  tree.nodes = nodes;
  tree.nodeCount = static_cast<int>(total);
  tree.nodeCapacity = static_cast<int>(capacity);
  return 0;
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
  std::memset(tree.nodes, 0, nodeBytes);
  tree.nodeCapacity = kInitialNodeCapacity;
  tree.nodeCount = 0;

  // Triangle records and their boxes, in slices on all threads.
  std::vector<float> boxes(6 * static_cast<size_t>(count));
  const bool parallel = count >= kParallelBuild && ThreadPoolThreadCount() > 1;
  ParallelFor(parallel ? SliceCount(count) : (count > 0 ? 1 : 0), 1, [&](int begin, int end) {
    const int from = parallel ? begin * kSlice : 0;
    const int to = !parallel || end == SliceCount(count) ? count : end * kSlice;
    for (int i = from; i < to; ++i) {
      BvhTriangle& t = tree.triangles[i];
      float* box = boxes.data() + 6 * static_cast<size_t>(i);
      const float* corner[3];
      for (int k = 0; k < 3; ++k) {
        t.vertex[k] = tree.indices[3 * static_cast<int64_t>(i) + k];
        corner[k] = tree.vertices + 3 * static_cast<int64_t>(t.vertex[k]);
      }
      for (int a = 0; a < 3; ++a) {
        t.centroid[a] = (corner[0][a] + corner[1][a] + corner[2][a]) / 3.0f;
        box[a] = kFloatMax;
        box[3 + a] = -kFloatMax;
      }
      t.side = 0;
      t.sourceIndex = i;
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
          if (corner[k][a] < box[a]) box[a] = corner[k][a];
          if (corner[k][a] > box[3 + a]) box[3 + a] = corner[k][a];
        }
    }
  });

  // The top of the tree on this thread, long runs in slices; the subtrees
  // below it on all threads at once.
  BuildScratch scratch;
  scratch.boxes = count > 0 ? boxes.data() : nullptr;
  scratch.parallel = parallel;
  std::vector<int> deferred;
  const int leafSize = tree.leafSize < 1 ? 1 : tree.leafSize;
  int deferLimit = parallel ? count / (2 * ThreadPoolThreadCount()) : 0;
  if (deferLimit < leafSize) deferLimit = 0;
  int root = AddNode(tree, 0, count, scratch);
  if (root == 0 || SplitSubtree(tree, root, scratch, deferLimit, &deferred) != 0 ||
      (!deferred.empty() && BuildDeferred(tree, deferred, scratch.boxes) != 0)) {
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
