/*
 * Checks that a scene's track data is created on first request, returned unchanged on the next,
 * and released by clearing the scene's track pointer, and that the dispatcher installs that
 * release.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/export/dispatch.h"
#include "track/track_data.h"
#include "track/track_exports.h"

TEST(TrackData, MadeOnFirstUseAndReleasedOnce) {
  ExportScene scene;
  // Zeroing leaves the track pointer null, so the first get must create the data.
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  TrackData* data = TrackDataGet(scene);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(TrackDataGet(scene), data);
  TrackDataRelease(scene);
  EXPECT_EQ(scene.track, nullptr);
  // A second release, with the track pointer already null, must pass without crashing.
  TrackDataRelease(scene);
}

TEST(TrackData, InstalledInTheDispatcher) {
  TrackInstallExports();
  EXPECT_EQ(CoreGetTrackExports().release, &TrackDataRelease);
}
