// The track map export from the scene to the file: the driver's stages and
// log lines, the class flags of the merge, and the file read back section by
// section by the tests' own reader (common/map_file.h).
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/log_capture.h"
#include "common/map_file.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "light_scene.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/map/map_blocks.h"
#include "track/map/map_export.h"
#include "track/map/map_file.h"
#include "track/track_data.h"

namespace {

// Two triangles over [x0, x1] x [z0, z1] at height y whose face normals
// (NormalsComputeFaceFrames: (C - A) x (B - A)) point up.
void Floor(TestLightScene& s, int object, float x0, float z0, float x1, float z1, float y, int material) {
  const Vec3 a{x0, y, z0}, b{x1, y, z0}, c{x0, y, z1}, d{x1, y, z1};
  s.AddTriangle(object, a, b, c, material);
  s.AddTriangle(object, b, d, c, material);
}

// A small track: racing asphalt under a roof that casts a shadow, a pit lane,
// a kerb, a sign, a decal, an alpha-tested tree, a building and an invisible
// wall.
struct SmallTrack {
  TestLightScene s;
  ExportScene scene = {};
  SmallTrack() {
    const int plain = s.AddMaterial(0);
    const int treeBitmap = s.AddBitmap(2, 2, {0, 255, 255, 0});
    const int tree = s.AddMaterial(treeBitmap);
    Floor(s, s.AddObject("TRKASPH_MAIN"), 0.0f, 0.0f, 20.0f, 10.0f, 0.0f, plain);
    Floor(s, s.AddObject("TRKASPH_PIT_LANE"), 0.0f, 10.0f, 20.0f, 14.0f, 0.0f, plain);
    Floor(s, s.AddObject("TRKKERB_01"), 0.0f, -1.0f, 20.0f, 0.0f, 0.0f, plain);
    Floor(s, s.AddObject("SHAD_ROOF"), 4.0f, 2.0f, 8.0f, 6.0f, 3.0f, plain);
    Floor(s, s.AddObject("DECAL_SKID"), 2.0f, 2.0f, 3.0f, 3.0f, 0.01f, plain);
    Floor(s, s.AddObject("WLL_INVISIBLE_BOUNDARY"), -5.0f, -5.0f, -4.0f, 20.0f, 0.0f, plain);
    const int sign = s.AddObject("SIGN_ADVERT_01");
    s.AddTriangle(sign, {12.0f, 0.0f, -2.0f}, {14.0f, 0.0f, -2.0f}, {13.0f, 2.0f, -2.0f}, plain);
    const int trees = s.AddObject("TREES_001");
    s.AddTriangle(trees, {15.0f, 0.0f, 15.0f}, {17.0f, 0.0f, 15.0f}, {16.0f, 4.0f, 15.0f}, tree);
    Floor(s, s.AddObject("BUILDING_001"), 22.0f, 0.0f, 26.0f, 4.0f, 5.0f, plain);
    s.AddLight(DirectionalLight(0.0f, 1.0f, 0.0f));
    s.Finish();
    scene = s.MakeExportScene();
  }
  ExportOptions Options(bool shadowMaps) const {
    ExportOptions options = s.MakeOptions(0.5f, 1);
    options.shadowMaps = shadowMaps ? 1 : 0;
    options.lightDirection = Vec3{1.0f, 1.0f, 1.0f};
    options.angle = 90;
    return options;
  }
  ~SmallTrack() { TrackDataRelease(scene); }
};

int Export(ExportScene& scene, const ExportOptions& options, const std::string& path) {
  LogCaptureClear();
  CoreSetLogFunction(LogCaptureMessage);
  return MapExport(scene, options, path.c_str());
}

// The log without the per-block progress lines of the lightmap rendering.
std::vector<std::string> StageLines() {
  std::vector<std::string> lines;
  for (const std::string& line : LogCaptureLines())
    if (line.rfind("Triangle Shadow Calculation", 0) != 0) lines.push_back(line);
  return lines;
}

TEST(MapExport, SmallTrackInStagesWritesEverySection) {
  SmallTrack track;
  ScratchDir dir;
  ASSERT_EQ(Export(track.scene, track.Options(true), dir.File("small.map")), 0);
  const std::vector<std::string> expected = {
      "Data Preprocess",     "Normals Calculation", "Map Build",          "3D Grass Build",
      "Shadows Preprocess",  "Shadows Generation",  "Occluder Build",     "Shadows compact",
      "Shadows Postprocess", "Heightmap Shadows Generation", "Reflections Build", "Map File Write"};
  // (Shadow volumes off here; see ShadowVolumeComesBeforeTheFile.)
  EXPECT_EQ(StageLines(), expected);
  // Every piece of working data is released once the file is written.
  EXPECT_EQ(track.scene.track, nullptr);
  EXPECT_EQ(track.scene.streams.vertexCount, 0);
  EXPECT_EQ(track.scene.streams.positions, nullptr);

  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("small.map"), map), "");
  // The unused tree material went nowhere: both materials are used.
  ASSERT_EQ(map.materials.size(), 2u);
  EXPECT_EQ(map.materials[1].flags, 0u);  // its bitmap's name holds no marker
  ASSERT_EQ(map.bitmaps.size(), 1u);
  EXPECT_EQ(map.bitmaps[0].flags & kBitmapAlphaTest, kBitmapAlphaTest);
  // Road mesh: the racing asphalt and the kerb (2 quads), with their flags.
  ASSERT_EQ(map.road.TriangleCount(), 4);
  for (int32_t flags : map.road.flags) EXPECT_EQ(flags, 1 | 2);
  // Blocks: pit lane, roof, decal, sign, tree and building (the invisible wall
  // is left out): 2 + 2 + 2 + 1 + 1 + 2 triangles.
  EXPECT_EQ(map.streams.TriangleCount(), 10);
  // The roof's shadow on the asphalt needs a lightmap page.
  EXPECT_GE(map.pages.size(), 1u);
  EXPECT_GT(map.lightmapIndices.size(), 0u);
  // The reflection surface: every track-surface object (asphalt, pit lane,
  // kerb), the invisible wall not among them as it carries no marker.
  EXPECT_EQ(map.reflectionIndices.size() / 3, 6u);
  // Mirrored: everything but the road surface over the ground.
  EXPECT_GT(map.mirrored.TriangleCount(), 0);
  // No shadow volume was asked for: 60 zero bytes.
  EXPECT_EQ(map.offsets[kMapSectionRoad] - map.offsets[kMapSectionShadowVolume], 60u);
  EXPECT_TRUE(map.shadow.nodes.empty());
}

