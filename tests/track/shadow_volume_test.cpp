#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "core/log.h"
#include "light_scene.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"
#include "track/shadow_volume/shadow_volume.h"
#include "track/shadow_volume/shadow_volume_lit.h"
#include "track/track_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Data(const ShadowVolume& v) { return Bytes(v.data, v.data + v.dataSize); }

std::vector<ShadowVolumeNode> Nodes(const ShadowVolume& v) {
  return std::vector<ShadowVolumeNode>(v.nodes, v.nodes + v.nodeCount);
}

bool SameNodes(const std::vector<ShadowVolumeNode>& a, const std::vector<ShadowVolumeNode>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

ShadowVolumeNode Node(std::initializer_list<std::pair<int, int32_t>> children) {
  ShadowVolumeNode node = {};
  for (const auto& c : children) node.child[c.first] = c.second;
  return node;
}

bool IsZero(const ShadowVolume& v) {
  const ShadowVolume zero = {};
  return std::memcmp(&v, &zero, sizeof v) == 0;
}

// The bricks the code holds, decoded; each must come to exactly 128 cells.
std::vector<Bytes> Decode(const Bytes& data) {
  std::vector<Bytes> bricks;
  Bytes cells;
  size_t p = 0;
  while (p < data.size()) {
    const int control = data[p++];
    if (control & 0x80) {
      cells.insert(cells.end(), (control & 0x7F) + 1, data.at(p++));
    } else {
      for (int i = 0; i <= control; ++i) cells.push_back(data.at(p++));
    }
    EXPECT_LE(cells.size(), 128u) << "a packet runs past the end of its brick";
    if (cells.size() >= 128) {
      bricks.push_back(cells);
      cells.clear();
    }
  }
  EXPECT_TRUE(cells.empty());
  return bricks;
}

Bytes Encode(const Bytes& cells) {
  ShadowBrick brick;
  std::memcpy(brick.cells, cells.data(), kShadowBrickCells);
  EXPECT_EQ(ShadowVolumeEncodeBrick(brick), 0);
  return Bytes(brick.encoded, brick.encoded + brick.encodedLength);
}

// A scene for the volume: track objects bound it, everything else may
// shadow it. Built and released with the test; logs are captured.
struct VolumeScene {
  TestLightScene s;
  int opaque;
  ShadowVolume volume = {};
  VolumeScene() {
    opaque = s.AddMaterial(0);
    LogCaptureClear();
    CoreSetLogFunction(LogCaptureMessage);
  }
  ~VolumeScene() {
    ShadowVolumeFree(volume);
    ThreadPoolSetThreadCount(0);
  }
  int Build(int supersampling) {
    s.Finish();
    return ShadowVolumeBuild(volume, s.objects(), s.objectCount(), s.materialCount(), s.materials(),
                             s.bitmapCount(), s.bitmaps(), s.lightCount(), s.lights(), supersampling);
  }
};

// Track objects spanning 100 x 6 x 60 from the origin.
void AddTrack(VolumeScene& v) {
  const int track = v.s.AddObject("TrkAsph_main");
  v.s.AddFloor(track, 0, 0, 100, 60, 0, v.opaque);
  v.s.AddTriangle(track, {0, 0, 0}, {0, 6, 0}, {1, 0, 0}, v.opaque);
}

// Sun straight above: two opaque roofs over the track. Roof A (height 4)
// covers x 8 to 12.5, z 8 to 16: the brick at (1, 0, 1) lies under it, its
// cell column x = 12 half in the shadow. Roof B (height 8) covers the bricks
// (9, 0, 5) and (9, 1, 5) whole. Both roofs' diagonals pass between the
// sample points.
void AddRoofs(VolumeScene& v) {
  const int roofA = v.s.AddObject("roof_a");
  v.s.AddFloor(roofA, 8, 8, 12.5f, 16, 4, v.opaque);
  const int roofB = v.s.AddObject("roof_b");
  v.s.AddFloor(roofB, 72, 40, 80.2f, 48, 8, v.opaque);
  v.s.AddLight(DirectionalLight(0, 1, 0));
}

// Rows of brick (1, 0, 1): four dark cells, the half-shadowed one, three lit.
const Bytes kRoofARow = {0x83, 0xFF, 0x00, 0x7F, 0x82, 0x00};

TEST(ShadowVolume, TwoRoofsOverATrack) {
  for (int threads : {1, 8}) {
    VolumeScene v;
    AddTrack(v);
    AddRoofs(v);
    ThreadPoolSetThreadCount(threads);
    ASSERT_EQ(v.Build(2), 0);
    EXPECT_TRUE(LogCaptureLines().empty());
    // Height 6 + 10 = 16: 13, 4 and 8 bricks need depths 4, 2 and 3.
    EXPECT_EQ(v.volume.maximumDepth, 4);
    EXPECT_EQ(v.volume.min.x, 0.0f);
    EXPECT_EQ(v.volume.min.y, 0.0f);
    EXPECT_EQ(v.volume.min.z, 0.0f);
    EXPECT_EQ(v.volume.max.x, 128.0f);
    EXPECT_EQ(v.volume.max.y, 64.0f);
    EXPECT_EQ(v.volume.max.z, 128.0f);
    EXPECT_EQ(v.volume.brickCells[0], 8);
    EXPECT_EQ(v.volume.brickCells[1], 2);
    EXPECT_EQ(v.volume.brickCells[2], 8);
    EXPECT_EQ(v.volume.cellSize[0], 1.0f);
    EXPECT_EQ(v.volume.cellSize[1], 2.0f);
    EXPECT_EQ(v.volume.cellSize[2], 1.0f);
    EXPECT_EQ(v.volume.depth, 0);

    // Bricks in octant order: (1, 0, 1) by octants 0, 0, 0, 5; (9, 0, 5)
    // by 1, 4, 0, 5 and (9, 1, 5) by 1, 4, 0, 7.
    Bytes data = Repeat(kRoofARow, 16);
    data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Data(v.volume), data);
    EXPECT_EQ(v.volume.dataSize, 100);
    const std::vector<ShadowVolumeNode> nodes = {
        Node({{5, 0x1000001}}),                   // 1
        Node({{0, 1}}),                           // 2
        Node({{0, 2}}),                           // 3
        Node({{5, 0x1000061}, {7, 0x1000063}}),   // 4
        Node({{0, 4}}),                           // 5
        Node({{4, 5}}),                           // 6
        Node({{0, 3}, {1, 6}}),                   // 7: the root
    };
    EXPECT_TRUE(SameNodes(Nodes(v.volume), nodes)) << threads << " threads";
    EXPECT_EQ(v.volume.nodeCount, 7);
    EXPECT_EQ(v.volume.root, 7);
  }
}

