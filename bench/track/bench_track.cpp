// The whole track map export (MapExport, the driver fbx2qvt and the plug-in
// run for export type 1) over a generated track scene (bench/track_scene),
// stage by stage: every line the export logs is stamped with the wall clock
// and the process's CPU time, so each stage's time is the span from its line
// to the next one. The options are those of a parameters file with shadow
// maps and shadow volumes on and every other value at its default (shadow-map
// scale 0.2, supersampling 2, volume supersampling 2, light direction
// (1, 1, 1) as the one default light, smooth normals). The verge texture gets
// a grass side file in a temporary folder, so the grass is built too.
// It prints the stages, the load average before and after, the file's size
// and its MD5 (the same for every run and thread count). QVT_THREADS sets the
// thread count.
//   bench_track [triangles] [runs]     default 1000000 triangles, 1 run
#include <sys/resource.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "core/export/core_entry.h"
#include "core/log.h"
#include "support/md5.h"
#include "support/thread_pool.h"
#include "track/map/map_export.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every thread), in seconds.
double CpuNow() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Stamp {
  std::string line;
  double wall, cpu;
};
std::vector<Stamp> stamps;

// Every line starts a stage, but the progress lines of the lightmap
// rendering: the first one starts the rendering (it ends the occluder
// build), the others belong to it.
bool rendering = false;
void StampLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (std::strncmp(text, "Triangle Shadow Calculation", 27) == 0) {
    if (rendering) return;
    rendering = true;
    std::snprintf(text, sizeof text, "  (lightmap rendering)");
  }
  stamps.push_back({text, Now(), CpuNow()});
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string FileDigest(const std::string& path, long long& size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size = static_cast<long long>(bytes.size());
  Md5Context c;
  Md5Init(&c);
  for (size_t at = 0; at < bytes.size(); at += 1 << 30) {
    const size_t n = bytes.size() - at < (1u << 30) ? bytes.size() - at : (1u << 30);
    Md5Update(&c, bytes.data() + at, static_cast<uint32_t>(n));
  }
  unsigned char digest[16];
  Md5Final(digest, &c);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const int triangles = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::string folder = (std::filesystem::temp_directory_path() / "qvt_bench_track").string();
  std::filesystem::create_directories(folder);
  const std::string output = folder + "/track.map";
  std::printf("threads %d\n", ThreadPoolThreadCount());

  for (int run = 0; run < runs; ++run) {
    ExportScene scene;
    TrackSceneInfo info;
    if (TrackSceneBuild(scene, triangles, 1, &info) != 0) return 1;
    TrackSceneAddGrassSideFile(scene, folder.c_str());
    ExportOptions options;
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.type = kExportMap;
    options.mergeDistance = 0.0001f;
    options.useSourceNormals = 1;
    options.angle = 90;
    options.scaling = 1.0f;
    options.lightDirection = Vec3{1.0f, 1.0f, 1.0f};
    options.shadowMaps = 1;
    options.shadowMapScale = 0.2f;
    options.shadowMapSupersampling = 2;
    options.shadowVolumes = 1;
    options.volumeSupersampling = 2;
    CoreLoadLights(options, nullptr);

    std::printf("scene: %d triangles, %d vertices, %d objects; load average %s\n", info.triangles, info.vertices,
                info.objects, LoadAverage().c_str());
    stamps.clear();
    rendering = false;
    CoreSetLogFunction(StampLine);
    const double wall0 = Now(), cpu0 = CpuNow();
    stamps.push_back({"(start)", wall0, cpu0});
    const int result = MapExport(scene, options, output.c_str());
    const double wall1 = Now(), cpu1 = CpuNow();
    stamps.push_back({"(end)", wall1, cpu1});
    std::printf("%-32s %9s %9s %6s\n", "stage", "wall s", "CPU s", "cores");
    for (size_t i = 1; i + 1 < stamps.size(); ++i) {
      const double wall = stamps[i + 1].wall - stamps[i].wall, cpu = stamps[i + 1].cpu - stamps[i].cpu;
      std::printf("%-32s %9.3f %9.3f %6.2f\n", stamps[i].line.substr(0, 32).c_str(), wall, cpu,
                  wall > 0 ? cpu / wall : 0.0);
    }
    long long size = 0;
    const std::string digest = FileDigest(output, size);
    std::printf("%-32s %9.3f %9.3f %6.2f\n", "whole export", wall1 - wall0, cpu1 - cpu0, (cpu1 - cpu0) / (wall1 - wall0));
    std::printf("result %d, %lld bytes, md5 %s; load average %s\n\n", result, size, digest.c_str(),
                LoadAverage().c_str());
    std::fflush(stdout);
    TrackSceneFree(scene);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
