/*
 * Tests MapBuildMirroredBlocks, which builds mirrored blocks and streams on scene.track from a
 * merged mesh and the scene's reflection surface. Mirror adds a single ground object, builds the
 * surface in its constructor, and Run hands the stage a fresh record of the mesh. The cases cover
 * exact reflection over flat and sloped ground, dropping triangles that have a corner off the
 * ground, which triangle classes are mirrored, scenes with no surface, and byte equality with
 * PlainMirroredBlocks and across thread counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "map_fixture.h"
#include "support/thread_pool.h"
#include "track/map/mirrored_blocks.h"
#include "track/map/reflection_surface.h"
#include "track/track_data.h"

namespace {

const ExportOptions kOptions{};

// The mirrored positions in stream order.
std::vector<Vec3> Positions(const MeshStreams& s) {
  std::vector<Vec3> out;
  // Three floats per vertex.
  for (int v = 0; v < s.vertexCount; ++v) out.push_back({s.positions[3 * v], s.positions[3 * v + 1], s.positions[3 * v + 2]});
  return out;
}

// A scene whose reflection surface is the given ground, and a merged mesh.
struct Mirror : mapfix::Scene {
  explicit Mirror(const mapfix::Mesh& ground) {
    AddObject("TRKGRAS_ground", ground);
    // Get() fixes the object array before the surface is built, so no object may be added after
    // construction.
    MapBuildReflectionSurface(Get(), kOptions);
  }
  int Run(mapfix::Mesh& merged) { return MapBuildMirroredBlocks(scene, kOptions, merged.Object()); }
  const TrackData& data() const { return *scene.track; }
};

// Over ground at y = 2, y = 5 goes to -1, y = 9 goes to -5, and a point on the ground stays at 2.
// Swapping two corners reverses the ground's winding, and the result must not change.
TEST(MirroredBlocks, APointAboveFlatGroundGoesTo2gMinusHWhicheverWayTheGroundFaces) {
  for (bool flip : {false, true}) {
    mapfix::Mesh ground = mapfix::Grid(10, 10, 2.0f);
    if (flip)
      for (Triangle& t : ground.triangles) std::swap(t.corners[1], t.corners[2]);
    Mirror mirror(ground);
    mapfix::Mesh tree;
    tree.Vertex(2.5f, 5.0f, 2.5f), tree.Vertex(3.5f, 9.0f, 2.5f), tree.Vertex(2.5f, 2.0f, 3.5f);
    tree.Add(0, 1, 2, 0, 3);
    ASSERT_EQ(mirror.Run(tree), 0);
    const std::vector<Vec3> p = Positions(mirror.data().mirroredStreams);
    ASSERT_EQ(p.size(), 3u);
    // One triangle: its corners in order, winding kept.
    const float expected[3][3] = {{2.5f, -1.0f, 2.5f}, {3.5f, -5.0f, 2.5f}, {2.5f, 2.0f, 3.5f}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(p[k].x, expected[k][0]) << flip;
      EXPECT_EQ(p[k].y, expected[k][1]) << flip;
      EXPECT_EQ(p[k].z, expected[k][2]) << flip;
      EXPECT_EQ(mirror.data().mirroredStreams.indices[k], k);
    }
    ASSERT_EQ(mirror.data().mirroredBlockCount, 1);
    // The material 3 given to Add must reach the single batch.
    EXPECT_EQ(mirror.data().mirroredBlocks[0].batches[0].material, 3);
  }
}

TEST(MirroredBlocks, APointOverASlopeIsMirroredAcrossTheSlopesPlane) {
  // Ground y = 0.3 x + 0.2 z + 1, a plane.
  const double a = 0.3, b = 0.2, c = 1.0;
  mapfix::Mesh ground = mapfix::Grid(10, 10, 0.0f);
  for (Vec3& v : ground.vertices) v.y = static_cast<float>(a * v.x + b * v.z + c);
  Mirror mirror(ground);
  mapfix::Mesh tree;
  tree.Vertex(4.2f, 9.0f, 3.1f), tree.Vertex(4.7f, 12.0f, 3.3f), tree.Vertex(4.4f, 10.0f, 3.9f);
  tree.Add(0, 1, 2);
  ASSERT_EQ(mirror.Run(tree), 0);
  const std::vector<Vec3> p = Positions(mirror.data().mirroredStreams);
  ASSERT_EQ(p.size(), 3u);
  const double length = std::sqrt(a * a + 1 + b * b);
  const double n[3] = {-a / length, 1 / length, -b / length};
  for (int k = 0; k < 3; ++k) {
    const Vec3& q = tree.vertices[k];
    const double s = (q.y - (a * q.x + b * q.z + c)) / length;
    EXPECT_NEAR(p[k].x, q.x - 2 * s * n[0], 1e-4);
    EXPECT_NEAR(p[k].y, q.y - 2 * s * n[1], 1e-4);
    EXPECT_NEAR(p[k].z, q.z - 2 * s * n[2], 1e-4);
    // Not the mirror across the horizontal plane through the ground point.
    const double g = a * q.x + b * q.z + c;
    EXPECT_GT(std::fabs(p[k].y - (2 * g - q.y)), 0.1);
  }
}

TEST(MirroredBlocks, ACornerWithoutGroundDropsItsTriangleOnly) {
  Mirror mirror(mapfix::Grid(10, 10, 0.0f));
  mapfix::Mesh m;
  // The grid spans 0 to 10 in x and z, so the vertex at x = 20 has no ground. The shared vertex
  // still appears, mirrored through the second triangle.
  const int shared = m.Vertex(1, 1, 1), alone = m.Vertex(2, 1, 1), outside = m.Vertex(20, 1, 1);
  const int b = m.Vertex(1, 1, 2), c = m.Vertex(2, 1, 2);
  m.Add(shared, alone, outside);  // off the ground's footprint: not mirrored
  m.Add(shared, b, c);
  ASSERT_EQ(mirror.Run(m), 0);
  const MeshStreams& s = mirror.data().mirroredStreams;
  EXPECT_EQ(s.triangleCount, 1);
  EXPECT_EQ(s.vertexCount, 3);  // the lone corner of the dropped triangle is not there
  for (const Vec3& p : Positions(s)) {
    EXPECT_EQ(p.y, -1.0f);
    EXPECT_FALSE(p.x == 2.0f && p.z == 1.0f);
  }
}

TEST(MirroredBlocks, RoadSurfaceIsLeftOutAndScenerySignsAndDecalsMirrored) {
  Mirror mirror(mapfix::Grid(10, 10, 0.0f));
  mapfix::Mesh m;
  const uint32_t classes[] = {kTriangleRacing | kTriangleRoad | kTriangleLit,  // racing line
                              kTriangleRoad | kTriangleTrackObject,           // pit lane, kerbs, lines
                              kTriangleDecal,
                              kTriangleSign,
                              kTriangleLit | kTriangleTrackObject,  // walls
                              0};
  // Each triangle sits 1 further along x, because every triangle adds three vertices. All of them
  // stay over the grid.
  for (uint32_t flags : classes) {
    const float x = 1.0f + static_cast<float>(m.vertices.size()) / 3.0f;
    const int a = m.Vertex(x, 0.5f, 1), b = m.Vertex(x + 0.5f, 0.5f, 1), c = m.Vertex(x, 0.5f, 2);
    m.Add(a, b, c, flags);
  }
  ASSERT_EQ(mirror.Run(m), 0);
  const TrackData& data = mirror.data();
  // The two classes with the road bit are left out, so four of the six triangles remain. They fall
  // into three batches, in the order checked below.
  EXPECT_EQ(data.mirroredStreams.triangleCount, 4);
  ASSERT_EQ(data.mirroredBlockCount, 1);
  std::vector<uint32_t> flags;
  for (int i = 0; i < data.mirroredBlocks[0].batchCount; ++i) flags.push_back(data.mirroredBlocks[0].batches[i].flags);
  EXPECT_EQ(flags, (std::vector<uint32_t>{kBatchSign, kBatchLit, 0u}));
}

// Here the only object gives the surface nothing to mirror on. The stage still succeeds and leaves
// one empty block.
TEST(MirroredBlocks, NoReflectionSurfaceMirrorsNothing) {
  mapfix::Scene scene;
  scene.AddObject("BUILDING_01", mapfix::Grid(4, 4, 0.0f));
  MapBuildReflectionSurface(scene.Get(), kOptions);
  mapfix::Mesh m = mapfix::Grid(4, 4, 1.0f);
  ASSERT_EQ(MapBuildMirroredBlocks(scene.scene, kOptions, m.Object()), 0);
  const TrackData& data = *scene.scene.track;
  ASSERT_EQ(data.mirroredBlockCount, 1);
  EXPECT_EQ(data.mirroredBlocks[0].count, 0);
  EXPECT_EQ(data.mirroredBlocks[0].batchCount, 0);
  EXPECT_EQ(data.mirroredStreams.triangleCount, 0);
  // Without any reflection surface at all, the same.
  mapfix::Scene bare;
  ASSERT_EQ(MapBuildMirroredBlocks(bare.Get(), kOptions, m.Object()), 0);
  EXPECT_EQ(bare.scene.track->mirroredStreams.triangleCount, 0);
}

// Ground with holes and a deck over part of it, so that some corners find
// nothing and others choose between two levels.
struct Track : mapfix::Scene {
  // The ground is a sine wave with every 13th triangle removed to make holes. The deck at y = 6
  // covers x from 30 to 50 over part of the ground, so corners there have two levels to choose
  // from.
  Track() {
    mapfix::Mesh ground = mapfix::Grid(30, 30, 0.0f, 2.5f);
    for (Vec3& v : ground.vertices) v.y = std::sin(v.x * 0.1f) * 2.0f;
    std::vector<Triangle> kept;
    for (size_t t = 0; t < ground.triangles.size(); ++t)
      if (t % 13 != 0) kept.push_back(ground.triangles[t]);
    ground.triangles = kept;
    AddObject("TRKGRAS_ground", ground);
    AddObject("TRKASPH_OFF_deck", mapfix::Grid(10, 30, 6.0f, 2.0f, 0, 0, 30.0f, 0.0f));
    MapBuildReflectionSurface(Get(), kOptions);
  }
};

TEST(MirroredBlocks, SameBytesAsProbingCornerByCorner) {
  for (uint32_t seed : {21u, 22u}) {
    Track track;
    mapfix::Mesh m = mapfix::RandomMesh(6000, 16000, seed);
    ASSERT_EQ(MapBuildMirroredBlocks(track.scene, kOptions, m.Object()), 0);
    mapfix::Blocks plain;
    mapfix::PlainMirroredBlocks(track.scene.track->reflection, m.Object(), plain.count, plain.blocks,
                                plain.streams);
    const TrackData& data = *track.scene.track;
    // The bounds make sure that both mirrored and dropped triangles occur.
    EXPECT_GT(data.mirroredStreams.triangleCount, 300);
    EXPECT_LT(data.mirroredStreams.triangleCount, 12000);
    EXPECT_TRUE(mapfix::SameBlocks(data.mirroredBlockCount, data.mirroredBlocks, plain.count, plain.blocks));
    EXPECT_TRUE(mapfix::SameStreams(data.mirroredStreams, plain.streams));
  }
}

TEST(MirroredBlocks, ThreadCountDoesNotChangeTheBytes) {
  Track track;
  mapfix::Mesh m = mapfix::RandomMesh(6000, 16000, 23);
  mapfix::Blocks one;
  ThreadPoolSetThreadCount(1);
  ASSERT_EQ(MapBuildMirroredBlocks(track.scene, kOptions, m.Object()), 0);
  TrackData& data = *track.scene.track;
  // The first build's results move into one, whose destructor frees them. The track gets one's
  // empty values before the second build.
  std::swap(one.count, data.mirroredBlockCount);
  std::swap(one.blocks, data.mirroredBlocks);
  std::swap(one.streams, data.mirroredStreams);
  ThreadPoolSetThreadCount(8);
  ASSERT_EQ(MapBuildMirroredBlocks(track.scene, kOptions, m.Object()), 0);
  ThreadPoolSetThreadCount(0);
  EXPECT_TRUE(mapfix::SameBlocks(one.count, one.blocks, data.mirroredBlockCount, data.mirroredBlocks));
  EXPECT_TRUE(mapfix::SameStreams(one.streams, data.mirroredStreams));
}

}  // namespace
