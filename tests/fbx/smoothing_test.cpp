#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/fbx/mesh/fbx_smoothing.h"
#include "support/thread_pool.h"

namespace {

// A unit cube of 8 control points and 6 quads, wound outwards.
const std::vector<int> kCubeVertices = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4};
const std::vector<int> kCubeStarts = {0, 4, 8, 12, 16, 20, 24};
const double kCubePoints[8][3] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
                                  {-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};

std::vector<FbxVector4> FaceNormals() {
  const double n[6][3] = {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  std::vector<FbxVector4> out;
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 4; ++k) out.emplace_back(n[f][0], n[f][1], n[f][2], 0.0);
  }
  return out;
}

std::vector<FbxVector4> PointNormals() {
  std::vector<FbxVector4> out;
  for (int v : kCubeVertices) {
    const double* p = kCubePoints[v];
    const double s = 1.0 / std::sqrt(3.0);
    out.emplace_back(p[0] * s, p[1] * s, p[2] * s, 0.0);
  }
  return out;
}

TEST(Smoothing, CubeEdgesInOrderOfFirstUse) {
  fbx::MeshEdges edges;
  fbx::BuildMeshEdges(kCubeVertices, kCubeStarts, edges);
  ASSERT_EQ(edges.edgeCorner.size(), 12u);
  // The first quad brings edges 0-3, the second shares 2-3 (its corner 4
  // runs 2->3, the first quad's corner 2 runs 3->2).
  EXPECT_EQ(edges.edgeCorner[0], 0);
  EXPECT_EQ(edges.edgeCorner[4], 5);
  EXPECT_EQ(edges.cornerEdge[4], 2);
  for (size_t k = 0; k < edges.cornerEdge.size(); ++k) EXPECT_GE(edges.cornerEdge[k], 0);
}

TEST(Smoothing, HardCubeSharesNoGroupAcrossItsEdges) {
  fbx::MeshEdges edges;
  fbx::BuildMeshEdges(kCubeVertices, kCubeStarts, edges);
  std::vector<int> smooth, groups;
  fbx::ComputeEdgeSmoothing(kCubeVertices, kCubeStarts, edges, FaceNormals(), smooth);
  EXPECT_EQ(smooth, std::vector<int>(12, 0));
  fbx::ComputePolygonSmoothingGroups(kCubeStarts, edges, smooth, groups);
  ASSERT_EQ(groups.size(), 6u);
  for (int f = 0; f < 6; ++f) {
    EXPECT_NE(groups[f], 0);
    EXPECT_EQ(groups[f] & (groups[f] - 1), 0) << "one bit per face";
  }
  // Faces that meet share no bit; opposite faces (0-2, 1-3, 4-5) may.
  for (size_t k = 0; k < kCubeVertices.size(); ++k) {
    const int f = static_cast<int>(k / 4);
    const int e = edges.cornerEdge[k];
    const int g = edges.edgeCorner[e] / 4;
    if (g != f) {
      EXPECT_EQ(groups[f] & groups[g], 0) << f << " " << g;
    }
  }
}

TEST(Smoothing, SmoothCubeIsOneGroup) {
  fbx::MeshEdges edges;
  fbx::BuildMeshEdges(kCubeVertices, kCubeStarts, edges);
  std::vector<int> smooth, groups;
  fbx::ComputeEdgeSmoothing(kCubeVertices, kCubeStarts, edges, PointNormals(), smooth);
  EXPECT_EQ(smooth, std::vector<int>(12, 1));
  fbx::ComputePolygonSmoothingGroups(kCubeStarts, edges, smooth, groups);
  EXPECT_EQ(groups, std::vector<int>(6, 1));
}

// One hard seam around the middle of a strip of four quads: two patches
// with different bits; the quads within a patch share theirs.
TEST(Smoothing, SeamSplitsPatches) {
  // Control points 0..9 in two rows; quad q uses columns q and q + 1.
  std::vector<int> vertices, starts = {0};
  for (int q = 0; q < 4; ++q) {
    for (int v : {q, q + 1, q + 6, q + 5}) vertices.push_back(v);
    starts.push_back(static_cast<int>(vertices.size()));
  }
  fbx::MeshEdges edges;
  fbx::BuildMeshEdges(vertices, starts, edges);
  std::vector<FbxVector4> normals;
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 4; ++k) normals.emplace_back(q < 2 ? 0.0 : 1.0, 0.0, q < 2 ? 1.0 : 0.0, 0.0);
  }
  std::vector<int> smooth, groups;
  fbx::ComputeEdgeSmoothing(vertices, starts, edges, normals, smooth);
  fbx::ComputePolygonSmoothingGroups(starts, edges, smooth, groups);
  EXPECT_EQ(groups, (std::vector<int>{1, 1, 2, 2}));
}