TEST(ShadowVolume, BricksFullyLitAndFullyShadowed) {
  // Depth 0: the subtree is one brick, its reference a brick reference or 0
  // and the node table stays empty. A roof at height 10 over x, z 0 to 8.
  VolumeScene v;
  const int roof = v.s.AddObject("roof");
  v.s.AddFloor(roof, -1, -1, 8.5f, 8.5f, 10, v.opaque);
  v.s.AddLight(DirectionalLight(0, 1, 0));
  v.s.Finish();
  OccluderScene occluders = {};
  ASSERT_EQ(LightBuildOccluders(occluders, v.s.objectCount(), v.s.objects(), v.s.materialCount(), v.s.materials(),
                                v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights()),
            0);
  ShadowVolume& volume = v.volume;
  for (int a = 0; a < 3; ++a) volume.cellSize[a] = a == 1 ? 2.0f : 1.0f;
  volume.samplesPerAxis = 2;
  Vec3Set(volume.sampleSpacing, 0.5f, 1.0f, 0.5f);
  const Vec3 brick = {8, 4, 8};
  EXPECT_EQ(ShadowVolumeBuildNode(volume, occluders, {0, 0, 0}, brick), 0x1000001);  // the first brick: offset 0
  EXPECT_EQ(Data(volume), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ShadowVolumeBuildNode(volume, occluders, {20, 0, 0}, brick), 0);  // beside the roof: lit
  EXPECT_EQ(ShadowVolumeBuildNode(volume, occluders, {0, 12, 0}, brick), 0);  // above it
  EXPECT_EQ(ShadowVolumeBuildNode(volume, occluders, {0, 4, 0}, brick), 0x1000003);
  EXPECT_EQ(Data(volume), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(volume.nodeCount, 0);
  EXPECT_TRUE(LogCaptureLines().empty());
  LightFreeOccluders(occluders);
}

TEST(ShadowVolume, LightAboveOneIsNoShadow) {
  // A spot light with a negative exponent brings more than 1 off its axis:
  // those cells hold no shadow (0), not a wrapped byte. No occluders, so the
  // one brick is sampled for its lights alone.
  VolumeScene v;
  v.s.AddLight(SpotLight({4, 30, 4}, {0, 1, 0}, 0.0001f, 0.99999f, 0.5f, -2.0f));  // shining down
  v.s.Finish();
  OccluderScene occluders = {};
  ASSERT_EQ(LightBuildOccluders(occluders, 0, nullptr, 0, nullptr, 0, nullptr, v.s.lightCount(), v.s.lights()), 0);
  float light;
  LightSamplePoint(occluders, {0.5f, 1, 0.5f}, light);
  EXPECT_GT(light, 1.0f);
  ShadowVolume& volume = v.volume;
  for (int a = 0; a < 3; ++a) volume.cellSize[a] = a == 1 ? 2.0f : 1.0f;
  volume.samplesPerAxis = 1;
  Vec3Set(volume.sampleSpacing, 1, 2, 1);
  EXPECT_EQ(ShadowVolumeBuildNode(volume, occluders, {0, 0, 0}, {8, 4, 8}), 0);
  EXPECT_EQ(volume.dataSize, 0);
  LightFreeOccluders(occluders);
}

TEST(ShadowVolume, RunLengthCode) {
  struct Case {
    const char* name;
    Bytes cells;
    Bytes code;
  };
  auto pattern = [](std::initializer_list<std::pair<int, uint8_t>> runs) {
    Bytes cells;
    for (const auto& r : runs) cells.insert(cells.end(), r.first, r.second);
    return cells;
  };
  Bytes alternating(128), alternatingCode = {0x7F};
  for (int i = 0; i < 128; ++i) alternating[i] = static_cast<uint8_t>(1 + i % 2);
  alternatingCode.insert(alternatingCode.end(), alternating.begin(), alternating.end());
  // 126 alternating values, then a pair: the literal stops before the pair.
  Bytes pairAtEnd(alternating.begin(), alternating.begin() + 126), pairAtEndCode = {0x7D};
  pairAtEndCode.insert(pairAtEndCode.end(), pairAtEnd.begin(), pairAtEnd.end());
  pairAtEnd.insert(pairAtEnd.end(), {9, 9});
  pairAtEndCode.insert(pairAtEndCode.end(), {0x81, 9});
  // 127 alternating values and a last one equal to the one before: the pair
  // is cut from the literal even at the brick's end.
  Bytes lastPair(alternating.begin(), alternating.begin() + 127), lastPairCode = {0x7D};
  lastPairCode.insert(lastPairCode.end(), lastPair.begin(), lastPair.begin() + 126);
  lastPair.push_back(lastPair.back());
  lastPairCode.insert(lastPairCode.end(), {0x81, lastPair.back()});

  // The longest code: a single value and a pair, over and over (a literal of
  // one and a run of two for every three cells), and a literal of two.
  Bytes singlesAndPairs = Repeat({1, 2, 2}, 42), singlesAndPairsCode = Repeat({0x00, 1, 0x81, 2}, 42);
  singlesAndPairs.insert(singlesAndPairs.end(), {1, 2});
  singlesAndPairsCode.insert(singlesAndPairsCode.end(), {0x01, 1, 2});

  const std::vector<Case> cases = {
      {"all dark: one run of 128", Bytes(128, 255), {0xFF, 0xFF}},
      {"two literals, then 126 zeros", pattern({{1, 10}, {1, 20}, {126, 0}}), {0x01, 0x0A, 0x14, 0xFD, 0x00}},
      {"alternating: one literal of 128", alternating, alternatingCode},
      {"a run of 127 and a last single byte", pattern({{127, 7}, {1, 8}}), {0xFE, 7, 0x00, 8}},
      {"a single byte and a run of 127", pattern({{1, 8}, {127, 7}}), {0x00, 8, 0xFE, 7}},
      {"runs of 2, 64, 62", pattern({{2, 1}, {64, 2}, {62, 3}}), {0x81, 1, 0xBF, 2, 0xBD, 3}},
      {"a literal ending in a pair", pairAtEnd, pairAtEndCode},
      {"a literal ending in a pair at the end", lastPair, lastPairCode},
      {"singles and pairs: the longest code", singlesAndPairs, singlesAndPairsCode},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.cells.size(), 128u) << c.name;
    const Bytes code = Encode(c.cells);
    EXPECT_EQ(code, c.code) << c.name;
    const std::vector<Bytes> decoded = Decode(code);
    ASSERT_EQ(decoded.size(), 1u) << c.name;
    EXPECT_EQ(decoded[0], c.cells) << c.name;
  }

  // Random bricks of few values (long and short runs, literals of every
  // length): each code decodes to its brick, is never longer than the longest
  // above, and two bricks coded back to back decode apart at 128 cells, even when a
  // run of one brick goes on in the next.
  std::mt19937 random(7);
  Bytes stream;
  std::vector<Bytes> bricks;
  for (int b = 0; b < 300; ++b) {
    Bytes cells(128);
    const int values = 1 + b % 4, stay = b % 7;
    uint8_t value = 0;
    for (int i = 0; i < 128; ++i) {
      if (static_cast<int>(random() % 8) >= stay) value = static_cast<uint8_t>(random() % values);
      cells[i] = value;
    }
    const Bytes code = Encode(cells);
    EXPECT_LE(code.size(), 171u);
    stream.insert(stream.end(), code.begin(), code.end());
    bricks.push_back(cells);
  }
  EXPECT_EQ(Decode(stream), bricks);
  const Bytes zeros = Encode(Bytes(128, 0)), twoBricks = Repeat(zeros, 2);
  EXPECT_EQ(twoBricks, (Bytes{0xFF, 0x00, 0xFF, 0x00}));
}

