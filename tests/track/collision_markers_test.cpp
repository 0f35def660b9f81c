#include "track/collision/collision_markers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kNone = -1;

// Every group decided on its own: one table of names and what each makes of
// an object.
TEST(CollisionMarkers, FirstMarkerOfEachTableDecides) {
  struct Case {
    const char* name;
    int surface, zone;   // surface kNone: no surface (zone not looked at)
    int wall;
    int soft;
    float variant;
  };
  const Case cases[] = {
      {"trkasph_pit_road", 0, 1, kNone, kNone, 0},
      {"TRKGRAS_PIT_1", 4, 4, kNone, kNone, 0},          // grass is always off track
      {"TRKWALL", kNone, 0, kNone, kNone, 0},
      {"PITIN_TRKCONC", 3, 2, kNone, kNone, 0},
      {"PIT_IN_TRKCONC", 3, 1, kNone, kNone, 0},         // "PIT_" is tested first
      {"TrkConc_PitOut_2", 3, 3, kNone, kNone, 0},
      {"TRKBASPH_OFF_", 1, 4, kNone, kNone, 0},
      {"TRKCASPH", 2, 0, kNone, kNone, 0},
      {"TRKKERB_START_left", 6, 5, kNone, kNone, 0},
      {"TRKLINE_JOKER_1", 8, 6, kNone, kNone, 0},
      {"TRKSAND_START_", 5, 4, kNone, kNone, 0},
      {"TRKSOIL", 7, 4, kNone, kNone, 0},
      {"TRKTURF", 9, 4, kNone, kNone, 0},
      {"TRKKERB_TRKASPH", 0, 0, kNone, kNone, 0},        // "TRKASPH" is tested first
      {"TRKCONC_TRKKERB", 6, 0, kNone, kNone, 0},        // "TRKKERB" before "TRKCONC"
      {"WLLTYRE_WLLCONC", kNone, 0, 0, kNone, 0},        // "WLLCONC" is tested first
      {"WLLTYRE_WLLARMC", kNone, 0, 2, kNone, 0},        // "WLLTYRE" before "WLLARMC"
      {"wllarmc", kNone, 0, 1, kNone, 0},
      {"WLLWIRE", kNone, 0, 3, kNone, 0},
      {"WLLHAYB", kNone, 0, 4, kNone, 0},
      {"WLLPLAS", kNone, 0, 5, kNone, 0},
      {"SOFTHAYB", kNone, 0, kNone, 4, 0.0f},
      {"barrier_softbhayb_2", kNone, 0, kNone, 4, 0.5f},
      {"SOFTCHAYB", kNone, 0, kNone, 4, 1.0f},
      {"SOFTPLAS", kNone, 0, kNone, 5, 0.0f},
      {"SoftBPlas", kNone, 0, kNone, 5, 0.5f},
      {"SOFTCPLAS", kNone, 0, kNone, 5, 1.0f},
      {"SOFTCPLAS_SOFTHAYB", kNone, 0, kNone, 4, 0.0f},  // "SOFTHAYB" is tested first
      {"SOFTPLAS_TRKASPH_WLLCONC_PIT_", 0, 1, 0, 5, 0.0f},
      {"", kNone, 0, kNone, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollisionSurface surface = CollisionClassifySurface(c.name);
    EXPECT_EQ(surface.surfaceCode, c.surface);
    if (c.surface != kNone) {
      EXPECT_EQ(surface.zoneCode, c.zone);
    }
    EXPECT_EQ(CollisionClassifyWall(c.name), c.wall);
    const CollisionSoftMarker soft = CollisionClassifySoftBarrier(c.name);
    EXPECT_EQ(soft.kind, c.soft);
    if (c.soft != kNone) {
      EXPECT_EQ(soft.variant, c.variant);
    }
  }
}

// Names fill a 256-byte field: a marker past the field's end does not count.
TEST(CollisionMarkers, NameIsReadWithinItsField) {
  std::string name(255, 'x');
  name += "TRKASPH";
  EXPECT_EQ(CollisionClassifySurface(name.c_str()).surfaceCode, kCollisionNoSurface);
  EXPECT_EQ(CollisionClassifySurface(nullptr).surfaceCode, kCollisionNoSurface);
}

}  // namespace
