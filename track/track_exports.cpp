/*
 * Hands the core dispatcher a zero-initialized table that names the map export, the collision
 * export and TrackDataRelease as its release hook.
 */
#include "track/track_exports.h"

#include "core/export/dispatch.h"
#include "track/collision/collision_export.h"
#include "track/map/map_export.h"
#include "track/track_data.h"

void TrackInstallExports() {
  TrackExports exports = {};
  exports.mapExport = MapExport;
  exports.collisionExport = CollisionExport;
  exports.release = TrackDataRelease;
  CoreSetTrackExports(exports);
}
