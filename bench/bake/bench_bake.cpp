// Shadow rays of the lightmap bake: our occluder walk beside Embree's
// occlusion query, then the whole bake.
//
//   bench_bake [triangles [rays [threads ...]]]
//     default: 300000 triangles, 2000000 rays (0: no ray comparison), the
//     bake on all cores and on one (or on each thread count given; 0: none)
//
// 1. A track scene of about `triangles` triangles (bench/track_scene), merged
//    as the map export merges it, with the default light (directional, toward
//    (1, 1, 1)).
// 2. The rays: origins spread over the lightmap receivers in proportion to
//    their area, each toward the light, ignoring hits nearer than 0.1 (the
//    default shadow-map scale 0.2 over supersampling 2), with no far end.
// 3. The occluders: every triangle the bake's occluder scene holds, all
//    opaque (both sides then do the same work: any hit ends the ray). Ours is
//    LightBuildOccluders with no materials; Embree's is one triangle
//    geometry over the same vertices and corners, built at its default
//    quality, queried with rtcOccluded1.
// 4. Rays per second on one thread and on all threads (the thread pool runs
//    both sides' loops), best of three runs; how many rays both call blocked.
// 5. The whole bake (MapBuildLightmaps: receivers, occluders, rendering,
//    packing, runs) at the default scale and supersampling on all threads and
//    on one, with its samples, pages and time.
#include <embree3/rtcore.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "core/log.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/track_data.h"

namespace {

// CPU time of the calling thread: on a loaded machine a one-thread rate in
// CPU time is steadier than one in wall time.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr float kTexelSize = 0.2f;
constexpr int kSupersampling = 2;
constexpr float kMinimumDistance = kTexelSize / kSupersampling;

struct Ray {
  Vec3 origin;
  Vec3 direction;
};

// Origins on the receivers, in proportion to their area (as the bake's
// samples are), toward the light.
std::vector<Ray> MakeRays(const ExportObject& merged, const Vec3& toLight, int count) {
  std::vector<int> receivers;
  std::vector<double> cumulative;
  double total = 0;
  for (int t = 0; t < merged.triangleCount; ++t) {
    const Triangle& tri = merged.triangles[t];
    if ((tri.flags & kTriangleLit) == 0) continue;
    Vec3 e1, e2, n;
    Vec3Subtract(e1, merged.vertices[tri.corners[1]], merged.vertices[tri.corners[0]]);
    Vec3Subtract(e2, merged.vertices[tri.corners[2]], merged.vertices[tri.corners[0]]);
    Vec3Cross(n, e1, e2);
    float area;
    Vec3Length(area, n);
    total += area;
    receivers.push_back(t);
    cumulative.push_back(total);
  }
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> pick(0.0, total);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Ray> rays(count);
  for (Ray& ray : rays) {
    const size_t k = std::lower_bound(cumulative.begin(), cumulative.end(), pick(rng)) - cumulative.begin();
    const Triangle& tri = merged.triangles[receivers[std::min(k, receivers.size() - 1)]];
    float a = unit(rng), b = unit(rng);
    if (a + b > 1.0f) {
      a = 1.0f - a;
      b = 1.0f - b;
    }
    const Vec3& p0 = merged.vertices[tri.corners[0]];
    const Vec3& p1 = merged.vertices[tri.corners[1]];
    const Vec3& p2 = merged.vertices[tri.corners[2]];
    Vec3Set(ray.origin, p0.x + a * (p1.x - p0.x) + b * (p2.x - p0.x), p0.y + a * (p1.y - p0.y) + b * (p2.y - p0.y),
            p0.z + a * (p1.z - p0.z) + b * (p2.z - p0.z));
    ray.direction = toLight;
  }
  return rays;
}

struct Timing {
  double seconds;       // wall time, best of three
  double cpuSeconds;    // the calling thread's CPU time, best of three (one thread only)
  double processSeconds;  // CPU time of all threads in the best wall-time run
  int blocked;
};

// Best of three runs of query over every ray on the pool's threads.
template <typename Query>
Timing Measure(const std::vector<Ray>& rays, std::vector<char>& results, Query query) {
  Timing best = {1e30, 1e30, 0, 0};
  const int count = static_cast<int>(rays.size());
  for (int run = 0; run < 3; ++run) {
    const double t0 = Now(), c0 = ThreadSeconds();
    const std::clock_t p0 = std::clock();
    ParallelFor(count, 4096, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) results[i] = query(rays[i]);
    });
    const double seconds = Now() - t0, cpu = ThreadSeconds() - c0;
    const double process = static_cast<double>(std::clock() - p0) / CLOCKS_PER_SEC;
    if (seconds < best.seconds) {
      best.seconds = seconds;
      best.processSeconds = process;
    }
    if (cpu < best.cpuSeconds) best.cpuSeconds = cpu;
  }
  best.blocked = 0;
  for (char r : results) best.blocked += r;
  return best;
}

