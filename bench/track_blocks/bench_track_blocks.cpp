// The first build stages of a track map on generated track scenes
// (bench/track_scene): map blocks (MapBuildBlocks), road mesh
// (MapBuildRoadMesh), reflection surface (MapBuildReflectionSurface) and
// mirrored blocks (MapBuildMirroredBlocks), each timed on its own, beside the
// core's batching (MeshBuildBatches) of the same scene in the same run:
// once over the merged mesh as one object and once over the scene's objects
// (each with its own smooth corner frames). Best of several runs. For each
// size it prints the times, the ratio of the four stages to the batching,
// and the time per million triangles relative to the smallest size (the
// growth curve); and an MD5 over everything the stages built.
//   bench_track_blocks [runs] [fresh] [triangles ...]
//                                  default: 3 runs, 100000 200000 500000 1000000
// As in bench_batching, freed blocks are kept in the process and reused, so
// that the figures show the work and not the kernel mapping fresh pages
// (costly on virtual machines); "fresh" leaves the allocator as it is.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "core/mesh/mesh_batch.h"
#include "core/normals/normals.h"
#include "support/md5.h"
#include "track/map/ground_probe.h"
#include "track/map/map_blocks.h"
#include "track/map/mirrored_blocks.h"
#include "track/map/reflection_surface.h"
#include "track/map/road_mesh.h"
#include "track/track_data.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename T>
void Add(Md5Context& c, const T* data, long long count) {
  if (data != nullptr && count > 0) Md5Update(&c, data, static_cast<uint32_t>(sizeof(T) * count));
}

void AddStreams(Md5Context& c, const MeshStreams& s) {
  Add(c, &s.vertexCount, 1);
  Add(c, s.positions, 3LL * s.vertexCount);
  Add(c, s.colors, 4LL * s.vertexCount);
  Add(c, s.packedColors, s.vertexCount);
  for (int k = 0; k < 3; ++k) Add(c, s.uv[k], 2LL * s.vertexCount);
  Add(c, s.normals, 3LL * s.vertexCount);
  Add(c, s.tangents, 4LL * s.vertexCount);
  Add(c, s.indices, 3LL * s.triangleCount);
}

void AddBlocks(Md5Context& c, int count, const MapBlock* blocks) {
  for (int b = 0; b < count; ++b) {
    Add(c, blocks[b].min, 3);
    Add(c, blocks[b].max, 3);
    Add(c, &blocks[b].child1, 5);
    Add(c, blocks[b].batches, blocks[b].batchCount);
  }
}

