// Ear clipping in the polygon's best-fit plane.
//
// Why the Newell normal: it is the area vector of the polygon, defined for
// every corner count and stable for slightly non-planar polygons, and its
// direction follows the polygon's own winding. Projected onto the plane
// with the basis (u, v), u x v = normal, the polygon is counter-clockwise,
// so an ear is a convex corner whose triangle holds no other corner, and
// emitting (previous, corner, next) keeps the winding.
//
// Work bound: each ear test looks at every remaining corner, so one
// polygon could cost count^3 in the worst case. Every step is counted (ear
// tests, the corners they look at, corners passed over); past kWorkPerCorner
// x count steps, or kWorkMax in all, the rest of the polygon becomes a fan
// from the current corner, which still gives count - 2 triangles in order.
// So a polygon takes time linear in its corners whatever its shape: one of a
// million corners (which no modeller writes) cannot stall the import.
#include "platform/fbx/mesh/fbx_triangulate.h"

#include <algorithm>
#include <cmath>

#include "platform/fbx/document/fbx_read.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace fbx {
namespace {

constexpr long long kWorkPerCorner = 4096;
constexpr long long kWorkMax = 1LL << 26;

struct Point2 {
  double x, y;
};

double Cross(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SamePoint(const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }

void Fan(int count, std::vector<int>& corners) {
  for (int i = 1; i + 1 < count; ++i) {
    corners.push_back(0);
    corners.push_back(i);
    corners.push_back(i + 1);
  }
}

}  // namespace

int TriangulatePolygon(const FbxVector4* points, int count, std::vector<int>& corners) {
  if (count < 3) return 0;
  if (count == 3) {
    corners.push_back(0);
    corners.push_back(1);
    corners.push_back(2);
    return 1;
  }

  // Newell normal.
  double n[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    const FbxVector4& a = points[i];
    const FbxVector4& b = points[(i + 1) % count];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0) || !std::isfinite(length)) {
    Fan(count, corners);  // no plane: collinear, repeated or unusable points
    return count - 2;
  }
  for (double& c : n) c /= length;

  // Basis of the plane: u = e x n with e the axis least aligned with n,
  // v = n x u.
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::fabs(n[k]) < std::fabs(n[axis])) axis = k;
  }
  double e[3] = {0.0, 0.0, 0.0};
  e[axis] = 1.0;
  double u[3] = {e[1] * n[2] - e[2] * n[1], e[2] * n[0] - e[0] * n[2], e[0] * n[1] - e[1] * n[0]};
  const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= ul;
  const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};

  // Small polygons (nearly all of them) keep their working lists on the
  // stack: no allocation per polygon.
  constexpr int kSmall = 16;
  Point2 pSmall[kSmall];
  int prevSmall[kSmall], nextSmall[kSmall];
  std::vector<Point2> pLarge;
  std::vector<int> prevLarge, nextLarge;
  if (count > kSmall) {
    pLarge.resize(static_cast<size_t>(count));
    prevLarge.resize(static_cast<size_t>(count));
    nextLarge.resize(static_cast<size_t>(count));
  }
  Point2* p = count > kSmall ? pLarge.data() : pSmall;
  int* prev = count > kSmall ? prevLarge.data() : prevSmall;
  int* next = count > kSmall ? nextLarge.data() : nextSmall;
  for (int i = 0; i < count; ++i) {
    const FbxVector4& q = points[i];
    p[i] = {q[0] * u[0] + q[1] * u[1] + q[2] * u[2], q[0] * v[0] + q[1] * v[1] + q[2] * v[2]};
    prev[i] = (i + count - 1) % count;
    next[i] = (i + 1) % count;
  }

  const long long budget = std::min(kWorkPerCorner * count, kWorkMax);
  long long work = 0;
  auto isEar = [&](int a, int b, int c) {
    ++work;
    if (!(Cross(p[a], p[b], p[c]) > 0.0)) return false;
    for (int k = next[c]; k != a && work <= budget; k = next[k]) {
      ++work;
      const Point2& q = p[k];
      if (SamePoint(q, p[a]) || SamePoint(q, p[b]) || SamePoint(q, p[c])) continue;
      if (Cross(p[a], p[b], q) >= 0.0 && Cross(p[b], p[c], q) >= 0.0 && Cross(p[c], p[a], q) >= 0.0) {
        return false;
      }
    }
    return true;
  };
  auto clip = [&](int b) {
    const int a = prev[b], c = next[b];
    corners.push_back(a);
    corners.push_back(b);
    corners.push_back(c);
    next[a] = c;
    prev[c] = a;
  };

  int remaining = count;
  int cur = 1;
  int misses = 0;
  while (remaining > 3) {
    if (work > budget) {
      // Out of budget: the rest as a fan from the current corner.
      int b = next[cur];
      for (; remaining > 2; --remaining) {
        const int c = next[b];
        corners.push_back(cur);
        corners.push_back(b);
        corners.push_back(c);
        b = c;
      }
      return count - 2;
    }
    if (isEar(prev[cur], cur, next[cur])) {
      const int after = next[cur];
      clip(cur);
      cur = after;
      --remaining;
      misses = 0;
      continue;
    }
    cur = next[cur];
    if (++misses < remaining) continue;
    // A whole round without an ear (degenerate or self-crossing polygon):
    // clip the first convex corner, or failing that the current one.
    int pick = cur;
    for (int k = 0, c = cur; k < remaining; ++k, c = next[c], ++work) {
      if (Cross(p[prev[c]], p[c], p[next[c]]) > 0.0) {
        pick = c;
        break;
      }
    }
    const int after = next[pick];
    clip(pick);
    cur = after;
    --remaining;
    misses = 0;
  }
  corners.push_back(prev[cur]);
  corners.push_back(cur);
  corners.push_back(next[cur]);
  return count - 2;
}

