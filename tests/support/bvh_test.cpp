/*
 * Tests BvhBuild, which takes vertex and index arrays and a leaf size. It fills a node array and
 * reorders triangle records so that each node covers one contiguous run. Nodes are numbered from 1
 * in pre-order, with children named by number. CheckTree walks a built tree and checks numbering,
 * runs, exact boxes and leaf coverage. The other tests fix node counts, capacity growth, empty and
 * failing input, the split axis and tie rules, repeatability and what BvhFree leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bvh.h"

namespace {

// The largest finite float. Bounds start at +max and -max, so a node with no triangles keeps an
// inverted box.
constexpr float kFloatMax = 3.4028235e38f;

struct Soup {
  std::vector<float> vertices;
  std::vector<int> indices;
  int Count() const { return static_cast<int>(indices.size() / 3); }
  void Add(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz) {
    // Each triangle gets three fresh vertices, so its indices are base, base + 1 and base + 2, and
    // no vertex is shared.
    int base = static_cast<int>(vertices.size() / 3);
    for (float f : {ax, ay, az, bx, by, bz, cx, cy, cz}) vertices.push_back(f);
    for (int k = 0; k < 3; ++k) indices.push_back(base + k);
  }
};

// Triangles with random corners in [0, 10)^3 from a fixed seed; mt19937's
// sequence is the same on every platform.
Soup RandomSoup(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  // The top 24 bits scaled by 10/2^24 give values in [0, 10) that a float holds exactly.
  auto next = [&rng] { return static_cast<float>(rng() >> 8) * (10.0f / 16777216.0f); };
  Soup s;
  for (int i = 0; i < count; ++i) {
    float x = next(), y = next(), z = next();
    // Edges are at most 0.1 long, so the triangles are small and their centroids spread over the
    // whole cube.
    s.Add(x, y, z, x + next() * 0.1f, y + next() * 0.1f, z, x, y + next() * 0.1f, z + next() * 0.1f);
  }
  return s;
}

// The output fields stay zeroed. The tree points into the soup's arrays, so the soup must outlive
// the build and the tree.
BvhTree MakeTree(const Soup& s, int leafSize) {
  BvhTree t{};
  t.leafSize = leafSize;
  t.vertices = s.vertices.data();
  t.indices = s.indices.data();
  t.triangleCount = s.Count();
  return t;
}

// Checks every invariant of a built tree: pre-order numbering, runs, boxes
// exactly bounding the corners, leaves covering every triangle once.
void CheckTree(const BvhTree& t, const Soup& s, int leafSize) {
  const int n = s.Count();
  ASSERT_GE(t.nodeCount, 1);
  ASSERT_LE(t.nodeCount, t.nodeCapacity);
  std::vector<int> seen(n, 0);
  for (int i = 0; i < n; ++i) {
    const BvhTriangle& tri = t.triangles[i];
    ASSERT_GE(tri.sourceIndex, 0);
    ASSERT_LT(tri.sourceIndex, n);
    ++seen[tri.sourceIndex];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tri.vertex[k], s.indices[3 * tri.sourceIndex + k]);
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "source " << i;

  // Walk in pre-order from the root; every node met must carry the next number.
  struct Item {
    int node, first, count;
  };
  // Node numbers are 1-based and stored at nodes[number - 1]. The root covers the whole array.
  std::vector<Item> stack{{1, 0, n}};
  int expected = 1;
  int covered = 0;  // leaves' runs, in node order, tile the array
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    // Child2 is pushed before child1, so child1 pops first. Each popped node must carry the next
    // number, which proves pre-order.
    ASSERT_EQ(it.node, expected++) << "not pre-order";
    const BvhNode& nd = t.nodes[it.node - 1];
    EXPECT_EQ(nd.firstTriangle, it.first);
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (int i = it.first; i < it.first + it.count; ++i)
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
          float v = s.vertices[3 * t.triangles[i].vertex[k] + a];
          if (v < lo[a]) lo[a] = v;
          if (v > hi[a]) hi[a] = v;
        }
    for (int a = 0; a < 3; ++a) {
      // Compared bitwise, so +0 and -0 must match as the corners produce them. A NaN corner never
      // passes < or >, so it never enters the box.
      EXPECT_EQ(std::memcmp(&nd.min[a], &lo[a], 4), 0) << "node " << it.node;
      EXPECT_EQ(std::memcmp(&nd.max[a], &hi[a], 4), 0) << "node " << it.node;
    }
    if (nd.leaf) {
      EXPECT_EQ(nd.triangleCount, it.count);
      // A leaf size below 1 is treated as 1.
      EXPECT_LE(it.count, leafSize < 1 ? 1 : leafSize);
      EXPECT_EQ(nd.child1, 0);
      EXPECT_EQ(nd.child2, 0);
      EXPECT_EQ(nd.firstTriangle, covered);
      covered += it.count;
    } else {
      EXPECT_EQ(nd.triangleCount, 0);
      ASSERT_GT(nd.child1, it.node);
      ASSERT_GT(nd.child2, nd.child1);
      // The split point comes from child2's first triangle. Both sides must be non-empty, or the
      // split would not make progress.
      const int front = t.nodes[nd.child2 - 1].firstTriangle - it.first;
      ASSERT_GT(front, 0);
      ASSERT_LT(front, it.count);
      stack.push_back({nd.child2, it.first + front, it.count - front});
      stack.push_back({nd.child1, it.first, front});
    }
  }
  EXPECT_EQ(expected - 1, t.nodeCount) << "every node reached once";
  EXPECT_EQ(covered, n);
}

struct TreeCase {
  const char* name;
  Soup soup;
  int leafSize;
  int nodes;  // expected node count, -1 when not fixed
};

std::vector<TreeCase> Cases() {
  std::vector<TreeCase> cases;
  // With leaf size 1 every leaf holds one triangle, so a full binary tree has 2n - 1 nodes: 1999
  // for 1000 triangles and 99 for 50.
  cases.push_back({"1000 random, leaf 1", RandomSoup(1000, 7), 1, 1999});
  cases.push_back({"1000 random, leaf 7", RandomSoup(1000, 8), 7, -1});
  cases.push_back({"5000 random, leaf 200", RandomSoup(5000, 9), 200, -1});
  cases.push_back({"leaf size 0 taken as 1", RandomSoup(50, 10), 0, 99});
  cases.push_back({"leaf size -5 taken as 1", RandomSoup(50, 11), -5, 99});
  Soup same;
  for (int i = 0; i < 37; ++i) same.Add(0, 0, 0, 1, 0, 0, 0, 1, 0);
  // Identical triangles cannot be split by position, yet leaf size 1 still needs 2 × 37 - 1 = 73
  // nodes.
  cases.push_back({"identical triangles", same, 1, 73});
  // Powers of two make every split peel off one triangle, the deepest case: 62 triangles give 123
  // nodes.
  Soup spread;  // centroids at 0, 1, 2, 4, ..., 2^60: each split peels one off
  spread.Add(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i <= 60; ++i) {
    float x = std::ldexp(1.0f, i);
    spread.Add(x, 0, 0, x, 1, 0, x, 0, 1);
  }
  cases.push_back({"geometric spread", spread, 1, 2 * 62 - 1});
  Soup odd;  // huge, infinite and NaN corners must not stop the build
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  odd.Add(-kFloatMax, 0, 0, kFloatMax, 0, 0, 0, 1, 0);
  odd.Add(kFloatMax, kFloatMax, 0, kFloatMax, kFloatMax, 1, kFloatMax, 0, kFloatMax);
  odd.Add(inf, 0, 0, 0, -inf, 0, 0, 0, 1);
  odd.Add(nan, 0, 0, 0, nan, 0, 0, 0, nan);
  odd.Add(1, 2, 3, 4, 5, 6, 7, 8, 9);
  // Five triangles with leaf size 1 give 2 × 5 - 1 = 9 nodes despite infinite and NaN corners.
  cases.push_back({"huge, infinite and NaN corners", odd, 1, 9});
  return cases;
}

TEST(Bvh, TreesKeepEveryInvariant) {
  for (const TreeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    BvhTree t = MakeTree(c.soup, c.leafSize);
    ASSERT_EQ(BvhBuild(t), 0);
    if (c.nodes >= 0) {
      EXPECT_EQ(t.nodeCount, c.nodes);
    }
    CheckTree(t, c.soup, c.leafSize);
    BvhFree(t);
  }
}

TEST(Bvh, NodeArrayGrowsByDoubling) {
  Soup s = RandomSoup(1000, 7);
  BvhTree t = MakeTree(s, 1);
  ASSERT_EQ(BvhBuild(t), 0);
  EXPECT_EQ(t.nodeCount, 1999);
  // Capacity starts at 100 and doubles. 1999 nodes exceed 1600, so the capacity ends at 3200.
  EXPECT_EQ(t.nodeCapacity, 3200);  // 100, 200, ..., 3200
  BvhFree(t);
}

TEST(Bvh, NoTrianglesGiveOneLeafWithTheInvertedBox) {
  Soup empty;
  BvhTree t = MakeTree(empty, 1);
  ASSERT_EQ(BvhBuild(t), 0);
  ASSERT_EQ(t.nodeCount, 1);
  const BvhNode& n = t.nodes[0];
  EXPECT_EQ(n.leaf, 1);
  EXPECT_EQ(n.triangleCount, 0);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(n.min[a], 3.4028235e38f);
    EXPECT_EQ(n.max[a], -3.4028235e38f);
  }
  BvhFree(t);
}

// Failure still leaves a single empty leaf, so the tree can be read and freed like a built one.
TEST(Bvh, UnusableInputGivesTheEmptyTreeAndFailure) {
  struct Case {
    const char* name;
    int count;
    bool arrays;
  };
  const Case cases[] = {{"negative count", -4, true}, {"no arrays", 3, false}};
  Soup s = RandomSoup(3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BvhTree t = MakeTree(s, 1);
    t.triangleCount = c.count;
    if (!c.arrays) t.vertices = nullptr, t.indices = nullptr;
    EXPECT_EQ(BvhBuild(t), 1);
    ASSERT_EQ(t.nodeCount, 1);
    EXPECT_EQ(t.nodes[0].leaf, 1);
    EXPECT_EQ(t.nodes[0].triangleCount, 0);
    BvhFree(t);
  }
}

// All centroids are equal, so no split value separates them and the run is cut at 7 / 2 = 3. The
// records keep their source order.
TEST(Bvh, AllOnOneSideIsCutInHalvesByPosition) {
  Soup same;
  for (int i = 0; i < 7; ++i) same.Add(0, 0, 0, 1, 0, 0, 0, 1, 0);
  BvhTree t = MakeTree(same, 4);
  ASSERT_EQ(BvhBuild(t), 0);
  ASSERT_EQ(t.nodeCount, 3);
  EXPECT_EQ(t.nodes[t.nodes[0].child1 - 1].triangleCount, 3);  // 7 / 2
  EXPECT_EQ(t.nodes[t.nodes[0].child2 - 1].triangleCount, 4);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t.triangles[i].sourceIndex, i);  // order kept
  BvhFree(t);
}

// The split axis is the longest extent, with ties going to the later axis. A centroid equal to the
// split value goes to side 0, so the record order becomes 0, 2, 1.
TEST(Bvh, SplitAxisAndSides) {
  struct Case {
    const char* name;
    float ext[3];  // box extent per axis
    int axis;
  };
  // Equal extents fall to the later axis.
  const Case cases[] = {{"plane y = 0, x = z", {4, 0, 4}, 2},
                        {"cube", {4, 4, 4}, 2},
                        {"x = y > z", {4, 4, 1}, 1},
                        {"x longest", {5, 4, 4}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two triangles: one at the low corner, one reaching the far corner; a
    // third one centred exactly on the split value goes to side 0.
    Soup s;
    s.Add(0, 0, 0, 0, 0, 0, 0, 0, 0);
    s.Add(c.ext[0], c.ext[1], c.ext[2], c.ext[0], c.ext[1], c.ext[2], c.ext[0], c.ext[1], c.ext[2]);
    float m[3] = {c.ext[0] / 2, c.ext[1] / 2, c.ext[2] / 2};
    s.Add(m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]);
    BvhTree t = MakeTree(s, 2);
    ASSERT_EQ(BvhBuild(t), 0);
    const BvhNode& c1 = t.nodes[t.nodes[0].child1 - 1];
    EXPECT_EQ(c1.triangleCount, 2);  // the low triangle and the one on the split value
    // The first child's box ends at the middle triangle, which sits exactly at the split value.
    EXPECT_EQ(c1.max[c.axis], m[c.axis]);
    EXPECT_EQ(t.triangles[0].sourceIndex, 0);
    EXPECT_EQ(t.triangles[1].sourceIndex, 2);
    EXPECT_EQ(t.triangles[2].sourceIndex, 1);
    BvhFree(t);
  }
}

// The same input must give bitwise-equal nodes and triangle records, so the build must not depend
// on memory addresses or timing.
TEST(Bvh, BuildingTwiceGivesIdenticalTrees) {
  Soup s = RandomSoup(3000, 42);
  BvhTree a = MakeTree(s, 1), b = MakeTree(s, 1);
  ASSERT_EQ(BvhBuild(a), 0);
  ASSERT_EQ(BvhBuild(b), 0);
  ASSERT_EQ(a.nodeCount, b.nodeCount);
  EXPECT_EQ(std::memcmp(a.nodes, b.nodes, sizeof(BvhNode) * a.nodeCount), 0);
  EXPECT_EQ(std::memcmp(a.triangles, b.triangles, sizeof(BvhTriangle) * s.Count()), 0);
  BvhFree(a);
  BvhFree(b);
}

TEST(Bvh, FreeZeroFillsTheRecord) {
  Soup s = RandomSoup(10, 3);
  BvhTree t = MakeTree(s, 1);
  ASSERT_EQ(BvhBuild(t), 0);
  EXPECT_EQ(BvhFree(t), 0);
  BvhTree zero{};
  // Every field, pointers and leaf size included, is zero after BvhFree.
  EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
}

TEST(Bvh, CompareSideOrdersBySide) {
  BvhTriangle a{}, b{};
  a.side = 0, b.side = 1;
  // The comparator orders records by side and returns -1, 0 or 1.
  EXPECT_EQ(BvhCompareSide(&a, &b), -1);
  EXPECT_EQ(BvhCompareSide(&b, &a), 1);
  EXPECT_EQ(BvhCompareSide(&a, &a), 0);
}

}  // namespace
