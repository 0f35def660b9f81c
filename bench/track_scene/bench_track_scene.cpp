// Reports what the track-scene generator makes: for each requested size the
// build time, the objects, triangles and vertices, the track-surface and
// racing-surface shares, the trees, the merge into one mesh with class flags
// (time and flag counts), and whether two builds with the same seed are
// identical (MD5 over every object's name, vertices and triangles).
//   bench_track_scene [triangles ...]     default: 10000 100000 1000000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "support/md5.h"

namespace {

// Seconds on the steady clock; only the difference between two calls means anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Hashes every object's name buffer, vertex positions and triangle records in object order, then
// each bitmap's stored 16-byte pixel digest, so two scenes match only when all of these agree byte
// for byte.
void Digest(const ExportScene& scene, unsigned char digest[16]) {
  Md5Context context;
  Md5Init(&context);
  for (int o = 0; o < scene.objectCount; ++o) {
    const ExportObject& object = scene.objects[o];
    // The whole name array is hashed, bytes past the terminator included; the builder zeroes each
    // object before copying the name in, so those bytes are the same on every build.
    Md5Update(&context, object.name, sizeof object.name);
    Md5Update(&context, object.vertices, static_cast<uint32_t>(sizeof(Vec3) * object.vertexCount));
    Md5Update(&context, object.triangles, static_cast<uint32_t>(sizeof(Triangle) * object.triangleCount));
  }
  for (int b = 0; b < scene.bitmapCount; ++b) Md5Update(&context, scene.bitmaps[b].digest, 16);
  Md5Final(digest, &context);
}

}  // namespace

// Per size, t0 to t1 times the first build and t2 to t3 the merge; the second build and both
// digests fall between t1 and t2 and are not timed.
int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  const Vec3 light = {1.0f, 1.0f, 1.0f};
  for (int size : sizes) {
    ExportScene scene;
    TrackSceneInfo info;
    double t0 = Now();
    if (TrackSceneBuild(scene, size, 1, &info) != 0) {
      std::printf("%d: out of memory\n", size);
      return 1;
    }
    double t1 = Now();
    unsigned char first[16], second[16];
    Digest(scene, first);
    ExportScene again;
    // Same size and seed as the first build, with no info asked for; its digest is compared with
    // the first one in the report.
    TrackSceneBuild(again, size, 1, nullptr);
    Digest(again, second);
    TrackSceneFree(again);
    ExportObject merged;
    double t2 = Now();
    TrackSceneMerge(scene, light, merged);
    double t3 = Now();
    // One count per flag bit 0 to 5, printed in that order as lit, road, track, decal, racing and
    // sign; a triangle with several bits counts under each, and unflagged counts only triangles
    // with no bit set.
    int flagged[6] = {0, 0, 0, 0, 0, 0}, unflagged = 0;
    for (int t = 0; t < merged.triangleCount; ++t) {
      const uint32_t f = merged.triangles[t].flags;
      if (f == 0) ++unflagged;
      for (int b = 0; b < 6; ++b)
        if (f & (1u << b)) ++flagged[b];
    }
    std::printf("target %d: %d triangles, %d vertices, %d objects, %d materials, %d bitmaps, %d trees (%.2f s)\n",
                size, info.triangles, info.vertices, info.objects, scene.materialCount, scene.bitmapCount,
                info.treeCount, t1 - t0);
    // Shares are of the build's total triangles, e.g. 30000 surface triangles of 100000 print as
    // 30 %.
    std::printf("  track surface %d triangles (%.0f %%), racing surface %d (%.0f %%); same seed, same scene: %s\n",
                info.surfaceTriangles, 100.0 * info.surfaceTriangles / info.triangles, info.racingTriangles,
                100.0 * info.racingTriangles / info.triangles, std::memcmp(first, second, 16) == 0 ? "yes" : "NO");
    std::printf("  merged: %d triangles, %d vertices (%.2f s); lit %d, road %d, track %d, decal %d, racing %d, "
                "sign %d, none %d\n",
                merged.triangleCount, merged.vertexCount, t3 - t2, flagged[0], flagged[1], flagged[2], flagged[3],
                flagged[4], flagged[5], unflagged);
    TrackSceneFreeMerged(merged);
    TrackSceneFree(scene);
  }
  return 0;
}