void Digest(const ExportScene& scene, char out[33]) {
  const TrackData& d = *scene.track;
  Md5Context c;
  Md5Init(&c);
  AddBlocks(c, d.blockCount, d.blocks);
  AddStreams(c, scene.streams);
  const RoadMesh& r = d.road;
  Add(c, r.positions, 3LL * r.vertexCount);
  for (int k = 0; k < 3; ++k) Add(c, r.uv[k], 2LL * r.vertexCount);
  Add(c, r.colors, 4LL * r.vertexCount);
  Add(c, r.normals, 3LL * r.vertexCount);
  Add(c, r.tangents, 4LL * r.vertexCount);
  Add(c, r.indices, 3LL * r.triangleCount);
  Add(c, r.flags, r.triangleCount);
  Add(c, r.materials, r.triangleCount);
  const ReflectionSurface& s = d.reflection;
  Add(c, s.positions, 3LL * s.vertexCount);
  Add(c, s.indices, 3LL * s.triangleCount);
  Add(c, s.nodes, s.nodeCount);
  AddBlocks(c, d.mirroredBlockCount, d.mirroredBlocks);
  AddStreams(c, d.mirroredStreams);
  unsigned char digest[16];
  Md5Final(digest, &c);
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

struct Times {
  double blocks = 1e30, road = 1e30, surface = 1e30, mirrored = 1e30, stages = 1e30;
  double mergedBatches = 1e30, objectBatches = 1e30;
};

void Min(double& a, double b) {
  if (b < a) a = b;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  int next = 2;
  if (argc > next && std::strcmp(argv[next], "fresh") == 0) {
    ++next;
  } else {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  std::vector<int> sizes;
  for (int i = next; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 200000, 500000, 1000000};
  const Vec3 light = {1.0f, 1.0f, 1.0f};
  ExportOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  double firstPerMillion = 0.0;
  std::printf("%9s %9s | %7s %7s %7s %7s %7s | %8s %8s | %6s %6s | %7s\n", "target", "merged", "blocks", "road",
              "surface", "mirror", "stages", "batch(m)", "batch(o)", "x(m)", "x(o)", "s/Mtri");
  for (int size : sizes) {
    ExportScene scene;
    TrackSceneInfo info;
    if (TrackSceneBuild(scene, size, 1, &info) != 0) return 1;
    ExportObject merged;
    if (TrackSceneMerge(scene, light, merged) != 0) return 1;
    // The objects' own smooth frames, for the per-object batching.
    for (int o = 0; o < scene.objectCount; ++o) NormalsComputeSmooth(scene.objects[o], 1, 0, 0, 90.0f, 0);

    Times t;
    char digest[33] = "", firstDigest[33] = "";
    int blockCount = 0, mirroredTriangles = 0, roadVertices = 0, surfaceTriangles = 0;
    for (int r = 0; r < runs; ++r) {
      // The yardstick first, then the stages, in every run.
      MeshBatchList list;
      std::memset(static_cast<void*>(&list), 0, sizeof list);
      double a = Now();
      MeshBuildBatches(1, &merged, &list);
      Min(t.mergedBatches, Now() - a);
      MeshFreeBatches(1, &list);
      std::vector<MeshBatchList> lists(static_cast<size_t>(scene.objectCount));
      std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
      a = Now();
      MeshBuildBatches(scene.objectCount, scene.objects, lists.data());
      Min(t.objectBatches, Now() - a);
      MeshFreeBatches(scene.objectCount, lists.data());

      const double t0 = Now();
      MapBuildBlocks(scene, options, merged);
      const double t1 = Now();
      MapBuildRoadMesh(scene, options, merged);
      const double t2 = Now();
      MapBuildReflectionSurface(scene, options);
      const double t3 = Now();
      MapBuildMirroredBlocks(scene, options, merged);
      const double t4 = Now();
      Min(t.blocks, t1 - t0);
      Min(t.road, t2 - t1);
      Min(t.surface, t3 - t2);
      Min(t.mirrored, t4 - t3);
      Min(t.stages, t4 - t0);
      Digest(scene, digest);
      if (r == 0) std::memcpy(firstDigest, digest, sizeof digest);
      const TrackData& d = *scene.track;
      blockCount = d.blockCount;
      mirroredTriangles = d.mirroredStreams.triangleCount;
      roadVertices = d.road.vertexCount;
      surfaceTriangles = d.reflection.triangleCount;
      TrackDataRelease(scene);
      MeshFreeStreams(scene.streams);
    }
    const double perMillion = t.stages / (merged.triangleCount / 1e6);
    if (firstPerMillion == 0.0) firstPerMillion = perMillion;
    std::printf("%9d %9d | %7.3f %7.3f %7.3f %7.3f %7.3f | %8.3f %8.3f | %6.2f %6.2f | %7.3f (x%.2f)\n", size,
                merged.triangleCount, t.blocks, t.road, t.surface, t.mirrored, t.stages, t.mergedBatches,
                t.objectBatches, t.stages / t.mergedBatches, t.stages / t.objectBatches, perMillion,
                perMillion / firstPerMillion);
    std::printf("%9s %d blocks, %d road vertices, %d surface triangles, %d mirrored triangles; digest %s%s\n", "",
                blockCount, roadVertices, surfaceTriangles, mirroredTriangles, digest,
                std::strcmp(digest, firstDigest) == 0 ? "" : " (runs DIFFER)");
    TrackSceneFreeMerged(merged);
    TrackSceneFree(scene);
  }
  return 0;
}
