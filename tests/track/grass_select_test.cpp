// The band lookup of the grass cut against the literal one: every triangle
// tries every band with GrassBandPassesBox, in band order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "grass_util.h"
#include "support/memory.h"
#include "track/grass/grass.h"
#include "track/grass/grass_clip.h"

using namespace grass_test;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The kinds of random scenes: how many triangles, how far apart, how many of
// them lie in a heap on top of each other, how tilted they are, how many made
// and hand-made bands are added, and whether the odd triangles come in
// (repeated or aligned corners, corners that are not finite numbers, huge
// coordinates, triangles of a kilometre).
struct Kind {
  const char* name;
  int triangles;
  float spread;
  int heaped;  // per mille
  float tilt;
  int madeBands;
  int looseBands;
  bool odd;
  bool noBands;
};

// clang-format off
const Kind kKinds[] = {
    {"sparse", 40, 20.0f, 0, 0.1f, 0, 0, false, false},
    {"heap", 60, 4.0f, 800, 0.3f, 10, 0, false, false},
    {"tilted", 50, 6.0f, 300, 3.0f, 20, 0, false, false},
    {"odd", 50, 8.0f, 300, 1.0f, 10, 6, true, false},
    {"no bands", 30, 5.0f, 500, 0.5f, 0, 0, true, true},
    {"far", 30, 5.0f, 200, 0.5f, 10, 2, true, false},
};
// clang-format on

GrassCorner Corner(float x, float y, float z) { return GrassCorner{x, y, z, 0.0f, 0.0f}; }

GrassPiece RandomPatch(TestRandom& random, const Kind& kind, float offset) {
  const float size = random.Uniform(0.2f, 3.0f);
  float cx = offset + random.Uniform(-kind.spread, kind.spread), cz = random.Uniform(-kind.spread, kind.spread);
  float cy = random.Uniform(-1.0f, 1.0f);
  if (random.Below(1000) < kind.heaped) cx = offset, cy = random.Uniform(-0.5f, 3.0f), cz = 0.0f;
  GrassPiece patch;
  for (GrassCorner& c : patch.corners) {
    const float dx = random.Uniform(-size, size), dz = random.Uniform(-size, size);
    c = Corner(cx + dx, cy + kind.tilt * random.Uniform(-1, 1) * (dx + dz), cz + dz);
  }
  if (!kind.odd) return patch;
  switch (random.Below(12)) {
    case 0: patch.corners[1] = patch.corners[0]; break;  // repeated corner
    case 1: {                                            // aligned corners
      const GrassCorner& a = patch.corners[0];
      const GrassCorner& b = patch.corners[1];
      patch.corners[2] = Corner(2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z);
      break;
    }
    case 2: patch.corners[random.Below(3)].y = kNan; break;
    case 3: patch.corners[random.Below(3)].x = random.Below(2) ? kInf : -kInf; break;
    case 4: patch.corners[random.Below(3)].z = 3e31f; break;  // beyond the tree's range
    case 5:
      for (GrassCorner& c : patch.corners) c.x *= 1000.0f, c.z *= 1000.0f;  // a kilometre wide
      break;
    default: break;
  }
  return patch;
}

// A band of another shape: planes that are not opposite pairs, not finite,
// or with offsets beyond the tree's range; or a made band with one normal
// nudged.
GrassBorderBand LooseBand(TestRandom& random, const GrassBorderBand& model) {
  GrassBorderBand band = model;
  switch (random.Below(4)) {
    case 0:
      for (Plane& p : band.planes) p.normal = Vec3{random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1)};
      break;
    case 1: band.planes[random.Below(4)].d = kNan; break;
    case 2: band.planes[random.Below(4)].d = 2e30f; break;
    default: band.planes[random.Below(4)].normal.x += 1e-3f; break;
  }
  return band;
}