// With shadow volumes on, "Shadow Volumes Build" comes between the
// reflections and the file, and the roof's shadow fills bricks of the volume
// over the track objects.
TEST(MapExport, ShadowVolumeComesBeforeTheFile) {
  SmallTrack track;
  ScratchDir dir;
  ExportOptions options = track.Options(false);
  options.shadowVolumes = 1;
  options.volumeSupersampling = 1;
  ASSERT_EQ(Export(track.scene, options, dir.File("volume.map")), 0);
  const std::vector<std::string> lines = StageLines();
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Reflections Build", "Shadow Volumes Build", "Map File Write"}));
  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("volume.map"), map), "");
  EXPECT_GT(map.shadow.brickCount, 0);
  EXPECT_GT(map.shadow.data.size(), 0u);
  EXPECT_EQ(map.shadow.brickCells[1], 2);
  // The volume starts at the track objects' lowest corner.
  EXPECT_EQ(map.shadow.min[0], 0.0f);
  EXPECT_EQ(map.shadow.min[2], -1.0f);
  EXPECT_EQ(track.scene.track, nullptr);
}

TEST(MapExport, WithoutShadowMapsEveryLightmapSectionIsStillWritten) {
  SmallTrack track;
  ScratchDir dir;
  ASSERT_EQ(Export(track.scene, track.Options(false), dir.File("small.map")), 0);
  for (const std::string& line : StageLines()) {
    EXPECT_NE(line, "Heightmap Shadows Generation");
    EXPECT_NE(line, "Shadows Generation");
    EXPECT_NE(line, "Shadow Volumes Build");
  }
  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("small.map"), map), "");
  EXPECT_EQ(map.pages.size(), 0u);
  ASSERT_GT(map.lightmapIndices.size(), 0u);
  for (const MapLightmapNode& node : map.lightmapNodes)
    for (const MapRunRecord& run : node.runs) EXPECT_EQ(run.page, 0);
}

