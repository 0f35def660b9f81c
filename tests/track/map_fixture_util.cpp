/*
 * Builds the fixtures declared in map_fixture.h and the plain, step-by-step versions of the map
 * stages. Mesh keeps its vertices and triangles in vectors, and Object() refills a zeroed
 * ExportObject that points into them, so it has to be called again after the vectors grow. Scene
 * copies each mesh into MemAlloc'd arrays that it frees together with the track data and the
 * scene's streams. The Same* functions compare counts and then raw bytes. PlainSplitBlocks builds
 * a BVH, reorders the triangles by it and batches each node's slice; the other plain stages first
 * pick triangles with MapSelectTriangles.
 */
#include "map_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "support/bvh.h"
#include "support/memory.h"
#include "track/map/ground_probe.h"
#include "track/map/map_select.h"
#include "track/track_data.h"

namespace mapfix {

// Numbers start at 0 and follow the order of the calls, which is the order Grid relies on for its
// vertex arithmetic.
int Mesh::Vertex(float x, float y, float z) {
  vertices.push_back({x, y, z});
  return static_cast<int>(vertices.size()) - 1;
}

Triangle& Mesh::Add(int a, int b, int c, uint32_t flags, int material) {
  Triangle t;
  // The memset zeroes padding and every field not set below, handedness included, so triangles
  // built the same way are equal byte for byte and the byte comparisons downstream stay
  // deterministic.
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    const Vec3& p = vertices[corners[k]];
    t.corners[k] = corners[k];
    t.colors[k] = 0xFFFFFFFFu;
    for (int s = 0; s < 3; ++s) {
      // Set s takes u from x and v from z: uv[s][k] is corner k's u and uv[s][3 + k] its v. For
      // example, a vertex at x = 4, z = 2 gets u = 3 and v = 1 in set 1.
      t.uv[s][k] = p.x * 0.5f + static_cast<float>(s);
      t.uv[s][3 + k] = p.z * 0.5f;
    }
    t.normals[k] = {0.0f, 1.0f, 0.0f};
    t.tangents[k] = {1.0f, 0.0f, 0.0f};
    t.binormals[k] = {0.0f, 0.0f, 1.0f};
  }
  t.faceNormal = {0.0f, 1.0f, 0.0f};
  t.material = material;
  t.flags = flags;
  triangles.push_back(t);
  // The reference is into the vector, so it stays valid only until the next Add.
  return triangles.back();
}

const ExportObject& Mesh::Object() {
  // The record is rebuilt from scratch on every call, and its pointers are null for empty vectors,
  // so it always matches the current vectors.
  std::memset(static_cast<void*>(&object_), 0, sizeof object_);
  Mat44Identity(object_.localMatrix);
  Mat44Identity(object_.worldMatrix);
  object_.vertexCount = static_cast<int>(vertices.size());
  object_.vertices = vertices.empty() ? nullptr : vertices.data();
  object_.triangleCount = static_cast<int>(triangles.size());
  object_.triangles = triangles.empty() ? nullptr : triangles.data();
  return object_;
}

Mesh Grid(int columns, int rows, float y, float cell, uint32_t flags, int material, float x0, float z0) {
  Mesh m;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) m.Vertex(x0 + i * cell, y, z0 + j * cell);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      // Vertices are laid out row-major with columns + 1 per row. For columns = 2 the cell at i =
      // 0, j = 0 has v = 0 and gives triangles (0, 3, 1) and (1, 3, 4).
      const int v = j * (columns + 1) + i;
      m.Add(v, v + columns + 1, v + 1, flags, material);
      m.Add(v + 1, v + columns + 1, v + columns + 2, flags, material);
    }
  return m;
}