// The box the lookup is expected to use: the corners' box widened by 1e-4
// times the largest coordinate magnitude plus 1e-4.
void ExpectedBox(const GrassPiece& patch, double box[6]) {
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) box[i] = INFINITY, box[3 + i] = -INFINITY;
  for (const GrassCorner& c : patch.corners) {
    const double p[3] = {c.x, c.y, c.z};
    for (int i = 0; i < 3; ++i) {
      box[i] = std::min(box[i], p[i]);
      box[3 + i] = std::max(box[3 + i], p[i]);
      largest = std::max(largest, std::fabs(p[i]));
    }
  }
  const double margin = 1e-4 * (largest + 1.0);
  for (int i = 0; i < 3; ++i) box[i] -= margin, box[3 + i] += margin;
}

bool FinitePatch(const GrassPiece& patch) {
  for (const GrassCorner& c : patch.corners)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return false;
  return true;
}

// Two types of patches, and the bands of the scene.
void MakeScene(TestRandom& random, const Kind& kind, std::vector<GrassTypeInfo>& types,
               std::vector<GrassBorderBand>& bands) {
  types.assign(2, GrassTypeInfo{});
  types[0].width = random.Uniform(0.05f, 1.0f);
  types[0].widthDiff = random.Uniform(0.0f, 0.5f);
  types[1].width = random.Uniform(-0.2f, 0.3f);  // now and then a band of no depth or a negative one
  types[1].widthDiff = 0.0f;
  const float offset = random.Below(4) == 0 ? 3000.0f : 0.0f;
  for (int i = 0; i < kind.triangles; ++i)
    types[static_cast<size_t>(random.Below(2))].patches.push_back(RandomPatch(random, kind, offset));
  bands.clear();
  if (kind.noBands) return;
  GrassFindBorderBands(types, bands, kGrassSearchIndexed);
  for (int i = 0; i < kind.madeBands; ++i) {
    GrassBorderBand band = {};
    auto point = [&] {
      return Vec3{offset + random.Uniform(-kind.spread, kind.spread), random.Uniform(-1, 2),
                  random.Uniform(-kind.spread, kind.spread)};
    };
    const Vec3 a = point(), b = point(), c = point();
    if (GrassMakeBorderBand(band, a, b, a, b, c, random.Uniform(-0.5f, 2.0f), random.Uniform(0.0f, 1.0f)) == 0)
      bands.push_back(band);
  }
  for (int i = 0; i < kind.looseBands && !bands.empty(); ++i)
    bands.push_back(LooseBand(random, bands[static_cast<size_t>(random.Below(static_cast<int>(bands.size())))]));
  for (size_t i = bands.size(); i > 1; --i)
    std::swap(bands[i - 1], bands[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
}

TEST(GrassSelect, LookupGivesTheBandsOfTryingEveryBand) {
  int pairs = 0, allBands = 0, loose = 0, trees = 0;
  for (const Kind& kind : kKinds) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      TestRandom random(seed * 7919u + static_cast<uint32_t>(kind.triangles));
      std::vector<GrassTypeInfo> types;
      std::vector<GrassBorderBand> bands;
      MakeScene(random, kind, types, bands);
      GrassBandSelection selection;
      GrassSelectBands(types, bands, selection);
      loose += static_cast<int>(selection.loose.size());
      trees += selection.nodeCount > 0;
      int t = 0;
      std::vector<int> got;
      for (const GrassTypeInfo& type : types) {
        for (const GrassPiece& patch : type.patches) {
          SCOPED_TRACE(testing::Message() << kind.name << " scene " << seed << " triangle " << t);
          const bool finite = FinitePatch(patch);
          ASSERT_EQ(selection.allBands[static_cast<size_t>(t)], finite ? 0 : 1);
          if (!finite) {
            ++allBands;
            ++t;
            continue;
          }
          double box[6];
          ExpectedBox(patch, box);
          for (int i = 0; i < 6; ++i)
            ASSERT_EQ(selection.boxes[static_cast<size_t>(t) * 6 + static_cast<size_t>(i)], box[i]);
          std::vector<int> expected;
          for (int b = 0; b < static_cast<int>(bands.size()); ++b)
            if (!GrassBandPassesBox(bands[static_cast<size_t>(b)], box)) expected.push_back(b);
          GrassSelectedBands(selection, bands, t, got);
          ASSERT_EQ(got, expected);
          pairs += static_cast<int>(expected.size());
          ++t;
        }
      }
    }
  }
  // The scenes exercise what they are meant to.
  EXPECT_GT(pairs, 10000);
  EXPECT_GT(allBands, 20);
  EXPECT_GT(loose, 20);
  EXPECT_GT(trees, 150);
}

