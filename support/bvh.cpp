#include "support/bvh.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "support/geometry.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

constexpr int kInitialNodeCapacity = 100;
// Builds of at least this many triangles use all threads.
constexpr int kParallelBuild = SizeGate(1 << 15, 256);
// Slice of a run handled by one thread in the top of a parallel build.
constexpr int kSlice = SizeGate(1 << 13, 64);

// Byte size of count records, or -1 when it does not fit the 32-bit size that
// MemAlloc takes.
int ByteSize(int64_t count, size_t recordSize) {
  int64_t bytes = count * static_cast<int64_t>(recordSize);
  return (count < 0 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

int SliceCount(int count) { return (count + kSlice - 1) / kSlice; }

// Box of a triangle or a node, in the geometry kit's bounds (BoundsSetEmpty,
// BoundsGrow, BoundsMerge): a value replaces a bound only when strictly
// beyond it, so of equal values (+0 and -0) the first met stays. Bounds
// merged in the order of their triangles are therefore exactly the bound of
// those triangles' corners met one by one.
struct Box {
  Vec3 lo;
  Vec3 hi;
};

Box EmptyBox() {
  Box box;
  BoundsSetEmpty(box.lo, box.hi);
  return box;
}

// Widens b by c.
inline void Widen(Box& b, const Box& c) { BoundsMerge(b.lo, b.hi, c.lo, c.hi); }

// Point k of the tree's vertex array.
inline Vec3 VertexOf(const BvhTree& tree, int k) {
  const float* p = tree.vertices + 3 * static_cast<int64_t>(k);
  return Vec3{p[0], p[1], p[2]};
}

// The node's bounds from a box.
void SetNodeBox(BvhNode& n, const Box& box) {
  n.min[0] = box.lo.x;
  n.min[1] = box.lo.y;
  n.min[2] = box.lo.z;
  n.max[0] = box.hi.x;
  n.max[1] = box.hi.y;
  n.max[2] = box.hi.z;
}

// Working state of a build on one thread: the scratch of the reordering and,
// during BvhBuild, each triangle record's own box, kept in the records'
// order. A node's box is then the bound of its run's triangle boxes, read in
// order, instead of three scattered vertex reads per triangle at every level
// of the tree. BvhSplitNode called on its own has no boxes and reads the
// vertices as BvhAddNode does.
struct BuildScratch {
  Box* boxes = nullptr;  // one per triangle record, shared by the tasks of one build; null when not kept
  std::vector<BvhTriangle> records;
  std::vector<Box> boxScratch;
};

// Moves the run's side-0 records to its front and the side-1 records behind
// them, each side keeping its relative order (a stable partition). The result
// is therefore fully defined: every build on every platform orders the
// triangle records, and so the collision file and the occluder scene, alike.
// One linear pass per node instead of a sort keeps the whole build at
// O(n log n) for balanced splits. The triangle boxes, when kept, move along.
void ReorderBySide(BvhTree& tree, int first, int count, BuildScratch& scratch) {
  BvhTriangle* run = tree.triangles + first;
  Box* box = scratch.boxes != nullptr ? scratch.boxes + first : nullptr;
  if (scratch.records.size() < static_cast<size_t>(count)) scratch.records.resize(count);
  if (box != nullptr && scratch.boxScratch.size() < static_cast<size_t>(count)) scratch.boxScratch.resize(count);
  int front = 0, back = 0;
  for (int i = 0; i < count; ++i) {
    if (run[i].side == 0) {
      if (box != nullptr) box[front] = box[i];
      run[front++] = run[i];
    } else {
      if (box != nullptr) scratch.boxScratch[back] = box[i];
      scratch.records[back++] = run[i];
    }
  }
  if (back > 0) {
    std::memcpy(run + front, scratch.records.data(), sizeof(BvhTriangle) * back);
    if (box != nullptr) std::memcpy(box + front, scratch.boxScratch.data(), sizeof(Box) * back);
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

// Appends a node over [first, first + count) with the given box.
int AddNodeWithBox(BvhTree& tree, int first, int count, const Box& box) {
  BvhNode* n = NextNode(tree);
  if (n == nullptr) return 0;
  SetNodeBox(*n, box);
  n->firstTriangle = first;
  n->triangleCount = count;
  return tree.nodeCount;
}

// BvhAddNode, taking the box from the kept triangle boxes when there are.
int AddNode(BvhTree& tree, int first, int count, const BuildScratch& scratch) {
  if (scratch.boxes == nullptr) return BvhAddNode(tree, first, count);
  Box box = EmptyBox();
  for (int i = first; i < first + count; ++i) Widen(box, scratch.boxes[i]);
  return AddNodeWithBox(tree, first, count, box);
}

// The split axis and value of a node's box.
void ChooseSplit(const BvhNode& n, int& axis, float& split) {
  const float ex = n.max[0] - n.min[0], ey = n.max[1] - n.min[1], ez = n.max[2] - n.min[2];
  // Equal extents fall to the later axis: a cube splits on z.
  axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
  split = (n.max[axis] + n.min[axis]) / 2.0f;
}

int LeafSize(const BvhTree& tree) {
  // A leaf size below 1 would never be reached by a run of one triangle, which
  // cannot be split: it is taken as 1.
  return tree.leafSize < 1 ? 1 : tree.leafSize;
}

// Decides the node's split and reorders its run. Returns the number of
// records for child 1, or -1 when the node becomes a leaf.
int SplitRun(BvhTree& tree, int node, BuildScratch& scratch) {
  BvhNode& n = tree.nodes[node - 1];
  if (n.triangleCount <= LeafSize(tree)) {
    n.leaf = 1;
    return -1;
  }
  int axis;
  float split;
  ChooseSplit(n, axis, split);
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

// --- Parallel build -------------------------------------------------------
//
// The top of the tree is split by one thread with each run cut in slices
// that all threads work on; the subtrees below it, each of a few per cent of
// the triangles, are then built at once, one to a thread, and the whole is
// numbered in pre-order. Every split depends only on its own run and the runs
// of different subtrees never meet, so nodes, numbers and record order are
// exactly those of a build on one thread.
//
// In the top the records move between two buffers instead of through a
// scratch and back: a node's run is read from the buffer it lies in and its
// children's runs are written to the other one, each slice's records going
// to the places the counts of the slices before it give them (the same
// stable partition), and the children's boxes are bounded on the way. Runs
// that end the top in the second buffer are copied back, once.

struct Buffer {
  BvhTriangle* records;
  Box* boxes;
};

// Splits the run of node, which lies in from, into to: sides marked, the run
// stably partitioned by side, the two parts bounded. Returns the number of
// side-0 records.
int SplitRunAcross(BvhTree& tree, int node, const Buffer& from, const Buffer& to, Box& box0, Box& box1) {
  const BvhNode& n = tree.nodes[node - 1];
  const int first = n.firstTriangle, count = n.triangleCount, slices = SliceCount(count);
  int axis;
  float split;
  ChooseSplit(n, axis, split);
  BvhTriangle* run = from.records + first;
  std::vector<int> zeros(static_cast<size_t>(slices) + 1, 0);
  ParallelFor(slices, 1, [&](int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const int last = s + 1 == slices ? count : (s + 1) * kSlice;
      int z = 0;
      for (int i = s * kSlice; i < last; ++i) {
        run[i].side = run[i].centroid[axis] > split ? 1 : 0;
        z += 1 - run[i].side;
      }
      zeros[s + 1] = z;
    }
  });
  int d = 0;
  for (int s = 0; s < slices; ++s) d += zeros[s + 1];
  if (d == 0 || d == count) {
    // Everything on one side: halves by position, as BvhSplitHalves cuts.
    d = count / 2;
    for (int i = 0; i < count; ++i) run[i].side = i < d ? 0 : 1;
    for (int s = 0; s < slices; ++s) {
      const int from0 = s * kSlice, last = s + 1 == slices ? count : (s + 1) * kSlice;
      zeros[s + 1] = d <= from0 ? 0 : (d >= last ? last - from0 : d - from0);
    }
  }
  for (int s = 0; s < slices; ++s) zeros[s + 1] += zeros[s];
  std::vector<Box> bounds(2 * static_cast<size_t>(slices), EmptyBox());
  ParallelFor(slices, 1, [&](int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const int last = s + 1 == slices ? count : (s + 1) * kSlice;
      int zero = zeros[s], one = d + (s * kSlice - zeros[s]);
      Box& b0 = bounds[2 * s];
      Box& b1 = bounds[2 * s + 1];
      for (int i = s * kSlice; i < last; ++i) {
        const Box& box = from.boxes[first + i];
        int place;
        if (run[i].side == 0) {
          place = zero++;
          Widen(b0, box);
        } else {
          place = one++;
          Widen(b1, box);
        }
        to.records[first + place] = run[i];
        to.boxes[first + place] = box;
      }
    }
  });
  box0 = EmptyBox();
  box1 = EmptyBox();
  for (int s = 0; s < slices; ++s) {
    Widen(box0, bounds[2 * s]);
    Widen(box1, bounds[2 * s + 1]);
  }
  return d;
}

// Splits the top of the tree from the root: nodes of at most deferLimit
// triangles (and more than the leaf size) are listed in deferred unsplit.
// inSecond receives, per node number, whether its run lies in second.
int BuildTop(BvhTree& tree, const Buffer& main, const Buffer& second, int deferLimit, std::vector<int>& deferred,
             std::vector<uint8_t>& inSecond) {
  struct Work {
    int node;  // node to split; 0 when the item adds child 2 of parent first
    int parent;
    int first;
    int count;
    Box box;
    uint8_t where;
  };
  const int leafSize = LeafSize(tree);
  inSecond.assign(2, 0);
  std::vector<Work> pending;
  pending.push_back({1, 0, 0, 0, EmptyBox(), 0});
  while (!pending.empty()) {
    Work w = pending.back();
    pending.pop_back();
    int node = w.node;
    if (node == 0) {
      node = AddNodeWithBox(tree, w.first, w.count, w.box);
      if (node == 0) return 1;
      tree.nodes[w.parent - 1].child2 = node;
      inSecond.resize(static_cast<size_t>(node) + 1);
      inSecond[node] = w.where;
    }
    const int first = tree.nodes[node - 1].firstTriangle;
    const int count = tree.nodes[node - 1].triangleCount;
    const uint8_t where = inSecond[node];
    if (count <= leafSize) {
      tree.nodes[node - 1].leaf = 1;
      if (where) {
        std::memcpy(main.records + first, second.records + first, sizeof(BvhTriangle) * count);
        std::memcpy(main.boxes + first, second.boxes + first, sizeof(Box) * count);
      }
      continue;
    }
    if (count <= deferLimit) {
      deferred.push_back(node);
      continue;
    }
    Box box0, box1;
    const int d = SplitRunAcross(tree, node, where ? second : main, where ? main : second, box0, box1);
    const int child1 = AddNodeWithBox(tree, first, d, box0);
    if (child1 == 0) return 1;
    tree.nodes[node - 1].child1 = child1;
    inSecond.resize(static_cast<size_t>(child1) + 1);
    inSecond[child1] = static_cast<uint8_t>(1 - where);
    pending.push_back({0, node, first + d, count - d, box1, static_cast<uint8_t>(1 - where)});
    pending.push_back({child1, 0, 0, 0, EmptyBox(), 0});
  }
  return 0;
}

// A subtree built on its own: its nodes numbered 1, 2... in pre-order.
struct Subtree {
  BvhNode* nodes = nullptr;
  int count = 0;
  int failed = 0;
};

// Builds the subtrees under the deferred nodes on all threads (each run first
// copied back to the tree's own records when it lies in second) and puts the
// whole tree together in pre-order: the numbers, children and node array
// (with the capacity that growing by doubling from 100 gives) are exactly
// those of a build on one thread. Returns 0; 1 when memory runs out.
int BuildDeferred(BvhTree& tree, const std::vector<int>& deferred, const Buffer& main, const Buffer& second,
                  const std::vector<uint8_t>& inSecond) {
  std::vector<Subtree> parts(deferred.size());
  // The subtrees' nodes go however the merge ends (a vector below, or a range
  // on another thread, may run out of memory and unwind).
  OnExit freeParts([&] {
    for (Subtree& sub : parts) MemFree(sub.nodes);
  });
  ParallelFor(static_cast<int>(deferred.size()), 1, [&](int begin, int end) {
    BuildScratch scratch;
    scratch.boxes = main.boxes;
    for (int i = begin; i < end; ++i) {
      const BvhNode& root = tree.nodes[deferred[i] - 1];
      if (inSecond[deferred[i]]) {
        std::memcpy(main.records + root.firstTriangle, second.records + root.firstTriangle,
                    sizeof(BvhTriangle) * root.triangleCount);
        std::memcpy(main.boxes + root.firstTriangle, second.boxes + root.firstTriangle,
                    sizeof(Box) * root.triangleCount);
      }
      BvhTree local = tree;
      local.nodeCapacity = kInitialNodeCapacity;
      local.nodes = static_cast<BvhNode*>(MemAlloc(ByteSize(kInitialNodeCapacity, sizeof(BvhNode))));
      if (local.nodes == nullptr) {
        parts[i].failed = 1;
        continue;
      }
      OnExit freeLocal([&] { MemFree(local.nodes); });  // when the split unwinds
      std::memset(local.nodes, 0, sizeof(BvhNode) * kInitialNodeCapacity);
      local.nodes[0] = root;
      local.nodeCount = 1;
      parts[i].failed = SplitSubtree(local, 1, scratch);
      freeLocal.Dismiss();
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
  OnExit freeNodes([&] { MemFree(nodes); });
  if (nodes != nullptr) {
    std::memset(nodes, 0, static_cast<size_t>(bytes));
    std::vector<int> part(static_cast<size_t>(tree.nodeCount) + 1, -1);
    std::vector<int> number(static_cast<size_t>(tree.nodeCount) + 1, 0);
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
  if (nodes == nullptr) return 1;
  freeNodes.Dismiss();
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
  // The arrays go however the build fails: a failure returned, or one that
  // unwinds out of it (std::bad_alloc from the vectors below or the pool's
  // rethrow, on its way to the caller's boundary).
  OnExit releaseOnFailure([&] { ReleaseArrays(tree); });
  if (tree.triangles == nullptr || tree.nodes == nullptr) return 1;
  // The triangle boxes, and for a parallel build the second buffer (each no
  // larger than the triangle records). Every entry is written before it is
  // read, so none is cleared.
  const bool parallel = count >= kParallelBuild && ThreadPoolThreadCount() > 1;
  std::unique_ptr<Box[]> boxes(count > 0 ? new (std::nothrow) Box[count] : nullptr);
  std::unique_ptr<Box[]> secondBoxes(parallel ? new (std::nothrow) Box[count] : nullptr);
  std::unique_ptr<BvhTriangle[]> secondRecords(parallel ? new (std::nothrow) BvhTriangle[count] : nullptr);
  if ((count > 0 && boxes == nullptr) || (parallel && (secondBoxes == nullptr || secondRecords == nullptr))) {
    MemNoteFailure();  // not through the checked path: counted here
    return 1;
  }
  std::memset(tree.nodes, 0, nodeBytes);
  tree.nodeCapacity = kInitialNodeCapacity;
  tree.nodeCount = 0;

  // Triangle records and their boxes (in slices on all threads).
  const int slices = parallel ? SliceCount(count) : (count > 0 ? 1 : 0);
  ParallelFor(slices, 1, [&](int begin, int end) {
    const int from = parallel ? begin * kSlice : 0;
    const int to = !parallel || end == slices ? count : end * kSlice;
    for (int i = from; i < to; ++i) {
      BvhTriangle& t = tree.triangles[i];
      Box& box = boxes[i];
      const float* corner[3];
      for (int k = 0; k < 3; ++k) {
        t.vertex[k] = tree.indices[3 * static_cast<int64_t>(i) + k];
        corner[k] = tree.vertices + 3 * static_cast<int64_t>(t.vertex[k]);
      }
      box = EmptyBox();
      for (int a = 0; a < 3; ++a) t.centroid[a] = (corner[0][a] + corner[1][a] + corner[2][a]) / 3.0f;
      t.side = 0;
      t.sourceIndex = i;
      for (int k = 0; k < 3; ++k) BoundsGrow(box.lo, box.hi, Vec3{corner[k][0], corner[k][1], corner[k][2]});
    }
  });

  // The root's box: the slices' bounds merged in order.
  Box rootBox = EmptyBox();
  {
    std::vector<Box> bounds(static_cast<size_t>(slices), EmptyBox());
    ParallelFor(slices, 1, [&](int begin, int end) {
      for (int s = begin; s < end; ++s) {
        const int from = parallel ? s * kSlice : 0, to = !parallel || s + 1 == slices ? count : (s + 1) * kSlice;
        for (int i = from; i < to; ++i) Widen(bounds[s], boxes[i]);
      }
    });
    for (const Box& b : bounds) Widen(rootBox, b);
  }
  if (AddNodeWithBox(tree, 0, count, rootBox) == 0) return 1;

  int failed = 0;
  if (!parallel) {
    BuildScratch scratch;
    scratch.boxes = boxes.get();
    failed = SplitSubtree(tree, 1, scratch);
  } else {
    // Subtrees of up to a sixteenth of the triangles for eight threads (at
    // most twice as many as threads).
    int deferLimit = count / (2 * ThreadPoolThreadCount());
    if (deferLimit < LeafSize(tree)) deferLimit = LeafSize(tree);
    const Buffer main = {tree.triangles, boxes.get()};
    const Buffer second = {secondRecords.get(), secondBoxes.get()};
    std::vector<int> deferred;
    std::vector<uint8_t> inSecond;
    failed = BuildTop(tree, main, second, deferLimit, deferred, inSecond);
    if (failed == 0 && !deferred.empty()) failed = BuildDeferred(tree, deferred, main, second, inSecond);
  }
  if (failed != 0) return 1;
  for (int i = 0; i < tree.nodeCount; ++i)
    if (tree.nodes[i].leaf == 0) tree.nodes[i].triangleCount = 0;
  releaseOnFailure.Dismiss();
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
  Box box = EmptyBox();
  for (int i = first; i < first + count; ++i) {
    const BvhTriangle& t = tree.triangles[i];
    for (int k = 0; k < 3; ++k) BoundsGrow(box.lo, box.hi, VertexOf(tree, t.vertex[k]));
  }
  SetNodeBox(n, box);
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
