// Run-length code of one shadow-volume brick.
//
// The packets of the TGA image format on one-byte values. Two equal
// neighbours always open a run, so a literal never holds a pair that a run
// could take: a literal that meets such a pair gives its last byte back to
// the run that follows. A brick of one value is 2 bytes; the longest code,
// 171 bytes, alternates a single value and a pair.
#include <cstring>

#include "track/shadow_volume/shadow_volume.h"

namespace {

constexpr int kMaxPacket = 128;      // values in one packet
constexpr uint8_t kRunBit = 0x80;    // control byte of a run: (count - 1) + 0x80

}  // namespace

int ShadowVolumeEncodeBrick(ShadowBrick& brick) {
  const uint8_t* cells = brick.cells;
  uint8_t* out = brick.encoded;
  int length = 0;
  int p = 0;
  while (p < kShadowBrickCells) {
    int count = 1;
    while (p + count < kShadowBrickCells && count < kMaxPacket && cells[p + count] == cells[p]) ++count;
    if (count >= 2) {
      out[length++] = static_cast<uint8_t>((count - 1) + kRunBit);
      out[length++] = cells[p];
      p += count;
      continue;
    }
    // A literal: each next byte joins while it differs from the one before;
    // a byte equal to the one before hands that one back to the next run.
    // The first two bytes differ (the run above was a single byte), so at
    // least one byte stays.
    int literal = 1;
    while (p + literal < kShadowBrickCells && literal < kMaxPacket) {
      if (cells[p + literal] == cells[p + literal - 1]) {
        --literal;
        break;
      }
      ++literal;
    }
    out[length++] = static_cast<uint8_t>(literal - 1);
    std::memcpy(out + length, cells + p, static_cast<size_t>(literal));
    length += literal;
    p += literal;
  }
  brick.encodedLength = length;
  return 0;
}