// A heap of triangles over many bands: every triangle meets nearly every
// band, yet the selection holds only the triangles' boxes and one tree node
// and entry per band or fewer, and no memory for the tree means every band
// for every triangle.
TEST(GrassSelect, HeapOfTrianglesHoldsNoPairs) {
  std::vector<GrassTypeInfo> types(1, GrassTypeInfo{});
  for (int i = 0; i < 400; ++i) {
    const float y = 0.01f * static_cast<float>(i);
    types[0].patches.push_back(GrassPiece{{Corner(-1, y, -1), Corner(1, y, -1), Corner(0, y, 1)}});
  }
  std::vector<GrassBorderBand> bands;
  for (int i = 0; i < 300; ++i) {
    const float x = -1.0f + static_cast<float>(i) / 150.0f;
    GrassBorderBand band = {};
    ASSERT_EQ(GrassMakeBorderBand(band, Vec3{x, 0, -2}, Vec3{x, 0, 2}, Vec3{x, 0, -2}, Vec3{x, 0, 2}, Vec3{x - 1, 0, 0},
                                  0.4f, 0.0f),
              0);
    bands.push_back(band);
  }
  GrassBandSelection selection;
  GrassSelectBands(types, bands, selection);
  int64_t pairs = 0;
  std::vector<int> got;
  for (int t = 0; t < 400; ++t) {
    GrassSelectedBands(selection, bands, t, got);
    pairs += static_cast<int64_t>(got.size());
  }
  EXPECT_GT(pairs, 400 * 250);
  EXPECT_EQ(selection.boxes.size(), 400u * 6);
  EXPECT_EQ(selection.allBands.size(), 400u);
  EXPECT_EQ(selection.orderCount, 300);
  EXPECT_LE(selection.nodeCount, 300);
  EXPECT_TRUE(selection.loose.empty());

  for (int fail = 1; fail <= 2; ++fail) {
    MemTestFailAllocation(fail);
    GrassSelectBands(types, bands, selection);
    MemTestFailAllocation(0);
    EXPECT_EQ(selection.nodes, nullptr);
    EXPECT_EQ(std::count(selection.allBands.begin(), selection.allBands.end(), 1), 400);
  }
}

// The cut of a heap of layered patches, each layer's border bands cutting
// every other layer: the same bytes through the lookup as through the
// literal search.
TEST(GrassSelect, LayeredPatchesGiveTheLiteralBytes) {
  CoreSetLogFunction(LogCaptureMessage);
  ScratchDir dir;
  SideFile values;
  values.width = 0.3f;
  values.widthDiff = 0.2f;
  values.texture = "t.tga";
  dir.Write("g.grs", SideFileText(values));
  TestScene scene;
  const int material = scene.AddMaterial(scene.AddBitmap(dir.File("g.tga")), 0);
  for (int layer = 0; layer < 12; ++layer) {
    std::vector<TestTriangle> triangles;
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) {
        const std::vector<TestTriangle> square = Square(0.37f * static_cast<float>(layer) + static_cast<float>(i),
                                                        0.23f * static_cast<float>(layer) + static_cast<float>(k), 1.0f,
                                                        0.1f * static_cast<float>(layer), material);
        triangles.insert(triangles.end(), square.begin(), square.end());
      }
    scene.AddObject(triangles);
  }
  GrassRecord literal = {}, indexed = {};
  scene.Build(literal, kGrassSearchLiteral);
  scene.Build(indexed, kGrassSearchIndexed);
  ASSERT_EQ(indexed.typeCount, 1);
  EXPECT_GT(indexed.types[0].triangleCount, 12 * 18 * 4);  // the layers cut each other
  EXPECT_EQ(GrassBytes(indexed), GrassBytes(literal));
  GrassFree(literal);
  GrassFree(indexed);
}

}  // namespace