TEST(ShadowVolume, SamplePointsInACell) {
  // An opaque roof over x < 0.3 at height 5, sun straight above: of the
  // cell at the origin, the centre (n = 1) is lit, x = 0.25 of n = 2 is
  // shadowed, x = 0.125 of n = 4 too, 0.375 not.
  TestLightScene s;
  const int roof = s.AddObject("roof");
  s.AddFloor(roof, -5, -5, 0.3f, 5, 5, s.AddMaterial(0));
  s.AddLight(DirectionalLight(0, 1, 0));
  s.Finish();
  OccluderScene occluders = {};
  ASSERT_EQ(LightBuildOccluders(occluders, s.objectCount(), s.objects(), s.materialCount(), s.materials(),
                                s.bitmapCount(), s.bitmaps(), s.lightCount(), s.lights()),
            0);
  EXPECT_EQ(ShadowVolumeSampleCell(occluders, 1, {0, 0, 0}, {1, 2, 1}), 1.0f);
  EXPECT_EQ(ShadowVolumeSampleCell(occluders, 2, {0, 0, 0}, {0.5f, 1, 0.5f}), 0.5f);
  EXPECT_EQ(ShadowVolumeSampleCell(occluders, 4, {0, 0, 0}, {0.25f, 0.5f, 0.25f}), 0.75f);
  EXPECT_EQ(ShadowVolumeSampleCell(occluders, 2, {1, 0, 0}, {0.5f, 1, 0.5f}), 1.0f);
  LightFreeOccluders(occluders);

  // The export's supersampling is clamped to 1 .. 4 points per axis.
  for (const auto& c : {std::pair<int, int>{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}}) {
    VolumeScene v;
    AddTrack(v);
    ASSERT_EQ(v.Build(c.first), 0);
    EXPECT_EQ(v.volume.samplesPerAxis, c.second) << c.first;
    EXPECT_EQ(v.volume.sampleSpacing.x, 1.0f / c.second);
    EXPECT_EQ(v.volume.sampleSpacing.y, 2.0f / c.second);
    EXPECT_EQ(v.volume.sampleSpacing.z, 1.0f / c.second);
  }
}

