/*
 * Tests for the reflection surface that the map build makes from objects whose names carry a
 * surface marker, and for the ground probe that searches it. MapBuildReflectionSurface appends the
 * marked objects' vertices in table order and reverses each triangle's winding. It builds a
 * bounding-volume tree with one triangle per leaf and stores the triangles in tree order.
 * ProbeFindGround takes an (x, y, z) point and returns the surface nearest in height in that
 * column, with its face normal. ProbeFindGroundWith does the same with caller-owned state, so
 * queries can run on many threads at once. A probe that misses leaves the point and normal as they
 * were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "map_fixture.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/map/ground_probe.h"
#include "track/map/reflection_surface.h"
#include "track/track_data.h"

namespace {

const ExportOptions kOptions{};
// The largest finite float; an empty tree's root box runs from +kFloatMax down to -kFloatMax, so
// no point can lie inside it.
constexpr float kFloatMax = 3.4028235e38f;

// The surface lives in the scene's track, so the returned reference is valid only while the scene
// exists; a build result of 0 means success.
ReflectionSurface& Build(mapfix::Scene& scene) {
  EXPECT_EQ(MapBuildReflectionSurface(scene.Get(), kOptions), 0);
  return scene.scene.track->reflection;
}

TEST(ReflectionSurface, MarkedObjectsInTableOrderWithTheirWindingReversed) {
  mapfix::Scene scene;
  scene.AddObject("trkgras_invisible_verge", mapfix::Grid(2, 1, 0.0f));  // any case; INVISIBLE counts
  scene.AddObject("TREE_01", mapfix::Grid(1, 1, 5.0f));                  // no marker
  scene.AddObject("pit_TRKASPH_lane", mapfix::Grid(1, 1, 1.0f, 1.0f, 0, 0, 10.0f));
  scene.AddObject("BARRIER_TRKTURF", mapfix::Grid(1, 2, 2.0f, 1.0f, 0, 0, 20.0f));
  const ReflectionSurface& surface = Build(scene);
  // A 2 by 1 grid has 6 vertices and 4 triangles, and a 1 by 1 grid has 4 and 2. TREE_01 has no
  // marker and adds nothing.
  ASSERT_EQ(surface.vertexCount, 6 + 4 + 6);
  ASSERT_EQ(surface.triangleCount, 4 + 2 + 4);
  // Positions appended in table order.
  EXPECT_EQ(surface.positions[3 * 6 + 0], 10.0f);
  // Object 2 is the second marked object, so its first vertex lands after object 0's 6, at index
  // 6; object 3's lands at 6 + 4 = 10.
  EXPECT_EQ(surface.positions[3 * 6 + 1], 1.0f);
  EXPECT_EQ(surface.positions[3 * 10 + 0], 20.0f);
  EXPECT_EQ(surface.positions[3 * 10 + 1], 2.0f);
  // Every source triangle (c0, c1, c2) is there as (c0, c2, c1) after its
  // object's base, in some order.
  std::multiset<std::tuple<int, int, int>> expected, stored;
  int base = 0;
  // Only the marked objects 0, 2 and 3 add to the base, because the unmarked object contributes no
  // vertices.
  for (int o : {0, 2, 3}) {
    const ExportObject& object = scene.objects[o];
    for (int t = 0; t < object.triangleCount; ++t) {
      const int* c = object.triangles[t].corners;
      expected.insert({base + c[0], base + c[2], base + c[1]});
    }
    base += object.vertexCount;
  }
  for (int t = 0; t < surface.triangleCount; ++t)
    stored.insert({surface.indices[3 * t], surface.indices[3 * t + 1], surface.indices[3 * t + 2]});
  EXPECT_EQ(stored, expected);
}

TEST(ReflectionSurface, TrianglesInTreeOrderAndTheTreeNodesCopied) {
  mapfix::Scene scene;
  scene.AddObject("TRKSAND_trap", mapfix::RandomMesh(300, 500, 3));
  const ReflectionSurface& surface = Build(scene);
  // The same tree built here over the surface's own positions and the
  // source triangles reversed.
  const ExportObject& object = scene.objects[0];
  std::vector<int> triples;
  for (int t = 0; t < object.triangleCount; ++t) {
    const int* c = object.triangles[t].corners;
    triples.insert(triples.end(), {c[0], c[2], c[1]});
  }
  // Building the reference tree with leaf size 1 over the same positions and the same reversed
  // triples must give the same tree, node for node.
  BvhTree tree{};
  tree.leafSize = 1;
  tree.vertices = surface.positions;
  tree.indices = triples.data();
  tree.triangleCount = object.triangleCount;
  ASSERT_EQ(BvhBuild(tree), 0);
  ASSERT_EQ(surface.nodeCount, tree.nodeCount);
  // With one triangle per leaf, 500 triangles give 500 leaves and 499 inner nodes, which is 999
  // nodes in all.
  EXPECT_EQ(surface.nodeCount, 2 * 500 - 1);
  for (int n = 0; n < tree.nodeCount; ++n) {
    const BvhNode& a = tree.nodes[n];
    const ReflectionNode& b = surface.nodes[n];
    // memcmp compares the box floats bit for bit, so even a rounding difference fails.
    EXPECT_EQ(std::memcmp(a.min, b.min, sizeof b.min), 0);
    EXPECT_EQ(std::memcmp(a.max, b.max, sizeof b.max), 0);
    EXPECT_EQ(a.firstTriangle, b.first);
    EXPECT_EQ(a.triangleCount, b.count);
    EXPECT_EQ(a.child1, b.child1);
    EXPECT_EQ(a.child2, b.child2);
    // A child1 of 0 marks a leaf; node 0 is the root and so is never anyone's child.
    if (b.child1 == 0) {
      EXPECT_EQ(b.count, 1);
    }
  }
  for (int i = 0; i < tree.triangleCount; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(surface.indices[3 * i + k], triples[3 * tree.triangles[i].sourceIndex + k]);
  BvhFree(tree);
}

TEST(ReflectionSurface, NoSurfaceObjectsGiveOneLeafWithTheInvertedBoxAndProbesMiss) {
  mapfix::Scene scene;
  scene.AddObject("BUILDING_001", mapfix::Grid(2, 2, 0.0f));
  ReflectionSurface& surface = Build(scene);
  EXPECT_EQ(surface.vertexCount, 0);
  EXPECT_EQ(surface.triangleCount, 0);
  ASSERT_EQ(surface.nodeCount, 1);
  for (int a = 0; a < 3; ++a) {
    // An empty surface still gets one root node, and its box is inverted.
    EXPECT_EQ(surface.nodes[0].min[a], kFloatMax);
    EXPECT_EQ(surface.nodes[0].max[a], -kFloatMax);
  }
  Vec3 point = {7, 7, 7}, normal = {8, 8, 8};
  EXPECT_EQ(ProbeFindGround(surface, point, normal, 1.0f, 0.0f, 1.0f), 0);
  // A miss writes nothing: the 7s and 8s set above remain.
  EXPECT_EQ(point.x, 7.0f);
  EXPECT_EQ(normal.y, 8.0f);
}

// A road at height 0 under a bridge deck at height 6.
struct Bridge : mapfix::Scene {
  Bridge() {
    AddObject("TRKASPH_road", mapfix::Grid(10, 10, 0.0f));
    // The deck's marker carries OFF and it is still included. Probes at x = 5.25 lie over it, and
    // x = 1.5 lies beside it.
    AddObject("TRKASPH_OFF_bridge_deck", mapfix::Grid(4, 10, 6.0f, 1.0f, 0, 0, 3.0f, 0.0f));
    MapBuildReflectionSurface(Get(), kOptions);
  }
  ReflectionSurface& surface() { return scene.track->reflection; }
};

TEST(GroundProbe, BridgeGivesTheNearerSurfaceFromAboveBetweenAndBelow) {
  Bridge bridge;
  struct Case {
    float y, ground;
  };
  // Trace: from y = 4 the deck is 2 above and the road 4 below, so the result is 6. From y = 2 the
  // road is 2 away and the deck 4, so the result is 0.
  for (const Case& c : {Case{20, 6}, Case{6.5f, 6}, Case{4, 6}, Case{2, 0}, Case{-5, 0}}) {
    Vec3 point, normal;
    ASSERT_EQ(ProbeFindGround(bridge.surface(), point, normal, 5.25f, c.y, 4.5f), 1) << c.y;
    EXPECT_EQ(point.x, 5.25f);
    EXPECT_EQ(point.y, c.ground) << c.y;
    EXPECT_EQ(point.z, 4.5f);
    // The grid's triangles face down by the core's face-normal rule, and the
    // surface's reversed winding gives the probe that same normal.
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.y, -1.0f);
    EXPECT_EQ(normal.z, 0.0f);
  }
  // Beside the deck only the road is there.
  Vec3 point, normal;
  ASSERT_EQ(ProbeFindGround(bridge.surface(), point, normal, 1.5f, 20.0f, 4.5f), 1);
  EXPECT_EQ(point.y, 0.0f);
}

TEST(GroundProbe, BoundsAreInsideAndOutsideEveryBoxIsAMiss) {
  Bridge bridge;
  Vec3 point = {1, 2, 3}, normal = {4, 5, 6};
  // x = 10.5 lies past the road's box. A NaN coordinate fails every comparison with a box bound,
  // so that probe misses too.
  EXPECT_EQ(ProbeFindGround(bridge.surface(), point, normal, 10.5f, 0.0f, 5.0f), 0);
  EXPECT_EQ(ProbeFindGround(bridge.surface(), point, normal, std::nanf(""), 0.0f, 5.0f), 0);
  EXPECT_EQ(point.x, 1.0f);
  EXPECT_EQ(normal.z, 6.0f);
  // The far edge and corner of the road's box.
  EXPECT_EQ(ProbeFindGround(bridge.surface(), point, normal, 10.0f, 1.0f, 5.0f), 1);
  EXPECT_EQ(ProbeFindGround(bridge.surface(), point, normal, 10.0f, 1.0f, 10.0f), 1);
  EXPECT_EQ(point.y, 0.0f);
}

TEST(GroundProbe, AVerticalWallIsNeverReturned) {
  mapfix::Scene scene;
  mapfix::Mesh wall;
  // The wall stands in the plane z = 0, so the probe at z = 0 lies inside the wall's box but never
  // gets it as ground.
  const int a = wall.Vertex(0, 0, 0), b = wall.Vertex(4, 0, 0), c = wall.Vertex(4, 3, 0), d = wall.Vertex(0, 3, 0);
  wall.Add(a, b, c), wall.Add(a, c, d);
  scene.AddObject("TRKCONC_wall", wall);
  ReflectionSurface& surface = Build(scene);
  Vec3 point, normal;
  EXPECT_EQ(ProbeFindGround(surface, point, normal, 2.0f, 1.0f, 0.0f), 0);
}

TEST(GroundProbe, APointOnASharedEdgeHitsBothAndTheLaterVisitedWins) {
  // Two triangles of different slopes sharing the edge from (0, 0, 0) to
  // (1, 0, 1); a point on it is at height 0 on both.
  mapfix::Mesh m;
  // The edge o-e runs along x = z at height 0. Triangle o, e, p rises toward p at (1, 1, 0), and
  // triangle o, q, e rises toward q at (0, 2, 1).
  const int o = m.Vertex(0, 0, 0), e = m.Vertex(1, 0, 1), p = m.Vertex(1, 1, 0), q = m.Vertex(0, 2, 1);
  m.Add(o, e, p), m.Add(o, q, e);
  mapfix::Scene scene;
  scene.AddObject("TRKGRAS_bank", m);
  ReflectionSurface& surface = Build(scene);
  Vec3 point, normal;
  ASSERT_EQ(ProbeFindGround(surface, point, normal, 0.5f, 0.25f, 0.5f), 1);
  EXPECT_EQ(point.y, 0.0f);
  // The surface's second triangle in tree order is visited last.
  const int* later = surface.indices + 3;
  auto at = [&](int v) { return Vec3{surface.positions[3 * v], surface.positions[3 * v + 1], surface.positions[3 * v + 2]}; };
  Vec3 ab, ac, expected;
  Vec3Subtract(ab, at(later[1]), at(later[0]));
  Vec3Subtract(ac, at(later[2]), at(later[0]));
  // The expected normal is the normalised cross product (b - a) x (c - a) over the stored,
  // reversed winding.
  Vec3Cross(expected, ab, ac);
  Vec3Normalize(expected, expected);
  EXPECT_EQ(normal.x, expected.x);
  EXPECT_EQ(normal.y, expected.y);
  EXPECT_EQ(normal.z, expected.z);
  // hitCount lives in the surface's own probe state, which ProbeFindGround uses; both triangles on
  // the edge counted.
  EXPECT_EQ(surface.probe.hitCount, 2);
}

TEST(GroundProbe, QueriesWithTheirOwnStateMatchTheSurfaceStateOnAnyThread) {
  mapfix::Scene scene;
  mapfix::Mesh hills = mapfix::Grid(40, 40, 0.0f, 2.5f);
  // Heights stay within -5 to 5, so queries at y from -3 to 9 fall above, among and below the
  // hills.
  for (Vec3& v : hills.vertices) v.y = std::sin(v.x * 0.3f) * 3.0f + std::cos(v.z * 0.2f) * 2.0f;
  scene.AddObject("TRKGRAS_hills", hills);
  scene.AddObject("TRKASPH_deck", mapfix::Grid(10, 40, 8.0f, 1.0f, 0, 0, 40.0f, 0.0f));
  ReflectionSurface& surface = Build(scene);
  const int count = 20000;
  std::vector<Vec3> expectedPoint(count), expectedNormal(count);
  std::vector<int> expectedHit(count);
  // x runs from -5 to about 106 and z up to about 101. Some columns lie outside the meshes, which
  // is why the test expects misses.
  auto query = [](int i) { return Vec3{(i % 211) * 0.53f - 5.0f, (i % 7) * 2.0f - 3.0f, (i / 211) * 1.1f - 2.0f}; };
  for (int i = 0; i < count; ++i) {
    const Vec3 q = query(i);
    expectedHit[i] = ProbeFindGround(surface, expectedPoint[i], expectedNormal[i], q.x, q.y, q.z);
  }
  std::vector<Vec3> point(count), normal(count);
  std::vector<int> hit(count);
  ThreadPoolSetThreadCount(8);
  ParallelFor(count, 97, [&](int begin, int end) {
    // Each chunk gets a fresh ProbeState of its own, so no two threads write the same state.
    ProbeState state{};
    for (int i = begin; i < end; ++i) {
      const Vec3 q = query(i);
      hit[i] = ProbeFindGroundWith(surface, state, point[i], normal[i], q.x, q.y, q.z);
    }
  });
  // Setting the thread count back to 0 returns the pool to its setting before the test.
  ThreadPoolSetThreadCount(0);
  int hits = 0;
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(hit[i], expectedHit[i]) << i;
    hits += hit[i];
    if (!hit[i]) continue;
    EXPECT_EQ(std::memcmp(&point[i], &expectedPoint[i], sizeof(Vec3)), 0) << i;
    EXPECT_EQ(std::memcmp(&normal[i], &expectedNormal[i], sizeof(Vec3)), 0) << i;
  }
  EXPECT_GT(hits, count / 2);
  EXPECT_LT(hits, count);
}

TEST(GroundProbe, AVeryDeepTreeIsWalkedWithoutRecursion) {
  // A hand-made chain: node 2i + 1 has the next chain node as child 1 and a
  // leaf beside the query as child 2; the last leaf holds the ground.
  const int depth = 20000;
  ReflectionSurface surface{};
  // The first triangle lies at height 3 over the origin. The second lies at height 0 near (50,
  // 50), away from the query column.
  std::vector<float> positions = {-1, 3, -1, 2, 3, -1, -1, 3, 2, 50, 0, 50, 51, 0, 50, 50, 0, 51};
  std::vector<int> indices = {0, 1, 2};
  for (int i = 0; i < depth; ++i) indices.insert(indices.end(), {3, 4, 5});
  std::vector<ReflectionNode> nodes(2 * depth + 1);
  for (int i = 0; i < depth; ++i) {
    // The even nodes form the chain. Each one's box covers both triangles, so the walk has to go
    // down through every level.
    nodes[2 * i] = {{-1, 0, -1}, {51, 3, 51}, 0, 0, 2 * i + 3, 2 * i + 2};
    nodes[2 * i + 1] = {{50, 0, 50}, {51, 0, 51}, 1 + i, 1, 0, 0};
  }
  // The chain ends in the leaf holding triangle 0, the ground at height 3.
  nodes[2 * depth] = {{-1, 3, -1}, {2, 3, 2}, 0, 1, 0, 0};
  surface.vertexCount = 6;
  surface.positions = positions.data();
  surface.triangleCount = depth + 1;
  surface.indices = indices.data();
  surface.nodeCount = static_cast<int>(nodes.size());
  surface.nodes = nodes.data();
  Vec3 point, normal;
  // With 20000 levels, a walk that recursed once per level would need that many stack frames.
  ASSERT_EQ(ProbeFindGround(surface, point, normal, 0.0f, 0.0f, 0.0f), 1);
  EXPECT_EQ(point.y, 3.0f);
  EXPECT_EQ(ProbeTraverse(surface, depth * 4, 0.0f, 0.0f, 0.0f), 0);  // a number past the nodes: nothing
}

}  // namespace
