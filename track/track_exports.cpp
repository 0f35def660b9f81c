#include "track/track_exports.h"

#include "core/export/dispatch.h"
#include "track/track_data.h"

void TrackInstallExports() {
  TrackExports exports = {};
  exports.release = TrackDataRelease;
  CoreSetTrackExports(exports);
}
