// Vertex weld on a million vertices.
//
//   scripts/bench.sh weld            (or: bench_weld soup|cloud|dense for one scene)
//
// Prints, for three scenes of 1,000,000 vertices, the seconds SceneWeldVertices
// takes (the first run, then the best of three more; wall clock, and processor
// time of the best) and the survivors it leaves. The heap keeps freed memory for
// reuse (mallopt below), so the later runs measure the weld itself, while the
// first also pays for mapping fresh memory pages (slow on some virtual machines).
// - soup: a 500 x 500 grid of quads stored as separate triangles (six vertices
//   per quad, as an unwelded export gives them), the first 1,000,000 of them;
// - cloud: uniform random points in a 100 m cube (almost nothing welds);
// - dense: uniform random points in a 1 m cube with a 0.01 weld distance
//   (many welds, many near misses).
// Then, as a yardstick, the plain pairwise search on the first 20,000 soup
// vertices.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <random>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "support/geometry.h"
#include "support/memory.h"

namespace {

constexpr int kVertices = 1000000;

std::vector<Vec3> Soup() {
  std::vector<Vec3> v;
  v.reserve(1500000);
  const float step = 0.25f;
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 500; ++x) {
      Vec3 a{x * step, 0.0f, y * step}, b{(x + 1) * step, 0.0f, y * step};
      Vec3 c{x * step, 0.0f, (y + 1) * step}, d{(x + 1) * step, 0.0f, (y + 1) * step};
      const Vec3 quad[6] = {a, b, c, c, b, d};
      v.insert(v.end(), quad, quad + 6);
    }
  }
  v.resize(kVertices);
  return v;
}

std::vector<Vec3> Cloud(float extent, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(0.0f, extent);
  std::vector<Vec3> v(kVertices);
  for (Vec3& p : v) p = Vec3{coordinate(random), coordinate(random), coordinate(random)};
  return v;
}

double g_cpuSeconds = 0.0;   // processor time of the best run
double g_coldSeconds = 0.0;  // the first run, which also pays for fresh memory pages

double TimeWeld(const std::vector<Vec3>& positions, float distance, int& survivors) {
  double best = 1e30;
  for (int run = 0; run < 4; ++run) {
    ExportObject object;
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    object.vertexCount = static_cast<int>(positions.size());
    object.vertices = static_cast<Vec3*>(MemAlloc(object.vertexCount * static_cast<int>(sizeof(Vec3))));
    std::memcpy(object.vertices, positions.data(), positions.size() * sizeof(Vec3));
    std::clock_t cpuStart = std::clock();
    auto start = std::chrono::steady_clock::now();
    SceneWeldVertices(1, &object, distance);
    auto end = std::chrono::steady_clock::now();
    double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    double wall = std::chrono::duration<double>(end - start).count();
    if (run == 0) {
      g_coldSeconds = wall;
      continue;
    }
    if (wall < best) {
      best = wall;
      g_cpuSeconds = cpu;
    }
    survivors = object.vertexCount;
    MemFree(object.vertices);
  }
  return best;
}

double TimePairwise(const std::vector<Vec3>& v, float distance, int& survivors) {
  auto start = std::chrono::steady_clock::now();
  std::vector<int> kept;
  for (size_t k = 0; k < v.size(); ++k) {
    bool absorbed = false;
    for (int l : kept) {
      if (Vec3WithinDistance(v[k], v[static_cast<size_t>(l)], distance)) {
        absorbed = true;
        break;
      }
    }
    if (!absorbed) kept.push_back(static_cast<int>(k));
  }
  auto end = std::chrono::steady_clock::now();
  survivors = static_cast<int>(kept.size());
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // An argument (soup, cloud, dense) runs that scene alone, for profiling.
  const char* only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char* name) { return only[0] == '\0' || std::strcmp(only, name) == 0; };
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  int survivors = 0;
  double seconds = 0.0;
  if (wanted("soup")) {
    seconds = TimeWeld(Soup(), 1e-4f, survivors);
  std::printf("soup  1000000 vertices, distance 1e-4: first %.3f s, best %.3f s (processor %.3f s), %d survivors\n",
                g_coldSeconds, seconds, g_cpuSeconds, survivors);
  }
  if (wanted("cloud")) {
    seconds = TimeWeld(Cloud(100.0f, 1), 1e-4f, survivors);
  std::printf("cloud 1000000 vertices, distance 1e-4: first %.3f s, best %.3f s (processor %.3f s), %d survivors\n",
                g_coldSeconds, seconds, g_cpuSeconds, survivors);
  }
  if (wanted("dense")) {
    seconds = TimeWeld(Cloud(1.0f, 2), 0.01f, survivors);
  std::printf("dense 1000000 vertices, distance 0.01: first %.3f s, best %.3f s (processor %.3f s), %d survivors\n",
                g_coldSeconds, seconds, g_cpuSeconds, survivors);
  }
  if (only[0] != '\0') return 0;
  std::vector<Vec3> small = Soup();
  small.resize(20000);
  seconds = TimePairwise(small, 1e-4f, survivors);
  std::printf("pairwise search, 20000 soup vertices: %.3f s, %d survivors\n", seconds, survivors);
  return 0;
}
