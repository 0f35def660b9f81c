#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fbx/mesh/fbx_triangulate.h"
#include "support/thread_pool.h"

namespace {

using Poly = std::vector<FbxVector4>;

double Cross2(const FbxVector4& a, const FbxVector4& b, const FbxVector4& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double Area2(const Poly& p) {
  double a = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    const FbxVector4& q = p[i];
    const FbxVector4& r = p[(i + 1) % p.size()];
    a += q[0] * r[1] - r[0] * q[1];
  }
  return a;
}

// Checks a triangulation of a simple polygon in the xy plane: count - 2
// triangles, all wound like the polygon, areas adding up to the polygon's,
// and no corner strictly inside any triangle.
void ExpectSound(const Poly& poly) {
  std::vector<int> corners;
  const int n = static_cast<int>(poly.size());
  ASSERT_EQ(fbx::TriangulatePolygon(poly.data(), n, corners), n - 2);
  ASSERT_EQ(corners.size(), static_cast<size_t>(3 * (n - 2)));
  const double sign = Area2(poly) > 0 ? 1.0 : -1.0;
  double sum = 0.0;
  for (size_t t = 0; t < corners.size(); t += 3) {
    const FbxVector4 &a = poly[corners[t]], &b = poly[corners[t + 1]], &c = poly[corners[t + 2]];
    const double area = Cross2(a, b, c) * sign;
    EXPECT_GT(area, 0.0) << "triangle " << t / 3;
    sum += area;
    for (int k = 0; k < n; ++k) {
      if (k == corners[t] || k == corners[t + 1] || k == corners[t + 2]) continue;
      const FbxVector4& q = poly[k];
      const bool inside = Cross2(a, b, q) * sign > 0 && Cross2(b, c, q) * sign > 0 && Cross2(c, a, q) * sign > 0;
      EXPECT_FALSE(inside) << "corner " << k << " inside triangle " << t / 3;
    }
  }
  EXPECT_NEAR(sum, std::fabs(Area2(poly)), 1e-9);
}

TEST(Triangulate, ConvexPolygonsGiveTheFanFromCornerZero) {
  Poly pentagon;
  for (int i = 0; i < 5; ++i) {
    pentagon.emplace_back(std::cos(i * 1.2566370614359172), std::sin(i * 1.2566370614359172), 0.0);
  }
  std::vector<int> corners;
  ASSERT_EQ(fbx::TriangulatePolygon(pentagon.data(), 5, corners), 3);
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  corners.clear();
  const Poly quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ASSERT_EQ(fbx::TriangulatePolygon(quad.data(), 4, corners), 2);
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST(Triangulate, ConcavePolygonsInBothWindings) {
  const std::vector<Poly> cases = {
      // A quad whose corner 1 is reflex: the fan from 0 would cross it.
      {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 3, 0}},
      // An L, an arrow and a comb.
      {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
      {{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {0.5, 1, 0}},
      {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 1, 0}, {3, 3, 0}, {2, 1, 0}, {1, 3, 0}, {0, 1, 0}},
  };
  for (const Poly& c : cases) {
    SCOPED_TRACE(c.size());
    ExpectSound(c);
    const Poly reversed(c.rbegin(), c.rend());
    ExpectSound(reversed);
  }
}

// The same concave polygon turned into a tilted plane keeps its cut and its
// winding: the triangles' normals point like the polygon's.
TEST(Triangulate, TiltedPlaneKeepsWinding) {
  const Poly flat = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  std::vector<int> flatCorners;
  fbx::TriangulatePolygon(flat.data(), 6, flatCorners);
  // (x, y) -> (x, 0.6 y, 0.8 y) + (3, -1, 2): normal (0, -0.8, 0.6).
  Poly tilted;
  for (const FbxVector4& p : flat) tilted.emplace_back(p[0] + 3, 0.6 * p[1] - 1, 0.8 * p[1] + 2);
  std::vector<int> corners;
  ASSERT_EQ(fbx::TriangulatePolygon(tilted.data(), 6, corners), 4);
  EXPECT_EQ(corners, flatCorners);
  for (size_t t = 0; t < corners.size(); t += 3) {
    const FbxVector4 &a = tilted[corners[t]], &b = tilted[corners[t + 1]], &c = tilted[corners[t + 2]];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double ny = e1[2] * e2[0] - e1[0] * e2[2];
    const double nz = e1[0] * e2[1] - e1[1] * e2[0];
    EXPECT_LT(ny, 0.0);
    EXPECT_GT(nz, 0.0);
  }
}

TEST(Triangulate, DegenerateAndTinyPolygons) {
  std::vector<int> corners;
  const Poly line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(fbx::TriangulatePolygon(line.data(), 4, corners), 2);
  EXPECT_EQ(corners.size(), 6u);
  const Poly same = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  corners.clear();
  EXPECT_EQ(fbx::TriangulatePolygon(same.data(), 5, corners), 3);
  const double nan = std::nan("");
  const Poly broken = {{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  corners.clear();
  EXPECT_EQ(fbx::TriangulatePolygon(broken.data(), 4, corners), 2);
  for (int k : corners) {
    EXPECT_GE(k, 0);
    EXPECT_LT(k, 4);
  }
  corners.clear();
  EXPECT_EQ(fbx::TriangulatePolygon(line.data(), 2, corners), 0);
  EXPECT_EQ(fbx::TriangulatePolygon(line.data(), 0, corners), 0);
  EXPECT_TRUE(corners.empty());
}

// A comb of thousands of teeth: every corner is used, the count is right and
// the work stays bounded.
TEST(Triangulate, HugeConcavePolygon) {
  Poly comb;
  const int teeth = 3000;
  for (int i = 0; i < teeth; ++i) {
    comb.emplace_back(i, 0.0, 0.0);
    comb.emplace_back(i + 0.5, (i % 2) ? 5.0 : 1.0, 0.0);
  }
  comb.emplace_back(teeth, 0.0, 0.0);
  comb.emplace_back(teeth, -1.0, 0.0);
  comb.emplace_back(0.0, -1.0, 0.0);
  // Counter-clockwise seen from +z: reverse the upper walk.
  const Poly poly(comb.rbegin(), comb.rend());
  std::vector<int> corners;
  const int n = static_cast<int>(poly.size());
  ASSERT_EQ(fbx::TriangulatePolygon(poly.data(), n, corners), n - 2);
  std::vector<int> used(static_cast<size_t>(n), 0);
  for (int k : corners) {
    ASSERT_GE(k, 0);
    ASSERT_LT(k, n);
    used[k] = 1;
  }
  for (int u : used) EXPECT_EQ(u, 1);
}

// A comb of 200000 corners goes past the work budget: the rest is a fan,
// still count - 2 triangles over every corner, in time linear in the corners
// (ear clipping alone would take minutes).
TEST(Triangulate, PolygonBeyondTheWorkBudget) {
  Poly comb;
  const int teeth = 100000;
  for (int i = 0; i < teeth; ++i) {
    comb.emplace_back(i, 0.0, 0.0);
    comb.emplace_back(i + 0.5, (i % 2) ? 5.0 : 1.0, 0.0);
  }
  comb.emplace_back(teeth, -1.0, 0.0);
  comb.emplace_back(0.0, -1.0, 0.0);
  const Poly poly(comb.rbegin(), comb.rend());
  std::vector<int> corners;
  const int n = static_cast<int>(poly.size());
  ASSERT_EQ(fbx::TriangulatePolygon(poly.data(), n, corners), n - 2);
  ASSERT_EQ(corners.size(), static_cast<size_t>(3 * (n - 2)));
  std::vector<int> used(static_cast<size_t>(n), 0);
  for (int k : corners) {
    ASSERT_GE(k, 0);
    ASSERT_LT(k, n);
    used[k] = 1;
  }
  for (int u : used) EXPECT_EQ(u, 1);
}

TEST(Triangulate, MeshMapsEveryTriangleToItsSource) {
  const std::vector<FbxVector4> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  // A line (2 corners, dropped), a triangle and a quad.
  const std::vector<int> vertices = {0, 1, 1, 4, 2, 0, 1, 2, 3};
  const std::vector<int> starts = {0, 2, 5, 9};
  std::vector<int> polygon, corner;
  fbx::TriangulateMesh(points, vertices, starts, polygon, corner);
  EXPECT_EQ(polygon, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(corner, (std::vector<int>{2, 3, 4, 5, 6, 7, 5, 7, 8}));
}

// Corners are held as a triangle's first corner plus a byte while every
// polygon has at most 256 corners, else as a plain list: both give the same
// corners as cutting polygon by polygon, on each side of the limit.
TEST(Triangulate, MeshMapsCornersOfLargePolygons) {
  for (int large : {256, 257, 600}) {
    std::vector<FbxVector4> points;
    std::vector<int> vertices, starts{0};
    for (int size : {4, large, 3}) {
      for (int k = 0; k < size; ++k) {
        const double a = 6.283185307179586 * k / size;
        const double r = k % 2 ? 0.6 : 1.0;  // concave: not a fan
        points.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
        vertices.push_back(static_cast<int>(points.size()) - 1);
      }
      starts.push_back(static_cast<int>(vertices.size()));
    }
    std::vector<int> polygon, corner;
    fbx::TriangulateMesh(points, vertices, starts, polygon, corner);
    size_t t = 0;
    for (size_t p = 0; p + 1 < starts.size(); ++p) {
      const int size = starts[p + 1] - starts[p];
      std::vector<int> local;
      fbx::TriangulatePolygon(points.data() + starts[p], size, local);
      for (size_t i = 0; i < local.size(); ++i, ++t) {
        ASSERT_LT(t, corner.size()) << large;
        EXPECT_EQ(polygon[t / 3], static_cast<int>(p)) << large;
        EXPECT_EQ(corner[t], starts[p] + local[i]) << large << " corner " << t;
      }
    }
    EXPECT_EQ(t, corner.size()) << large;
  }
}

// A mesh is cut in blocks of polygons on the thread pool: the lists are the
// same on one thread as on several, and each block's triangles follow the
// polygon-by-polygon cut of the polygons alone.
TEST(Triangulate, MeshGivesTheSameListsOnAnyThreadCount) {
  std::vector<FbxVector4> points;
  std::vector<int> vertices, starts{0};
  for (int p = 0; p < 20000; ++p) {
    // Triangles, quads, concave arrows and short polygons in turn.
    const int kind = p % 5;
    const int size = kind == 0 ? 3 : kind == 1 ? 4 : kind == 2 ? 6 : kind == 3 ? 2 : 5;
    for (int k = 0; k < size; ++k) {
      const double a = 6.283185307179586 * k / size;
      const double r = (kind == 2 && k % 2) ? 0.3 : 1.0;  // a star: concave
      points.emplace_back(p + r * std::cos(a), r * std::sin(a), 0.01 * (p % 7));
      vertices.push_back(static_cast<int>(points.size()) - 1);
    }
    starts.push_back(static_cast<int>(vertices.size()));
  }
  std::vector<int> polygon[2], corner[2];
  const int threads[2] = {1, 4};
  for (int t = 0; t < 2; ++t) {
    ThreadPoolSetThreadCount(threads[t]);
    fbx::TriangulateMesh(points, vertices, starts, polygon[t], corner[t]);
  }
  ThreadPoolSetThreadCount(0);
  EXPECT_EQ(polygon[0], polygon[1]);
  EXPECT_EQ(corner[0], corner[1]);
  // The same as cutting polygon by polygon.
  size_t t = 0;
  for (size_t p = 0; p + 1 < starts.size(); ++p) {
    const int size = starts[p + 1] - starts[p];
    if (size < 3) continue;
    std::vector<int> local;
    fbx::TriangulatePolygon(points.data() + starts[p], size, local);
    for (size_t i = 0; i < local.size(); ++i, ++t) {
      ASSERT_LT(t / 3, polygon[0].size());
      EXPECT_EQ(polygon[0][t / 3], static_cast<int>(p));
      EXPECT_EQ(corner[0][t], starts[p] + local[i]);
    }
  }
  EXPECT_EQ(t, corner[0].size());
}

}  // namespace
