#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "fixtures/mesh_fixture.h"
#include "support/thread_pool.h"

namespace {

std::vector<MeshSortedTriangle> RandomKeys(std::mt19937& rng, int count, int flagKinds, int materials) {
  static const uint32_t kFlags[] = {0, kBatchLit, kBatchRoad, kBatchSign, kBatchLit | kBatchRoad,
                                    kBatchLit | kBatchSign};
  std::vector<MeshSortedTriangle> t(count);
  for (int i = 0; i < count; ++i) {
    std::memset(static_cast<void*>(&t[i]), 0, sizeof t[i]);
    t[i].flags = kFlags[std::uniform_int_distribution<int>(0, flagKinds - 1)(rng)];
    t[i].material = std::uniform_int_distribution<int>(0, materials - 1)(rng);
    t[i].triangle = i;
  }
  return t;
}

void ExpectSameOrder(std::vector<MeshSortedTriangle> t) {
  std::vector<MeshSortedTriangle> literal = t;
  MeshSortTriangles(t.data(), static_cast<int>(t.size()));
  LiteralExchangeSort(literal.data(), static_cast<int>(literal.size()));
  if (t.empty()) return;
  ASSERT_EQ(std::memcmp(t.data(), literal.data(), sizeof(MeshSortedTriangle) * t.size()), 0);
}

// The O(n log n) order is the exchange sort's, including its order among
// equal keys, on random sequences with many ties, with many distinct keys,
// and on sequences built to make the exchange sort's chains long.
TEST(MeshSortTriangles, ReproducesTheExchangeSort) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const int count = std::uniform_int_distribution<int>(0, 60)(rng);
    ExpectSameOrder(RandomKeys(rng, count, 1 + round % 6, 1 + (round / 6) % 12));
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ExpectSameOrder(RandomKeys(rng, 1500, 6, 1 + round * 5));
  }
  // Falling runs of keys followed by the lowest key over and over.
  std::vector<MeshSortedTriangle> chains;
  for (int rep = 0; rep < 40; ++rep)
    for (int m = 30; m >= 0; m -= (rep % 3) + 1) {
      MeshSortedTriangle s;
      std::memset(static_cast<void*>(&s), 0, sizeof s);
      s.material = m;
      s.triangle = static_cast<int>(chains.size());
      chains.push_back(s);
    }
  ExpectSameOrder(chains);
}

TEST(MeshSortTriangles, KnownOrderAmongEqualKeys) {
  // Keys 1 1 0 1 0 (flags 0): the exchange sort leaves the key-1 triangles
  // as 0, 3, 1.
  const int materials[] = {1, 1, 0, 1, 0};
  std::vector<MeshSortedTriangle> t(5);
  for (int i = 0; i < 5; ++i) {
    std::memset(static_cast<void*>(&t[i]), 0, sizeof t[i]);
    t[i].material = materials[i];
    t[i].triangle = i;
  }
  MeshSortTriangles(t.data(), 5);
  const int expected[] = {2, 4, 0, 3, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].triangle, expected[i]);
}

// MeshBuildBatches equals the literal build -- exchange sort, every corner a
// vertex, each compared with every earlier kept vertex of its batch -- on
// 1,000 random small meshes with ties, equal keys and near-equal attributes.
TEST(MeshBuildBatches, MatchesTheLiteralBuildOnRandomMeshes) {
  std::mt19937 rng(11);
  int merged = 0, corners = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    OwnedObject o;
    RandomMesh(rng, o, false);
    MeshBatchList list;
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    ASSERT_EQ(MeshBuildBatches(1, &o.record, &list), 0);
    LiteralBatches literal = LiteralBuildBatches(o.record);
    ASSERT_EQ(list.triangleCount, o.record.triangleCount);
    ASSERT_EQ(std::memcmp(list.triangles, literal.triangles.data(), sizeof(MeshSortedTriangle) * list.triangleCount),
              0);
    ASSERT_EQ(list.batchCount, static_cast<int>(literal.batches.size()));
    ASSERT_EQ(std::memcmp(list.batches, literal.batches.data(), sizeof(MeshBatch) * list.batchCount), 0);
    for (int b = 0; b < list.batchCount; ++b) {
      ASSERT_EQ(std::memcmp(list.vertices[b], literal.vertices[b].data(),
                            sizeof(MeshVertex) * literal.vertices[b].size()),
                0);
      merged += 3 * list.batches[b].triangleCount - list.batches[b].vertexCount;
    }
    corners += 3 * list.triangleCount;
    MeshFreeBatches(1, &list);
  }
  // The meshes really exercise the merge both ways.
  EXPECT_GT(merged, corners / 20);
  EXPECT_LT(merged, corners / 2);
}

