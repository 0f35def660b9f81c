#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "map_fixture.h"
#include "track/map/road_mesh.h"
#include "track/track_data.h"

namespace {

const ExportOptions kOptions{};

template <typename T>
std::vector<T> Array(const T* data, int count) {
  return data == nullptr ? std::vector<T>() : std::vector<T>(data, data + count);
}

TEST(RoadMesh, SmallStripGivesTheHandComputedVertexAndIndexLists) {
  mapfix::Mesh m;
  m.Vertex(5, 5, 5);  // used only by the scenery triangle below
  m.Vertex(0, 0, 0), m.Vertex(1, 0, 0), m.Vertex(0, 0, 1), m.Vertex(1, 0, 1), m.Vertex(2, 0, 0), m.Vertex(2, 0, 1);
  const uint32_t racing = kTriangleRacing | kTriangleRoad;
  m.Add(0, 1, 2, kTriangleLit);                        // not racing surface: stays out
  m.Add(1, 3, 2, racing | kTriangleLit, 0);            // road triangle 0
  m.Add(2, 3, 4, racing | kTriangleLit, 0);            // 1
  m.Add(2, 4, 5, racing, 1);                           // 2: vertices 2 and 4 again, other material
  m.Add(5, 4, 6, racing | kTriangleSign, 1).colors[2] = 0x80FF4000u;  // 3
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, m.Object()), 0);
  const RoadMesh& road = scene.scene.track->road;

  // Records by source vertex (ties by triangle, corner), each run merged:
  //   v1: t0c0 -> 0; v2: t0c2 -> 1, t1c0 = 1, t2c0 (material 1) -> 2;
  //   v3: t0c1 -> 3, t1c1 = 3; v4: t1c2 -> 4, t2c1 (material 1) -> 5, t3c1 = 5;
  //   v5: t2c2 -> 6, t3c0 = 6; v6: t3c2 -> 7.
  ASSERT_EQ(road.vertexCount, 8);
  EXPECT_EQ(Array(road.positions, 24), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                                           1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0, 1}));
  ASSERT_EQ(road.triangleCount, 4);
  EXPECT_EQ(Array(road.indices, 12), (std::vector<int>{0, 3, 1, 1, 3, 4, 2, 5, 6, 6, 5, 7}));
  // Lit and road 1 | 2; road 2; road and sign 2 | 32 (every racing
  // triangle is road surface).
  EXPECT_EQ(Array(road.flags, 4), (std::vector<int>{3, 3, 2, 34}));
  EXPECT_EQ(Array(road.materials, 4), (std::vector<int>{0, 0, 1, 1}));
  // UV set s of a vertex: (x / 2 + s, z / 2).
  EXPECT_EQ(Array(road.uv[0], 16), (std::vector<float>{0, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f,  //
                                                       0.5f, 0.5f, 0.5f, 0.5f, 1, 0, 1, 0.5f}));
  EXPECT_EQ(road.uv[2][2], 2.5f);
  // Colours A, R, G, B of 0xAARRGGBB, each byte / 255.
  EXPECT_EQ(Array(road.colors + 4 * 7, 4),
            (std::vector<float>{static_cast<float>(128 / 255.0), 1.0f, static_cast<float>(64 / 255.0), 0.0f}));
  EXPECT_EQ(Array(road.colors, 4), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(Array(road.normals + 3, 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(Array(road.tangents + 4, 4), (std::vector<float>{1, 0, 0, 1}));
}

TEST(RoadMesh, CornersWithinTheToleranceShareARoadVertex) {
  struct Case {
    float uvShift;
    int handedness;
    int expected;
  };
  // Vertices 1 and 2 are shared by the two triangles: a UV of vertex 1 moved
  // beyond the tolerance splits it; a flipped tangent sign splits both.
  for (const Case& c : {Case{0.00005f, 0, 4}, Case{0.0002f, 0, 5}, Case{0.0f, 1, 6}}) {
    mapfix::Mesh m;
    m.Vertex(0, 0, 0), m.Vertex(1, 0, 0), m.Vertex(0, 0, 1), m.Vertex(1, 0, 1);
    m.Add(0, 2, 1, kTriangleRacing | kTriangleRoad);
    Triangle& second = m.Add(1, 2, 3, kTriangleRacing | kTriangleRoad);
    second.uv[1][0] += c.uvShift;  // vertex 1 in the second triangle
    second.handedness = c.handedness;
    mapfix::Scene scene;
    ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, m.Object()), 0);
    EXPECT_EQ(scene.scene.track->road.vertexCount, c.expected) << c.uvShift << " " << c.handedness;
  }
}

TEST(RoadMesh, SameBytesAsTheSortWithTheComparators) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    mapfix::Mesh m = mapfix::RandomMesh(1500, 9000, seed);
    mapfix::Scene scene;
    ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, m.Object()), 0);
    RoadMesh plain;
    mapfix::PlainRoadMesh(m.Object(), plain);
    EXPECT_GT(plain.vertexCount, 100);
    EXPECT_TRUE(mapfix::SameRoad(scene.scene.track->road, plain)) << "seed " << seed;
    MapFreeRoadMesh(plain);
  }
}

TEST(RoadMesh, ComparatorsOrderBySourceVertexAndByTriangleThenCorner) {
  MeshVertex a, b;
  std::memset(static_cast<void*>(&a), 0, sizeof a);
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  a.sourceVertex = 3, b.sourceVertex = 7;
  a.sourceTriangle = 5, b.sourceTriangle = 2;
  EXPECT_EQ(MapCompareBySourceVertex(a, b), -1);
  EXPECT_EQ(MapCompareBySourceVertex(b, a), 1);
  EXPECT_EQ(MapCompareByCorner(a, b), 1);
  b.sourceTriangle = 5, a.corner = 2, b.corner = 1;
  EXPECT_EQ(MapCompareByCorner(a, b), 1);
  b.corner = 2, b.sourceVertex = 3;
  EXPECT_EQ(MapCompareByCorner(a, b), 0);
  EXPECT_EQ(MapCompareBySourceVertex(a, b), 0);
}

TEST(RoadMesh, NoRacingSurfaceGivesAnEmptyRoadMesh) {
  mapfix::Mesh m = mapfix::Grid(3, 3, 0.0f, 1.0f, kTriangleRoad | kTriangleLit);
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, m.Object()), 0);
  EXPECT_EQ(scene.scene.track->road.vertexCount, 0);
  EXPECT_EQ(scene.scene.track->road.triangleCount, 0);
  // A second build replaces the first.
  mapfix::Mesh racing = mapfix::Grid(3, 3, 0.0f, 1.0f, kTriangleRacing | kTriangleRoad);
  ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, racing.Object()), 0);
  ASSERT_EQ(MapBuildRoadMesh(scene.Get(), kOptions, racing.Object()), 0);
  EXPECT_EQ(scene.scene.track->road.vertexCount, 16);
  EXPECT_EQ(scene.scene.track->road.triangleCount, 18);
}

}  // namespace