Mesh RandomMesh(int vertexCount, int triangleCount, uint32_t seed) {
  std::mt19937 rng(seed);
  // Keeps the top 24 bits and scales them by 2^-24, giving a float in [0, 1) with no rounding.
  auto unit = [&rng] { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); };
  Mesh m;
  // x and z fall in [0, 100) and y in [0, 10).
  for (int v = 0; v < vertexCount; ++v) m.Vertex(unit() * 100.0f, unit() * 10.0f, unit() * 100.0f);
  const uint32_t classes[] = {kTriangleLit, kTriangleRoad, kTriangleTrackObject, kTriangleDecal, kTriangleSign};
  for (int t = 0; t < triangleCount; ++t) {
    // Corners near each other in number, so that vertices are shared often.
    const int a = static_cast<int>(rng() % vertexCount);
    // b is 1 to 7 ahead of a and c is 8 to 14 ahead, both wrapped. With more than 14 vertices the
    // three corners are always distinct.
    const int b = (a + 1 + static_cast<int>(rng() % 7)) % vertexCount;
    const int c = (a + 8 + static_cast<int>(rng() % 7)) % vertexCount;
    uint32_t flags = 0;
    for (uint32_t bit : classes)
      if (rng() % 3 == 0) flags |= bit;
    // About a quarter of the triangles become racing road. PlainBuildBlocks drops these,
    // PlainRoadMesh keeps only these, and PlainMirroredBlocks skips them by their road bit.
    if (rng() % 4 == 0) flags |= kTriangleRacing | kTriangleRoad;
    Triangle& tri = m.Add(a, b, c, flags, static_cast<int>(rng() % 4));
    for (int k = 0; k < 3; ++k) {
      // Cases 0 to 3 each change a corner with a chance of one in ten; six in ten corners keep the
      // attributes Add gave them.
      switch (rng() % 10) {
        case 0:
          tri.uv[0][k] += 0.00005f;  // within the merge tolerance
          break;
        case 1:
          tri.uv[1][3 + k] += 0.01f;  // beyond it
          break;
        case 2:
          tri.colors[k] = 0xFF804020u;
          break;
        case 3:
          tri.normals[k].x = 0.3f;
          break;
        default:
          break;
      }
    }
    // PlainRoadMesh turns handedness 1 into a tangent sign of -1.
    if (rng() % 8 == 0) tri.handedness = 1;
  }
  return m;
}

// Zeroing the scene means the destructor releases start from zeroed track data and streams when
// nothing was built.
Scene::Scene() { std::memset(static_cast<void*>(&scene), 0, sizeof scene); }

// Frees the objects' copied arrays first, then the track data and the streams the stages hung on
// the scene.
Scene::~Scene() {
  for (ExportObject& o : objects) {
    MemFree(o.vertices);
    MemFree(o.triangles);
  }
  TrackDataRelease(scene);
  MeshFreeStreams(scene.streams);
}

void Scene::AddObject(const std::string& name, const Mesh& mesh) {
  ExportObject o;
  std::memset(static_cast<void*>(&o), 0, sizeof o);
  // snprintf cuts names longer than the field and always terminates them.
  std::snprintf(o.name, sizeof o.name, "%s", name.c_str());
  Mat44Identity(o.localMatrix);
  Mat44Identity(o.worldMatrix);
  o.vertexCount = static_cast<int>(mesh.vertices.size());
  o.triangleCount = static_cast<int>(mesh.triangles.size());
  // The scene owns these copies, so the Mesh can change or go away after AddObject.
  o.vertices = MemAllocZeroed<Vec3>(o.vertexCount);
  o.triangles = MemAllocZeroed<Triangle>(o.triangleCount);
  if (o.vertexCount > 0) std::memcpy(o.vertices, mesh.vertices.data(), sizeof(Vec3) * o.vertexCount);
  if (o.triangleCount > 0)
    std::memcpy(static_cast<void*>(o.triangles), mesh.triangles.data(), sizeof(Triangle) * o.triangleCount);
  objects.push_back(o);
}

ExportScene& Scene::Get() {
  // objects may reallocate on push_back, which is why this pointer is taken here and not in
  // AddObject.
  scene.objectCount = static_cast<int>(objects.size());
  scene.objects = objects.empty() ? nullptr : objects.data();
  return scene;
}

Blocks::~Blocks() {
  MapFreeBlocks(count, blocks);
  MeshFreeStreams(streams);
}

namespace {

template <typename T>
bool SameArray(const T* a, const T* b, long long count) {
  // A non-positive count is equal whatever the pointers are. A null array with a positive count is
  // unequal. memcmp makes +0 and -0 differ, and makes NaNs with the same bits equal.
  if (count <= 0) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::memcmp(a, b, sizeof(T) * count) == 0;
}

}  // namespace

