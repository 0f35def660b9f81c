// The collision export on generated race tracks (bench/track_scene).
//
//   scripts/bench.sh collision        (or: bench_collision [triangles ...])
//   default sizes: 100000 1000000 4000000
//
// For each size, on a fresh scene each time: the seconds CollisionExport takes
// (wall clock, the file written to the temporary folder) without and with the
// vertex weld (distance 1e-4), the surface, wall and soft-barrier counts, the
// tree's nodes, the file's size and the track code; then, for the time's
// sake, the seconds of its three heavy steps on their own: baking, the weld
// and the tree over the surface triangles.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "core/cleanup/bake.h"
#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "support/bvh.h"
#include "track/collision/collision_export.h"
#include "track/track_data.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lastCode;

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (std::strncmp(line, "Track Code: ", 12) == 0) {
    lastCode = line + 12;
  } else if (std::strncmp(line, "ERROR", 5) == 0) {
    std::printf("  %s\n", line);
  }
}

struct Outcome {
  double seconds = 0;
  int result = 1;
  CollisionState state = {};  // counts only; the arrays are freed
};

Outcome Export(int size, int merge, const std::string& path) {
  ExportScene scene;
  if (TrackSceneBuild(scene, size, 1, nullptr) != 0) std::exit(1);
  ExportOptions options;
  std::memset(&options, 0, sizeof options);
  options.type = kExportCollision;
  options.merge = merge;
  options.mergeDistance = 1e-4f;
  Outcome out;
  const double t0 = Now();
  out.result = CollisionExport(scene, options, path.c_str());
  out.seconds = Now() - t0;
  if (scene.track != nullptr) {
    out.state = scene.track->collision;
    out.state.vertices = nullptr;
    out.state.triangles = out.state.surfaceCodes = out.state.zoneCodes = nullptr;
    out.state.nodes = nullptr;
    out.state.wallVertices = nullptr;
    out.state.wallTriangles = out.state.wallTypes = nullptr;
    out.state.softObjects = nullptr;
  }
  TrackDataRelease(scene);
  TrackSceneFree(scene);
  return out;
}

// Bake, weld and the surface tree, each timed on its own.
void Steps(int size) {
  ExportScene scene;
  if (TrackSceneBuild(scene, size, 1, nullptr) != 0) std::exit(1);
  const double t0 = Now();
  SceneBakeTransforms(scene.objects, scene.objectCount, 1);
  const double t1 = Now();
  SceneWeldVertices(scene.objectCount, scene.objects, 1e-4f);
  const double t2 = Now();
  std::vector<float> vertices;
  std::vector<int> indices;
  for (int o = 0; o < scene.objectCount; ++o) {
    const ExportObject& object = scene.objects[o];
    if (std::strstr(object.name, "TRK") == nullptr) continue;
    const int base = static_cast<int>(vertices.size() / 3);
    for (int v = 0; v < object.vertexCount; ++v) {
      vertices.insert(vertices.end(), {object.vertices[v].x, object.vertices[v].y, object.vertices[v].z});
    }
    for (int t = 0; t < object.triangleCount; ++t) {
      const int* c = object.triangles[t].corners;
      indices.insert(indices.end(), {c[0] + base, c[2] + base, c[1] + base});
    }
  }
  BvhTree tree = {};
  tree.leafSize = 1;
  tree.vertices = vertices.data();
  tree.indices = indices.data();
  tree.triangleCount = static_cast<int>(indices.size() / 3);
  const double t3 = Now();
  BvhBuild(tree);
  const double t4 = Now();
  std::printf("  steps: bake %.3f s, weld %.3f s, tree over %d triangles %.3f s\n", t1 - t0, t2 - t1,
              tree.triangleCount, t4 - t3);
  BvhFree(tree);
  TrackSceneFree(scene);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000, 4000000};
  CoreSetLogFunction(Log);
  const std::string path = (std::filesystem::temp_directory_path() / "bench_collision.trp").string();
  for (int size : sizes) {
    ExportScene probe;
    TrackSceneInfo info;
    if (TrackSceneBuild(probe, size, 1, &info) != 0) return 1;
    TrackSceneFree(probe);
    std::printf("target %d: %d triangles, %d objects\n", size, info.triangles, info.objects);
    for (int merge : {0, 1}) {
      const Outcome o = Export(size, merge, path);
      std::error_code error;
      const auto bytes = std::filesystem::file_size(path, error);
      std::printf("  %s: %.3f s (result %d); surfaces %d triangles on %d vertices, %d nodes; walls %d triangles; "
                  "%d soft barriers; file %llu bytes; code %s\n",
                  merge ? "welded  " : "unwelded", o.seconds, o.result, o.state.triangleCount, o.state.vertexCount,
                  o.state.nodeCount, o.state.wallTriangleCount, o.state.softObjectCount,
                  static_cast<unsigned long long>(error ? 0 : bytes), lastCode.c_str());
    }
    Steps(size);
  }
  std::filesystem::remove(path);
  return 0;
}