TEST(ShadowVolume, OnlyTrackObjectsCastNoShadow) {
  // Track objects are no occluders: root 0, no nodes, no data, but the
  // bounds stand.
  VolumeScene v;
  AddTrack(v);
  const int more = v.s.AddObject("trkkerb_invisible_helper");  // hidden: does not widen the bounds
  v.s.AddFloor(more, -500, -500, 500, 500, 300, v.opaque);
  v.s.AddLight(DirectionalLight(0, 1, 0));
  ASSERT_EQ(v.Build(2), 0);
  EXPECT_TRUE(LogCaptureLines().empty());
  EXPECT_EQ(v.volume.root, 0);
  EXPECT_EQ(v.volume.nodeCount, 0);
  EXPECT_EQ(v.volume.dataSize, 0);
  EXPECT_EQ(v.volume.max.x, 128.0f);
  EXPECT_EQ(v.volume.maximumDepth, 4);
}

TEST(ShadowVolume, NoTrackObjectLeavesTheVolumeEmpty) {
  // Nothing bounds the volume: one warning and the zero record (as without
  // shadow volumes), also when an earlier volume was in the record.
  VolumeScene v;
  const int roof = v.s.AddObject("Building_01");
  v.s.AddFloor(roof, 0, 0, 10, 10, 5, v.opaque);
  const int hidden = v.s.AddObject("TRK_invisible_wall");
  v.s.AddFloor(hidden, 0, 0, 10, 10, 0, v.opaque);
  v.s.AddObject("TRK_empty");
  v.s.AddLight(DirectionalLight(0, 1, 0));
  v.volume.data = static_cast<uint8_t*>(MemAlloc(16));
  v.volume.dataSize = v.volume.dataCapacity = 16;
  v.volume.root = 0x1000001;
  ASSERT_EQ(v.Build(2), 0);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 1);
  EXPECT_EQ(LogCaptureLines().size(), 1u);
  EXPECT_TRUE(IsZero(v.volume));
}

TEST(ShadowVolume, DepthIsCapped) {
  // 2048 bricks a side (16,384 units) is the deepest volume; a track wider
  // than that gets one error and no volume.
  struct Case {
    float width;
    bool built;
  };
  for (const Case& c : {Case{16384.0f, true}, Case{16384.5f, false}}) {
    VolumeScene v;
    const int track = v.s.AddObject("TRKASPH");
    v.s.AddFloor(track, 0, 0, c.width, 8, 0, v.opaque);
    const int roof = v.s.AddObject("roof");
    v.s.AddFloor(roof, 8, -0.5f, 16, 8.2f, 4.5f, v.opaque);
    v.s.AddLight(DirectionalLight(0, 1, 0));
    ASSERT_EQ(v.Build(1), 0);
    if (c.built) {
      EXPECT_TRUE(LogCaptureLines().empty());
      EXPECT_EQ(v.volume.maximumDepth, 11);
      EXPECT_EQ(v.volume.max.x, 16384.0f);
      EXPECT_EQ(v.volume.max.y, 8192.0f);
      EXPECT_EQ(Data(v.volume), (Bytes{0xFF, 0xFF}));  // the brick (1, 0, 0) under the roof
      EXPECT_EQ(v.volume.nodeCount, 11);
      EXPECT_EQ(v.volume.root, 11);
    } else {
      EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
      EXPECT_EQ(LogCaptureLines().size(), 1u);
      EXPECT_TRUE(IsZero(v.volume));
    }
  }
}

