// The lightmap stage of a track map export.
#include "core/log.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/track_data.h"

int MapBuildLightmaps(ExportScene& scene, const ExportOptions& options, const ExportObject& mapObject) {
  const LogCallback log = CoreLogFunction();
  TrackData* data = TrackDataGet(scene);
  if (data == nullptr) {
    if (log) log("ERROR: out of memory for the lightmaps; the track map is not written");
    return 1;
  }
  // The mesh is stored in the scene's TrackData, so it outlives this call; LightmapBuildMesh frees
  // whatever an earlier export left in it.
  LightmapMesh& mesh = data->lightmaps;
  if (log) log("Shadows Preprocess");
  // The merged map mesh is passed as an array of one object.
  if (LightmapBuildMesh(mesh, &mapObject, 1) != 0) {
    if (log) log("ERROR: out of memory for the lightmap receivers; the track map is not written");
    return 1;
  }
  if (options.shadowMaps) {
    if (log) log("Shadows Generation");
    // Clamps the options' light count to 0 .. kMaxLights: for example -3 becomes 0, and kMaxLights
    // + 5 becomes kMaxLights.
    const int lightCount = options.lightCount < 0 ? 0 : (options.lightCount > kMaxLights ? kMaxLights : options.lightCount);
    // LightmapBuild logs its own errors, so none is logged here.
    if (LightmapBuild(mesh, scene.objects, scene.objectCount, scene.materialCount, scene.materials,
                      scene.bitmapCount, scene.bitmaps, lightCount, options.lights, options.shadowMapScale,
                      options.shadowMapSupersampling, log) != 0)
      return 1;
  }
  if (log) log("Shadows Postprocess");
  // This runs even with shadow maps off; every receiver then keeps page 0 (no lightmap) from the
  // mesh build.
  if (LightmapBuildRuns(mesh) != 0) {
    if (log) log("ERROR: out of memory for the lightmap streams; the track map is not written");
    return 1;
  }
  return 0;
}