void TriangulateMesh(const std::vector<FbxVector4>& controlPoints, const std::vector<int>& polygonVertices,
                     const std::vector<int>& starts, std::vector<int>& sourcePolygon, IndexMap& sourceCorner) {
  const int polygons = starts.empty() ? 0 : static_cast<int>(starts.size()) - 1;
  // Every polygon of n >= 3 corners gives n - 2 triangles, so each block of
  // polygons knows where its triangles go before any is cut: the blocks are
  // cut on the thread pool, each writing only its own part of the lists,
  // which are made at their final size.
  constexpr int kBlock = SizeGate(4096, 16);
  const int blocks = (polygons + kBlock - 1) / kBlock;
  std::vector<size_t> blockFirst(static_cast<size_t>(blocks) + 1, 0);
  int largest = 0;
  for (int b = 0; b < blocks; ++b) {
    size_t triangles = 0;
    for (int poly = b * kBlock; poly < std::min(polygons, (b + 1) * kBlock); ++poly) {
      const int size = starts[poly + 1] - starts[poly];
      if (size >= 3) triangles += static_cast<size_t>(size - 2);
      largest = std::max(largest, size);
    }
    blockFirst[static_cast<size_t>(b) + 1] = blockFirst[static_cast<size_t>(b)] + triangles;
  }
  // A corner is its triangle's first source corner plus a byte when every
  // polygon's corners are numbered within a byte; else a plain list.
  const bool compact = largest <= 256;
  const size_t triangleCount = blockFirst.back();
  // The lists are mapped first (on the thread pool), so that filling them
  // takes no page faults.
  sourcePolygon.clear();
  ReserveMapped(sourcePolygon, triangleCount);
  sourcePolygon.resize(triangleCount);
  std::vector<int> triangleFirst, plain;
  std::vector<uint8_t> offsets;
  ReserveMapped(compact ? triangleFirst : plain, compact ? triangleCount : 3 * triangleCount);
  (compact ? triangleFirst : plain).resize(compact ? triangleCount : 3 * triangleCount);
  if (compact) {
    ReserveMapped(offsets, 3 * triangleCount);
    offsets.resize(3 * triangleCount);
  }
  // Corner c of triangle t is corner local[c] of the polygon that starts
  // at corner `first`.
  auto put = [&](size_t t, const int* local, int first) {
    if (compact) {
      triangleFirst[t] = first;
      for (size_t c = 0; c < 3; ++c) offsets[3 * t + c] = static_cast<uint8_t>(local[c]);
    } else {
      for (size_t c = 0; c < 3; ++c) plain[3 * t + c] = first + local[c];
    }
  };
  ParallelFor(blocks, 1, [&](int begin, int end) {
    std::vector<FbxVector4> points;
    std::vector<int> local;
    for (int b = begin; b < end; ++b) {
      size_t t = blockFirst[static_cast<size_t>(b)];
      for (int poly = b * kBlock; poly < std::min(polygons, (b + 1) * kBlock); ++poly) {
        const int first = starts[poly];
        const int size = starts[poly + 1] - first;
        if (size < 3) continue;
        if (size == 3) {
          static const int kSame[3] = {0, 1, 2};
          sourcePolygon[t] = poly;
          put(t, kSame, first);
          ++t;
          continue;
        }
        points.resize(static_cast<size_t>(size));
        for (int k = 0; k < size; ++k) points[k] = controlPoints[static_cast<size_t>(polygonVertices[first + k])];
        local.clear();
        const int triangles = TriangulatePolygon(points.data(), size, local);
        for (int i = 0; i < triangles; ++i) {
          sourcePolygon[t + static_cast<size_t>(i)] = poly;
          put(t + static_cast<size_t>(i), local.data() + 3 * i, first);
        }
        t += static_cast<size_t>(triangles);
      }
    }
  });
  sourceCorner = compact ? IndexMap(std::move(triangleFirst), std::move(offsets)) : IndexMap(std::move(plain));
}

void TriangulateMesh(const std::vector<FbxVector4>& controlPoints, const std::vector<int>& polygonVertices,
                     const std::vector<int>& starts, std::vector<int>& sourcePolygon,
                     std::vector<int>& sourceCorner) {
  IndexMap map;
  TriangulateMesh(controlPoints, polygonVertices, starts, sourcePolygon, map);
  sourceCorner.resize(map.size());
  for (size_t k = 0; k < map.size(); ++k) sourceCorner[k] = map[k];
}

}  // namespace fbx