TEST(MapExport, SameSceneSameBytesOnOneThreadAndMany) {
  std::vector<unsigned char> first;
  for (int threads : {1, 8, 3}) {
    ThreadPoolSetThreadCount(threads);
    SmallTrack track;
    ScratchDir dir;
    ASSERT_EQ(Export(track.scene, track.Options(true), dir.File("t.map")), 0);
    const std::vector<unsigned char> bytes = ReadFileBytes(dir.File("t.map"));
    if (first.empty())
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << threads << " threads";
  }
  ThreadPoolSetThreadCount(0);
}

TEST(MapExport, AnEmptySceneGivesAMapOfEmptySections) {
  ExportScene scene = {};
  ExportOptions options = {};
  options.type = kExportMap;
  ScratchDir dir;
  ASSERT_EQ(Export(scene, options, dir.File("empty.map")), 0) << testing::PrintToString(LogCaptureLines());
  EXPECT_EQ(scene.track, nullptr);
  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("empty.map"), map), "");
  EXPECT_EQ(map.streams.vertexCount, 0);
  // One empty block and a reflection surface of one leaf with the inverted box.
  ASSERT_EQ(map.blocks.size(), 1u);
  EXPECT_EQ(map.blocks[0].triangleCount, 0);
  ASSERT_EQ(map.reflectionNodes.size(), 1u);
  EXPECT_EQ(map.reflectionNodes[0].min[0], 3.4028235e38f);
  EXPECT_EQ(map.reflectionNodes[0].max[1], -3.4028235e38f);
  EXPECT_EQ(map.reflectionNodes[0].triangleCount, 0);
  EXPECT_EQ(map.road.vertexCount, 0);
  EXPECT_EQ(map.trailerSize, 16u);
}

// The name classes and the light test of the merge, one object each.
TEST(MapExport, MergedTrianglesCarryTheClassOfTheirObjectsName) {
  struct Case {
    const char* name;
    bool alphaTested;
    Vec3 normal;   // the floor faces up unless turned
    uint32_t flags;
  };
  const Vec3 up{0.0f, 1.0f, 0.0f};
  const Case cases[] = {
      {"trk_asph_main", false, up, kTriangleLit | kTriangleTrackObject},
      {"TRKASPH_PIT_ENTRY", false, up, kTriangleLit | kTriangleRoad | kTriangleTrackObject},
      {"TRKASPH_MAIN", false, up, kTriangleLit | kTriangleRoad | kTriangleTrackObject | kTriangleRacing},
      {"TRKASPH_MAIN", true, up, 0},
      {"TRKASPH_MAIN", false, Vec3{0.0f, -1.0f, 0.0f}, 0},
      {"DECAL_SKID", true, Vec3{0.0f, -1.0f, 0.0f}, kTriangleDecal},
      {"SIGN_ADVERT", false, up, kTriangleSign},
      {"WLLCONC_01", false, up, kTriangleLit},
      {"TRKLINE_START_", false, up, kTriangleLit | kTriangleRoad | kTriangleTrackObject},
      {"BUILDING", false, up, 0},
  };
  for (const Case& c : cases) {
    TestLightScene s;
    const int bitmap = c.alphaTested ? s.AddBitmap(2, 2, {0, 255, 255, 0}) : 0;
    const int material = s.AddMaterial(bitmap);
    const int object = s.AddObject(c.name);
    const Vec3 a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 1.0f}, d{1.0f, 0.0f, 0.0f};
    if (c.normal.y > 0.0f)
      s.AddTriangle(object, a, d, b, material);
    else
      s.AddTriangle(object, a, b, d, material);
    s.AddObject("INVISIBLE_TRKASPH");
    s.AddTriangle(1, a, b, d, material);
    s.Finish();
    ExportScene scene = s.MakeExportScene();
    ExportOptions options = s.MakeOptions(1.0f, 1);
    options.lightDirection = Vec3{1.0f, 1.0f, 1.0f};
    CoreSetLogFunction(LogCaptureMessage);
    MapPrepareScene(scene);
    ExportObject merged;
    ASSERT_EQ(MapMergeObjects(scene, options, merged), 0);
    ASSERT_EQ(merged.triangleCount, 1) << c.name;  // the invisible object is left out
    EXPECT_EQ(merged.vertexCount, 3);
    EXPECT_EQ(merged.triangles[0].flags, c.flags) << c.name << (c.alphaTested ? " alpha tested" : "");
    MapFreeMerged(merged);
  }
}