bool SameStreams(const MeshStreams& a, const MeshStreams& b) {
  // Counts are widened to long long so that products such as 4 * v are not done in int.
  const long long v = a.vertexCount, t = a.triangleCount;
  if (a.vertexCount != b.vertexCount || a.triangleCount != b.triangleCount) return false;
  bool same = SameArray(a.positions, b.positions, 3 * v) && SameArray(a.colors, b.colors, 4 * v) &&
              SameArray(a.packedColors, b.packedColors, v) && SameArray(a.normals, b.normals, 3 * v) &&
              SameArray(a.tangents, b.tangents, 4 * v) && SameArray(a.indices, b.indices, 3 * t);
  // Three UV sets, two floats per vertex in each.
  for (int s = 0; s < 3; ++s) same = same && SameArray(a.uv[s], b.uv[s], 2 * v);
  return same;
}

bool SameBlocks(int countA, const MapBlock* a, int countB, const MapBlock* b) {
  if (countA != countB) return false;
  for (int i = 0; i < countA; ++i) {
    const MapBlock& x = a[i];
    const MapBlock& y = b[i];
    // Batches are compared only after batchCount matches, so x.batchCount is the length of both
    // arrays.
    if (std::memcmp(x.min, y.min, sizeof x.min) != 0 || std::memcmp(x.max, y.max, sizeof x.max) != 0 ||
        x.child1 != y.child1 || x.child2 != y.child2 || x.first != y.first || x.count != y.count ||
        x.batchCount != y.batchCount || !SameArray(x.batches, y.batches, x.batchCount))
      return false;
  }
  return true;
}

bool SameRoad(const RoadMesh& a, const RoadMesh& b) {
  const long long v = a.vertexCount, t = a.triangleCount;
  if (a.vertexCount != b.vertexCount || a.triangleCount != b.triangleCount) return false;
  // A road mesh has no packedColors but does carry per-triangle flags and materials.
  bool same = SameArray(a.positions, b.positions, 3 * v) && SameArray(a.colors, b.colors, 4 * v) &&
              SameArray(a.normals, b.normals, 3 * v) && SameArray(a.tangents, b.tangents, 4 * v) &&
              SameArray(a.indices, b.indices, 3 * t) && SameArray(a.flags, b.flags, t) &&
              SameArray(a.materials, b.materials, t);
  for (int s = 0; s < 3; ++s) same = same && SameArray(a.uv[s], b.uv[s], 2 * v);
  return same;
}

void CheckBlocks(int count, const MapBlock* blocks, const MeshStreams& streams, int triangleCount) {
  // ASSERT returns from this void function, so nothing below runs on an empty or null block set.
  ASSERT_GE(count, 1);
  ASSERT_NE(blocks, nullptr);
  int nextTriangle = 0, nextVertex = 0, covered = 0;
  for (int b = 0; b < count; ++b) {
    const MapBlock& block = blocks[b];
    // Child links are 1-based block numbers and 0 means none, so block b is number b + 1. A child
    // must come later in the array and must not exceed count.
    const int number = b + 1;
    EXPECT_EQ(block.child1 == 0, block.child2 == 0) << "block " << number;
    for (int child : {block.child1, block.child2})
      if (child != 0) {
        EXPECT_GT(child, number) << "block " << number;
        EXPECT_LE(child, count) << "block " << number;
      }
    if (block.child1 != 0) {
      EXPECT_EQ(block.count, 0) << "inner block " << number;
      EXPECT_EQ(block.batchCount, 0) << "inner block " << number;
      continue;
    }
    EXPECT_LE(block.count, kMapBlockLeafSize) << "leaf " << number;
    covered += block.count;
    int inBatches = 0;
    for (int i = 0; i < block.batchCount; ++i) {
      const MeshBatch& batch = block.batches[i];
      // The leaves, taken in array order, must continue exactly where the previous batch ended in
      // both the index stream and the vertex stream.
      EXPECT_EQ(batch.firstTriangle, nextTriangle) << "leaf " << number << " batch " << i;
      EXPECT_EQ(batch.firstVertex, nextVertex) << "leaf " << number << " batch " << i;
      // The loop is also bounded by the stream's triangle count, so an overlong batch is reported
      // without reading past the index array.
      for (int t = batch.firstTriangle; t < batch.firstTriangle + batch.triangleCount && t < streams.triangleCount; ++t)
        for (int k = 0; k < 3; ++k) {
          const int index = streams.indices[3 * t + k];
          EXPECT_GE(index, batch.firstVertex);
          EXPECT_LT(index, batch.firstVertex + batch.vertexCount);
        }
      nextTriangle += batch.triangleCount;
      nextVertex += batch.vertexCount;
      inBatches += batch.triangleCount;
    }
    EXPECT_EQ(inBatches, block.count) << "leaf " << number;
  }
  // covered adds up the leaf counts, which must equal the number of triangles handed to the stage.
  EXPECT_EQ(covered, triangleCount);
  EXPECT_EQ(nextTriangle, streams.triangleCount);
  EXPECT_EQ(nextVertex, streams.vertexCount);
}

