// The export dispatcher: one export of one scene to one output file.
//
// Results of the exports: every export (mesh road, animation, windshield,
// and the track builder's track map and collision exports) returns 0 when its
// file was written and nonzero (1) when it was not, whatever the reason (the
// scene could not be built, the file could not be created, written or
// renamed into place). The reason is logged as "ERROR: ..." by whoever found
// it, and an older file of the target's name is left as it was
// (core/output_file.h). Problems that still let the file be written (a
// warning, a skipped object) do not change the result. The dispatcher and
// CoreRunExport pass the result on; the front ends decide from it whether the
// export succeeded.
#pragma once

#include "core/scene.h"

// A unit scale this close to 1 is taken as 1: the scene is in metres.
constexpr double kUnitScaleTolerance = 1e-4;

// Runs the export the options' type names:
// 1. log goes into the core's log slot (CoreSetLogFunction), where every
//    routine of the core and the track builder finds it; it stays there after
//    the export;
// 2. shape animations are collected (SceneCollectShapeAnimations), whatever
//    the type;
// 3. unit scale u: when |u - 1| (difference in f32, compared in double) is
//    above kUnitScaleTolerance the scene is scaled by u x scaling with
//    options.applyScaling set, else by u; otherwise by scaling with
//    applyScaling set, else not at all (SceneApplyScale). A unit scale that
//    is 0, negative, infinite or NaN cannot be a size: it is logged as
//    "WARNING: ..." and treated as 1;
// 4. kExportAnimation: AnimExport; kExportWindshield: WindshieldExport;
//    kExportMap and kExportCollision: the track builder's export installed by
//    CoreSetTrackExports, or, when none is installed, "ERROR: ..." saying that
//    the export type is not available, nothing written, result 1; every other
//    value (kExportMesh, kExportShadow, values outside the export types): the
//    mesh road, MeshExport, the only export that uses appendName (empty or
//    null for none).
// The scene's arrays are changed in place by the export. Returns the export's
// result: 0 when its file was written, nonzero when not.
int CoreDispatchExport(ExportScene& scene, const ExportOptions& options, const char* outputPath,
                       const char* appendName, LogCallback log);

// The track builder (track/) sits above the core, so the core cannot name its
// exports; a front end that links it installs them once before exporting
// (TrackInstallExports in track/track_exports.h). The exports follow the
// result rule above: 0 when the file was written, nonzero when not. release,
// when set, frees the track builder's working data (ExportScene::track) and is
// called by whoever releases a scene record.
struct TrackExports {
  int (*mapExport)(ExportScene& scene, const ExportOptions& options, const char* outputPath);
  int (*collisionExport)(ExportScene& scene, const ExportOptions& options, const char* outputPath);
  void (*release)(ExportScene& scene);
};
void CoreSetTrackExports(const TrackExports& exports);
const TrackExports& CoreGetTrackExports();