TEST(MapExport, LightTestComparesWithTheCosineOf80Degrees) {
  EXPECT_NEAR(MapLightCutoff(), 0.173648f, 1e-6f);
  EXPECT_EQ(MapLightCutoff(), static_cast<float>(std::cos(1.3962634017777777)));
  // A face 79 degrees from the light direction (0, 1, 0) is lit, 81 is not.
  for (const auto& [degrees, lit] : {std::pair<double, bool>{79.0, true}, {81.0, false}}) {
    TestLightScene s;
    const int material = s.AddMaterial(0);
    const int object = s.AddObject("TRKASPH");
    const double r = degrees * 3.14159265358979 / 180.0;
    // A triangle whose face normal is (sin r, cos r, 0): tilted about z.
    const float c = static_cast<float>(std::cos(r)), sn = static_cast<float>(std::sin(r));
    s.AddTriangle(object, {0.0f, 0.0f, 0.0f}, {c, -sn, 0.0f}, {0.0f, 0.0f, 1.0f}, material);
    s.Finish();
    ExportScene scene = s.MakeExportScene();
    ExportOptions options = s.MakeOptions(1.0f, 1);
    options.lightDirection = Vec3{0.0f, 1.0f, 0.0f};
    MapPrepareScene(scene);
    ExportObject merged;
    ASSERT_EQ(MapMergeObjects(scene, options, merged), 0);
    ASSERT_EQ(merged.triangleCount, 1);
    EXPECT_EQ((merged.triangles[0].flags & kTriangleLit) != 0, lit) << degrees;
    MapFreeMerged(merged);
  }
}

TEST(MapExport, PreparationDropsUnnamedBitmapsWithOrWithoutAMaterialTable) {
  // Bitmap 1 is named by the one material, bitmap 2 by nothing.
  for (const bool withMaterials : {true, false}) {
    TestLightScene s;
    const int named = s.AddBitmap(255);
    s.AddBitmap(255);
    const int material = s.AddMaterial(named);
    const int object = s.AddObject("TRKASPH");
    s.AddTriangle(object, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, material);
    s.Finish();
    ExportScene scene = s.MakeExportScene();
    if (!withMaterials) {
      scene.materials = nullptr;
      scene.materialCount = 0;
    }
    MapPrepareScene(scene);
    EXPECT_EQ(scene.bitmapCount, withMaterials ? 1 : 0) << withMaterials;
  }
}

TEST(MapExport, MaterialFlagsComeFromTheDiffuseBitmapsName) {
  TestLightScene s;
  for (int i = 0; i < 4; ++i) s.AddMaterial(s.AddBitmap(255));
  s.AddMaterial(0);
  s.Finish();
  const char* names[] = {"pine_tree", "consts_sky", "wall_nolighting", "asphalt"};
  for (int i = 0; i < 4; ++i) std::strcpy(s.bitmaps()[i].name, names[i]);
  for (int m = 0; m < 5; ++m) s.materials()[m].flags = 0xF0;
  ExportScene scene = s.MakeExportScene();
  MapSetMaterialFlags(scene);
  EXPECT_EQ(s.materials()[0].flags, kMaterialConstantLighting);
  EXPECT_EQ(s.materials()[1].flags, kMaterialConstantLighting);
  EXPECT_EQ(s.materials()[2].flags, kMaterialNoLighting);
  EXPECT_EQ(s.materials()[3].flags, 0u);
  EXPECT_EQ(s.materials()[4].flags, 0u);
}

