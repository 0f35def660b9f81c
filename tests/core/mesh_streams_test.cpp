/*
 * Tests the mesh output pipeline, which runs MeshBuildBatches, MeshBuildStreams and
 * MeshBuildObjects in that order over ExportObject records and is undone by the matching free
 * calls. Output owns one such build and frees it when it goes out of scope. The tests cover global
 * vertex and triangle offsets across objects, per-vertex stream values, identical stream bytes at
 * different thread counts, lent streams filled over arbitrary ranges, object fields, skins, shape
 * sets and the nulling of pointers when freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/mesh/mesh_batch.h"
#include "fixtures/mesh_fixture.h"
#include "support/thread_pool.h"

namespace {

// The whole output build over a set of objects, freed at the end.
struct Output {
  std::vector<MeshBatchList> lists;
  MeshStreams streams;
  std::vector<MeshObject> objects;
  // The records are copies, but their pointers still lead into the OwnedObject vectors, so those
  // objects must stay alive while the build runs.
  explicit Output(std::vector<ExportObject> records) : lists(records.size()), objects(records.size()) {
    std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
    std::memset(static_cast<void*>(&streams), 0, sizeof streams);
    std::memset(static_cast<void*>(objects.data()), 0, sizeof(MeshObject) * objects.size());
    const int n = static_cast<int>(records.size());
    EXPECT_EQ(MeshBuildBatches(n, records.data(), lists.data()), 0);
    EXPECT_EQ(MeshBuildStreams(n, lists.data(), streams), 0);
    EXPECT_EQ(MeshBuildObjects(n, records.data(), lists.data(), objects.data()), 0);
  }
  // Each free call takes the same object count the build used.
  ~Output() {
    const int n = static_cast<int>(lists.size());
    MeshFreeBatches(n, lists.data());
    MeshFreeStreams(streams);
    MeshFreeObjects(n, objects.data());
  }
};

// Shared corners 1 and 2 carry identical attributes, so they weld whenever both triangles land in
// one batch.
OwnedObject Quad(int firstMaterial, int secondMaterial) {
  OwnedObject o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  o.Add(0, 1, 2, nullptr, firstMaterial);
  o.Add(2, 1, 3, nullptr, secondMaterial);
  for (Triangle& t : o.triangles)
    for (int j = 0; j < 3; ++j) t.normals[j] = {0, 0, 1}, t.tangents[j] = {1, 0, 0};
  o.Sync();
  return o;
}

TEST(MeshBuildStreams, RangesIndicesAndGlobalBatchOffsets) {
  // a's differing materials put its material-0 triangle 1 first, in its own batch. b's equal
  // materials give one batch in which corners 1 and 2 weld.
  OwnedObject a = Quad(1, 0), empty, b = Quad(0, 0);
  empty.record.flags = kObjectNoGeometry;
  empty.Sync();
  Output out({a.record, empty.record, b.record});
  // a: two batches of three vertices; b: one batch of four.
  EXPECT_EQ(out.streams.vertexCount, 10);
  EXPECT_EQ(out.streams.triangleCount, 4);
  EXPECT_EQ(out.lists[0].firstVertex, 0);
  // b starts after a's 6 vertices and 2 triangles; the empty object between them adds no offset.
  EXPECT_EQ(out.lists[2].firstVertex, 6);
  EXPECT_EQ(out.lists[2].firstTriangle, 2);
  EXPECT_EQ(out.lists[0].batches[1].firstVertex, 3);
  // Indices are global: a's batches take 0 to 2 and 3 to 5, and b's triangles (0, 1, 2) and (2, 1,
  // 3) become 6, 7, 8 and 8, 7, 9 after welding.
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 9};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(out.streams.indices[k], expected[k]);
  // Positions in stream order: a's material-0 batch is (2, 1, 3).
  EXPECT_EQ(out.streams.positions[0], 0.0f);
  EXPECT_EQ(out.streams.positions[1], 1.0f);
  // The object without triangles has no batches and adds nothing.
  EXPECT_EQ(out.objects[1].batchCount, 0);
  EXPECT_EQ(out.objects[1].vertexCount, 0);
  EXPECT_EQ(out.objects[1].firstVertex, 6);
  // The first triangle of the second geometry object's first batch is the
  // first object's triangle count.
  EXPECT_EQ(out.objects[2].batches[0].firstTriangle, 2);
  EXPECT_EQ(out.objects[2].vertexCount, 4);
  // a's second batch starts at global triangle 1.
  EXPECT_EQ(out.objects[0].batches[1].firstTriangle, 1);
}

TEST(MeshBuildStreams, ColoursUvsAndTangentSigns) {
  OwnedObject o = Quad(0, 0);
  o.triangles[0].colors[0] = 0x80FF4000u;  // bytes 128, 255, 64, 0
  o.triangles[0].uv[1][0] = 0.75f;         // set 2, corner 0, u
  o.triangles[0].uv[2][3] = 0.5f;          // set 3, corner 0, v
  o.triangles[1].handedness = 1;
  o.Sync();
  Output out({o.record});
  const float* c = out.streams.colors;
  // Each colour byte becomes a float over 255, in the order of the bytes above, and the packed
  // stream keeps the word unchanged.
  EXPECT_EQ(c[0], static_cast<float>(128 / 255.0));
  EXPECT_EQ(c[1], 1.0f);
  EXPECT_EQ(c[2], static_cast<float>(64 / 255.0));
  EXPECT_EQ(c[3], 0.0f);
  EXPECT_EQ(out.streams.packedColors[0], 0x80FF4000u);
  // c[4] starts vertex 1, which keeps the default colour.
  EXPECT_EQ(c[4], 1.0f);  // 0xFFFFFFFF
  // UV streams hold two floats per vertex, so [0] is u and [1] is v of vertex 0.
  EXPECT_EQ(out.streams.uv[1][0], 0.75f);
  EXPECT_EQ(out.streams.uv[2][1], 0.5f);
  // The second triangle's corners differ in tangent sign: new vertices.
  ASSERT_EQ(out.streams.vertexCount, 6);
  // Tangents take four floats per vertex with the sign last: vertex 0 has +1, and vertex 3,
  // triangle 1's first corner, has -1.
  EXPECT_EQ(out.streams.tangents[3], 1.0f);
  EXPECT_EQ(out.streams.tangents[4 * 3 + 3], -1.0f);
  EXPECT_EQ(out.streams.normals[2], 1.0f);
}

TEST(MeshBuildStreams, ThreadCountDoesNotChangeTheBytes) {
  // Many objects laid out on one thread and on eight: the same streams.
  std::mt19937 rng(77);
  std::vector<OwnedObject> owned(60);
  std::vector<ExportObject> records;
  for (OwnedObject& o : owned) {
    RandomMesh(rng, o, false);
    // Sync returns a reference, and a copy of the record is stored.
    records.push_back(o.Sync());
  }
  // Both builds read the same records; only the pool's thread count differs.
  ThreadPoolSetThreadCount(1);
  Output one(records);
  ThreadPoolSetThreadCount(8);
  Output many(records);
  ThreadPoolSetThreadCount(0);
  ASSERT_EQ(one.streams.vertexCount, many.streams.vertexCount);
  ASSERT_EQ(one.streams.triangleCount, many.streams.triangleCount);
  // Guarantees the comparison covers more than 100 triangles.
  ASSERT_GT(one.streams.triangleCount, 100);
  const size_t v = static_cast<size_t>(one.streams.vertexCount), t = static_cast<size_t>(one.streams.triangleCount);
  // Bytes per vertex: 12 for three floats, 16 for four, 8 for a UV pair and 4 for a packed colour;
  // indices take 12 per triangle.
  EXPECT_EQ(std::memcmp(one.streams.positions, many.streams.positions, 12 * v), 0);
  EXPECT_EQ(std::memcmp(one.streams.colors, many.streams.colors, 16 * v), 0);
  EXPECT_EQ(std::memcmp(one.streams.packedColors, many.streams.packedColors, 4 * v), 0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(std::memcmp(one.streams.uv[s], many.streams.uv[s], 8 * v), 0);
  EXPECT_EQ(std::memcmp(one.streams.normals, many.streams.normals, 12 * v), 0);
  EXPECT_EQ(std::memcmp(one.streams.tangents, many.streams.tangents, 16 * v), 0);
  EXPECT_EQ(std::memcmp(one.streams.indices, many.streams.indices, 12 * t), 0);
}

TEST(MeshLendStreams, FillsWhatTheArraysHoldOverAnyRange) {
  // Random objects with empty ones among them (at the start, in the middle,
  // at the end): the lent streams give the arrays' values over ranges that
  // cross batches and objects.
  std::mt19937 rng(91);
  std::vector<OwnedObject> owned(40);
  std::vector<ExportObject> records;
  for (size_t i = 0; i < owned.size(); ++i) {
    // Objects 0, 9, 18, 27 and 36 and the last one stay empty; the others are random.
    if (i % 9 != 0 && i != owned.size() - 1) RandomMesh(rng, owned[i], false);
    records.push_back(owned[i].Sync());
  }
  Output held(records);
  const int n = static_cast<int>(records.size());
  // A second batch list is built from the same records. The test owns it and frees it only after
  // the lent streams.
  std::vector<MeshBatchList> lists(records.size());
  std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
  ASSERT_EQ(MeshBuildBatchSources(n, records.data(), lists.data()), 0);
  MeshStreams lent;
  ASSERT_EQ(MeshLendStreams(n, lists.data(), lent), 0);
  // Lent streams carry no position array; values are read through MeshFillStream and
  // MeshFillIndices.
  EXPECT_EQ(lent.positions, nullptr);
  ASSERT_EQ(lent.vertexCount, held.streams.vertexCount);
  ASSERT_EQ(lent.triangleCount, held.streams.triangleCount);
  ASSERT_GT(lent.triangleCount, 100);
  for (int o = 0; o < n; ++o) {
    ASSERT_EQ(lists[o].firstVertex, held.lists[o].firstVertex) << o;
    ASSERT_EQ(lists[o].firstTriangle, held.lists[o].firstTriangle) << o;
  }
  const float* arrays[] = {held.streams.positions, held.streams.uv[0],   held.streams.uv[1],
                           held.streams.colors,    held.streams.normals, held.streams.tangents};
  const MeshStreamKind kinds[] = {kStreamPositions, kStreamUv1,     kStreamUv2,
                                  kStreamColors,    kStreamNormals, kStreamTangents};
  // Steps of 1, 7, 64 and the whole count place chunk edges at different points across batches and
  // objects. made starts at -9, so any float left unwritten fails the comparison.
  for (int step : {1, 7, 64, lent.vertexCount}) {
    for (int k = 0; k < 6; ++k) {
      const int width = MeshStreamWidth(kinds[k]);
      std::vector<float> made(static_cast<size_t>(width) * lent.vertexCount, -9.0f);
      for (int first = 0; first < lent.vertexCount; first += step) {
        const int count = std::min(step, lent.vertexCount - first);
        MeshFillStream(lent, kinds[k], first, count, made.data() + static_cast<size_t>(width) * first);
      }
      EXPECT_EQ(std::memcmp(made.data(), arrays[k], 4 * made.size()), 0) << "stream " << k << " step " << step;
    }
  }
  // The same check for indices, with -1 marking unwritten entries.
  for (int step : {1, 5, lent.triangleCount}) {
    std::vector<int> made(3 * static_cast<size_t>(lent.triangleCount), -1);
    for (int first = 0; first < lent.triangleCount; first += step)
      MeshFillIndices(lent, first, std::min(step, lent.triangleCount - first), made.data() + 3 * first);
    EXPECT_EQ(std::memcmp(made.data(), held.streams.indices, 4 * made.size()), 0) << "step " << step;
  }
  // Freeing lent streams nulls their list pointer but leaves the batch lists to MeshFreeBatches.
  EXPECT_EQ(MeshFreeStreams(lent), 0);
  EXPECT_EQ(lent.lists, nullptr);
  MeshFreeBatches(n, lists.data());
}

TEST(MeshBuildObjects, RecordFieldsAndSkins) {
  OwnedObject o = Quad(0, 0);
  const std::string longName(200, 'n');
  std::strcpy(o.record.name, longName.c_str());
  o.record.hasParent = 1;
  o.record.parentIndex = 4;
  o.children = {2, 3};
  o.record.flags = kObjectSkinned;  // skinned, but no influence array
  o.record.localMatrix.m[3] = 2.0f;
  o.Sync();
  OwnedObject root = Quad(0, 0);
  VertexInfluence inf;
  std::memset(static_cast<void*>(&inf), 0, sizeof inf);
  inf.count = 2, inf.bones[0] = 1, inf.bones[1] = 2, inf.weights[0] = 0.5f, inf.weights[1] = 0.5f;
  root.influences.assign(4, inf);
  root.Sync();
  Output out({o.record, root.record});
  const MeshObject& m = out.objects[0];
  // The 200-character name comes out cut to 99 characters.
  EXPECT_EQ(std::strlen(m.name), 99u);
  // parentIndex 4 becomes parent 5 and the parentless root gets 0, so parent is one-based with 0
  // meaning none.
  EXPECT_EQ(m.parent, 5);
  ASSERT_EQ(m.childCount, 2);
  EXPECT_EQ(m.children[1], 3);
  EXPECT_EQ(m.localMatrix.m[3], 2.0f);
  EXPECT_EQ(out.objects[1].parent, 0);
  // Every output vertex of a skinned object has a complete record.
  ASSERT_NE(m.skins, nullptr);
  for (int v = 0; v < m.vertexCount; ++v) {
    EXPECT_EQ(m.skins[v].count, 0);
    for (int k = 0; k < kMaxInfluences; ++k) {
      EXPECT_EQ(m.skins[v].bones[k], 0);
      EXPECT_EQ(m.skins[v].weights[k], 0.0f);
    }
    // The sign is 1 because Quad sets no handedness.
    EXPECT_EQ(m.skins[v].bindTangentSign, 1.0f);
  }
  // Output vertex 1 is source vertex 1 at (1, 0, 0), and the identity world matrix leaves it
  // there.
  EXPECT_EQ(m.skins[1].bindPosition.x, 1.0f);
  // root has no skinned flag, since Sync does not add one, yet its influence array still yields
  // skins.
  ASSERT_NE(out.objects[1].skins, nullptr);
  // Output vertex 3 is source vertex 3, whose copy of inf has two influences.
  EXPECT_EQ(out.objects[1].skins[3].count, 2);
  EXPECT_EQ(out.objects[1].skins[3].weights[1], 0.5f);
}

TEST(MeshBuildObjects, ShapeSetsPerOutputVertex) {
  OwnedObject o = Quad(0, 0);
  // Frame 1 raises the square by 1 in z. Records are frame-major, so record k = frame * 2 +
  // triangle; normal y stores k and tangent z stores the corner.
  o.AddShapeSet(2, {0, 0, 1});
  for (size_t k = 0; k < o.sets[0].frames.size(); ++k)
    for (int j = 0; j < 3; ++j)
      o.sets[0].frames[k].normals[j] = {0, static_cast<float>(k), 1},
      o.sets[0].frames[k].tangents[j] = {1, 0, static_cast<float>(j)};
  // The sign change keeps corners from welding, giving six output vertices.
  o.triangles[1].handedness = 1;
  o.Sync();
  Output out({o.record});
  const MeshObject& m = out.objects[0];
  ASSERT_EQ(m.shapeSetCount, 1);
  const MeshShapeSet& s = m.shapeSets[0];
  ASSERT_EQ(s.frameCount, 2);
  ASSERT_EQ(m.vertexCount, 6);
  EXPECT_EQ(s.keyTimes[1], 1.0f);
  // Frame 1, output vertex 5 is triangle 1, corner 2 (source vertex 3).
  const int v = 6 + 5;
  // Source vertex 3 is (1, 1, 0), and frame 1 adds 1 to z.
  EXPECT_EQ(s.positions[3 * v + 0], 1.0f);
  EXPECT_EQ(s.positions[3 * v + 2], 1.0f);
  EXPECT_EQ(s.normals[3 * v + 1], 3.0f);  // frame 1 record of triangle 1 = index 3
  // Corner 2 gives tangent z = 2 at four floats per vertex.
  EXPECT_EQ(s.tangents[4 * v + 2], 2.0f);
  // Shape tangents carry 0.0 where the base tangents carry the sign.
  for (int k = 0; k < 2 * 6; ++k) EXPECT_EQ(s.tangents[4 * k + 3], 0.0f);
  EXPECT_EQ(out.streams.tangents[4 * 5 + 3], -1.0f);
}

TEST(MeshFree, ClearsEverything) {
  // Two materials give two batches, and the shape set gives the object shape arrays to free.
  OwnedObject o = Quad(0, 1);
  o.AddShapeSet(1, {0, 0, 0});
  o.Sync();
  MeshBatchList list;
  MeshStreams streams;
  MeshObject object;
  std::memset(static_cast<void*>(&list), 0, sizeof list);
  std::memset(static_cast<void*>(&object), 0, sizeof object);
  ASSERT_EQ(MeshBuildBatches(1, &o.record, &list), 0);
  ASSERT_EQ(MeshBuildStreams(1, &list, streams), 0);
  ASSERT_EQ(MeshBuildObjects(1, &o.record, &list, &object), 0);
  // Frees in the reverse of build order, then checks that a pointer from each result is null.
  EXPECT_EQ(MeshFreeObjects(1, &object), 0);
  EXPECT_EQ(MeshFreeStreams(streams), 0);
  EXPECT_EQ(MeshFreeBatches(1, &list), 0);
  EXPECT_EQ(object.shapeSets[0].positions, nullptr);
  EXPECT_EQ(streams.indices, nullptr);
  EXPECT_EQ(list.triangles, nullptr);
  // Empty scenes still get all nine streams.
  ASSERT_EQ(MeshBuildStreams(0, &list, streams), 0);
  EXPECT_NE(streams.tangents, nullptr);
  EXPECT_EQ(streams.vertexCount, 0);
  MeshFreeStreams(streams);
}

}  // namespace
