// Builds a bounding-volume tree over 1,000,000 random triangles (leaf size 1,
// as the occluder scene and the collision tree use) and casts 1,000,000
// random rays through it with the shadow-ray walk: depth-first (node, child 1,
// child 2), a candidate-plane box test per node, RayIntersectTriangleAhead per
// leaf triangle, stopping at the first hit. Prints build seconds and rays per
// second.
//   bench_bvh [triangles] [rays]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/bvh.h"
#include "support/geometry.h"

namespace {

// The ray (a half-line) meets the box: the candidate-plane test.
bool RayHitsBox(const float* mn, const float* mx, const Vec3& origin, const Vec3& dir) {
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {dir.x, dir.y, dir.z};
  float cand[3];
  int between = 0;
  for (int a = 0; a < 3; ++a) {
    if (o[a] < mn[a]) cand[a] = mn[a];
    else if (o[a] > mx[a]) cand[a] = mx[a];
    else { cand[a] = 0; between |= 1 << a; }
  }
  if (between == 7) return true;  // origin inside
  double t[3];
  for (int a = 0; a < 3; ++a)
    t[a] = (!(between >> a & 1) && d[a] != 0.0f) ? (static_cast<double>(cand[a]) - o[a]) / d[a] : -1.0;
  int axis = 0;
  if (t[1] > t[axis]) axis = 1;
  if (t[2] > t[axis]) axis = 2;
  if (t[axis] < 0) return false;
  for (int a = 0; a < 3; ++a) {
    if (a == axis) continue;
    float p = static_cast<float>(o[a] + t[axis] * d[a]);
    if (p < mn[a] || p > mx[a]) return false;
  }
  return true;
}

bool TraceAnyHit(const BvhTree& tree, const std::vector<Vec3>& verts, const Vec3& origin, const Vec3& dir,
                 std::vector<int>& stack) {
  stack.clear();
  stack.push_back(1);
  while (!stack.empty()) {
    const BvhNode& n = tree.nodes[stack.back() - 1];
    stack.pop_back();
    if (!RayHitsBox(n.min, n.max, origin, dir)) continue;
    for (int i = 0; i < n.triangleCount; ++i) {
      const BvhTriangle& t = tree.triangles[n.firstTriangle + i];
      float w0, w1, w2, dist;
      if (RayIntersectTriangleAhead(origin, dir, verts[t.vertex[0]], verts[t.vertex[1]], verts[t.vertex[2]], w0,
                                    w1, w2, dist) == 0)
        return true;
    }
    if (n.child2) stack.push_back(n.child2);
    if (n.child1) stack.push_back(n.child1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int triangleCount = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rayCount = argc > 2 ? std::atoi(argv[2]) : 1000000;
  std::mt19937 rng(12345);
  auto unit = [&rng] { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); };

  // Triangles of edge up to 1 unit scattered through a 100-unit cube.
  std::vector<Vec3> verts;
  std::vector<int> indices;
  verts.reserve(3 * static_cast<size_t>(triangleCount));
  indices.reserve(3 * static_cast<size_t>(triangleCount));
  for (int i = 0; i < triangleCount; ++i) {
    Vec3 p{unit() * 100, unit() * 100, unit() * 100};
    verts.push_back(p);
    verts.push_back(Vec3{p.x + unit(), p.y + unit(), p.z});
    verts.push_back(Vec3{p.x, p.y + unit(), p.z + unit()});
    for (int k = 0; k < 3; ++k) indices.push_back(3 * i + k);
  }

  BvhTree tree{};
  tree.leafSize = 1;
  tree.vertices = &verts[0].x;
  tree.indices = indices.data();
  tree.triangleCount = triangleCount;
  auto t0 = std::chrono::steady_clock::now();
  int built = BvhBuild(tree);
  auto t1 = std::chrono::steady_clock::now();
  double buildSeconds = std::chrono::duration<double>(t1 - t0).count();
  if (built != 0) {
    std::printf("build failed\n");
    return 1;
  }

  std::vector<Vec3> origins(rayCount), dirs(rayCount);
  for (int i = 0; i < rayCount; ++i) {
    origins[i] = Vec3{unit() * 100, unit() * 100, unit() * 100};
    Vec3 d{unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1};
    if (Vec3Normalize(dirs[i], d) != 0) dirs[i] = Vec3{0, 0, 1};
  }
  std::vector<int> stack;
  int hits = 0;
  auto t2 = std::chrono::steady_clock::now();
  for (int i = 0; i < rayCount; ++i) hits += TraceAnyHit(tree, verts, origins[i], dirs[i], stack) ? 1 : 0;
  auto t3 = std::chrono::steady_clock::now();
  double raySeconds = std::chrono::duration<double>(t3 - t2).count();

  std::printf("triangles %d, nodes %d\n", triangleCount, tree.nodeCount);
  std::printf("build seconds %.3f\n", buildSeconds);
  std::printf("rays %d, hits %d, seconds %.3f, rays per second %.0f\n", rayCount, hits, raySeconds,
              rayCount / raySeconds);
  BvhFree(tree);
  return 0;
}