TEST(MapExport, TrianglesNamingVerticesTheirObjectLacksAreLeftOutWithAWarning) {
  SmallTrack track;
  ExportObject& asphalt = track.s.objects()[0];
  asphalt.triangles[1].corners[2] = asphalt.vertexCount + 5;
  ScratchDir dir;
  ASSERT_EQ(Export(track.scene, track.Options(false), dir.File("bad.map")), 0);
  EXPECT_EQ(LogCaptureCount("WARNING: 1 triangles of TRKASPH_MAIN name vertices"), 1);
  MapFile map;
  ASSERT_EQ(MapReadFile(dir.File("bad.map"), map), "");
  EXPECT_EQ(map.road.TriangleCount(), 3);
}

TEST(MapExport, ExtensionIsForcedToMap) {
  SmallTrack track;
  ScratchDir dir;
  ASSERT_EQ(Export(track.scene, track.Options(false), dir.File("circuit")), 0);
  EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), 1);
  EXPECT_TRUE(FileExists(dir.File("circuit.map")));

  SmallTrack again;
  ASSERT_EQ(Export(again.scene, again.Options(false), dir.File("second.MAP")), 0);
  EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), 0);
  EXPECT_TRUE(FileExists(dir.File("second.map")));
}

// A disk that fills up while the map is written: the failure is reported,
// the export returns 1, and the older file of that name stays as it was.
TEST(MapExport, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  SmallTrack track;
  ScratchDir dir;
  dir.Write("kept.map", "old contents");
  int result = 0;
  {
    FileSizeLimit full(1000);
    if (!full.active()) GTEST_SKIP() << "no file size limit on this system";
    result = Export(track.scene, track.Options(false), dir.File("kept.map"));
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(LogCaptureCount("ERROR: cannot write output file"), 1);
  EXPECT_EQ(ReadFileString(dir.File("kept.map")), "old contents");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"kept.map"});  // no temporary file left
  EXPECT_EQ(track.scene.track, nullptr);  // released all the same
}

// A map that cannot be put in place (a folder holds its name).
TEST(MapExport, AFileThatCannotBePlacedIsReported) {
  SmallTrack track;
  ScratchDir dir;
  dir.Write("folder.map/inside", "x");
  EXPECT_EQ(Export(track.scene, track.Options(false), dir.File("folder.map")), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: cannot replace output file"), 1);
  EXPECT_EQ(ReadFileString(dir.File("folder.map/inside")), "x");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"folder.map"});
}

// Writer cases on track data set up by hand.
struct HandMade {
  ExportScene scene = {};
  HandMade() { TrackDataGet(scene); }
  ~HandMade() { TrackDataRelease(scene); }
  TrackData& data() { return *scene.track; }
};

TEST(MapWriteFile, EmptyMapEndsWithTheEmptyRoadAndTrailerSize16) {
  HandMade map;
  ScratchDir dir;
  CoreSetLogFunction(LogCaptureMessage);
  ASSERT_EQ(MapWriteFile(map.scene, dir.File("empty.map").c_str()), 0);
  const std::vector<unsigned char> bytes = ReadFileBytes(dir.File("empty.map"));
  ASSERT_GE(bytes.size(), 16u);
  const unsigned char tail[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'E', 'X', 'T', 0, 16, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 16, tail, 16), 0);
  // With no sections at all the reader still takes it (no reflection node is
  // the one thing it misses: the export always builds one).
  MapFile read;
  EXPECT_NE(MapRead(bytes, read).find("reflection surface without a node"), std::string::npos);
  // magic 4 + 11 counts of empty sections (materials, streams 2, blocks,
  // bitmaps, grass, lightmap streams 2, pages, nodes, reflection 3, mirrored
  // streams 2, mirrored blocks) = 16 counts, shadow volume 60, road 8, trailer 8.
  EXPECT_EQ(bytes.size(), 4u + 16u * 4u + 60u + 8u + 8u);
}

