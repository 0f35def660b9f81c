// The export dispatcher: one export of one scene to one output file.
#pragma once

#include "core/scene.h"

// Runs the export the options' type names:
// 1. log goes into the core's log slot (CoreSetLogFunction), where every
//    routine of the core and the track builder finds it; it stays there after
//    the export;
// 2. shape animations are collected (SceneCollectShapeAnimations), whatever
//    the type;
// 3. unit scale u: when |u - 1| (difference in f32) is above 1e-4 the scene is
//    scaled by u x scaling with options.applyScaling set, else by u; otherwise
//    by scaling with applyScaling set, else not at all (SceneApplyScale). A
//    unit scale that is 0, negative, infinite or NaN cannot be a size: it is
//    logged as "WARNING: ..." and treated as 1;
// 4. type 4: AnimExport; type 5: WindshieldExport; types 1 (track map) and 3
//    (collision): the track builder's export installed by CoreSetTrackExports,
//    or, when none is installed, "ERROR: ..." saying that the export type is
//    not available, nothing written, result 1; every other value (0 mesh, 2 shadow mesh,
//    values outside 0 to 5): the mesh road, MeshExport, the only export that
//    uses appendName (empty or null for none).
// The scene's arrays are changed in place by the export. Returns the export's
// result (the mesh road and AnimExport return 0).
int CoreDispatchExport(ExportScene& scene, const ExportOptions& options, const char* outputPath,
                       const char* appendName, LogCallback log);

// The track builder (track/) sits above the core, so the core cannot name its
// exports; a front end that links it installs them once before exporting
// (TrackInstallExports in track/track_exports.h). Each returns 0 when its file
// was written. release, when set, frees the track builder's working data
// (ExportScene::track) and is called by whoever releases a scene record.
struct TrackExports {
  int (*mapExport)(ExportScene& scene, const ExportOptions& options, const char* outputPath);
  int (*collisionExport)(ExportScene& scene, const ExportOptions& options, const char* outputPath);
  void (*release)(ExportScene& scene);
};
void CoreSetTrackExports(const TrackExports& exports);
const TrackExports& CoreGetTrackExports();
