// The shadow-volume stage of a track map export: bounds, depth, occluders
// and the octree from the root.
#include <cmath>

#include "core/log.h"
#include "support/geometry.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "track/lightmap/light_occluders.h"
#include "track/shadow_volume/shadow_volume.h"
#include "track/track_names.h"

namespace {

// Bricks a side of the deepest volume.
constexpr int kMaxBricksPerAxis = 1 << kShadowVolumeMaxDepth;

// The box of every vertex of the track objects (as stored: world space).
// False when there is none.
bool TrackBounds(const ExportObject* objects, int objectCount, Vec3& min, Vec3& max) {
  BoundsSetEmpty(min, max);
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    const TrackName name(object.name);
    if (!name.Has("TRK") || name.Has("INVISIBLE") || object.vertices == nullptr) continue;
    for (int v = 0; v < object.vertexCount; ++v) BoundsGrow(min, max, object.vertices[v]);
  }
  return min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

}  // namespace

void ShadowVolumeFree(ShadowVolume& volume) {
  MemFree(volume.nodes);
  MemFree(volume.data);
  volume = ShadowVolume{};
}

int ShadowVolumeBuild(ShadowVolume& volume, const ExportObject* objects, int objectCount, int materialCount,
                      const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                      const LightRecord* lights, int supersampling) {
  const LogCallback log = CoreLogFunction();
  ShadowVolumeFree(volume);
  if (objects == nullptr || objectCount < 0) objectCount = 0;

  Vec3 min, max;
  if (!TrackBounds(objects, objectCount, min, max)) {
    // Nothing to bound the volume: it stays empty, as without the switch.
    if (log)
      log("WARNING: no track object (a name with TRK) has vertices to bound the shadow volume: the map gets an "
          "empty shadow volume");
    return 0;
  }
  max.y += kShadowVolumeHeadroom;

  const int n = supersampling < kShadowMinSamples   ? kShadowMinSamples
                : supersampling > kShadowMaxSamples ? kShadowMaxSamples
                                                    : supersampling;
  const int cells[3] = {kShadowBrickCellsX, kShadowBrickCellsY, kShadowBrickCellsZ};
  const float cellSize[3] = {kShadowCellSizeX, kShadowCellSizeY, kShadowCellSizeZ};

  // Levels each axis needs: the bricks across it, rounded up to a power of
  // two. The deepest axis sets the depth of the whole cube.
  const float low[3] = {min.x, min.y, min.z}, high[3] = {max.x, max.y, max.z};
  int depth = 0;
  for (int a = 0; a < 3; ++a) {
    const float extent = static_cast<float>(cells[a]) * cellSize[a];
    const double bricks = std::ceil(static_cast<double>((high[a] - low[a]) / extent));
    if (!(bricks <= kMaxBricksPerAxis)) {
      if (log)
        log("ERROR: the track objects span %g x %g x %g units (with %g above the highest), more than the %d x %d x "
            "%d units of the largest shadow volume: the map is written without a shadow volume",
            static_cast<double>(max.x - min.x), static_cast<double>(max.y - min.y),
            static_cast<double>(max.z - min.z), static_cast<double>(kShadowVolumeHeadroom),
            kMaxBricksPerAxis * kShadowBrickCellsX * static_cast<int>(kShadowCellSizeX),
            kMaxBricksPerAxis * kShadowBrickCellsY * static_cast<int>(kShadowCellSizeY),
            kMaxBricksPerAxis * kShadowBrickCellsZ * static_cast<int>(kShadowCellSizeZ));
      return 0;
    }
    const int levels = MathCeilLog2(static_cast<int>(bricks));
    if (levels > depth) depth = levels;
  }

  // The cube: 2^depth bricks along every axis from min.
  Vec3 size;
  size.x = static_cast<float>(1 << depth) * cellSize[0] * static_cast<float>(cells[0]);
  size.y = static_cast<float>(1 << depth) * cellSize[1] * static_cast<float>(cells[1]);
  size.z = static_cast<float>(1 << depth) * cellSize[2] * static_cast<float>(cells[2]);
  volume.min = min;
  Vec3Set(volume.max, min.x + size.x, min.y + size.y, min.z + size.z);
  for (int a = 0; a < 3; ++a) {
    volume.brickCells[a] = cells[a];
    volume.cellSize[a] = cellSize[a];
  }
  volume.maximumDepth = depth;
  volume.samplesPerAxis = n;
  Vec3Set(volume.sampleSpacing, cellSize[0] / static_cast<float>(n), cellSize[1] / static_cast<float>(n),
          cellSize[2] / static_cast<float>(n));

  OccluderScene occluders = {};
  if (LightBuildOccluders(occluders, objectCount, objects, materialCount, materials, bitmapCount, bitmaps,
                          lightCount, lights) != 0) {
    if (log) log("ERROR: out of memory for the occluders of the shadow volume; the track map is not written");
    ShadowVolumeFree(volume);
    return 1;
  }
  occluders.minimumHitDistance = 0.0f;
  volume.depth = 0;
  int32_t root;
  {
    // Freed however the build ends, also when memory runs out in a container
    // (std::bad_alloc unwinds through here).
    OnExit freeOccluders([&] { LightFreeOccluders(occluders); });
    root = ShadowVolumeBuildNode(volume, occluders, volume.min, size);
  }
  if (root < 0) {
    ShadowVolumeFree(volume);
    return root == kShadowVolumeNoMemory ? 1 : 0;
  }
  volume.root = root;
  return 0;
}
