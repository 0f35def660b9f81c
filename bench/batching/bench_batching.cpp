// Mesh batching and smooth normals on large objects:
//   1. a 1,000,000-triangle single-material grid, batched and streamed;
//   2. a 100,000-triangle grid whose triangles carry 16 materials at random,
//      batched and streamed;
//   3. smooth corner frames over a 20,000-triangle fan (one vertex shared by
//      every triangle), without and with smoothing groups and angle limit.
// Beside 1 and 2, in the same run, meshoptimizer's meshopt_generateVertexRemap
// deduplicates the same corner stream (every corner's position, normal,
// tangent, sign, three UV pairs, colour and material, in triangle order) by exact
// equality; the ratio of MeshBuildBatches (sort, corner vertices, merge, bind
// pose) to that remap is printed. Best of several runs each, and the first.
//   bench_batching [runs] [fresh]
// "fresh" leaves the allocator as it is, so that large blocks come as new
// pages from the kernel at every run (slow to touch on virtual machines);
// by default freed blocks are kept in the process and reused.
#include <malloc.h>
#if QVT_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/normals/normals.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Grid {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  ExportObject object;
};

// A grid of quads (two triangles each) with per-vertex corner attributes, so
// every vertex's corners merge into one output vertex per material.
void MakeGrid(Grid& g, int columns, int rows, int materials, unsigned seed) {
  std::mt19937 rng(seed);
  g.vertices.clear();
  g.triangles.clear();
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x)
      g.vertices.push_back({static_cast<float>(x), static_cast<float>(y), std::sin(x * 0.1f) * std::cos(y * 0.1f)});
  auto corner = [&](Triangle& t, int j, int v) {
    const Vec3& p = g.vertices[v];
    t.corners[j] = v;
    t.colors[j] = 0xFFFFFFFFu;
    for (int s = 0; s < 3; ++s) t.uv[s][j] = p.x / columns, t.uv[s][3 + j] = p.y / rows;
    t.normals[j] = {0.0f, -p.z * 0.1f, 1.0f};
    t.tangents[j] = {1.0f, 0.0f, p.z * 0.1f};
  };
  std::uniform_int_distribution<int> pick(0, materials - 1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      int v00 = y * (columns + 1) + x, v10 = v00 + 1, v01 = v00 + columns + 1, v11 = v01 + 1;
      const int quad[2][3] = {{v00, v10, v01}, {v01, v10, v11}};
      for (const auto& q : quad) {
        Triangle t;
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        for (int j = 0; j < 3; ++j) corner(t, j, q[j]);
        t.material = pick(rng);
        g.triangles.push_back(t);
      }
    }
  std::memset(static_cast<void*>(&g.object), 0, sizeof g.object);
  Mat44Identity(g.object.worldMatrix);
  Mat44Identity(g.object.localMatrix);
  g.object.vertexCount = static_cast<int>(g.vertices.size());
  g.object.vertices = g.vertices.data();
  g.object.triangleCount = static_cast<int>(g.triangles.size());
  g.object.triangles = g.triangles.data();
}

struct Corner {
  float position[3], normal[3], tangent[3], sign, uv[6];
  uint32_t color;
  int material;  // a vertex belongs to one batch: one material
};