int PlainSplitBlocks(const ExportObject& mesh, int& count, MapBlock*& blocks, MeshStreams& streams) {
  std::vector<int> indices;
  // The BVH gets a flat list of three vertex numbers per triangle.
  for (int t = 0; t < mesh.triangleCount; ++t)
    for (int k = 0; k < 3; ++k) indices.push_back(mesh.triangles[t].corners[k]);
  BvhTree tree{};
  tree.leafSize = kMapBlockLeafSize;
  // Positions are passed as a float array starting at the first vertex's x.
  tree.vertices = mesh.vertexCount > 0 ? &mesh.vertices[0].x : nullptr;
  tree.indices = indices.data();
  tree.triangleCount = mesh.triangleCount;
  BvhBuild(tree);
  // There is one block per BVH node in node order, so the child numbers are copied unchanged.
  count = tree.nodeCount;
  blocks = MemAllocZeroed<MapBlock>(count);
  std::vector<Triangle> ordered(static_cast<size_t>(mesh.triangleCount));
  // ordered follows the tree's triangle order, so a node's range from firstTriangle to
  // firstTriangle + triangleCount is one contiguous slice of it.
  for (int t = 0; t < mesh.triangleCount; ++t) ordered[t] = mesh.triangles[tree.triangles[t].sourceIndex];
  std::vector<ExportObject> working(static_cast<size_t>(count));
  for (int b = 0; b < count; ++b) {
    const BvhNode& n = tree.nodes[b];
    MapBlock& block = blocks[b];
    std::memcpy(block.min, n.min, sizeof block.min);
    std::memcpy(block.max, n.max, sizeof block.max);
    block.child1 = n.child1;
    block.child2 = n.child2;
    block.first = n.firstTriangle;
    block.count = n.triangleCount;
    ExportObject& o = working[b];
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.vertexCount = mesh.vertexCount;
    // Every working object shares the full source vertex array and differs only in its slice of
    // triangles.
    o.vertices = mesh.vertices;
    o.triangleCount = n.triangleCount;
    o.triangles = n.triangleCount > 0 ? ordered.data() + n.firstTriangle : nullptr;
  }
  // The node data has already been copied. ordered must outlive the batch and stream building,
  // because the working objects point into it.
  BvhFree(tree);
  std::vector<MeshBatchList> lists(static_cast<size_t>(count));
  std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
  MeshBuildBatches(count, working.data(), lists.data());
  MeshBuildStreams(count, lists.data(), streams);
  for (int b = 0; b < count; ++b) {
    blocks[b].batchCount = lists[b].batchCount;
    blocks[b].batches = MemAllocZeroed<MeshBatch>(lists[b].batchCount);
    for (int i = 0; i < lists[b].batchCount; ++i) {
      blocks[b].batches[i] = lists[b].batches[i];
      // Adding the list's firstTriangle turns each batch's start into a position in the whole
      // index stream, which is what CheckBlocks expects, tiling from 0.
      blocks[b].batches[i].firstTriangle += lists[b].firstTriangle;
    }
  }
  MeshFreeBatches(count, lists.data());
  return 0;
}

