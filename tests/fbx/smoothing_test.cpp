#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "platform/fbx/fbx_smoothing.h"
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

}  // namespace