// Large objects, whose order check and cut into batches run in blocks on the
// thread pool: the batches are the runs of equal keys of the sorted
// triangles, and the whole build is the same on 1 thread and on several.
// One object needs sorting (runs of materials and flags that fall), one is in
// order already, with batches that open at the edges of blocks.
TEST(MeshBuildBatches, LargeObjectsCutTheSameOnAnyThreadCount) {
  const int side = 260;  // 2 x 259 x 259 triangles
  OwnedObject objects[2];
  for (int o = 0; o < 2; ++o) {
    OwnedObject& mesh = objects[o];
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) mesh.vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f});
    int i = 0;
    for (int y = 0; y + 1 < side; ++y)
      for (int x = 0; x + 1 < side; ++x)
        for (int half = 0; half < 2; ++half, ++i) {
          const int v = y * side + x;
          // The ordered object's batches open at, just before and just after
          // multiples of 65,536 triangles.
          const int material = o == 0 ? 3 - (i / 30001) % 4 : (i >= 65535) + (i >= 65536) + (i >= 131073);
          Triangle& t = half == 0 ? mesh.Add(v, v + 1, v + side, nullptr, material)
                                  : mesh.Add(v + 1, v + side + 1, v + side, nullptr, material);
          if (o == 0 && (i / 45000) % 3 == 1) t.flags |= kTriangleRoad;
          t.normals[0] = t.normals[1] = t.normals[2] = {0, 0, 1};
        }
    mesh.Sync();
  }
  const ExportObject records[2] = {objects[0].record, objects[1].record};

  std::vector<std::vector<unsigned char>> first;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    MeshBatchList lists[2];
    std::memset(static_cast<void*>(lists), 0, sizeof lists);
    ASSERT_EQ(MeshBuildBatchSources(2, records, lists), 0);
    std::vector<std::vector<unsigned char>> got;
    for (const MeshBatchList& list : lists) {
      // The batches are the runs of equal (flags, material) of the sorted list.
      int expectedBatches = 0;
      for (int i = 0; i < list.triangleCount; ++i) {
        const MeshSortedTriangle& t = list.triangles[i];
        if (i > 0 && t.flags == list.triangles[i - 1].flags && t.material == list.triangles[i - 1].material) continue;
        ASSERT_LT(expectedBatches, list.batchCount);
        const MeshBatch& batch = list.batches[expectedBatches++];
        EXPECT_EQ(batch.firstTriangle, i);
        EXPECT_EQ(batch.flags, t.flags);
        EXPECT_EQ(batch.material, t.material);
      }
      ASSERT_EQ(list.batchCount, expectedBatches);
      int covered = 0;
      for (int b = 0; b < list.batchCount; ++b) covered += list.batches[b].triangleCount;
      EXPECT_EQ(covered, list.triangleCount);
      auto add = [&](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        got.emplace_back(p, p + bytes);
      };
      add(list.batches, sizeof(MeshBatch) * list.batchCount);
      add(list.triangles, sizeof(MeshSortedTriangle) * list.triangleCount);
      for (int b = 0; b < list.batchCount; ++b)
        add(list.sources[b], sizeof(MeshVertexSource) * list.batches[b].vertexCount);
    }
    EXPECT_GE(lists[0].batchCount, 6);  // four materials, with and without the road flag
    EXPECT_EQ(lists[1].batchCount, 4);
    if (first.empty()) first = got;
    EXPECT_TRUE(got == first);
    MeshFreeBatches(2, lists);
  }
  ThreadPoolSetThreadCount(0);
}

