/*
 * Decides an object's collision role from its name by scanning fixed tables against an upper-cased
 * copy made by TrackName. The three classifiers share nothing else, and each returns its table's
 * no-match value when no marker occurs. Surfaces need a second scan of the zone table unless their
 * entry fixes the zone.
 */
#include "track/collision/collision_markers.h"

#include "track/track_names.h"

namespace {

// A surface's zone comes from the name unless the surface has a fixed one.
constexpr int kZoneFromName = -1;

struct SurfaceMarker {
  const char* marker;
  int surfaceCode;
  int zoneCode;
};
// "TRKBASPH" and "TRKCASPH" do not contain "TRKASPH", so the earlier plain entry never hides them.
const SurfaceMarker kSurfaceMarkers[] = {
    {"TRKASPH", 0, kZoneFromName}, {"TRKBASPH", 1, kZoneFromName}, {"TRKCASPH", 2, kZoneFromName},
    {"TRKGRAS", 4, kZoneOff},      {"TRKSAND", 5, kZoneOff},       {"TRKKERB", 6, kZoneFromName},
    {"TRKCONC", 3, kZoneFromName}, {"TRKSOIL", 7, kZoneOff},       {"TRKLINE", 8, kZoneFromName},
    {"TRKTURF", 9, kZoneOff},
};

struct CodeMarker {
  const char* marker;
  int code;
};
const CodeMarker kZoneMarkers[] = {
    {"PIT_", kZonePit}, {"PITIN_", kZonePitIn}, {"PITOUT_", kZonePitOut},
    {"OFF_", kZoneOff}, {"START_", kZoneStart}, {"JOKER_", kZoneJoker},
};
const CodeMarker kWallMarkers[] = {
    {"WLLCONC", kWallConcrete}, {"WLLTYRE", kWallTyres},     {"WLLARMC", kWallArmco},
    {"WLLWIRE", kWallWire},     {"WLLHAYB", kWallHayBales}, {"WLLPLAS", kWallPlastic},
};

struct SoftMarker {
  const char* marker;
  int kind;
  float variant;
};
// "SOFTBHAYB" does not contain "SOFTHAYB", so the B and C entries stay reachable behind the plain
// ones.
const SoftMarker kSoftMarkers[] = {
    {"SOFTHAYB", kWallHayBales, 0.0f}, {"SOFTBHAYB", kWallHayBales, 0.5f}, {"SOFTCHAYB", kWallHayBales, 1.0f},
    {"SOFTPLAS", kWallPlastic, 0.0f},  {"SOFTBPLAS", kWallPlastic, 0.5f},  {"SOFTCPLAS", kWallPlastic, 1.0f},
};

}  // namespace

CollisionSurface CollisionClassifySurface(const char* name) {
  const TrackName upper(name);
  for (const SurfaceMarker& s : kSurfaceMarkers) {
    if (!upper.Has(s.marker)) continue;
    // A fixed zone returns at once, so zone markers are ignored: "trkgras_pit_" gives surface 4
    // and kZoneOff.
    if (s.zoneCode != kZoneFromName) return {s.surfaceCode, s.zoneCode};
    for (const CodeMarker& z : kZoneMarkers) {
      if (upper.Has(z.marker)) return {s.surfaceCode, z.code};
    }
    // A surface marker without any zone marker still makes a surface, with zone kZoneNone.
    return {s.surfaceCode, kZoneNone};
  }
  return {kCollisionNoSurface, kZoneNone};
}

int CollisionClassifyWall(const char* name) {
  const TrackName upper(name);
  for (const CodeMarker& w : kWallMarkers) {
    if (upper.Has(w.marker)) return w.code;
  }
  return kCollisionNoWall;
}

CollisionSoftMarker CollisionClassifySoftBarrier(const char* name) {
  const TrackName upper(name);
  for (const SoftMarker& s : kSoftMarkers) {
    if (upper.Has(s.marker)) return {s.kind, s.variant};
  }
  return {kCollisionNoSoftBarrier, 0.0f};
}
