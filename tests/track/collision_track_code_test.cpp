// The track code: the code block of a byte count and sum, its text, what is
// summed, and the code of a fixed scene.
#include "track/collision/collision_track_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "track/collision_fixture.h"

namespace {

using fixture::CollisionRun;
using fixture::kQuadTriangles;
using fixture::QuadVertices;
using fixture::Translation;
using fixture::V;

std::string Format(uint32_t count, uint32_t sum) {
  char text[kTrackCodeLength + 1];
  std::memset(text, '?', sizeof text);
  EXPECT_EQ(CollisionFormatTrackCode(count, sum, text), 0);
  EXPECT_EQ(text[kTrackCodeLength], '\0');
  return text;
}

// The 14 bytes a code stands for, read back through the digit table.
std::vector<int> Decode(const std::string& text) {
  std::vector<int> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const char* high = std::strchr(kTrackCodeDigits, text[i]);
    const char* low = std::strchr(kTrackCodeDigits, text[i + 1]);
    if (high == nullptr || low == nullptr || text[i] == '\0' || text[i + 1] == '\0') return {};
    bytes.push_back(static_cast<int>((high - kTrackCodeDigits) * 16 + (low - kTrackCodeDigits)));
  }
  return bytes;
}

TEST(TrackCode, DigitTableHasSixteenDistinctCharacters) {
  const std::string digits = kTrackCodeDigits;
  ASSERT_EQ(digits.size(), 16u);
  EXPECT_EQ(std::set<char>(digits.begin(), digits.end()).size(), 16u);
  EXPECT_EQ(digits.find_first_of("0O1IL5S8B"), std::string::npos) << "no characters that read like others";
}

TEST(TrackCode, CodeBlock) {
  // Nothing summed: the first eight bytes are zero.
  const std::string empty = Format(0, 0);
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_EQ(empty.substr(0, 16), std::string(16, kTrackCodeDigits[0]));

  // Count 12 and sum 300: the bytes 0c 00 00 00 2c 01 00 00, their FNV-1a
  // hash 0x9757207a, and the sum of bytes 0 to 11, 0x01c1.
  const std::string code = Format(12, 300);
  EXPECT_EQ(Decode(code), (std::vector<int>{0x0c, 0, 0, 0, 0x2c, 0x01, 0, 0, 0x7a, 0x20, 0x57, 0x97, 0xc1, 0x01}));
  EXPECT_EQ(code, "KHKKKKKKRHK7KKKK4TRK9464H7K7");

  // The hash and the check bytes of extreme values; always 28 characters.
  for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    const std::string text = Format(value, ~value);
    EXPECT_EQ(text.size(), 28u);
    const std::vector<int> bytes = Decode(text);
    ASSERT_EQ(bytes.size(), 14u);
    int check = 0;
    for (int i = 0; i < 12; ++i) check += bytes[i];
    EXPECT_EQ(bytes[12] + 256 * bytes[13], check % 65536);
  }
}

// count = 12 V + 20 T + 12 Vw + 16 Tw; the sum of the bytes as the file stores
// them; the order of the triangles does not matter.
TEST(TrackCode, SumsTheStoredBytes) {
  std::vector<Vec3> vertices = {V(1, 0, 0), V(0, 0, 0)};   // 1.0f is 00 00 80 3f
  std::vector<int> triangles = {0, 1, 0, 1, 1, 0};
  std::vector<int> surfaces = {3, 256}, zones = {0, -1};   // -1 is ff ff ff ff
  std::vector<Vec3> wallVertices = {V(-2, 0, 0)};          // -2.0f is 00 00 00 c0
  std::vector<int> wallTriangles = {0, 0, 0}, wallTypes = {5};
  CollisionState state = {};
  state.vertexCount = 2;
  state.vertices = vertices.data();
  state.triangleCount = 2;
  state.triangles = triangles.data();
  state.surfaceCodes = surfaces.data();
  state.zoneCodes = zones.data();
  state.wallVertexCount = 1;
  state.wallVertices = wallVertices.data();
  state.wallTriangleCount = 1;
  state.wallTriangles = wallTriangles.data();
  state.wallTypes = wallTypes.data();
  uint32_t count = 0, sum = 0;
  CollisionSumTrackData(state, count, sum);
  EXPECT_EQ(count, 12u * 2 + 20u * 2 + 12u * 1 + 16u * 1);
  EXPECT_EQ(sum, (0x80u + 0x3f) + 3 * 1 + 3 + 1 + 4 * 0xff + 0xc0 + 5);

  // The same triangles in another order, and the tree and soft barriers,
  // leave the code as it is.
  std::vector<int> swapped = {1, 1, 0, 0, 1, 0};
  std::vector<int> swappedSurfaces = {256, 3}, swappedZones = {-1, 0};
  state.triangles = swapped.data();
  state.surfaceCodes = swappedSurfaces.data();
  state.zoneCodes = swappedZones.data();
  CollisionNode node = {};
  state.nodeCount = 1;
  state.nodes = &node;
  uint32_t count2 = 0, sum2 = 0;
  CollisionSumTrackData(state, count2, sum2);
  EXPECT_EQ(count2, count);
  EXPECT_EQ(sum2, sum);

  // A NaN counts as the file stores it (00 00 c0 7f), whatever its sign.
  for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0xFFFFFFFFu}) {
    float nan;
    std::memcpy(&nan, &bits, sizeof nan);
    wallVertices[0] = V(nan, 0, 0);
    uint32_t count3 = 0, sum3 = 0;
    CollisionSumTrackData(state, count3, sum3);
    EXPECT_EQ(count3, count);
    EXPECT_EQ(sum3, sum - 0xc0 + 0xc0 + 0x7f) << std::hex << bits;
  }
}

// A fixed scene keeps its code: surfaces, walls and a soft barrier, exported
// twice. Any change to what is summed, the block or the digits shows here.
TEST(TrackCode, FixedSceneKeepsItsCode) {
  for (int pass = 0; pass < 2; ++pass) {
    CollisionRun run;
    run.Add("TRKASPH_main", QuadVertices(0, 0), kQuadTriangles).worldMatrix = Translation(0.25f, 0, -3);
    run.Add("TRKKERB_PIT_inside", QuadVertices(1, 0), kQuadTriangles);
    run.Add("TRKGRAS", {V(0, 0, 0), V(2.5f, 0.125f, 0), V(0, 0.5f, -1.75f)}, {{0, 1, 2}});
    run.Add("WLLTYRE_stack", QuadVertices(-1, -1), kQuadTriangles);
    run.Add("SOFTPLAS_cone", QuadVertices(4, 4), kQuadTriangles);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(CollisionRun::LoggedCode(), "2CK7KKKK727RKKKK33X2KPNCCRKR");
    EXPECT_EQ(LogCaptureCount("Track Code: "), 1);
  }
}

// Without surfaces and walls nothing is summed.
TEST(TrackCode, EmptySceneSumsNothing) {
  CollisionRun run;
  run.Add("SOFTHAYB", QuadVertices(0, 0), kQuadTriangles);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(CollisionRun::LoggedCode(), Format(0, 0));
}

}  // namespace
