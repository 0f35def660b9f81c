// The tree built on many threads is the tree built on one: nodes, numbers,
// node capacity and the order of the triangle records, for inputs large
// enough to take the parallel build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/bvh.h"
#include "support/thread_pool.h"

namespace {

struct Input {
  std::vector<float> vertices;
  std::vector<int> indices;
};

// Triangles over shared vertices in [-100, 100]^3; with steps, coordinates
// take few values, so that centroids meet split values and whole runs fall
// on one side (cut in halves); with zeros, +0 and -0 both occur.
Input MakeInput(int triangles, uint32_t seed, bool steps, bool zeros) {
  std::mt19937 rng(seed);
  Input in;
  const int vertices = triangles / 2 + 3;
  for (int v = 0; v < 3 * vertices; ++v) {
    float x = static_cast<float>(rng() % 20001) / 100.0f - 100.0f;
    if (steps) x = std::floor(x / 25.0f);
    if (zeros && rng() % 5 == 0) x = rng() % 2 ? 0.0f : -0.0f;
    in.vertices.push_back(x);
  }
  for (int t = 0; t < triangles; ++t) {
    const int a = static_cast<int>(rng() % vertices);
    in.indices.insert(in.indices.end(), {a, (a + 1 + static_cast<int>(rng() % 9)) % vertices,
                                         (a + 10 + static_cast<int>(rng() % 9)) % vertices});
  }
  return in;
}

BvhTree Build(const Input& in, int leafSize, int threads) {
  ThreadPoolSetThreadCount(threads);
  BvhTree tree{};
  tree.leafSize = leafSize;
  tree.vertices = in.vertices.data();
  tree.indices = in.indices.data();
  tree.triangleCount = static_cast<int>(in.indices.size() / 3);
  EXPECT_EQ(BvhBuild(tree), 0);
  ThreadPoolSetThreadCount(0);
  return tree;
}

TEST(BvhParallel, ManyThreadsBuildTheTreeOfOne) {
  struct Case {
    int triangles, leafSize;
    bool steps, zeros;
  };
  for (const Case& c : {Case{120000, 1, false, false}, Case{150000, 5000, false, true}, Case{90000, 200, true, false},
                        Case{70000, 7, true, true}}) {
    const Input in = MakeInput(c.triangles, static_cast<uint32_t>(c.triangles + c.leafSize), c.steps, c.zeros);
    BvhTree one = Build(in, c.leafSize, 1);
    for (int threads : {3, 8}) {
      BvhTree many = Build(in, c.leafSize, threads);
      ASSERT_EQ(many.nodeCount, one.nodeCount) << c.triangles << " " << threads;
      EXPECT_EQ(many.nodeCapacity, one.nodeCapacity);
      EXPECT_EQ(std::memcmp(many.nodes, one.nodes, sizeof(BvhNode) * one.nodeCapacity), 0)
          << c.triangles << " " << threads;
      EXPECT_EQ(std::memcmp(many.triangles, one.triangles, sizeof(BvhTriangle) * c.triangles), 0)
          << c.triangles << " " << threads;
      BvhFree(many);
    }
    BvhFree(one);
  }
}

}  // namespace