void BenchGrid(const char* name, int columns, int rows, int materials, int runs) {
  Grid g;
  MakeGrid(g, columns, rows, materials, 1);
  double batches = 1e30, streams = 1e30, objects = 1e30, remap = 1e30, firstBatches = 0, firstRemap = 0;
  int vertexCount = 0;
  size_t unique = 0;
  for (int r = 0; r < runs; ++r) {
    MeshBatchList list;
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    MeshStreams out;
    MeshObject object;
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    double t0 = Now();
    MeshBuildBatches(1, &g.object, &list);
    double t1 = Now();
    MeshBuildStreams(1, &list, out);
    double t2 = Now();
    MeshBuildObjects(1, &g.object, &list, &object);
    double t3 = Now();
    if (r == 0) firstBatches = t1 - t0;
    batches = std::min(batches, t1 - t0);
    streams = std::min(streams, t2 - t1);
    objects = std::min(objects, t3 - t2);
    vertexCount = out.vertexCount;
    MeshFreeObjects(1, &object);
    MeshFreeStreams(out);
    MeshFreeBatches(1, &list);
  }

#if QVT_HAVE_MESHOPTIMIZER
  // The same corners as one stream, in triangle order.
  std::vector<Corner> corners(g.triangles.size() * 3);
  for (size_t i = 0; i < g.triangles.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      const Triangle& t = g.triangles[i];
      Corner& c = corners[3 * i + j];
      const Vec3& p = g.vertices[t.corners[j]];
      c.position[0] = p.x, c.position[1] = p.y, c.position[2] = p.z;
      c.normal[0] = t.normals[j].x, c.normal[1] = t.normals[j].y, c.normal[2] = t.normals[j].z;
      c.tangent[0] = t.tangents[j].x, c.tangent[1] = t.tangents[j].y, c.tangent[2] = t.tangents[j].z;
      c.sign = t.handedness ? -1.0f : 1.0f;
      for (int s = 0; s < 3; ++s) c.uv[2 * s] = t.uv[s][j], c.uv[2 * s + 1] = t.uv[s][3 + j];
      c.color = t.colors[j];
      c.material = t.material;
    }
  std::vector<unsigned int> table(corners.size());
  for (int r = 0; r < runs; ++r) {
    double t0 = Now();
    unique = meshopt_generateVertexRemap(table.data(), nullptr, corners.size(), corners.data(), corners.size(),
                                         sizeof(Corner));
    if (r == 0) firstRemap = Now() - t0;
    remap = std::min(remap, Now() - t0);
  }
#endif
  std::printf("%s: %d triangles, %d materials, %d output vertices (meshopt unique %zu)\n", name,
              g.object.triangleCount, materials, vertexCount, unique);
  std::printf("  MeshBuildBatches %.3f s, MeshBuildStreams %.3f s, MeshBuildObjects %.3f s\n", batches, streams,
              objects);
#if QVT_HAVE_MESHOPTIMIZER
  std::printf("  meshopt_generateVertexRemap %.3f s; batches / remap = %.2f (first runs: %.3f s / %.3f s = %.2f)\n",
              remap, batches / remap, firstBatches, firstRemap, firstBatches / firstRemap);
#else
  (void)remap, (void)firstRemap, (void)firstBatches;
  std::printf("  (meshoptimizer not built in: no comparison)\n");
#endif
}

void BenchFan(int triangles, int runs) {
  std::vector<Vec3> vertices;
  std::vector<Triangle> tris;
  vertices.push_back({0, 0, 0});
  for (int k = 0; k <= triangles; ++k) {
    double a = 2.0 * 3.141592653589793 * k / triangles;
    vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)),
                        static_cast<float>(0.2 * std::sin(7 * a))});
  }
  for (int k = 0; k < triangles; ++k) {
    Triangle t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    t.corners[0] = 0, t.corners[1] = k + 1, t.corners[2] = k + 2;
    const float uv[6] = {0.5f, vertices[k + 1].x, vertices[k + 2].x, 0.5f, vertices[k + 1].y, vertices[k + 2].y};
    std::memcpy(t.uv[0], uv, sizeof uv);
    t.smoothingGroups = 1u << (k % 3);
    if (k % 3 == 1) t.smoothingGroups |= 1u;
    tris.push_back(t);
  }
  ExportObject o;
  std::memset(static_cast<void*>(&o), 0, sizeof o);
  Mat44Identity(o.worldMatrix);
  o.vertexCount = static_cast<int>(vertices.size());
  o.vertices = vertices.data();
  o.triangleCount = triangles;
  o.triangles = tris.data();
  struct Mode {
    const char* name;
    int groups, angle;
  };
  const Mode modes[] = {{"plain", 0, 0}, {"groups + angle 60", 1, 1}};
  for (const Mode& m : modes) {
    double face = 1e30, smooth = 1e30;
    for (int r = 0; r < runs; ++r) {
      double t0 = Now();
      NormalsComputeFaceFrames(&o, 0);
      double t1 = Now();
      NormalsComputeSmooth(o, 1, m.groups, m.angle, 60.0f, 0);
      double t2 = Now();
      face = std::min(face, t1 - t0);
      smooth = std::min(smooth, t2 - t1);
    }
    std::printf("fan of %d triangles, %s: face frames %.4f s, smooth %.3f s\n", triangles, m.name, face, smooth);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  // Keep freed blocks in the process, so that repeated runs measure the
  // work and not the kernel mapping fresh pages (costly on virtual
  // machines); the first run of each case still pays for them.
  if (argc <= 2 || std::strcmp(argv[2], "fresh") != 0) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  BenchGrid("single material", 500, 1000, 1, runs);
  BenchGrid("16 materials", 250, 200, 16, runs);
  BenchFan(20000, runs);
  return 0;
}
