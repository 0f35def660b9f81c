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
  MapFreeBlocks(data->blockCount, data->blocks);
  MapFreeRoadMesh(data->road);

  // Lightmaps and atlas.
  LightmapFree(data->lightmaps);

  // Reflection surface.
  MapFreeReflectionSurface(data->reflection);

  // Mirrored blocks.
  MapFreeBlocks(data->mirroredBlockCount, data->mirroredBlocks);
  MeshFreeStreams(data->mirroredStreams);

  // Grass.
  GrassFree(data->grass);

  // Collision.
  CollisionFreeState(data->collision);

  // Shadow volume.
  ShadowVolumeFree(data->shadowVolume);

  MemFree(data);
  scene.track = nullptr;
}