// Samples the bake shoots (one ray per light per sample): the sample grid of
// every receiver with a usable normal that fits a page, computed as the
// renderer lays it out.
double BakeSamples(const LightmapMesh& mesh, float T, int S) {
  double samples = 0;
  for (int i = 0; i < mesh.triangleCount; ++i) {
    const LightmapTriangle& tri = mesh.triangles[i];
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) p[k] = mesh.vertices[tri.corners[k]];
    auto area = [&p](int drop) {
      Vec3 q[3];
      for (int k = 0; k < 3; ++k) {
        q[k] = p[k];
        (&q[k].x)[drop] = 0.0f;
      }
      Vec3 e1, e2, n;
      Vec3Subtract(e1, q[1], q[0]);
      Vec3Subtract(e2, q[2], q[0]);
      Vec3Cross(n, e1, e2);
      float l;
      Vec3Length(l, n);
      return l;
    };
    const float yz = area(0), xz = area(1), xy = area(2);
    const int plane = (xz >= yz && xz >= xy) ? 0 : (yz >= xy ? 1 : 2);
    float s[3], t[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = plane == 1 ? p[k].z : p[k].x;
      t[k] = plane == 0 ? p[k].z : p[k].y;
    }
    const double x0 = std::floor(double(std::min({s[0], s[1], s[2]}) / T)) - 1;
    const double w = std::ceil(double(std::max({s[0], s[1], s[2]}) / T)) - x0 + 1;
    const double y1 = std::ceil(double(std::max({t[0], t[1], t[2]}) / T)) + 1;
    const double h = y1 - std::floor(double(std::min({t[0], t[1], t[2]}) / T)) + 1;
    if (w <= kLightmapPageSize && h <= kLightmapPageSize) samples += w * h * S * S;
  }
  return samples;
}

// The bake's log: warnings counted, errors shown, and the time at which each
// stage line came (progress lines aside), to tell where the time goes.
int warnings = 0;
std::vector<std::pair<std::string, double>> stages;
void StageLog(const char* format, ...) {
  if (std::strncmp(format, "WARNING", 7) == 0) ++warnings;
  if (std::strncmp(format, "ERROR", 5) == 0) std::printf("  %s\n", format);
  if (std::strchr(format, '%') == nullptr)
    stages.emplace_back(format, Now());
  else if (std::strncmp(format, "Triangle Shadow", 15) == 0 && stages.back().first != "rendering")
    stages.emplace_back("rendering", Now());
}

}  // namespace

