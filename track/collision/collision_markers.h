// Name markers of the collision export: which objects of a track scene are
// driving surfaces, walls and soft barriers, and with which codes.
//
// Each test looks for substrings of an upper-cased copy of the object's name;
// within each table the first marker found, in the order given, decides. The
// three groups are decided independently: a name may make an object a surface,
// a wall and a soft barrier at once.
#pragma once

// Results when a name holds none of a table's markers.
constexpr int kCollisionNoSurface = -1;
constexpr int kCollisionNoWall = -1;
constexpr int kCollisionNoSoftBarrier = -1;

// Zone codes.
constexpr int kZoneNone = 0;
constexpr int kZonePit = 1;
constexpr int kZonePitIn = 2;
constexpr int kZonePitOut = 3;
constexpr int kZoneOff = 4;
constexpr int kZoneStart = 5;
constexpr int kZoneJoker = 6;

// Wall types; 4 and 5 are also the kinds of the soft barriers.
constexpr int kWallConcrete = 0;   // "WLLCONC"
constexpr int kWallArmco = 1;      // "WLLARMC"
constexpr int kWallTyres = 2;      // "WLLTYRE"
constexpr int kWallWire = 3;       // "WLLWIRE"
constexpr int kWallHayBales = 4;   // "WLLHAYB"
constexpr int kWallPlastic = 5;    // "WLLPLAS"

// Surface code and zone code of a driving surface, tested in this order:
//   "TRKASPH" 0, "TRKBASPH" 1, "TRKCASPH" 2, "TRKGRAS" 4, "TRKSAND" 5,
//   "TRKKERB" 6, "TRKCONC" 3, "TRKSOIL" 7, "TRKLINE" 8, "TRKTURF" 9.
// Grass, sand, soil and turf always get zone kZoneOff; the others take the
// first zone marker found, in this order: "PIT_" 1, "PITIN_" 2, "PITOUT_" 3,
// "OFF_" 4, "START_" 5, "JOKER_" 6, or 0 without one ("PIT_IN" is therefore a
// pit, "PITIN_" a pit entry).
struct CollisionSurface {
  int surfaceCode;  // kCollisionNoSurface when the name holds no surface marker
  int zoneCode;
};
CollisionSurface CollisionClassifySurface(const char* name);

// The wall type, tested in this order: "WLLCONC" 0, "WLLTYRE" 2, "WLLARMC" 1,
// "WLLWIRE" 3, "WLLHAYB" 4, "WLLPLAS" 5; kCollisionNoWall for none.
int CollisionClassifyWall(const char* name);

// Kind and variant value of a soft barrier, tested in this order:
//   "SOFTHAYB" 4 and 0, "SOFTBHAYB" 4 and 0.5, "SOFTCHAYB" 4 and 1,
//   "SOFTPLAS" 5 and 0, "SOFTBPLAS" 5 and 0.5, "SOFTCPLAS" 5 and 1.
struct CollisionSoftMarker {
  int kind;      // kCollisionNoSoftBarrier when the name holds no soft marker
  float variant;
};
CollisionSoftMarker CollisionClassifySoftBarrier(const char* name);