// Subtrees for the limits: a roof (height 4.5) over the first `bricks`
// bricks along x at the bottom of a box from the origin; samples at the
// cells' centres.
struct LimitScene {
  VolumeScene v;
  OccluderScene occluders = {};
  explicit LimitScene(int bricks) {
    const int roof = v.s.AddObject("roof");
    v.s.AddFloor(roof, -1, -1.3f, 8.0f * bricks + 0.2f, 8.2f, 4.5f, v.opaque);
    v.s.AddLight(DirectionalLight(0, 1, 0));
    v.s.Finish();
    EXPECT_EQ(LightBuildOccluders(occluders, v.s.objectCount(), v.s.objects(), v.s.materialCount(), v.s.materials(),
                                  v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights()),
              0);
    for (int a = 0; a < 3; ++a) v.volume.cellSize[a] = a == 1 ? 2.0f : 1.0f;
    v.volume.samplesPerAxis = 1;
    Vec3Set(v.volume.sampleSpacing, 1, 2, 1);
  }
  ~LimitScene() { LightFreeOccluders(occluders); }
  int32_t Build(int levels) {
    v.volume.maximumDepth = levels;
    const float side = static_cast<float>(1 << levels);
    return ShadowVolumeBuildNode(v.volume, occluders, {0, 0, 0}, {8 * side, 4 * side, 8 * side});
  }
};

TEST(ShadowVolume, BrickOffsetsStayAddressable) {
  // The last brick a reference can address starts at 0xFFFFFE; one more is an
  // error, not a reference that reads as a node number.
  LimitScene scene(2);
  ShadowVolume& volume = scene.v.volume;
  const int filled = kShadowMaxBrickOffset;
  volume.data = static_cast<uint8_t*>(MemAlloc(filled));
  ASSERT_NE(volume.data, nullptr);
  volume.dataSize = volume.dataCapacity = filled;
  EXPECT_EQ(scene.Build(0), 0x1FFFFFF);
  EXPECT_EQ(volume.dataSize, filled + 2);
  EXPECT_TRUE(LogCaptureLines().empty());
  EXPECT_EQ(scene.Build(0), kShadowVolumeTooLarge);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);

  // Within a subtree: the first brick fits, the second does not.
  volume.dataSize = filled - 1;
  LogCaptureClear();
  EXPECT_EQ(scene.Build(1), kShadowVolumeTooLarge);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(volume.dataSize, filled + 1);
}

TEST(ShadowVolume, NodeNumbersStayAddressable) {
  // A table already at the largest node number takes no further node: the
  // error comes before anything is written or allocated.
  LimitScene scene(1);
  ShadowVolume& volume = scene.v.volume;
  volume.nodeCount = volume.nodeCapacity = kShadowMaxNodeNumber;
  EXPECT_EQ(scene.Build(1), kShadowVolumeTooLarge);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(volume.nodes, nullptr);
  volume.nodeCount = volume.nodeCapacity = 0;
  // The same with room for the node: one node, the root.
  LogCaptureClear();
  EXPECT_EQ(scene.Build(1), 1);
  EXPECT_EQ(volume.nodeCount, 1);
  EXPECT_TRUE(LogCaptureLines().empty());
}

// The work is counted before any brick is sampled: over the budget the
// subtree gives one error and appends nothing; within it, what it gives
// without a budget. Without a directional light every brick of the cube is
// sampled (8^levels); with the light from above only those near the roof.
TEST(ShadowVolume, SampleBudgetIsCheckedBeforeSampling) {
  struct Case {
    bool directional;
    int levels;
    int samples;           // n
    int64_t budget;        // bricks
    bool refused;
  };
  const Case cases[] = {
      {false, 3, 1, 512, false}, {false, 3, 1, 511, true}, {false, 3, 2, 512, false}, {false, 3, 2, 511, true},
      {false, 6, 1, 1000, true}, {true, 3, 1, 0, true},    {true, 3, 1, 512, false},
  };
  for (const Case& c : cases) {
    VolumeScene v;
    const int roof = v.s.AddObject("roof");
    v.s.AddFloor(roof, -1, -1.3f, 16.2f, 8.2f, 4.5f, v.opaque);
    v.s.AddLight(c.directional ? DirectionalLight(0, 1, 0) : PointLight({1e6f, 1e6f, 1e6f}, 1.0f));
    v.s.Finish();
    OccluderScene occluders = {};
    ASSERT_EQ(LightBuildOccluders(occluders, v.s.objectCount(), v.s.objects(), v.s.materialCount(),
                                  v.s.materials(), v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights()),
              0);
    for (int a = 0; a < 3; ++a) v.volume.cellSize[a] = a == 1 ? 2.0f : 1.0f;
    v.volume.samplesPerAxis = c.samples;
    const float spacing = 1.0f / static_cast<float>(c.samples);
    Vec3Set(v.volume.sampleSpacing, spacing, 2 * spacing, spacing);
    v.volume.maximumDepth = c.levels;
    const float side = static_cast<float>(1 << c.levels);
    const Vec3 size = {8 * side, 4 * side, 8 * side};
    const int32_t result = ShadowVolumeBuildNodeWithBudget(v.volume, occluders, {0, 0, 0}, size, c.budget);
    if (c.refused) {
      EXPECT_EQ(result, kShadowVolumeTooLarge) << c.levels << " " << c.budget;
      EXPECT_EQ(LogCaptureCount("ERROR: the shadow volume would sample at least "), 1);
      EXPECT_EQ(LogCaptureLines().size(), 1u);
      EXPECT_EQ(v.volume.dataSize, 0);
      EXPECT_EQ(v.volume.nodeCount, 0);
    } else {
      EXPECT_TRUE(LogCaptureLines().empty());
      const Bytes data = Data(v.volume);
      const std::vector<ShadowVolumeNode> nodes = Nodes(v.volume);
      ShadowVolume plain = v.volume;
      plain.nodes = nullptr;
      plain.data = nullptr;
      plain.nodeCount = plain.nodeCapacity = plain.dataSize = plain.dataCapacity = 0;
      EXPECT_EQ(ShadowVolumeBuildNode(plain, occluders, {0, 0, 0}, size), result);
      EXPECT_EQ(Data(plain), data);
      EXPECT_TRUE(SameNodes(Nodes(plain), nodes));
      EXPECT_FALSE(data.empty());
      ShadowVolumeFree(plain);
    }
    if (!c.directional && c.levels == 3 && c.refused) {
      const char* expected = c.samples == 1 ? "at least 512 bricks (65536 samples), more than the 511 bricks"
                                            : "at least 512 bricks (524288 samples), more than the 511 bricks";
      EXPECT_NE(LogCaptureLines().at(0).find(expected), std::string::npos);
    }
    LightFreeOccluders(occluders);
  }
}

