// Mirrored blocks. The probe is a pure function of a vertex's position, so
// every vertex is probed once, up front; a triangle is mirrored exactly when
// all three of its corners found ground.
// That gives the same triangles and positions as probing corner by corner in
// triangle order and keeping the first mirrored position of each vertex, at
// one probe per vertex instead of one per corner, however many triangles
// share a vertex or are dropped. The mirrored mesh is not copied out either:
// the kept triangles are cut into blocks over the array of mirrored
// positions (MapSplitSelection), which gives the blocks of the renumbered
// mirrored mesh byte for byte.
#include "track/map/mirrored_blocks.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "support/thread_pool.h"
#include "track/map/ground_probe.h"
#include "track/map/map_blocks.h"
#include "track/map/map_select.h"
#include "track/track_data.h"

namespace {

enum Ground : uint8_t { kMissing, kFound };

}  // namespace

int MapBuildMirroredBlocks(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh) {
  (void)options;
  TrackData* data = TrackDataGet(scene);
  LogCallback log = CoreLogFunction();
  if (data == nullptr) {
    if (log != nullptr) log("ERROR: Reflections Build: out of memory while building the mirrored blocks");
    return 1;
  }
  MapFreeBlocks(data->mirroredBlockCount, data->mirroredBlocks);
  MeshFreeStreams(data->mirroredStreams);
  ExportObject none;
  std::memset(static_cast<void*>(&none), 0, sizeof none);
  if (!MapMeshArraysPresent(mergedMesh)) {
    MapLogBadMesh("Reflections Build");
    MapSplitBlocks(none, data->mirroredBlockCount, data->mirroredBlocks, data->mirroredStreams);
    return 1;
  }
  const ReflectionSurface& surface = data->reflection;
  const int vertexCount = mergedMesh.vertexCount;

  // Every vertex probed once, on all threads at once: each range of
  // vertices has its own probe state and writes only its own vertices'
  // results. (Vertices that only road triangles use are probed too: that
  // costs less than finding them first, and their results are not read.)
  std::vector<uint8_t> ground(static_cast<size_t>(vertexCount), kMissing);
  std::vector<Vec3> mirrored(static_cast<size_t>(vertexCount));
  ParallelFor(vertexCount, 4096, [&](int begin, int end) {
    ProbeState state;
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    for (int v = begin; v < end; ++v) {
      const Vec3& p = mergedMesh.vertices[v];
      Vec3 hit, normal;
      if (ProbeFindGroundWith(surface, state, hit, normal, p.x, p.y, p.z) == 0) continue;
      Plane plane;
      PlaneFromPointNormal(plane, hit, normal);
      const float s = PlaneDistance(p, plane);
      Vec3AddScaled(mirrored[v], p, normal, -2.0f * s);
      ground[v] = kFound;
    }
  });

  // The triangles whose three corners found ground, over the mirrored
  // positions.
  std::vector<int> selection;
  if (!MapListTriangles(
          mergedMesh, "Reflections Build",
          [&](int t) {
            const Triangle& tri = mergedMesh.triangles[t];
            return (tri.flags & kTriangleRoad) == 0 && ground[tri.corners[0]] == kFound &&
                   ground[tri.corners[1]] == kFound && ground[tri.corners[2]] == kFound;
          },
          selection)) {
    MapSplitBlocks(none, data->mirroredBlockCount, data->mirroredBlocks, data->mirroredStreams);
    return 1;
  }
  ground = std::vector<uint8_t>();
  const int result = MapSplitSelection(mergedMesh, mirrored.data(), selection.data(),
                                       static_cast<int>(selection.size()), data->mirroredBlockCount,
                                       data->mirroredBlocks, data->mirroredStreams);
  return result;
}
