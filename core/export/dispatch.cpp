/*
 * Runs one export of a scene. It first installs the log, then collects shape animations, then
 * scales the scene by its unit scale and the options' scaling, and last hands it to the export
 * that the type names. The track builder's map and collision exports are reached through a table
 * of function pointers kept here. A front end fills that table with CoreSetTrackExports before
 * dispatching, and an empty slot yields an error and result 1.
 */
#include "core/export/dispatch.h"

#include <cmath>

#include "core/anim/anim.h"
#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "core/export/mesh_export.h"
#include "core/anim/shape_anim.h"
#include "core/export/windshield.h"

namespace {

// Whether the scene is scaled, and by what factor.
bool ScaleFactor(float unitScale, const ExportOptions& options, LogCallback log, float& factor) {
  float u = unitScale;
  // A size is positive and finite; anything else would collapse, mirror or
  // poison every position, so the scene keeps its units.
  if (!(u > 0.0f) || std::isinf(u)) {
    if (log != nullptr) {
      log("WARNING: unit scale %g is not a usable size; the scene is not scaled by it", static_cast<double>(u));
    }
    u = 1.0f;
  }
  float difference = u - 1.0f;
  // With u = 1.00005 the difference is inside kUnitScaleTolerance, so only options.scaling can
  // apply. With u = 0.01 and applyScaling set, factor is 0.01 × scaling.
  if (std::fabs(static_cast<double>(difference)) > kUnitScaleTolerance) {
    factor = options.applyScaling ? u * options.scaling : u;
    return true;
  }
  // The unit scale counts as 1 here. factor holds scaling even when false is returned, and the
  // caller then ignores it.
  factor = options.scaling;
  return options.applyScaling != 0;
}

int NotAvailable(LogCallback log, const char* what) {
  if (log != nullptr) log("ERROR: the %s export is not available in this build; nothing was written.", what);
  return 1;
}

// Zero-initialised, so every pointer stays null until CoreSetTrackExports copies a table in.
TrackExports trackExports = {};

}  // namespace

void CoreSetTrackExports(const TrackExports& exports) { trackExports = exports; }

const TrackExports& CoreGetTrackExports() { return trackExports; }

int CoreDispatchExport(ExportScene& scene, const ExportOptions& options, const char* outputPath,
                       const char* appendName, LogCallback log) {
  // The exports below take no log argument and read it back through CoreLogFunction.
  CoreSetLogFunction(log);
  SceneCollectShapeAnimations(scene);

  float factor = 1.0f;
  if (ScaleFactor(scene.unitScale, options, log, factor)) {
    SceneApplyScale(scene.objectCount, scene.objects, scene.animationCount, scene.animations, factor);
  }

  switch (options.type) {
    case kExportMap:
      if (trackExports.mapExport == nullptr) return NotAvailable(log, "track map");
      return trackExports.mapExport(scene, options, outputPath);
    case kExportCollision:
      if (trackExports.collisionExport == nullptr) return NotAvailable(log, "collision");
      return trackExports.collisionExport(scene, options, outputPath);
    case kExportAnimation:
      return AnimExport(scene, options, outputPath);
    case kExportWindshield:
      return WindshieldExport(scene, options, outputPath);
    default:
      return MeshExport(scene, options, outputPath, appendName != nullptr ? appendName : "");
  }
}