int PlainBuildBlocks(const ExportObject& mesh, int& count, MapBlock*& blocks, MeshStreams& streams) {
  std::vector<uint8_t> keep(static_cast<size_t>(mesh.triangleCount));
  // Racing triangles are left out of the blocks. MapSelectTriangles builds a working copy that is
  // freed once the split has copied what it needs.
  for (int t = 0; t < mesh.triangleCount; ++t) keep[t] = (mesh.triangles[t].flags & kTriangleRacing) == 0;
  ExportObject working;
  MapSelectTriangles(mesh, keep.data(), nullptr, working);
  PlainSplitBlocks(working, count, blocks, streams);
  MapFreeSelection(working);
  return 0;
}

void PlainRoadMesh(const ExportObject& mesh, RoadMesh& road) {
  std::memset(static_cast<void*>(&road), 0, sizeof road);
  std::vector<uint8_t> keep(static_cast<size_t>(mesh.triangleCount));
  // This is the opposite selection: only racing triangles become road.
  for (int t = 0; t < mesh.triangleCount; ++t) keep[t] = (mesh.triangles[t].flags & kTriangleRacing) != 0;
  ExportObject w;
  MapSelectTriangles(mesh, keep.data(), nullptr, w);
  std::vector<MeshVertex> records;
  for (int t = 0; t < w.triangleCount; ++t)
    for (int c = 0; c < 3; ++c) {
      const Triangle& tri = w.triangles[t];
      MeshVertex r;
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      r.position = w.vertices[tri.corners[c]];
      r.normal = tri.normals[c];
      r.tangent = tri.tangents[c];
      r.tangentSign = tri.handedness ? -1.0f : 1.0f;
      for (int s = 0; s < 3; ++s) r.uv[s][0] = tri.uv[s][c], r.uv[s][1] = tri.uv[s][3 + c];
      r.color = tri.colors[c];
      r.material = tri.material;
      r.sourceVertex = tri.corners[c];
      r.sourceTriangle = t;
      r.corner = c;
      records.push_back(r);
    }
  // Sort by source vertex, ties by triangle and corner.
  std::sort(records.begin(), records.end(), [](const MeshVertex& a, const MeshVertex& b) {
    const int bySource = MapCompareBySourceVertex(a, b);
    return bySource != 0 ? bySource < 0 : MapCompareByCorner(a, b) < 0;
  });
  // For each record, the scan covers the earlier records of its run that were kept. The first one
  // equal under MeshCompareVertices lends its output index; otherwise the record takes the next
  // new one. For example, three corners A, B, A′ of a vertex, with A′ matching A, starting at 5
  // get 5, 6 and 5.
  int count = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].duplicate = 0;
    size_t runStart = i;
    while (runStart > 0 && records[runStart - 1].sourceVertex == records[i].sourceVertex) --runStart;
    for (size_t j = runStart; j < i; ++j)
      if (!records[j].duplicate && MeshCompareVertices(records[i], records[j]) == 0) {
        records[i].duplicate = 1;
        records[i].outputIndex = records[j].outputIndex;
        break;
      }
    if (!records[i].duplicate) records[i].outputIndex = count++;
  }
  road.vertexCount = count;
  // 3LL keeps the size product in 64 bits.
  road.positions = MemAllocZeroed<float>(3LL * count);
  for (int s = 0; s < 3; ++s) road.uv[s] = MemAllocZeroed<float>(2LL * count);
  road.colors = MemAllocZeroed<float>(4LL * count);
  road.normals = MemAllocZeroed<float>(3LL * count);
  road.tangents = MemAllocZeroed<float>(4LL * count);
  for (const MeshVertex& r : records) {
    if (r.duplicate) continue;
    const int v = r.outputIndex;
    road.positions[3 * v] = r.position.x, road.positions[3 * v + 1] = r.position.y;
    road.positions[3 * v + 2] = r.position.z;
    for (int s = 0; s < 3; ++s) road.uv[s][2 * v] = r.uv[s][0], road.uv[s][2 * v + 1] = r.uv[s][1];
    // Channel c reads the byte at bit 24 - 8c, from the high byte down, divided by 255 in double.
    // For example, 0xFF804020 gives 1, 128/255, 64/255 and 32/255.
    for (int c = 0; c < 4; ++c)
      road.colors[4 * v + c] = static_cast<float>(((r.color >> (24 - 8 * c)) & 0xFFu) / 255.0);
    road.normals[3 * v] = r.normal.x, road.normals[3 * v + 1] = r.normal.y, road.normals[3 * v + 2] = r.normal.z;
    road.tangents[4 * v] = r.tangent.x, road.tangents[4 * v + 1] = r.tangent.y;
    road.tangents[4 * v + 2] = r.tangent.z, road.tangents[4 * v + 3] = r.tangentSign;
  }
  // This re-sort brings the records back so that records[3 * m + c] is read as corner c of
  // triangle m.
  std::sort(records.begin(), records.end(),
            [](const MeshVertex& a, const MeshVertex& b) { return MapCompareByCorner(a, b) < 0; });
  road.triangleCount = w.triangleCount;
  road.indices = MemAllocZeroed<int>(3LL * w.triangleCount);
  road.flags = MemAllocZeroed<int>(w.triangleCount);
  road.materials = MemAllocZeroed<int>(w.triangleCount);
  for (int m = 0; m < w.triangleCount; ++m) {
    for (int c = 0; c < 3; ++c) road.indices[3 * m + c] = records[3 * m + c].outputIndex;
    const uint32_t f = w.triangles[m].flags;
    // lit or decal sets 1, road sets 2 and sign sets 32; every other bit is dropped.
    road.flags[m] = ((f & (kTriangleLit | kTriangleDecal)) ? 1 : 0) | ((f & kTriangleRoad) ? 2 : 0) |
                    ((f & kTriangleSign) ? 32 : 0);
    road.materials[m] = w.triangles[m].material;
  }
  MapFreeSelection(w);
}

