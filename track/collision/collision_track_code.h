// The track code: a 28-character text that fingerprints a track's collision
// data, logged after every collision export as "Track Code: <code>".
//
// It is made from the number of bytes of the collision data and the sum of
// their values only, so two data sets with the same byte count and byte sum
// (the same triangles in another order, for instance) share a code.
//
// The code block, 14 bytes, little-endian:
//   0   count (u32): the number of bytes summed
//   4   sum (u32): the sum of their values, modulo 2^32
//   8   32-bit FNV-1a hash of bytes 0 to 7
//   12  the sum of the values of bytes 0 to 11, modulo 65536 (u16)
// Each byte becomes two characters of kTrackCodeDigits, its high nibble first.
#pragma once

#include <cstdint>

#include "core/scene.h"
#include "track/collision/collision_state.h"

// The digit of each nibble value 0 to 15. Letters and digits that cannot be
// mistaken for one another when a code is read aloud or typed from a screen
// (no 0/O, 1/I/L, 5/S or 8/B), in an order of our own so that a code does
// not read as hexadecimal. Fixed for good: changing it changes every track's
// code.
constexpr char kTrackCodeDigits[17] = "K7R2M9X4C6T3HWPN";

// Characters of a code, terminator not counted.
constexpr int kTrackCodeLength = 28;

// Number of bytes and their sum, wrapping modulo 2^32, over the state's
// arrays as the collision file stores them (little-endian i32 and f32), in
// this order: surface vertices, surface triangles, surface codes, zone codes,
// wall vertices, wall triangles, wall types. So count = 12 V + 20 T + 12 Vw +
// 16 Tw. The tree, the bounds and the soft barriers do not enter.
void CollisionSumTrackData(const CollisionState& state, uint32_t& count, uint32_t& sum);

// Builds the code block of count and sum and writes its 28 characters and a
// terminating zero to text. Returns 0.
int CollisionFormatTrackCode(uint32_t count, uint32_t sum, char text[kTrackCodeLength + 1]);

// Sums the scene's collision working state (an empty one when the scene has
// no track data), formats the code and logs "Track Code: %s" through the
// core's log slot. options is not consulted. Returns 0.
int CollisionComputeTrackCode(const ExportScene& scene, const ExportOptions& options);
