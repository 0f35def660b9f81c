/*
 * Tests the split of a mesh into a tree of blocks done by MapBuildBlocks, MapSplitBlocks and
 * MapSplitSelection. Each leaf block holds its triangles in batches grouped by material and flag
 * word, and the vertex and triangle streams hold the output. Results are checked by
 * mapfix::CheckBlocks and compared field by field and stream by stream with
 * mapfix::PlainBuildBlocks, the step-by-step reference. Racing triangles stay out of the blocks.
 * The tests also cover the batch flag mapping, a bad corner index, thread-count independence and a
 * rebuild on the same scene.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/log_capture.h"
#include "core/log.h"
#include "map_fixture.h"
#include "support/thread_pool.h"
#include "track/map/map_blocks.h"
#include "track/map/map_select.h"
#include "track/track_data.h"

namespace {

// Default export options, passed unchanged to every MapBuildBlocks call here.
const ExportOptions kOptions{};
// Largest finite float: an empty block's box is inverted, with min at +kFloatMax and max at
// -kFloatMax, so that any point added would widen it.
constexpr float kFloatMax = 3.4028235e38f;

// Checks the single block left when no triangle goes into the blocks: inverted box, no triangles,
// no batches and both child indices 0.
void ExpectEmptyBlock(int count, const MapBlock* blocks) {
  ASSERT_EQ(count, 1);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(blocks[0].min[a], kFloatMax);
    EXPECT_EQ(blocks[0].max[a], -kFloatMax);
  }
  EXPECT_EQ(blocks[0].count, 0);
  EXPECT_EQ(blocks[0].batchCount, 0);
  EXPECT_EQ(blocks[0].child1, 0);
  EXPECT_EQ(blocks[0].child2, 0);
}

TEST(MapBlocks, TwelveThousandTriangleGridGivesLeavesWithinTheLimitTilingTheStreams) {
  // 120 by 50 cells with two triangles per cell gives the 12000 checked below, all lit and of
  // material 2.
  mapfix::Mesh grid = mapfix::Grid(120, 50, 0.0f, 1.0f, kTriangleLit, 2);
  ASSERT_EQ(grid.triangles.size(), 12000u);
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, grid.Object()), 0);
  const TrackData& data = *scene.scene.track;
  mapfix::CheckBlocks(data.blockCount, data.blocks, scene.scene.streams, 12000);
  // 12000 splits into halves of 6000, then into leaves of 3000: seven blocks.
  EXPECT_EQ(data.blockCount, 7);
  int leaves = 0;
  // A block whose child1 is 0 counts as a leaf here.
  for (int b = 0; b < data.blockCount; ++b) leaves += data.blocks[b].child1 == 0;
  EXPECT_EQ(leaves, 4);
  // The root box spans the whole grid: x from 0 to 120 and z up to 50.
  EXPECT_EQ(data.blocks[0].min[0], 0.0f);
  EXPECT_EQ(data.blocks[0].max[0], 120.0f);
  EXPECT_EQ(data.blocks[0].max[2], 50.0f);
  // Every leaf vertex is a grid vertex shared by its triangles: a leaf of
  // one material and one flag word is one batch.
  for (int b = 0; b < data.blockCount; ++b)
    if (data.blocks[b].count > 0) {
      ASSERT_EQ(data.blocks[b].batchCount, 1);
      EXPECT_EQ(data.blocks[b].batches[0].flags, kBatchLit);
      EXPECT_EQ(data.blocks[b].batches[0].material, 2);
    }
  mapfix::Blocks plain;
  // The reference build of the same mesh, which the fast build must match exactly.
  mapfix::PlainBuildBlocks(grid.Object(), plain.count, plain.blocks, plain.streams);
  EXPECT_TRUE(mapfix::SameBlocks(data.blockCount, data.blocks, plain.count, plain.blocks));
  EXPECT_TRUE(mapfix::SameStreams(scene.scene.streams, plain.streams));
}

TEST(MapBlocks, OnlyRacingSurfaceGivesOneEmptyBlockWithTheInvertedBox) {
  // Every triangle carries the racing flag, so nothing is left for the blocks.
  mapfix::Mesh road = mapfix::Grid(4, 2, 0.0f, 1.0f, kTriangleRacing | kTriangleRoad);
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, road.Object()), 0);
  ExpectEmptyBlock(scene.scene.track->blockCount, scene.scene.track->blocks);
  EXPECT_EQ(scene.scene.streams.vertexCount, 0);
  EXPECT_EQ(scene.scene.streams.triangleCount, 0);
}

TEST(MapBlocks, BatchFlagsCarryLitDecalRoadAndSignAsBatchBits) {
  // One triangle per class; the sign's batch bit is 0x10, not its triangle
  // bit 32, and the racing triangle stays out of the blocks.
  mapfix::Mesh m;
  // Six triangles, of which only the racing one is dropped, so the block count is 5.
  const uint32_t classes[] = {kTriangleLit, kTriangleDecal,  kTriangleRoad,  kTriangleSign,
                              kTriangleTrackObject, kTriangleRacing | kTriangleRoad};
  for (uint32_t flags : classes) {
    // Each triangle starts at the current vertex count, so no two triangles share a vertex.
    const float x = static_cast<float>(m.vertices.size());
    const int a = m.Vertex(x, 0, 0), b = m.Vertex(x + 1, 0, 0), c = m.Vertex(x, 0, 1);
    m.Add(a, b, c, flags, 0);
  }
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, m.Object()), 0);
  const TrackData& data = *scene.scene.track;
  ASSERT_EQ(data.blockCount, 1);
  EXPECT_EQ(data.blocks[0].count, 5);
  std::vector<uint32_t> flags;
  for (int i = 0; i < data.blocks[0].batchCount; ++i) flags.push_back(data.blocks[0].batches[i].flags);
  // Batches run by flags descending; lit and decal share a batch.
  EXPECT_EQ(flags, (std::vector<uint32_t>{kBatchSign, kBatchRoad, kBatchLit, 0u}));
  // Batch 2 is the lit batch, which holds both the lit and the decal triangle.
  EXPECT_EQ(data.blocks[0].batches[2].triangleCount, 2);
  EXPECT_EQ(scene.scene.streams.triangleCount, 5);
}

TEST(MapBlocks, SameBytesAsTheStepByStepCutOnRandomMeshes) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    mapfix::Mesh m = mapfix::RandomMesh(4000, 14000, seed);
    mapfix::Scene scene;
    ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, m.Object()), 0);
    const TrackData& data = *scene.scene.track;
    int racing = 0;
    // Racing triangles are not put in blocks, so the expected total is 14000 minus their number.
    for (const Triangle& t : m.triangles) racing += (t.flags & kTriangleRacing) != 0;
    mapfix::CheckBlocks(data.blockCount, data.blocks, scene.scene.streams, 14000 - racing);
    mapfix::Blocks plain;
    mapfix::PlainBuildBlocks(m.Object(), plain.count, plain.blocks, plain.streams);
    EXPECT_TRUE(mapfix::SameBlocks(data.blockCount, data.blocks, plain.count, plain.blocks)) << "seed " << seed;
    EXPECT_TRUE(mapfix::SameStreams(scene.scene.streams, plain.streams)) << "seed " << seed;
  }
}

TEST(MapBlocks, SplitOfASelectionEqualsTheSplitOfTheSelectedMesh) {
  // The path the mirrored blocks take: a list of triangles over other
  // positions, without a renumbered copy.
  mapfix::Mesh m = mapfix::RandomMesh(3000, 11000, 9);
  // Mirrored and shifted positions, which both paths read instead of m.vertices.
  std::vector<Vec3> moved(m.vertices);
  for (Vec3& p : moved) p.y = -p.y + 1.5f;
  std::vector<int> list;
  std::vector<uint8_t> keep(m.triangles.size(), 0);
  // Every even triangle is selected; the list and the keep mask describe the same selection.
  for (size_t t = 0; t < m.triangles.size(); t += 2) {
    list.push_back(static_cast<int>(t));
    keep[t] = 1;
  }
  mapfix::Blocks viaList;
  ASSERT_EQ(MapSplitSelection(m.Object(), moved.data(), list.data(), static_cast<int>(list.size()), viaList.count,
                              viaList.blocks, viaList.streams),
            0);
  ExportObject selected;
  ASSERT_EQ(MapSelectTriangles(m.Object(), keep.data(), moved.data(), selected), 0);
  mapfix::Blocks viaCopy;
  ASSERT_EQ(MapSplitBlocks(selected, viaCopy.count, viaCopy.blocks, viaCopy.streams), 0);
  MapFreeSelection(selected);
  EXPECT_TRUE(mapfix::SameBlocks(viaList.count, viaList.blocks, viaCopy.count, viaCopy.blocks));
  EXPECT_TRUE(mapfix::SameStreams(viaList.streams, viaCopy.streams));
}

TEST(MapBlocks, ThreadCountDoesNotChangeTheBytes) {
  mapfix::Mesh m = mapfix::RandomMesh(5000, 30000, 5);
  mapfix::Blocks one, many;
  // The thread count is global; it is set back to 0 at the end so later tests do not keep the 8
  // set here.
  ThreadPoolSetThreadCount(1);
  ASSERT_EQ(MapSplitBlocks(m.Object(), one.count, one.blocks, one.streams), 0);
  ThreadPoolSetThreadCount(8);
  ASSERT_EQ(MapSplitBlocks(m.Object(), many.count, many.blocks, many.streams), 0);
  ThreadPoolSetThreadCount(0);
  // More than the seven blocks of the grid case, so the comparison covers a deeper tree.
  EXPECT_GT(one.count, 7);
  EXPECT_TRUE(mapfix::SameBlocks(one.count, one.blocks, many.count, many.blocks));
  EXPECT_TRUE(mapfix::SameStreams(one.streams, many.streams));
}

TEST(MapBlocks, ACornerOutsideTheVertexArrayIsReportedAndGivesTheEmptyBlock) {
  mapfix::Mesh m = mapfix::Grid(2, 2, 0.0f);
  // Vertex 99 lies past the nine vertices of a 2 by 2 grid.
  m.triangles[3].corners[1] = 99;
  // The log is captured so the single error line can be counted; the log function is reset to
  // nullptr at the end.
  CoreSetLogFunction(LogCaptureMessage);
  LogCaptureClear();
  mapfix::Scene scene;
  // The failing build returns 1 and still leaves the empty block in the track data.
  EXPECT_EQ(MapBuildBlocks(scene.Get(), kOptions, m.Object()), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  ExpectEmptyBlock(scene.scene.track->blockCount, scene.scene.track->blocks);
  mapfix::Blocks split;
  EXPECT_EQ(MapSplitBlocks(m.Object(), split.count, split.blocks, split.streams), 1);
  ExpectEmptyBlock(split.count, split.blocks);
  CoreSetLogFunction(nullptr);
}

TEST(MapBlocks, ASecondBuildReplacesTheFirst) {
  mapfix::Mesh m = mapfix::Grid(10, 10, 0.0f);
  mapfix::Scene scene;
  ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, m.Object()), 0);
  // The second build replaces the first: one block and 200 triangles (10 by 10 cells, two
  // triangles each), not twice that.
  ASSERT_EQ(MapBuildBlocks(scene.Get(), kOptions, m.Object()), 0);
  EXPECT_EQ(scene.scene.track->blockCount, 1);
  EXPECT_EQ(scene.scene.streams.triangleCount, 200);
}

}  // namespace