// --- The whole volume against the plain recursion --------------------------

// The octree of the plain recursion: every brick of the grid sampled, every
// cell through ShadowVolumeSampleCell.
struct PlainVolume {
  const OccluderScene& occluders;
  int n;
  Vec3 spacing;
  int maximumDepth;
  std::vector<ShadowVolumeNode> nodes;
  Bytes data;

  int32_t Build(int depth, const Vec3& origin, const Vec3& size) {
    if (depth == maximumDepth) {
      ShadowBrick brick;
      bool any = false;
      int cell = 0;
      for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 8; ++x, ++cell) {
            const Vec3 cellOrigin = {static_cast<float>(x) * 1.0f + origin.x, static_cast<float>(y) * 2.0f + origin.y,
                                     static_cast<float>(z) * 1.0f + origin.z};
            const float light = ShadowVolumeSampleCell(occluders, n, cellOrigin, spacing);
            brick.cells[cell] = static_cast<uint8_t>(static_cast<int>((1 - light) * 255));
            any = any || brick.cells[cell] != 0;
          }
      if (!any) return 0;
      ShadowVolumeEncodeBrick(brick);
      const int32_t reference = 0x1000000 + static_cast<int32_t>(data.size()) + 1;
      data.insert(data.end(), brick.encoded, brick.encoded + brick.encodedLength);
      return reference;
    }
    const OccluderNode& root = occluders.nodes[0];
    if (root.triangleCount == 0 && ShadowVolumeHasTriangles(occluders, root.child1) == 0 &&
        ShadowVolumeHasTriangles(occluders, root.child2) == 0)
      return 0;
    const Vec3 half = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    ShadowVolumeNode node;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
      const Vec3 child = {(i & 1) ? origin.x + half.x : origin.x, (i & 2) ? origin.y + half.y : origin.y,
                          (i & 4) ? origin.z + half.z : origin.z};
      node.child[i] = Build(depth + 1, child, half);
      any = any || node.child[i] != 0;
    }
    if (!any) return 0;
    nodes.push_back(node);
    return static_cast<int32_t>(nodes.size());
  }
};

// A cluttered scene over a track of side x side units: opaque, semi-
// transparent and mottled triangles of every size and slant (count of them,
// up to reach units across, up to height units high), some on brick
// boundaries, under two suns, a point light and a spot light (or under the
// first sun alone).
void AddClutter(VolumeScene& v, float side, uint32_t seed, int count = 160, float reach = 12, float height = 24,
                bool allLights = true) {
  const int track = v.s.AddObject("TRKGRAS_ground");
  v.s.AddFloor(track, 0.3f, 0.2f, side, side, 0.7f, v.opaque);
  v.s.AddTriangle(track, {0.3f, 0.7f, 0.2f}, {0.3f, 5.0f, 0.2f}, {1, 0.7f, 0.2f}, v.opaque);
  const int glass = v.s.AddMaterial(v.s.AddBitmap(128));
  std::vector<uint8_t> spots(64);
  for (int i = 0; i < 64; ++i) spots[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 90);
  const int mottled = v.s.AddMaterial(v.s.AddBitmap(8, 8, spots));
  std::mt19937 random(seed);
  auto uniform = [&random](float low, float high) {
    return low + (high - low) * static_cast<float>(random() % 10000) / 10000.0f;
  };
  const int clutter = v.s.AddObject("clutter");
  for (int t = 0; t < count; ++t) {
    const int material = t % 5 == 0 ? glass : t % 5 == 1 ? mottled : v.opaque;
    const float r = t % 4 == 0 ? reach : reach / 4;
    const Vec3 a = {uniform(-8, side + 8), uniform(0, height), uniform(-8, side + 8)};
    const Vec3 b = {a.x + uniform(-r, r), a.y + uniform(-r, r), a.z + uniform(-r, r)};
    const Vec3 c = {a.x + uniform(-r, r), a.y + uniform(-r, r), a.z + uniform(-r, r)};
    v.s.AddTriangle(clutter, a, b, c, material, uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(0, 1),
                    uniform(0, 1), uniform(0, 1));
  }
  // Boards on brick boundaries (the grid starts at 0.3, 0.7, 0.2).
  const int boards = v.s.AddObject("boards");
  v.s.AddFloor(boards, 8.3f, 8.2f, 16.3f, 16.2f, 12.7f, v.opaque);
  v.s.AddFloor(boards, 16.3f, 0.2f, 17.3f, 24.2f, 4.7f, v.opaque);
  v.s.AddLight(DirectionalLight(0.3f, 1.0f, 0.2f));
  if (!allLights) return;
  v.s.AddLight(PointLight({side / 2, 6, side / 2}, 0.02f));
  v.s.AddLight(SpotLight({4, 20, side - 4}, {-0.2f, 1, 0.3f}, 0.001f, 0.9f, 0.6f, 2.0f));  // shining down
  v.s.AddLight(DirectionalLight(-1.0f, 0.6f, 0.1f));
}