TEST(Smoothing, ShortNormalsAndEdgelessPolygons) {
  const std::vector<int> vertices = {0, 1, 2, 3};
  const std::vector<int> starts = {0, 3, 4};  // a triangle and a single corner
  fbx::MeshEdges edges;
  fbx::BuildMeshEdges(vertices, starts, edges);
  EXPECT_EQ(edges.edgeCorner.size(), 3u);
  EXPECT_EQ(edges.cornerEdge[3], -1);
  std::vector<int> smooth, groups;
  fbx::ComputeEdgeSmoothing(vertices, starts, edges, {}, smooth);  // too few normals: all smooth
  EXPECT_EQ(smooth, std::vector<int>(3, 1));
  fbx::ComputePolygonSmoothingGroups(starts, edges, smooth, groups);
  EXPECT_EQ(groups, (std::vector<int>{1, 0}));
}

// Edges and edge smoothing run in blocks on the thread pool: a mesh of many
// blocks (a grid of triangles, quads and pentagons with a hard crease and
// control points shared by very many edges) gives the same edges, flags
// and groups on one thread as on several, and the edges are those of a
// walk over the corners.
TEST(Smoothing, LargeMeshTheSameOnAnyThreadCount) {
  const int width = 180, height = 120;
  std::vector<int> vertices, starts{0};
  std::vector<FbxVector4> normals;
  auto point = [&](int x, int y) { return y * (width + 1) + x; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int a = point(x, y), b = point(x + 1, y), c = point(x + 1, y + 1), d = point(x, y + 1);
      std::vector<std::vector<int>> polygons;
      if ((x + y) % 3 == 0) {
        polygons = {{a, b, c}, {a, c, d}};
      } else if ((x + y) % 3 == 1) {
        polygons = {{a, b, c, d}};
      } else {
        polygons = {{a, b, c, d, 0}};  // every fifth corner is point 0: a fan of very many edges
      }
      for (const std::vector<int>& polygon : polygons) {
        for (int v : polygon) {
          vertices.push_back(v);
          // A crease down column 90; a tilt that grows along y elsewhere.
          const double tilt = x < 90 ? 0.0 : 0.5 + 0.001 * y;
          normals.emplace_back(tilt, 0.0, 1.0, 0.0);
        }
        starts.push_back(static_cast<int>(vertices.size()));
      }
    }
  }
  fbx::MeshEdges edges[2];
  std::vector<int> smooth[2], groups[2];
  const int threads[2] = {1, 4};
  for (int t = 0; t < 2; ++t) {
    ThreadPoolSetThreadCount(threads[t]);
    fbx::BuildMeshEdges(vertices, starts, edges[t]);
    fbx::ComputeEdgeSmoothing(vertices, starts, edges[t], normals, smooth[t]);
    fbx::ComputePolygonSmoothingGroups(starts, edges[t], smooth[t], groups[t]);
  }
  ThreadPoolSetThreadCount(0);
  EXPECT_EQ(edges[0].edgeCorner, edges[1].edgeCorner);
  EXPECT_EQ(edges[0].cornerEdge, edges[1].cornerEdge);
  EXPECT_EQ(smooth[0], smooth[1]);
  EXPECT_EQ(groups[0], groups[1]);
  // The edges of a walk over the corners, numbered as first met.
  std::map<std::pair<int, int>, int> seen;
  std::vector<int> edgeCorner, cornerEdge(vertices.size(), -1);
  for (size_t p = 0; p + 1 < starts.size(); ++p) {
    for (int k = starts[p]; k < starts[p + 1]; ++k) {
      const int next = k + 1 < starts[p + 1] ? k + 1 : starts[p];
      const std::pair<int, int> key = std::minmax(vertices[k], vertices[next]);
      auto it = seen.emplace(key, static_cast<int>(edgeCorner.size())).first;
      if (it->second == static_cast<int>(edgeCorner.size())) edgeCorner.push_back(k);
      cornerEdge[k] = it->second;
    }
  }
  EXPECT_EQ(edges[0].edgeCorner, edgeCorner);
  EXPECT_EQ(edges[0].cornerEdge, cornerEdge);
  // The crease (and edges to point 0 across it) are hard, most edges
  // smooth.
  int hard = 0;
  for (int v : smooth[0]) hard += v == 0;
  EXPECT_GT(hard, 0);
  EXPECT_LT(hard, static_cast<int>(smooth[0].size()));
}