int main(int argc, char** argv) {
  const int targetTriangles = argc > 1 ? std::atoi(argv[1]) : 300000;
  const int rayCount = argc > 2 ? std::atoi(argv[2]) : 2000000;
  const int cores = ThreadPoolThreadCount();
  Vec3 toLight;
  Vec3Normalize(toLight, Vec3{1, 1, 1});

  ExportScene scene;
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  TrackSceneInfo info;
  if (TrackSceneBuild(scene, targetTriangles, 1, &info) != 0) return 1;
  ExportObject merged;
  std::memset(static_cast<void*>(&merged), 0, sizeof merged);
  if (TrackSceneMerge(scene, Vec3{1, 1, 1}, merged) != 0) return 1;
  std::printf("scene: %d triangles in %d objects; merged %d triangles\n", info.triangles, info.objects,
              merged.triangleCount);

  // Our occluders, all opaque (no materials).
  OccluderScene occluders = {};
  double t0 = Now();
  LightBuildOccluders(occluders, scene.objectCount, scene.objects, 0, nullptr, 0, nullptr, 0, nullptr);
  const double ourBuild = Now() - t0;
  occluders.minimumHitDistance = kMinimumDistance;

  // Embree's, over the same vertices and corners.
  RTCDevice device = rtcNewDevice(nullptr);
  RTCScene embreeScene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  float* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                occluders.vertexCount));
  std::memcpy(vertices, occluders.vertices, sizeof(Vec3) * occluders.vertexCount);
  unsigned* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), occluders.triangleCount));
  for (int t = 0; t < occluders.triangleCount; ++t)
    for (int k = 0; k < 3; ++k) indices[3 * t + k] = static_cast<unsigned>(occluders.triangles[t].corners[k]);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(embreeScene, geometry);
  rtcReleaseGeometry(geometry);
  t0 = Now();
  rtcCommitScene(embreeScene);
  const double embreeBuild = Now() - t0;
  std::printf("occluders: %d triangles; build: ours %.3f s (one thread), Embree %.3f s (its own threads)\n",
              occluders.triangleCount, ourBuild, embreeBuild);

  const std::vector<Ray> rays = MakeRays(merged, toLight, rayCount > 0 ? rayCount : 0);
  std::vector<char> ours(rays.size()), theirs(rays.size());
  auto ourQuery = [&occluders](const Ray& r) -> char {
    OccluderRay ray;
    ray.origin = r.origin;
    ray.direction = r.direction;
    ray.maxDistance = INFINITY;
    ray.hitCount = 0;
    return static_cast<char>(LightTraceRay(occluders, ray));
  };
  auto embreeQuery = [embreeScene](const Ray& r) -> char {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray;
    ray.org_x = r.origin.x;
    ray.org_y = r.origin.y;
    ray.org_z = r.origin.z;
    ray.tnear = kMinimumDistance;
    ray.dir_x = r.direction.x;
    ray.dir_y = r.direction.y;
    ray.dir_z = r.direction.z;
    ray.time = 0.0f;
    ray.tfar = INFINITY;
    ray.mask = 0xFFFFFFFFu;
    ray.id = 0;
    ray.flags = 0;
    rtcOccluded1(embreeScene, &context, &ray);
    return static_cast<char>(ray.tfar < 0.0f);
  };

  std::printf("%d shadow rays from the receivers toward the light, opaque occluders:\n", rayCount);
  double rate[2][2];
  for (int threads : {1, cores}) {
    if (rayCount <= 0) break;
    ThreadPoolSetThreadCount(threads);
    const Timing a = Measure(rays, ours, ourQuery);
    const Timing b = Measure(rays, theirs, embreeQuery);
    int differ = 0;
    for (size_t i = 0; i < rays.size(); ++i) differ += ours[i] != theirs[i];
    const int column = threads == 1 ? 0 : 1;
    rate[column][0] = rayCount / a.seconds;
    rate[column][1] = rayCount / b.seconds;
    std::printf("  %d thread%s: ours %.2f M rays/s, Embree %.2f M rays/s (ours / Embree %.2f); blocked %.1f %%, "
                "%d rays judged apart\n",
                threads, threads == 1 ? " " : "s", rate[column][0] / 1e6, rate[column][1] / 1e6,
                rate[column][0] / rate[column][1], 100.0 * a.blocked / rayCount, differ);
    if (threads == 1)
      std::printf("    per CPU second of the thread: ours %.2f M rays/s, Embree %.2f M rays/s (ours / Embree %.2f)\n",
                  rayCount / a.cpuSeconds / 1e6, rayCount / b.cpuSeconds / 1e6, b.cpuSeconds / a.cpuSeconds);
    else
      std::printf("    CPU time of all threads: ours %.2f s in %.2f s (%.1f cores busy), Embree %.2f s in %.2f s "
                  "(%.1f cores busy)\n",
                  a.processSeconds, a.seconds, a.processSeconds / a.seconds, b.processSeconds, b.seconds,
                  b.processSeconds / b.seconds);
  }
  if (rayCount > 0)
    std::printf("  ours on %d threads / ours on one: %.2f; Embree: %.2f\n", cores, rate[1][0] / rate[0][0],
                rate[1][1] / rate[0][1]);
  rtcReleaseScene(embreeScene);
  rtcReleaseDevice(device);
  LightFreeOccluders(occluders);

  // The whole bake, as the map export runs it (its merged mesh, all objects
  // as occluders with their materials, the default light).
  ExportOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  options.type = kExportMap;
  options.shadowMaps = 1;
  options.shadowMapScale = kTexelSize;
  options.shadowMapSupersampling = kSupersampling;
  options.lightCount = 1;
  options.lights[0].type = kLightDirectional;
  options.lights[0].direction = toLight;
  CoreSetLogFunction(StageLog);
  std::vector<int> bakeThreads;
  for (int i = 3; i < argc; ++i) bakeThreads.push_back(std::atoi(argv[i]));
  if (bakeThreads.empty()) bakeThreads = {cores, 1};
  for (int threads : bakeThreads) {
    if (threads < 1) continue;  // a count below 1 skips the bake
    ThreadPoolSetThreadCount(threads);
    warnings = 0;
    stages.clear();
    t0 = Now();
    const int result = MapBuildLightmaps(scene, options, merged);
    const double seconds = Now() - t0;
    stages.emplace_back("end", Now());
    const LightmapMesh& mesh = scene.track->lightmaps;
    const double samples = BakeSamples(mesh, kTexelSize, kSupersampling);
    int placed = 0;
    for (int i = 0; i < mesh.triangleCount; ++i) placed += mesh.triangles[i].page != 0;
    std::printf("bake on %d thread%s: %.2f s (result %d); %d receivers, %d with a lightmap, %d pages, %.1f M "
                "samples (%.2f M samples/s), %d warnings\n",
                threads, threads == 1 ? "" : "s", seconds, result, mesh.triangleCount, placed, mesh.pageCount,
                samples / 1e6, samples / seconds / 1e6, warnings);
    std::printf("  ");
    for (size_t i = 0; i + 1 < stages.size(); ++i)
      std::printf("%s%s %.2f s", i ? ", " : "", stages[i].first.c_str(), stages[i + 1].second - stages[i].second);
    std::printf("\n");
    TrackDataRelease(scene);
  }
  TrackSceneFreeMerged(merged);
  TrackSceneFree(scene);
  return 0;
}