TEST(ShadowVolume, SameBytesAsThePlainRecursion) {
  // Dense clutter under four lights, and sparse small triangles under one
  // sun, where most bricks are left out as fully lit without a ray and many
  // lie at the edge of a shadow.
  struct Case {
    float side;
    int supersampling;
    int depth;
    int count;
    float reach;
    float height;
    bool allLights;
  };
  for (const Case& c : {Case{30, 3, 2, 160, 12, 24, true}, Case{36, 1, 3, 160, 12, 24, true},
                        Case{50, 2, 3, 60, 2, 28, false}}) {
    VolumeScene v;
    AddClutter(v, c.side, 11, c.count, c.reach, c.height, c.allLights);
    ASSERT_EQ(v.Build(c.supersampling), 0);
    ASSERT_EQ(v.volume.maximumDepth, c.depth);
    ASSERT_GT(v.volume.nodeCount, 3);
    EXPECT_TRUE(LogCaptureLines().empty());

    OccluderScene occluders = {};
    ASSERT_EQ(LightBuildOccluders(occluders, v.s.objectCount(), v.s.objects(), v.s.materialCount(), v.s.materials(),
                                  v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights()),
              0);
    PlainVolume plain{occluders, v.volume.samplesPerAxis, v.volume.sampleSpacing, v.volume.maximumDepth, {}, {}};
    const float side = static_cast<float>(1 << c.depth);
    const Vec3 size = {8 * side, 4 * side, 8 * side};
    const int32_t root = plain.Build(0, v.volume.min, size);
    LightFreeOccluders(occluders);
    EXPECT_EQ(v.volume.root, root);
    EXPECT_TRUE(SameNodes(Nodes(v.volume), plain.nodes));
    EXPECT_EQ(Data(v.volume), plain.data);
    // Some cells in full and some in partial shadow.
    int dark = 0, partial = 0;
    for (const Bytes& brick : Decode(plain.data))
      for (uint8_t cell : brick) {
        dark += cell == 255;
        partial += cell != 0 && cell != 255;
      }
    EXPECT_GT(dark, 0);
    EXPECT_GT(partial, 0);
  }
}