TEST(MapWriteFile, ABlockWithTwoBatchesTakes92Bytes) {
  HandMade map;
  // Blocks are MemAlloc'd records freed by the track data: one made by the
  // split of an empty mesh, given two batches of its own.
  ExportObject empty = {};
  MeshStreams streams = {};
  ASSERT_EQ(MapSplitBlocks(empty, map.data().blockCount, map.data().blocks, streams), 0);
  ASSERT_EQ(map.data().blockCount, 1);
  MapBlock& block = map.data().blocks[0];
  block.batchCount = 2;
  block.batches = MemAllocZeroed<MeshBatch>(2);
  block.batches[0] = MeshBatch{1, 0, 0, 1, 0, 3};
  block.batches[1] = MeshBatch{2, 0, 1, 1, 3, 3};
  ScratchDir dir;
  ASSERT_EQ(MapWriteFile(map.scene, dir.File("b.map").c_str()), 0);
  const std::vector<unsigned char> bytes = ReadFileBytes(dir.File("b.map"));
  // The block section starts after the magic, the material count and the
  // two empty stream counts.
  const size_t blocksAt = 4 + 4 + 8;
  int32_t count;
  std::memcpy(&count, bytes.data() + blocksAt, 4);
  EXPECT_EQ(count, 1);
  int32_t bitmapCount;
  std::memcpy(&bitmapCount, bytes.data() + blocksAt + 4 + 92, 4);
  EXPECT_EQ(bitmapCount, 0);
  EXPECT_EQ(bytes.size(), 4u + 16u * 4u + 92u + 60u + 8u + 8u);
  MeshFreeStreams(streams);
}

TEST(MapWriteFile, ARoadTooLargeForTheTrailerWritesNothing) {
  HandMade map;
  ScratchDir dir;
  dir.Write("big.map", "old");
  // 60 million vertices: 80 bytes each pass 4 GiB. The check comes before
  // any array is read.
  map.data().road.vertexCount = 60000000;
  CoreSetLogFunction(LogCaptureMessage);
  LogCaptureClear();
  EXPECT_EQ(MapWriteFile(map.scene, dir.File("big.map").c_str()), 1);
  map.data().road.vertexCount = 0;
  EXPECT_EQ(LogCaptureCount("ERROR: Map File Write: the road mesh of"), 1);
  EXPECT_EQ(ReadFileString(dir.File("big.map")), "old");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"big.map"});
  EXPECT_EQ(MapRoadSectionSize(53687091, 0), 80ull * 53687091 + 16);
  EXPECT_EQ(MapRoadSectionSize(2, 3), 20ull * 3 + 80ull * 2 + 16);
}

// The pages are compressed block by block on the thread pool; the bytes are
// those of libsquish's image compressor over the whole page. A page of a size
// that leaves partial blocks at its right and bottom edges too.
TEST(MapWriteFile, PagesCompressLikeLibsquishsImageCompressor) {
  for (const auto& [width, height] : {std::pair<int, int>{1024, 1024}, {130, 70}}) {
    std::mt19937 random(7);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Grey lightmap texels in patches, with black gaps and a little noise.
      const size_t x = i % width, y = i / width;
      const uint32_t g = (y / 37 + x / 29) % 3 == 0 ? 0 : 128 + (x / 16 + y / 8) % 100 + random() % 4;
      pixels[i] = 0xFF000000u | g << 16 | ((g + (random() % 3)) & 0xFF) << 8 | g;
    }
    LightmapPage page = {width, height, pixels.data()};
    const int size = MapPageCompressedSize(page);
    ASSERT_EQ(size, ((width + 3) / 4) * ((height + 3) / 4) * 8);
    std::vector<unsigned char> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
      rgba[4 * i] = static_cast<unsigned char>(pixels[i]);
      rgba[4 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
      rgba[4 * i + 2] = static_cast<unsigned char>(pixels[i] >> 16);
      rgba[4 * i + 3] = static_cast<unsigned char>(pixels[i] >> 24);
    }
    float metric[3] = {0.2126f, 0.7152f, 0.0722f};
    std::vector<unsigned char> expected(static_cast<size_t>(size));
    squish::CompressImage(rgba.data(), width, height, expected.data(), squish::kDxt1 | squish::kColourClusterFit,
                          metric);
    for (int threads : {1, 8}) {
      ThreadPoolSetThreadCount(threads);
      std::vector<unsigned char> out(static_cast<size_t>(size));
      uint8_t* buffers[1] = {out.data()};
      MapCompressPages(&page, 1, buffers);
      EXPECT_TRUE(out == expected) << width << " x " << height << ", " << threads << " threads";
    }
  }
  ThreadPoolSetThreadCount(0);
}

}  // namespace
