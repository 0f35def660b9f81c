// The track builder's working data, hung off ExportScene::track. The stages of
// a track map export fill it in this order and the map file writer reads it;
// the collision export keeps its arrays here too.
#pragma once

#include "core/scene.h"
#include "track/collision/collision_state.h"
#include "track/grass/grass.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/map/map_blocks.h"
#include "track/map/reflection_surface.h"
#include "track/map/road_mesh.h"
#include "track/shadow_volume/shadow_volume.h"

struct TrackData {
  // Map blocks and road mesh.
  int blockCount;            // the main blocks over ExportScene::streams
  MapBlock* blocks;
  RoadMesh road;

  // Lightmaps and atlas.
  LightmapMesh lightmaps;         // receivers, atlas pages, runs and streams (MapBuildLightmaps)

  // Reflection surface.
  ReflectionSurface reflection;

  // Mirrored blocks.
  int mirroredBlockCount;
  MapBlock* mirroredBlocks;
  MeshStreams mirroredStreams;

  // Grass.
  GrassRecord grass;  // the grass types (GrassBuild), read by the map file writer

  // Collision.
  CollisionState collision;

  // Shadow volume.
  ShadowVolume shadowVolume;     // the octree of shadow over the track (ShadowVolumeBuild)

  int unused;  // keeps the record non-empty until the stages add their fields
};

// The scene's track data, made zero-filled on first use. Null only when the
// allocation fails.
TrackData* TrackDataGet(ExportScene& scene);

// Frees everything the track data holds and the record itself; the scene's
// track pointer is null afterwards. Safe to call on a scene without one.
void TrackDataRelease(ExportScene& scene);
