// fbx2qvt writes track maps: the sample track of examples/ converted with its
// parameters file (export type 1, shadow maps and shadow volume on) and read
// back section by section; two conversions give the same bytes; a map that
// cannot be written ends the run with exit code 2 and leaves the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/map_file.h"
#include "common/scratch_dir.h"
#include "core/mesh/mesh_batch.h"
#include "fixtures/e2e_fixture.h"

namespace {

const std::string kExamples = std::string(QVT_TEST_DATA) + "/../../examples/";
const std::string kTrack = kExamples + "track.fbx";
const std::string kParams = kExamples + "track.ini";

// The sample's make-up (examples/source/make_track.py): 19 objects of 1076
// triangles, 8 of them the invisible boundary wall.
constexpr int kVisibleTriangles = 1068;

TEST(ConvMap, SampleTrackConvertsAndEverySectionReadsBack) {
  ScratchDir dir;
  const E2eRun run = E2eRunProgram({kTrack, dir.File("track.map"), kParams});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Count("ERROR"), 0);
  EXPECT_EQ(run.Count("WARNING"), 0);
  ASSERT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"track.map"}));

  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("track.map"), map), "");
  // Materials and bitmaps: one per texture, every one used.
  EXPECT_EQ(map.materials.size(), 9u);
  EXPECT_EQ(map.bitmaps.size(), 9u);
  std::set<std::string> names;
  for (const QvtBitmap& bitmap : map.bitmaps) names.insert(bitmap.name);
  EXPECT_EQ(names.count("tree_pine"), 1u);
  EXPECT_EQ(names.count("decal_skid"), 1u);
  for (const QvtBitmap& bitmap : map.bitmaps) {
    const uint32_t alpha = bitmap.flags & (kBitmapAlphaTest | kBitmapAlphaBlend);
    if (bitmap.name == "tree_pine") {
      EXPECT_EQ(alpha, kBitmapAlphaTest);
    } else if (bitmap.name == "decal_skid" || bitmap.name == "grass_blades") {
      EXPECT_EQ(alpha, kBitmapAlphaBlend);
    }
  }
  // Every visible triangle is in the blocks or the road mesh, once; the
  // invisible boundary is in neither.
  EXPECT_EQ(map.streams.TriangleCount() + map.road.TriangleCount(), kVisibleTriangles);
  // The road: racing asphalt, kerbs and lines, lit road surface.
  ASSERT_GT(map.road.TriangleCount(), 0);
  int roadLit = 0;
  for (int32_t flags : map.road.flags) {
    EXPECT_NE(flags & 2, 0);
    roadLit += flags & 1;
  }
  EXPECT_GT(roadLit, 0);
  // Blocks: signs and the decal keep their batch flags.
  uint32_t batchFlags = 0;
  for (const MapBlockRecord& block : map.blocks)
    for (const MapBatchRecord& batch : block.batches) batchFlags |= static_cast<uint32_t>(batch.flags);
  EXPECT_EQ(batchFlags & kBatchSign, kBatchSign);
  EXPECT_EQ(batchFlags & kBatchLit, kBatchLit);
  EXPECT_EQ(batchFlags & kBatchRoad, kBatchRoad);  // pit lane and bridge deck: road, off the racing line
  // Grass on the terrain: one type with its pieces, texture and maps.
  ASSERT_EQ(map.grass.size(), 1u);
  const MapGrassType& grass = map.grass[0];
  EXPECT_GT(grass.pieceCount, 1000);
  EXPECT_EQ(grass.textureWidth, 32);
  EXPECT_EQ(grass.textureHeight, 64);
  EXPECT_EQ(grass.colormapWidth, 32);
  EXPECT_EQ(grass.densityWidth, 32);
  EXPECT_FLOAT_EQ(grass.values[0], 4.0f);
  EXPECT_FLOAT_EQ(grass.values[1], 0.35f);
  // Lightmaps: the garage, bridge and walls shade the ground.
  EXPECT_GE(map.pages.size(), 1u);
  EXPECT_GT(map.lightmapIndices.size(), 0u);
  // The reflection surface holds the ground and the bridge deck above it.
  float lowest = 1e30f, highest = -1e30f;
  for (size_t i = 1; i < map.reflectionPositions.size(); i += 3) {
    lowest = std::min(lowest, map.reflectionPositions[i]);
    highest = std::max(highest, map.reflectionPositions[i]);
  }
  EXPECT_NEAR(lowest, 0.0f, 1e-4f);
  EXPECT_NEAR(highest, 6.0f, 1e-4f);
  EXPECT_GT(map.mirrored.TriangleCount(), 0);
  // The shadow volume: bricks of shadow under the bridge, the garage and the
  // trees.
  EXPECT_GT(map.shadow.brickCount, 0);
  EXPECT_GT(map.shadow.nodes.size(), 0u);
}

TEST(ConvMap, TwoConversionsGiveTheSameBytes) {
  ScratchDir dir;
  ASSERT_EQ(E2eRunProgram({kTrack, dir.File("first.map"), kParams}).exitCode, 0);
  ASSERT_EQ(E2eRunProgram({kTrack, dir.File("second.map"), kParams}).exitCode, 0);
  const std::vector<unsigned char> first = ReadFileBytes(dir.File("first.map"));
  EXPECT_GT(first.size(), 0u);
  EXPECT_TRUE(first == ReadFileBytes(dir.File("second.map")));
}

TEST(ConvMap, AMapThatCannotBeWrittenEndsWithExitCode2AndKeepsTheOldFile) {
  ScratchDir dir;
  dir.Write("track.map", "the old map");
  E2eRun run{0, {}};
  {
    // The disk fills up after 100 kB of the map.
    FileSizeLimit full(100000);
    if (!full.active()) GTEST_SKIP() << "no file size limit on this system";
    run = E2eRunProgram({kTrack, dir.File("track.map"), kParams});
  }
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.Count("ERROR: cannot write output file"), 1);
  EXPECT_EQ(ReadFileString(dir.File("track.map")), "the old map");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"track.map"});
}

}  // namespace