MeshVertex BaseVertex() {
  MeshVertex v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  v.sourceVertex = 4;
  v.material = 2;
  v.normal = {0, 0, 1};
  v.tangent = {1, 0, 0};
  v.tangentSign = 1.0f;
  v.uv[0][0] = 0.5f;
  v.uv[2][1] = 0.25f;
  v.color = 0xFF102030u;
  return v;
}

TEST(MeshCompareVertices, ToleranceAndIdentityRules) {
  struct Case {
    const char* name;
    void (*change)(MeshVertex&);
    int result;
  };
  const Case cases[] = {
      {"identical", [](MeshVertex&) {}, 0},
      {"position differs", [](MeshVertex& v) { v.position = {9, 9, 9}; }, 0},
      {"skin differs", [](MeshVertex& v) { v.skin.count = 3; }, 0},
      {"uv within 0.0001", [](MeshVertex& v) { v.uv[0][0] += 0.00005f; }, 0},
      {"uv beyond 0.0001", [](MeshVertex& v) { v.uv[0][0] += 0.0002f; }, 1},
      {"uv set 3 v beyond", [](MeshVertex& v) { v.uv[2][1] += 0.0002f; }, 1},
      {"normal within", [](MeshVertex& v) { v.normal.z -= 0.00009f; }, 0},
      {"normal beyond", [](MeshVertex& v) { v.normal.y = 0.00011f; }, 1},
      // The float 0.0001f is a hair below the double 0.0001: still equal.
      {"normal by 0.0001f", [](MeshVertex& v) { v.normal.x = 0.0001f; }, 0},
      {"normal by 0.00010001f", [](MeshVertex& v) { v.normal.x = 0.00010001f; }, 1},
      {"tangent beyond", [](MeshVertex& v) { v.tangent.z = 0.001f; }, 1},
      {"sign", [](MeshVertex& v) { v.tangentSign = -1.0f; }, 1},
      {"colour by one", [](MeshVertex& v) { v.color += 1; }, 1},
      {"material", [](MeshVertex& v) { v.material = 3; }, 1},
      {"source vertex", [](MeshVertex& v) { v.sourceVertex = 5; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshVertex a = BaseVertex(), b = BaseVertex();
    c.change(b);
    EXPECT_EQ(MeshCompareVertices(a, b), c.result);
    EXPECT_EQ(MeshCompareVertices(b, a), c.result);
  }
}

struct Built {
  MeshBatchList list;
  Built() { std::memset(static_cast<void*>(&list), 0, sizeof list); }
  ~Built() { MeshFreeBatches(1, &list); }
};

TEST(MeshBuildBatches, BatchesByFlagsThenMaterial) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int materials[] = {2, 0, 1, 0, 1, 0};
  const uint32_t flags[] = {0, 0, 0, kTriangleLit, kTriangleRoad | kTriangleRacing, kTriangleSign};
  for (int i = 0; i < 6; ++i) o.Add(0, 1, 2, nullptr, materials[i]).flags = flags[i];
  o.Sync();
  Built b;
  ASSERT_EQ(MeshBuildBatches(1, &o.record, &b.list), 0);
  // Flags descending: sign (0x10), road (0x2), lit (0x1), then the three
  // unflagged materials in order 0, 1, 2.
  const uint32_t batchFlags[] = {kBatchSign, kBatchRoad, kBatchLit, 0, 0, 0};
  const int batchMaterials[] = {0, 1, 0, 0, 1, 2};
  ASSERT_EQ(b.list.batchCount, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(b.list.batches[i].flags, batchFlags[i]);
    EXPECT_EQ(b.list.batches[i].material, batchMaterials[i]);
    EXPECT_EQ(b.list.batches[i].firstTriangle, i);
    EXPECT_EQ(b.list.batches[i].triangleCount, 1);
    EXPECT_EQ(b.list.batches[i].vertexCount, 3);
  }
  // Decals count as lit; track-object and racing bits are not carried.
  OwnedObject d;
  d.vertices = o.vertices;
  d.Add(0, 1, 2).flags = kTriangleDecal | kTriangleTrackObject;
  d.Sync();
  Built bd;
  ASSERT_EQ(MeshBuildBatches(1, &d.record, &bd.list), 0);
  EXPECT_EQ(bd.list.batches[0].flags, kBatchLit);
}

TEST(MeshBuildBatches, SharedCornersMergeOnlyOnTheSameSourceVertex) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  o.Add(0, 1, 2);
  o.Add(2, 1, 3);
  o.Add(3, 4, 2);  // vertex 4 sits where vertex 1 is
  for (Triangle& t : o.triangles)
    for (int j = 0; j < 3; ++j) t.normals[j] = {0, 0, 1}, t.tangents[j] = {1, 0, 0};
  o.triangles[2].normals[2] = {0, 0.0002f, 1};  // vertex 2 in the last triangle differs
  o.Sync();
  Built b;
  ASSERT_EQ(MeshBuildBatches(1, &o.record, &b.list), 0);
  ASSERT_EQ(b.list.batchCount, 1);
  EXPECT_EQ(b.list.batches[0].vertexCount, 6);  // 0 1 2 3, vertex 4, vertex 2 again
  const int expected[3][3] = {{0, 1, 2}, {2, 1, 3}, {3, 4, 5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(b.list.triangles[i].corners[j], expected[i][j]);
  // The kept vertex remembers its first occurrence.
  EXPECT_EQ(b.list.vertices[0][2].sourceTriangle, 0);
  EXPECT_EQ(b.list.vertices[0][2].corner, 2);
  EXPECT_EQ(b.list.vertices[0][5].sourceTriangle, 2);
}

TEST(MeshBuildBatches, BindPoseFromTheWorldMatrixAndSkinCopies) {
  OwnedObject o;
  o.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Triangle& t = o.Add(0, 1, 2);
  t.handedness = 1;
  for (int j = 0; j < 3; ++j) t.normals[j] = {0, 0, 1}, t.tangents[j] = {1, 0, 0};
  VertexInfluence inf;
  std::memset(static_cast<void*>(&inf), 0, sizeof inf);
  inf.count = 1;
  inf.bones[0] = 7;
  inf.weights[0] = 1.0f;
  o.influences.assign(3, inf);
  Mat44RotateZ(o.record.worldMatrix, 90.0f);
  o.record.worldMatrix.m[11] = 3.0f;
  o.Sync();
  Built b;
  ASSERT_EQ(MeshBuildBatches(1, &o.record, &b.list), 0);
  const MeshVertex& v = b.list.vertices[0][0];
  EXPECT_NEAR(v.skin.bindPosition.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.skin.bindPosition.y, 1.0f, 1e-6f);
  EXPECT_NEAR(v.skin.bindPosition.z, 3.0f, 1e-6f);
  EXPECT_NEAR(v.skin.bindNormal.z, 1.0f, 1e-6f);
  EXPECT_NEAR(v.skin.bindTangent.y, 1.0f, 1e-6f);  // translation not applied
  EXPECT_EQ(v.skin.bindTangentSign, -1.0f);
  EXPECT_EQ(v.tangentSign, -1.0f);
  EXPECT_EQ(v.skin.count, 1);
  EXPECT_EQ(v.skin.bones[0], 7);
}

TEST(MeshBuildBatches, EmptyAndBrokenObjects) {
  OwnedObject empty;
  empty.Sync();
  OwnedObject broken;
  broken.vertices = {{0, 0, 0}};
  broken.Add(0, 0, 5);
  broken.Sync();
  OwnedObject fine;
  fine.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  fine.Add(0, 1, 2);
  fine.Sync();
  ExportObject objects[3] = {empty.record, broken.record, fine.record};
  MeshBatchList lists[3];
  std::memset(static_cast<void*>(lists), 0, sizeof lists);
  EXPECT_EQ(MeshBuildBatches(3, objects, lists), 1);
  EXPECT_EQ(lists[0].batchCount, 0);
  EXPECT_EQ(lists[0].triangleCount, 0);
  EXPECT_EQ(lists[1].batchCount, 0);
  EXPECT_EQ(lists[1].triangles, nullptr);
  EXPECT_EQ(lists[2].batchCount, 1);
  MeshFreeBatches(3, lists);
  EXPECT_EQ(lists[2].batches, nullptr);
}

// One vertex shared by hundreds of corners that mostly differ: the centre of
// a fan whose corner normals turn a little from one corner to the next. The
// kept corners of its batches are many, and each corner still merges into
// the first kept one within the tolerance -- the same as the literal scan --
// with values a tolerance apart, just within and just beyond it, across
// many cells, in a shuffled order, with colours, signs and two materials.
TEST(MeshBuildBatches, ManyKeptCornersAtOneVertexMatchTheLiteralBuild) {
  struct Case {
    const char* name;
    float step;   // change of the turning values from one spoke to the next
    int repeats;  // each spoke value used this many times
    bool shuffle;
  };
  const Case cases[] = {
      {"steps within the tolerance", 0.00007f, 1, false},
      {"steps just beyond it", 0.000101f, 2, true},
      {"steps of about a cell", 0.0008f, 3, true},
      {"mixed", 0.00004f, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    OwnedObject o;
    o.vertices.push_back({0, 0, 0});
    const int spokes = 400;
    std::vector<int> order;
    for (int k = 0; k < spokes * c.repeats; ++k) order.push_back(k / c.repeats);
    if (c.shuffle) std::shuffle(order.begin(), order.end(), rng);
    for (int k : order) {
      const int base = static_cast<int>(o.vertices.size());
      o.vertices.push_back({1, 0, static_cast<float>(k)});
      o.vertices.push_back({0, 1, static_cast<float>(k)});
      const float x = c.step * static_cast<float>(k);
      Triangle& t = o.Add(0, base, base + 1, nullptr, k % 5 == 0 ? 1 : 0);
      for (int j = 0; j < 3; ++j) {
        t.normals[j] = {x, 1.0f - 0.5f * x, 0.25f};
        t.tangents[j] = {1.0f, 0.5f * x, -x};
        t.uv[0][j] = 0.5f + (k % 3 == 0 ? x : 0.0f);
        t.uv[0][3 + j] = 0.25f;
        t.uv[1][j] = (k % 7) * 0.00009f;
        t.colors[j] = k % 13 == 0 ? 0xFF00FF00u : 0xFFFFFFFFu;
      }
      t.handedness = k % 17 == 0 ? 1 : 0;
    }
    o.Sync();
    MeshBatchList list;
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    ASSERT_EQ(MeshBuildBatches(1, &o.record, &list), 0);
    LiteralBatches literal = LiteralBuildBatches(o.record);
    ASSERT_EQ(std::memcmp(list.triangles, literal.triangles.data(), sizeof(MeshSortedTriangle) * list.triangleCount),
              0);
    ASSERT_EQ(list.batchCount, static_cast<int>(literal.batches.size()));
    ASSERT_EQ(std::memcmp(list.batches, literal.batches.data(), sizeof(MeshBatch) * list.batchCount), 0);
    int kept = 0;
    for (int b = 0; b < list.batchCount; ++b) {
      ASSERT_EQ(
          std::memcmp(list.vertices[b], literal.vertices[b].data(), sizeof(MeshVertex) * literal.vertices[b].size()),
          0);
      kept += list.batches[b].vertexCount;
    }
    // The centre keeps many corners (the rim's 2 per triangle aside).
    EXPECT_GT(kept - 2 * list.triangleCount, 40);
    MeshFreeBatches(1, &list);
  }
}

}  // namespace
