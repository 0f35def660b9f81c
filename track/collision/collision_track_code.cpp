/*
 * Computes the track code in two stages. ByteSum walks the state's arrays value by value, adding
 * each value's four bytes to a running sum and count. CollisionFormatTrackCode then packs those
 * two words, a hash and a checksum into a 14-byte block and renders it as 28 digits.
 * CollisionComputeTrackCode joins the two stages and only logs the result; nothing is written to
 * disk.
 */
#include "track/collision/collision_track_code.h"

#include <cstring>

#include "core/log.h"
#include "core/output_file.h"
#include "track/track_data.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

struct ByteSum {
  uint32_t count = 0;
  uint32_t sum = 0;

  // The four bytes of a value as the file stores it (little-endian), whatever
  // the host's byte order.
  void Word(uint32_t word) {
    // Taking the bytes by shifting keeps the sum the same on any host byte order. For example,
    // 0x01020304 adds 1 + 2 + 3 + 4 = 10 to the sum and 4 to the count.
    sum += (word & 0xFFu) + ((word >> 8) & 0xFFu) + ((word >> 16) & 0xFFu) + (word >> 24);
    count += 4;
  }
  void Ints(const int* values, int n) {
    for (int i = 0; i < n; ++i) Word(static_cast<uint32_t>(values[i]));
  }
  void Points(const Vec3* points, int n) {
    for (int i = 0; i < n; ++i) {
      const float xyz[3] = {points[i].x, points[i].y, points[i].z};
      for (float f : xyz) Word(OutputFloatBits(f));  // the bits the file holds
    }
  }
};

void PutU32(unsigned char* at, uint32_t value) {
  // Stores the least significant byte first, matching the file's integer layout.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void CollisionSumTrackData(const CollisionState& state, uint32_t& count, uint32_t& sum) {
  ByteSum bytes;
  bytes.Points(state.vertices, state.vertexCount);
  bytes.Ints(state.triangles, 3 * state.triangleCount);
  bytes.Ints(state.surfaceCodes, state.triangleCount);
  bytes.Ints(state.zoneCodes, state.triangleCount);
  bytes.Points(state.wallVertices, state.wallVertexCount);
  bytes.Ints(state.wallTriangles, 3 * state.wallTriangleCount);
  bytes.Ints(state.wallTypes, state.wallTriangleCount);
  count = bytes.count;
  sum = bytes.sum;
}

int CollisionFormatTrackCode(uint32_t count, uint32_t sum, char text[kTrackCodeLength + 1]) {
  unsigned char block[14];
  PutU32(block, count);
  PutU32(block + 4, sum);
  uint32_t hash = kFnvOffsetBasis;
  for (int i = 0; i < 8; ++i) {
    hash ^= block[i];
    hash *= kFnvPrime;
  }
  PutU32(block + 8, hash);
  uint32_t check = 0;
  // check is at most 12 x 255 = 3060, so the two stored bytes hold it exactly.
  for (int i = 0; i < 12; ++i) check += block[i];
  block[12] = static_cast<unsigned char>(check & 0xFFu);
  block[13] = static_cast<unsigned char>((check >> 8) & 0xFFu);
  for (int i = 0; i < 14; ++i) {
    // Each byte gives two digits, high nibble first: byte 0x3A becomes kTrackCodeDigits[3]
    // followed by kTrackCodeDigits[10].
    text[2 * i] = kTrackCodeDigits[block[i] >> 4];
    text[2 * i + 1] = kTrackCodeDigits[block[i] & 0x0F];
  }
  text[kTrackCodeLength] = '\0';
  return 0;
}

int CollisionComputeTrackCode(const ExportScene& scene, const ExportOptions& /*options*/) {
  const CollisionState empty = {};
  const CollisionState& state = scene.track != nullptr ? scene.track->collision : empty;
  uint32_t count = 0, sum = 0;
  CollisionSumTrackData(state, count, sum);
  char text[kTrackCodeLength + 1];
  CollisionFormatTrackCode(count, sum, text);
  LogCallback log = CoreLogFunction();
  // Without a log slot the message is skipped, and the function still returns 0.
  if (log != nullptr) log("Track Code: %s", text);
  return 0;
}