int PlainMirroredBlocks(ReflectionSurface& surface, const ExportObject& mesh, int& count, MapBlock*& blocks,
                        MeshStreams& streams) {
  // Each vertex is probed at most once: known marks the vertices whose mirrored position is cached
  // in mirrored.
  std::vector<uint8_t> known(static_cast<size_t>(mesh.vertexCount), 0);
  std::vector<uint8_t> mirroredTriangle(static_cast<size_t>(mesh.triangleCount), 0);
  std::vector<Vec3> mirrored(static_cast<size_t>(mesh.vertexCount));
  for (int t = 0; t < mesh.triangleCount; ++t) {
    const Triangle& tri = mesh.triangles[t];
    // Road triangles are never mirrored.
    if (tri.flags & kTriangleRoad) continue;
    Vec3 computed[3];
    bool all = true;
    for (int c = 0; c < 3 && all; ++c) {
      const int v = tri.corners[c];
      // A known corner leaves computed[c] unset; that is harmless because the copy below only
      // reads computed for corners that are not yet known.
      if (known[v]) continue;
      const Vec3& p = mesh.vertices[v];
      Vec3 hit, normal;
      if (ProbeFindGround(surface, hit, normal, p.x, p.y, p.z) == 0) {
        // A corner without ground drops the whole triangle. Positions already computed for its
        // other corners are thrown away, and those vertices stay unknown, so later triangles probe
        // them again.
        all = false;
        break;
      }
      Plane plane;
      PlaneFromPointNormal(plane, hit, normal);
      // Reflects p across the plane through the hit point: p minus twice its signed distance along
      // the normal. Over flat ground at y = 2, a point at y = 5 has distance 3 and lands at y =
      // -1.
      Vec3AddScaled(computed[c], p, normal, -2.0f * PlaneDistance(p, plane));
    }
    if (!all) continue;
    mirroredTriangle[t] = 1;
    for (int c = 0; c < 3; ++c) {
      const int v = tri.corners[c];
      if (!known[v]) {
        known[v] = 1;
        mirrored[v] = computed[c];
      }
    }
  }
  ExportObject w;
  // Unlike the other plain stages, which pass null, this passes the mirrored positions.
  MapSelectTriangles(mesh, mirroredTriangle.data(), mirrored.data(), w);
  PlainSplitBlocks(w, count, blocks, streams);
  MapFreeSelection(w);
  return 0;
}

}  // namespace mapfix
