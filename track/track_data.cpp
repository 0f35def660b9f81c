#include "track/track_data.h"

#include "support/memory.h"

TrackData* TrackDataGet(ExportScene& scene) {
  if (scene.track == nullptr) scene.track = MemAllocZeroed<TrackData>(1);
  return scene.track;
}

void TrackDataRelease(ExportScene& scene) {
  TrackData* data = scene.track;
  if (data == nullptr) return;
  // Map blocks and road mesh.

  // Lightmaps and atlas.
  LightmapFree(data->lightmaps);

  // Reflection surface.

  // Mirrored blocks.

  // Grass.
  GrassFree(data->grass);

  // Collision.
  CollisionFreeState(data->collision);

  // Shadow volume.
  ShadowVolumeFree(data->shadowVolume);

  MemFree(data);
  scene.track = nullptr;
}
