/*
 * Checks the vertex weld against a plain reference search. PairwiseWeld gives each vertex its new
 * index by scanning earlier survivors. ExpectSameAsPairwise runs SceneWeldVertices on a one-object
 * table and SceneWeldIndices on the bare array, and demands the same survivor count, the same
 * indices and bit-identical survivor positions. The named tests pin single behaviours: chains,
 * untouched arrays, per-vertex data following the survivors, and out-of-range corners. The
 * differential tests push random clouds, chains, duplicates, lattices and extreme floats through
 * that comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "fixtures/scene_fixture.h"
#include "support/geometry.h"

namespace {

using fixture::Corners;
using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::V;

// The weld as a plain pairwise search over earlier survivors, word for word:
// returns each vertex's new index.
std::vector<int> PairwiseWeld(const std::vector<Vec3>& v, float distance) {
  const int n = static_cast<int>(v.size());
  std::vector<char> merged(v.size(), 0);
  std::vector<int> newIndex(v.size(), 0);
  int next = 0;
  // Vertex k is compared with earlier vertices in index order, and merged ones are skipped, so
  // only survivors can absorb. The first survivor within distance wins, even if a later survivor
  // is nearer.
  for (int k = 0; k < n; ++k) {
    for (int l = 0; l < k; ++l) {
      if (merged[l]) continue;
      if (Vec3WithinDistance(v[k], v[l], distance)) {
        merged[k] = 1;
        // The survivor's index is already final here, because l < k.
        newIndex[k] = newIndex[l];
        break;
      }
    }
    // Survivors are numbered 0, 1, 2, ... in order of first appearance.
    if (!merged[k]) newIndex[k] = next++;
  }
  return newIndex;
}

// Compares raw bytes, so a NaN coordinate matches itself and 0 and -0 count as different, which
// float equality would not give.
bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Welds one object holding the cloud, with triangle k = (k, k, k) so that the
// corners read back every vertex's new index, and compares with the pairwise
// search: same count, same survivor positions, same indices.
void ExpectSameAsPairwise(const std::vector<Vec3>& cloud, float distance) {
  std::vector<Corners> triangles;
  // The degenerate triangles only carry the index map: after the weld, corner 0 of triangle k
  // reads back vertex k's new index.
  for (int k = 0; k < static_cast<int>(cloud.size()); ++k) triangles.push_back({k, k, k});
  ObjectTable table;
  table.objects.push_back(MakeObject("cloud", cloud, triangles));
  SceneWeldVertices(table.count(), table.data(), distance);

  std::vector<int> expected = PairwiseWeld(cloud, distance);
  int survivors = 0;
  // Indices are consecutive from 0, so the largest one plus 1 is the survivor count; an empty
  // cloud leaves 0.
  for (size_t k = 0; k < cloud.size(); ++k) survivors = std::max(survivors, expected[k] + 1);
  const ExportObject& object = table.objects[0];
  ASSERT_EQ(object.vertexCount, survivors);
  for (size_t k = 0; k < cloud.size(); ++k) {
    ASSERT_EQ(object.triangles[k].corners[0], expected[k]) << "vertex " << k;
  }
  // The bare form gives the same indices.
  std::vector<int> bare(cloud.size(), -1);
  // The bare call must return the survivor count and fill one index per input vertex; the -1 fill
  // exposes any slot it skips.
  ASSERT_EQ(SceneWeldIndices(cloud.data(), static_cast<int>(cloud.size()), distance, bare.data()), survivors);
  ASSERT_EQ(bare, expected);
  // The first vertex of each new index is the survivor; its position is kept.
  std::vector<char> seen(static_cast<size_t>(survivors), 0);
  for (size_t k = 0; k < cloud.size(); ++k) {
    int i = expected[k];
    // Later vertices with the same index were absorbed; only the first occurrence is the survivor
    // whose bits must be kept.
    if (seen[static_cast<size_t>(i)]) continue;
    seen[static_cast<size_t>(i)] = 1;
    ASSERT_TRUE(SameBits(object.vertices[i], cloud[k])) << "survivor " << i;
  }
}

TEST(Weld, ChainKeepsEveryOtherSurvivor) {
  // Three vertices 0.8 distances apart: the first absorbs the second; the third
  // is compared only with the first (1.6 away) and survives.
  ObjectTable table;
  table.objects.push_back(MakeObject("line", {V(0, 0, 0), V(0.8f, 0, 0), V(1.6f, 0, 0)}, {{0, 1, 2}}));
  SceneWeldVertices(table.count(), table.data(), 1.0f);
  const ExportObject& object = table.objects[0];
  ASSERT_EQ(object.vertexCount, 2);
  EXPECT_TRUE(SameBits(object.vertices[0], V(0, 0, 0)));
  EXPECT_TRUE(SameBits(object.vertices[1], V(1.6f, 0, 0)));
  EXPECT_EQ(object.triangles[0].corners[0], 0);
  EXPECT_EQ(object.triangles[0].corners[1], 0);
  EXPECT_EQ(object.triangles[0].corners[2], 1);
}

TEST(Weld, NothingAbsorbedKeepsTheSameArray) {
  ObjectTable table;
  table.objects.push_back(MakeObject("apart", {V(0, 0, 0), V(2, 0, 0), V(0, 2, 0)}, {{0, 1, 2}}));
  table.objects.push_back(MakeObject("empty"));
  // The pointer is taken before the weld so the test can tell whether the vertex array was
  // replaced. With nothing absorbed it must stay the same allocation, and the empty object must
  // keep a null array and a count of 0.
  const Vec3* before = table.objects[0].vertices;
  SceneWeldVertices(table.count(), table.data(), 1.0f);
  EXPECT_EQ(table.objects[0].vertices, before);
  EXPECT_EQ(table.objects[0].vertexCount, 3);
  EXPECT_TRUE(SameBits(before[1], V(2, 0, 0)));
  EXPECT_EQ(table.objects[1].vertexCount, 0);
  EXPECT_EQ(table.objects[1].vertices, nullptr);
}

TEST(Weld, InfluencesAndShapeFramesFollowTheSurvivors) {
  // Vertex 2 duplicates vertex 0; survivors are 0, 1, 3.
  ObjectTable table;
  table.objects.push_back(MakeObject("skin", {V(0, 0, 0), V(1, 0, 0), V(0, 0, 0), V(0, 1, 0)},
                                     {{0, 1, 3}, {2, 1, 3}}));
  ExportObject& object = table.objects[0];
  fixture::AddInfluences(object);
  fixture::AddShapeSet(object, 2);
  fixture::AddShapeSet(object, 1);
  // Snapshots are taken first because afterwards the object's arrays hold only survivors. The
  // first shape set has 2 frames of 4 vertices, the second has 1 frame.
  std::vector<VertexInfluence> influences(object.influences, object.influences + 4);
  std::vector<float> set0(object.shapeSets[0].positions, object.shapeSets[0].positions + 2 * 4 * 3);
  std::vector<float> set1(object.shapeSets[1].positions, object.shapeSets[1].positions + 4 * 3);

  SceneWeldVertices(table.count(), table.data(), 1e-4f);

  ASSERT_EQ(object.vertexCount, 3);
  const int survivors[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const VertexInfluence& got = object.influences[i];
    const VertexInfluence& want = influences[static_cast<size_t>(survivors[i])];
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.bones[0], want.bones[0]);
    EXPECT_TRUE(SameBits(got.bindPosition, want.bindPosition));
    for (int f = 0; f < 2; ++f) {
      for (int c = 0; c < 3; ++c) {
        // Frames stay frame-major under the new count. Frame f of vertex i sits at (f * 3 + i) * 3
        // after the weld and came from (f * 4 + survivor) * 3 before. For example, f = 1 and i = 2
        // reads old vertex 3 from float 21 into float 15.
        EXPECT_EQ(object.shapeSets[0].positions[(f * 3 + i) * 3 + c],
                  set0[static_cast<size_t>((f * 4 + survivors[i]) * 3 + c)]);
      }
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(object.shapeSets[1].positions[i * 3 + c], set1[static_cast<size_t>(survivors[i] * 3 + c)]);
    }
  }
  // The second triangle (2, 1, 3) now reads (0, 1, 2): vertex 2 joined vertex 0, and vertex 3
  // moved down to index 2.
  EXPECT_EQ(object.triangles[1].corners[0], 0);
  EXPECT_EQ(object.triangles[1].corners[2], 2);
}

TEST(Weld, CornersOutsideTheArrayAreLeftAlone) {
  ObjectTable table;
  // Corner 1 duplicates vertex 0 exactly and maps to 0. Corners 7 and -3 lie outside the 3-vertex
  // array and must stay exactly as they were.
  table.objects.push_back(MakeObject("bad", {V(0, 0, 0), V(0, 0, 0), V(5, 0, 0)}, {{1, 7, -3}}));
  SceneWeldVertices(table.count(), table.data(), 0.5f);
  EXPECT_EQ(table.objects[0].vertexCount, 2);
  EXPECT_EQ(table.objects[0].triangles[0].corners[0], 0);
  EXPECT_EQ(table.objects[0].triangles[0].corners[1], 7);
  EXPECT_EQ(table.objects[0].triangles[0].corners[2], -3);
}

// --- The cell hash against the pairwise search ------------------------------

std::vector<Vec3> RandomCloud(std::mt19937& random, int n, float extent) {
  // Each axis is uniform in [-extent, extent]; the caller's generator makes the clouds repeatable.
  std::uniform_real_distribution<float> coordinate(-extent, extent);
  std::vector<Vec3> cloud;
  for (int i = 0; i < n; ++i) cloud.push_back(V(coordinate(random), coordinate(random), coordinate(random)));
  return cloud;
}

TEST(WeldDifferential, RandomClouds) {
  // The fixed seed keeps failures reproducible. With distance 0.01, an extent of 0.01 packs 1500
  // points into a cube of side 0.02, so many merge, while 1000 spreads them far apart.
  std::mt19937 random(12345);
  const float extents[] = {0.01f, 0.05f, 0.2f, 1.0f, 1000.0f};
  for (float extent : extents) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(extent);
      ExpectSameAsPairwise(RandomCloud(random, 1500, extent), 0.01f);
    }
  }
}

TEST(WeldDifferential, Chains) {
  // Spacings are multiples of the distance just below, at and just above 1. Along the slanted
  // chain the true gap is about 1.146 × spacing × distance, since sqrt(1 + 0.25 + 0.0625) ≈ 1.146.
  // There, spacing 0.8 puts neighbours within the distance while 1.0 does not; the axis chain puts
  // gaps at exactly spacing × distance.
  const float spacings[] = {0.5f, 0.8f, 0.999999f, 1.0f, 1.000001f, 1.5f};
  const float distances[] = {1e-4f, 0.1f, 3.0f};
  for (float distance : distances) {
    for (float spacing : spacings) {
      SCOPED_TRACE(spacing);
      std::vector<Vec3> chain;
      for (int i = 0; i < 600; ++i) {
        float t = static_cast<float>(i) * spacing * distance;
        chain.push_back(V(t, 0.5f * t, -0.25f * t));
      }
      ExpectSameAsPairwise(chain, distance);
      // The same chain backwards and along one axis only.
      std::vector<Vec3> reversed(chain.rbegin(), chain.rend());
      // Reversing changes which end survives, since the earlier vertex always absorbs the later
      // one.
      ExpectSameAsPairwise(reversed, distance);
      std::vector<Vec3> axis;
      for (int i = 0; i < 600; ++i) axis.push_back(V(static_cast<float>(i) * spacing * distance, 0, 0));
      ExpectSameAsPairwise(axis, distance);
    }
  }
}

TEST(WeldDifferential, ExactDuplicatesAndLattices) {
  std::mt19937 random(777);
  std::vector<Vec3> base = RandomCloud(random, 300, 10.0f);
  std::vector<Vec3> cloud;
  std::uniform_int_distribution<int> pick(0, 299);
  // Drawing 1500 points from 300 base points makes exact duplicates. Distance 0 probes merging of
  // equal positions only, and 2.0 can also join distinct base points.
  for (int i = 0; i < 1500; ++i) cloud.push_back(base[static_cast<size_t>(pick(random))]);
  ExpectSameAsPairwise(cloud, 0.0f);
  ExpectSameAsPairwise(cloud, 1e-4f);
  ExpectSameAsPairwise(cloud, 2.0f);
  // A lattice whose spacing is exactly the distance: neighbours sit on the
  // boundary of the test.
  std::vector<Vec3> lattice;
  for (int x = 0; x < 11; ++x)
    for (int y = 0; y < 11; ++y)
      for (int z = 0; z < 11; ++z) lattice.push_back(V(x * 0.1f, y * 0.1f, z * 0.1f));
  // Shuffling keeps survivors from following the grid order.
  std::shuffle(lattice.begin(), lattice.end(), random);
  ExpectSameAsPairwise(lattice, 0.1f);
  // The second distance is about the diagonal of a lattice cell face, so diagonal neighbours also
  // sit near the boundary.
  ExpectSameAsPairwise(lattice, 0.1f * 1.4142135f);
}

TEST(WeldDifferential, UnusualDistancesAndPositions) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vec3> odd = {V(0, 0, 0),    V(1e-30f, 0, 0), V(inf, 0, 0),   V(inf, 0, 0),
                           V(nan, 1, 2),  V(0, 0, 0),      V(-inf, 5, 5),  V(3e38f, 0, 0),
                           V(3e38f, 0, 0), V(-3e38f, 1, 1), V(1e-40f, 0, 0), V(2e-23f, 0, 0),
                           V(1e7f, 1e7f, 1e7f), V(1e7f, 1e7f, 1.0000001e7f)};
  // Negative, zero, infinite and NaN distances, with infinite, NaN, huge and subnormal
  // coordinates, get no expected outcome of their own; the weld only has to agree with the
  // pairwise search on each.
  const float distances[] = {0.0f, -0.5f, 1e-30f, 1e-20f, 1e-4f, 1.0f, 1e19f, 1e20f, inf, nan};
  for (float distance : distances) {
    SCOPED_TRACE(distance);
    ExpectSameAsPairwise(odd, distance);
  }
  // Large coordinates with a small distance, and a tiny distance near zero.
  std::mt19937 random(99);
  std::vector<Vec3> far = RandomCloud(random, 800, 1e6f);
  // Each of the first 200 points gets a copy one float step higher in z. Near 1e6 one step is
  // 0.0625, so for large z these copies fall inside 0.07 but well outside 1e-4.
  for (size_t i = 0; i < 200; ++i) far.push_back(V(far[i].x, far[i].y, std::nextafter(far[i].z, inf)));
  ExpectSameAsPairwise(far, 1e-4f);
  ExpectSameAsPairwise(far, 0.07f);
  // Coordinates around 1e-20 pair a tiny spread with a distance smaller still, and with distance
  // 0.
  std::vector<Vec3> tiny = RandomCloud(random, 800, 1e-20f);
  ExpectSameAsPairwise(tiny, 1e-21f);
  ExpectSameAsPairwise(tiny, 0.0f);
}

}  // namespace