// Edges and smoothing groups of a mesh of many blocks of corners and of
// polygons, with patches that run across the blocks' borders (pairs of
// strips joined far apart in polygon order, halves joined at the strips'
// ends) and lone hard triangles: the same edges and groups on one thread as
// on several, and the groups those of a plain walk (patches found by a
// search over the smooth edges, numbered by their first polygon, coloured
// greedily).
TEST(Smoothing, GroupsOfManyBlocksTheSameOnAnyThreadCount) {
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "triangles in no order" : "triangles row by row");
    const int width = 300, height = 200;  // 120,000 triangles
    std::vector<int> triangles;
    auto point = [&](int x, int y) { return y * (width + 1) + x; };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int a = point(x, y), b = point(x + 1, y), c = point(x + 1, y + 1), d = point(x, y + 1);
        for (int v : {a, b, c, a, c, d}) triangles.push_back(v);
      }
    }
    // In no order: nearly every join between two triangles reaches into
    // another block.
    std::vector<int> order(triangles.size() / 3);
    for (size_t t = 0; t < order.size(); ++t) order[t] = static_cast<int>(shuffled ? (t * 7919) % order.size() : t);
    std::vector<int> vertices, starts{0};
    for (int t : order) {
      for (int c = 0; c < 3; ++c) vertices.push_back(triangles[static_cast<size_t>(3 * t + c)]);
      starts.push_back(static_cast<int>(vertices.size()));
    }
    fbx::MeshEdges edges;
    fbx::BuildMeshEdges(vertices, starts, edges);
    // Hard: the horizontal lines of every seventh row, but where y % 14 is 0
    // at column 17 (a bridge that joins two strips far apart in polygon
    // order); the vertical line of column 150, but in the last row of each
    // strip; and every edge of every 97th triangle (patches of their own).
    std::vector<int> smooth(edges.edgeCorner.size(), 1);
    for (size_t e = 0; e < smooth.size(); ++e) {
      const int k = edges.edgeCorner[e];
      const int next = k % 3 == 2 ? k - 2 : k + 1;
      const int u = vertices[static_cast<size_t>(k)], v = vertices[static_cast<size_t>(next)];
      const int ux = u % (width + 1), uy = u / (width + 1), vx = v % (width + 1), vy = v / (width + 1);
      if (uy == vy && uy % 7 == 0 && !(uy % 14 == 0 && std::min(ux, vx) == 17)) smooth[e] = 0;
      if (ux == vx && ux == 150 && std::min(uy, vy) % 7 != 6) smooth[e] = 0;
    }
    for (size_t p = 0; p + 1 < starts.size(); p += 97)
      for (int k = starts[p]; k < starts[p + 1]; ++k) smooth[static_cast<size_t>(edges.cornerEdge[k])] = 0;
    std::vector<int> groups[3];
    const int threads[3] = {1, 3, 8};
    for (int t = 0; t < 3; ++t) {
      ThreadPoolSetThreadCount(threads[t]);
      fbx::MeshEdges again;
      fbx::BuildMeshEdges(vertices, starts, again);
      EXPECT_EQ(edges.edgeCorner, again.edgeCorner) << threads[t] << " threads";
      EXPECT_EQ(edges.cornerEdge, again.cornerEdge) << threads[t] << " threads";
      fbx::ComputePolygonSmoothingGroups(starts, again, smooth, groups[t]);
    }
    ThreadPoolSetThreadCount(0);
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_EQ(groups[0], groups[2]);

    // The plain walk.
    const int polygons = static_cast<int>(starts.size()) - 1;
    std::vector<std::vector<int>> edgePolygons(edges.edgeCorner.size());
    for (int p = 0; p < polygons; ++p)
      for (int k = starts[p]; k < starts[p + 1]; ++k)
        edgePolygons[static_cast<size_t>(edges.cornerEdge[k])].push_back(p);
    std::vector<int> patch(static_cast<size_t>(polygons), -1);
    int patches = 0;
    for (int p = 0; p < polygons; ++p) {
      if (patch[static_cast<size_t>(p)] >= 0) continue;
      std::vector<int> open{p};
      patch[static_cast<size_t>(p)] = patches;
      while (!open.empty()) {
        const int at = open.back();
        open.pop_back();
        for (int k = starts[at]; k < starts[at + 1]; ++k) {
          const int e = edges.cornerEdge[k];
          if (!smooth[static_cast<size_t>(e)]) continue;
          for (int q : edgePolygons[static_cast<size_t>(e)]) {
            if (patch[static_cast<size_t>(q)] >= 0) continue;
            patch[static_cast<size_t>(q)] = patches;
            open.push_back(q);
          }
        }
      }
      ++patches;
    }
    std::vector<std::set<int>> neighbours(static_cast<size_t>(patches));
    for (const std::vector<int>& users : edgePolygons)
      for (int p : users)
        for (int q : users)
          if (patch[static_cast<size_t>(p)] != patch[static_cast<size_t>(q)])
            neighbours[static_cast<size_t>(patch[static_cast<size_t>(p)])].insert(patch[static_cast<size_t>(q)]);
    std::vector<uint32_t> colour(static_cast<size_t>(patches), 0);
    for (int c = 0; c < patches; ++c) {
      uint32_t used = 0;
      for (int o : neighbours[static_cast<size_t>(c)])
        if (o < c) used |= colour[static_cast<size_t>(o)];
      uint32_t bit = 0;
      for (int b = 0; b < 32 && !bit; ++b)
        if (!(used & (1u << b))) bit = 1u << b;
      colour[static_cast<size_t>(c)] = bit ? bit : 1u << (c % 32);
    }
    std::vector<int> expected(static_cast<size_t>(polygons));
    for (int p = 0; p < polygons; ++p)
      expected[static_cast<size_t>(p)] = static_cast<int>(colour[static_cast<size_t>(patch[static_cast<size_t>(p)])]);
    EXPECT_EQ(groups[0], expected);
    EXPECT_GT(patches, 1200);
  }
}

}  // namespace
