// The shadow-volume stage on a generated track scene, one thread against all.
//
//   bench_shadow_volume [triangles [supersampling [threads ...]]]
//     default: 300000 triangles, supersampling 2, all cores then one thread
//
// The scene is bench/track_scene's (its objects are already in world space,
// as the map export leaves them), lit by the export's default light
// (directional, toward (1, 1, 1)). Each run builds the whole volume
// (ShadowVolumeBuild: bounds, occluders, octree) and reports its wall time,
// the CPU time of all threads, the load average around it, and the volume;
// every run must give the same bytes.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "core/log.h"
#include "support/thread_pool.h"
#include "track/shadow_volume/shadow_volume.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double LoadAverage() {
  double load = -1.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return load;
}

void PrintLog(const char* format, ...) { std::printf("  log: %s\n", format); }

// Bricks that hold shadow, and how many of their cells do, from the code.
void CountBricks(const ShadowVolume& v, int& bricks, long long& shadowedCells, long long& darkCells) {
  bricks = 0;
  shadowedCells = darkCells = 0;
  int p = 0, cells = 0;
  while (p < v.dataSize) {
    const int control = v.data[p++];
    if (control & 0x80) {
      const int count = (control & 0x7F) + 1;
      const int value = v.data[p++];
      cells += count;
      if (value != 0) shadowedCells += count;
      if (value == 255) darkCells += count;
    } else {
      for (int i = 0; i <= control; ++i, ++p) {
        ++cells;
        if (v.data[p] != 0) ++shadowedCells;
        if (v.data[p] == 255) ++darkCells;
      }
    }
    if (cells == kShadowBrickCells) {
      ++bricks;
      cells = 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int targetTriangles = argc > 1 ? std::atoi(argv[1]) : 300000;
  const int supersampling = argc > 2 ? std::atoi(argv[2]) : 2;
  std::vector<int> threadCounts;
  for (int i = 3; i < argc; ++i) threadCounts.push_back(std::atoi(argv[i]));
  if (threadCounts.empty()) threadCounts = {ThreadPoolThreadCount(), 1};

  ExportScene scene;
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  TrackSceneInfo info;
  if (TrackSceneBuild(scene, targetTriangles, 1, &info) != 0) return 1;
  std::printf("scene: %d triangles in %d objects (%d on track surfaces)\n", info.triangles, info.objects,
              info.surfaceTriangles);
  LightRecord light;
  std::memset(&light, 0, sizeof light);
  light.type = kLightDirectional;
  Vec3Set(light.direction, 0.57735f, 0.57735f, 0.57735f);
  CoreSetLogFunction(PrintLog);

  ShadowVolume first = {};
  bool same = true;
  for (int threads : threadCounts) {
    if (threads < 1) continue;
    ThreadPoolSetThreadCount(threads);
    ShadowVolume volume = {};
    const double load0 = LoadAverage();
    const double t0 = Now(), c0 = ProcessSeconds();
    const int result = ShadowVolumeBuild(volume, scene.objects, scene.objectCount, scene.materialCount,
                                         scene.materials, scene.bitmapCount, scene.bitmaps, 1, &light, supersampling);
    const double seconds = Now() - t0, cpu = ProcessSeconds() - c0;
    const double load1 = LoadAverage();
    int bricks;
    long long shadowed, dark;
    CountBricks(volume, bricks, shadowed, dark);
    std::printf("%d thread%s: %.2f s, CPU %.2f s (%.1f cores busy), load average %.1f before, %.1f after (result %d)\n",
                threads, threads == 1 ? "" : "s", seconds, cpu, cpu / seconds, load0, load1, result);
    std::printf("  volume (%.1f, %.1f, %.1f) to (%.1f, %.1f, %.1f), depth %d, n %d: %d nodes, root 0x%X, %d bytes "
                "of data, %d bricks, %lld shadowed cells (%lld dark)\n",
                volume.min.x, volume.min.y, volume.min.z, volume.max.x, volume.max.y, volume.max.z,
                volume.maximumDepth, volume.samplesPerAxis, volume.nodeCount, static_cast<unsigned>(volume.root),
                volume.dataSize, bricks, shadowed, dark);
    if (first.nodes == nullptr && first.data == nullptr && first.root == 0) {
      first = volume;
      continue;
    }
    same = same && volume.root == first.root && volume.nodeCount == first.nodeCount &&
           volume.dataSize == first.dataSize &&
           std::memcmp(volume.nodes, first.nodes, sizeof(ShadowVolumeNode) * volume.nodeCount) == 0 &&
           std::memcmp(volume.data, first.data, volume.dataSize) == 0;
    ShadowVolumeFree(volume);
  }
  std::printf("the same bytes on every run: %s\n", same ? "yes" : "NO");
  ShadowVolumeFree(first);
  TrackSceneFree(scene);
  return same ? 0 : 1;
}