TEST(ShadowVolume, FullyLitBoxesGetFullLight) {
  // Boxes of every size around sparse and dense clutter, placed at random or
  // with a corner whose ray toward the sun meets a triangle just inside one
  // of its corners: wherever a box counts as fully lit, every point of it,
  // corners and faces included, gets light exactly 1. Many boxes do count,
  // and many that do not hold shadow.
  struct Case {
    int count;
    float reach;
    bool allLights;
  };
  for (const Case& c : {Case{60, 2, false}, Case{160, 12, true}}) {
    VolumeScene v;
    AddClutter(v, 40, 3, c.count, c.reach, 28, c.allLights);
    v.s.Finish();
    OccluderScene occluders = {};
    ASSERT_EQ(LightBuildOccluders(occluders, v.s.objectCount(), v.s.objects(), v.s.materialCount(), v.s.materials(),
                                  v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights()),
              0);
    const ShadowLitBoxes lit(occluders, {-60, -60, -60}, {100, 100, 100});
    const Vec3 sun = v.s.lights()[0].direction;
    std::mt19937 random(99);
    auto uniform = [&random](float low, float high) {
      return low + (high - low) * static_cast<float>(random() % 100000) / 100000.0f;
    };
    int litBoxes = 0, shadowedBoxes = 0;
    for (int b = 0; b < 6000; ++b) {
      const float size = b % 3 == 0 ? 8.0f : b % 3 == 1 ? 1.0f : 0.25f;
      Vec3 lo = {uniform(-16, 48), uniform(-4, 36), uniform(-16, 48)};
      if (b % 2 == 1) {
        // A corner below a point of a triangle near one of its corners, the
        // box reaching out from it along each axis either way.
        const OccluderTriangle& tri = occluders.triangles[random() % occluders.triangleCount];
        const Vec3& corner = occluders.vertices[tri.corners[random() % 3]];
        Vec3 centre = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          centre.x += occluders.vertices[tri.corners[k]].x / 3;
          centre.y += occluders.vertices[tri.corners[k]].y / 3;
          centre.z += occluders.vertices[tri.corners[k]].z / 3;
        }
        const float inside = uniform(0.001f, 0.05f), back = uniform(0.5f, 20.0f);
        const Vec3 q = {corner.x + inside * (centre.x - corner.x) - back * sun.x,
                        corner.y + inside * (centre.y - corner.y) - back * sun.y,
                        corner.z + inside * (centre.z - corner.z) - back * sun.z};
        lo = {random() % 2 ? q.x : q.x - size, random() % 2 ? q.y : q.y - size / 2, random() % 2 ? q.z : q.z - size};
      }
      const Vec3 hi = {lo.x + size, lo.y + size / 2, lo.z + size};
      const bool fullyLit = lit.FullyLit(lo, hi);
      bool shadowed = false;
      for (int p = 0; p < 40 && !shadowed; ++p) {
        // Corners first, then points on the faces, then inside.
        Vec3 point = {(p & 1) ? hi.x : lo.x, (p & 2) ? hi.y : lo.y, (p & 4) ? hi.z : lo.z};
        if (p >= 8) {
          point = {uniform(lo.x, hi.x), uniform(lo.y, hi.y), uniform(lo.z, hi.z)};
          if (p < 26) (&point.x)[p % 3] = (p & 1) ? (&hi.x)[p % 3] : (&lo.x)[p % 3];
        }
        float light;
        LightSamplePoint(occluders, point, light);
        shadowed = light != 1.0f;
      }
      if (fullyLit) {
        ++litBoxes;
        EXPECT_FALSE(shadowed) << "box " << b << " from (" << lo.x << ", " << lo.y << ", " << lo.z << ")";
      } else if (shadowed) {
        ++shadowedBoxes;
      }
    }
    EXPECT_GT(litBoxes, 1000);
    EXPECT_GT(shadowedBoxes, 1000);
    LightFreeOccluders(occluders);
  }

  // A spot light with a negative exponent can bring more than 1: no box
  // counts as fully lit then.
  VolumeScene v;
  v.s.AddLight(DirectionalLight(0, 1, 0));
  v.s.AddLight(SpotLight({0, 10, 0}, {0, 1, 0}, 0.001f, 0.9f, 0.6f, -2.0f));
  v.s.Finish();
  OccluderScene occluders = {};
  ASSERT_EQ(LightBuildOccluders(occluders, 0, nullptr, 0, nullptr, 0, nullptr, v.s.lightCount(), v.s.lights()), 0);
  EXPECT_FALSE(ShadowLitBoxes(occluders, {0, 0, 0}, {8, 4, 8}).FullyLit({0, 0, 0}, {8, 4, 8}));
  LightFreeOccluders(occluders);
}

TEST(ShadowVolume, SameBytesOnAnyThreadCount) {
  std::vector<ShadowVolumeNode> nodes;
  Bytes data;
  int32_t root = 0;
  for (int threads : {1, 8, 3}) {
    VolumeScene v;
    AddClutter(v, 60, 5);
    ThreadPoolSetThreadCount(threads);
    ASSERT_EQ(v.Build(2), 0);
    if (threads == 1) {
      nodes = Nodes(v.volume);
      data = Data(v.volume);
      root = v.volume.root;
      EXPECT_GT(v.volume.nodeCount, 10);
      continue;
    }
    EXPECT_EQ(v.volume.root, root) << threads << " threads";
    EXPECT_TRUE(SameNodes(Nodes(v.volume), nodes)) << threads << " threads";
    EXPECT_EQ(Data(v.volume), data) << threads << " threads";
  }
}

TEST(ShadowVolume, KeptInTheTrackData) {
  ExportScene scene;
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  VolumeScene v;
  AddTrack(v);
  AddRoofs(v);
  v.s.Finish();
  TrackData* data = TrackDataGet(scene);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(ShadowVolumeBuild(data->shadowVolume, v.s.objects(), v.s.objectCount(), v.s.materialCount(),
                              v.s.materials(), v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights(), 2),
            0);
  EXPECT_EQ(data->shadowVolume.nodeCount, 7);
  // A second build on the same record replaces the first.
  ASSERT_EQ(ShadowVolumeBuild(data->shadowVolume, v.s.objects(), v.s.objectCount(), v.s.materialCount(),
                              v.s.materials(), v.s.bitmapCount(), v.s.bitmaps(), v.s.lightCount(), v.s.lights(), 2),
            0);
  EXPECT_EQ(data->shadowVolume.nodeCount, 7);
  EXPECT_EQ(data->shadowVolume.dataSize, 100);
  TrackDataRelease(scene);  // frees the volume (the sanitizer build checks for leaks)
}

}  // namespace
