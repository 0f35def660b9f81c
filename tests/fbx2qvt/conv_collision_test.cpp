// fbx2qvt writes collision files: the hand-written track scene converted with
// export type 3 and read back, and a collision file that cannot be written
// ending the run with exit code 2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/trp_file.h"
#include "fixtures/e2e_fixture.h"
#include "track/collision/collision_track_code.h"

namespace {

const char kTrack[] = "handmade_track_7400_ascii.fbx";

std::string CollisionParams(const ScratchDir& dir) { return dir.Write("params.ini", "[params]\ntype=3\n"); }

void ExpectNear(const float* got, float x, float y, float z) {
  EXPECT_NEAR(got[0], x, 1e-5f);
  EXPECT_NEAR(got[1], y, 1e-5f);
  EXPECT_NEAR(got[2], z, 1e-5f);
}

// The track code of a file, from its bytes: every byte of the surface and wall
// sections (without their counts) counted and summed.
std::string CodeOfFile(const std::vector<unsigned char>& bytes, const TrpFile& f) {
  uint32_t count = 0, sum = 0;
  auto add = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) sum += bytes[i];
    count += static_cast<uint32_t>(to - from);
  };
  add(f.vertexOffset + 4, f.triangleOffset);
  add(f.triangleOffset + 4, f.wallVertexOffset);
  add(f.wallVertexOffset + 4, f.wallTriangleOffset);
  add(f.wallTriangleOffset + 4, f.nodeOffset);
  char text[kTrackCodeLength + 1];
  CollisionFormatTrackCode(count, sum, text);
  return text;
}

// The scene (metres, y up; fbx2qvt mirrors z): four driving surfaces with
// zone markers, a ramp that is a soft barrier and a surface, two walls, a
// hay bale turned 30 degrees, a tree without markers and a soft-barrier
// marker on a node without geometry.
TEST(ConvCollision, TrackSceneConvertsToACollisionFile) {
  ScratchDir dir;
  const E2eRun run = E2eRunProgram({E2eDataFile(kTrack), dir.File("track.qvt"), CollisionParams(dir)});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Count("ERROR"), 0);
  EXPECT_EQ(run.Count("WARNING: soft barrier SOFTCHAYB_marker has no vertices"), 1);
  EXPECT_EQ(run.Count("WARNING:: extension corrected"), 1);
  ASSERT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"params.ini", "track.trp"}));

  const std::vector<unsigned char> bytes = ReadFileBytes(dir.File("track.trp"));
  TrpFile f;
  ASSERT_EQ(TrpRead(bytes, f), "");
  // Four quads of surfaces and the ramp; two quads of walls.
  EXPECT_EQ(f.VertexCount(), 20);
  EXPECT_EQ(f.TriangleCount(), 10);
  EXPECT_EQ(f.WallVertexCount(), 8);
  EXPECT_EQ(f.WallTriangleCount(), 4);
  EXPECT_EQ(f.nodes.size(), 19u);
  EXPECT_EQ(f.vertexOffset, 52u);
  EXPECT_EQ(f.triangleOffset, 56u + 12 * 20);
  EXPECT_EQ(f.wallVertexOffset, f.triangleOffset + 4 + 20 * 10);
  EXPECT_EQ(f.wallTriangleOffset, f.wallVertexOffset + 4 + 12 * 8);
  EXPECT_EQ(f.nodeOffset, f.wallTriangleOffset + 4 + 16 * 4);
  EXPECT_EQ(f.softOffset, f.nodeOffset + 4 + 40 * 19);
  EXPECT_EQ(f.size, f.softOffset + 124);

  // The codes of each triangle, by the object its vertices come from
  // (objects of four vertices each, in the file's order).
  const int surface[5] = {0, 6, 3, 4, 0}, zone[5] = {0, 5, 2, 4, 0};
  for (int t = 0; t < f.TriangleCount(); ++t) {
    const int object = f.triangles[3 * t] / 4;
    for (int k = 1; k < 3; ++k) EXPECT_EQ(f.triangles[3 * t + k] / 4, object);
    EXPECT_EQ(f.surfaceCodes[t], surface[object]) << t;
    EXPECT_EQ(f.zoneCodes[t], zone[object]) << t;
  }
  EXPECT_EQ(f.wallTypes, (std::vector<int32_t>{0, 0, 1, 1}));
  ExpectNear(&f.vertices[3 * 2], 5, 0, -40);          // the straight, z mirrored
  ExpectNear(&f.vertices[3 * 4], -6, 0.05f, 0);       // the kerb, moved
  ExpectNear(&f.vertices[3 * 18], -2, 0.5f, -11);     // the ramp in world space
  ExpectNear(&f.wallVertices[3 * 5], 13, 0.8f, 0);
  ExpectNear(f.boundsMin, -9 - 2.1f, -0.05f - 2, -40 - 4);
  ExpectNear(f.boundsMax, 12 + 2.1f, 0.5f + 0.05f + 20, 4);

  ASSERT_EQ(f.softObjects.size(), 2u);
  const TrpSoftObject& bale = f.softObjects[0];
  EXPECT_EQ(bale.kind, 4);
  EXPECT_EQ(bale.variant, 0.5f);
  ExpectNear(bale.size, 1.2f, 0.8f, 2.4f);
  ExpectNear(bale.centre, 3, 0.4f, -20);
  ExpectNear(bale.up, 0, 1, 0);
  ExpectNear(bale.forward, -0.5f, 0, 0.8660254f);     // turned 30 degrees, mirrored
  const TrpSoftObject& ramp = f.softObjects[1];
  EXPECT_EQ(ramp.kind, 5);
  EXPECT_EQ(ramp.variant, 0.0f);
  ExpectNear(ramp.size, 2, 0.5f, 2);
  ExpectNear(ramp.centre, -3, 0.25f, -10);
  ExpectNear(ramp.forward, 0, 0, 1);

  // The logged code is the file's, and stays what it is.
  const std::string code = "9CKRKKKK6X2HKKKKC9CRMPC2KMK2";
  EXPECT_EQ(CodeOfFile(bytes, f), code);
  EXPECT_EQ(run.Count("Track Code: " + code), 1);
}

// A collision file that cannot be written: an ERROR line, no file, exit code
// 2; the track code is still logged.
TEST(ConvCollision, UnwritableOutputExitsWithCode2) {
  ScratchDir dir;
  const std::string output = dir.File("missing/track.trp");
  const E2eRun run = E2eRunProgram({E2eDataFile(kTrack), output, CollisionParams(dir)});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_GE(run.Count("ERROR: cannot create output file " + output), 1);
  EXPECT_EQ(run.Count("Track Code: "), 1);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"params.ini"});
}

}  // namespace
