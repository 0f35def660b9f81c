// Installs the track builder's exports in the core's dispatcher.
#pragma once

// Makes export types 1 (track map) and 3 (collision) of CoreDispatchExport run
// the track builder. Call once before the first export; calling again is
// harmless.
void TrackInstallExports();
