#include "track/map/road_corners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The literal merge: every record scans the run's kept records in order.
int LiteralMerge(std::vector<MeshVertex>& records, const std::vector<int>& run, int first) {
  std::vector<int> kept;
  int next = first;
  for (int i : run) {
    MeshVertex& r = records[i];
    r.duplicate = 0;
    for (int k : kept)
      if (MeshCompareVertices(r, records[k]) == 0) {
        r.duplicate = 1;
        r.outputIndex = records[k].outputIndex;
        break;
      }
    if (!r.duplicate) {
      r.outputIndex = next++;
      kept.push_back(i);
    }
  }
  return next - first;
}

// Values that stress the grid: round ones, ones on and beside its boundaries
// (thirds of 1/64) and just inside or outside the tolerance of each other,
// and a few that are not finite numbers or very large.
float RandomValue(std::mt19937& random) {
  static const float kBase[] = {0.0f, 1.0f, -1.0f, 0.5f, 0.70710678f, 1.0f / 192.0f, 4.0f / 192.0f, -7.0f / 192.0f};
  const float base = kBase[random() % (sizeof kBase / sizeof kBase[0])];
  switch (random() % 12) {
    case 0: return base + 0.00005f;
    case 1: return base - 0.00009f;
    case 2: return base + 0.0001f;
    case 3: return base + 0.00011f;
    case 4: return base - 0.00015f;
    case 5: return base + 0.0002f;
    case 6: return random() % 8 == 0 ? std::numeric_limits<float>::quiet_NaN() : 3e13f;
    case 7: return random() % 2 ? std::numeric_limits<float>::infinity() : -3e13f;
    default: return base;
  }
}

MeshVertex RandomRecord(std::mt19937& random, int varied) {
  MeshVertex r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  float* values[13];
  int n = 0;
  for (int s = 0; s < 3; ++s) values[n++] = &r.uv[s][0], values[n++] = &r.uv[s][1];
  values[n++] = &r.normal.x, values[n++] = &r.normal.y, values[n++] = &r.normal.z;
  values[n++] = &r.tangent.x, values[n++] = &r.tangent.y, values[n++] = &r.tangent.z;
  values[n++] = &r.tangentSign;
  for (int i = 0; i < varied; ++i) *values[random() % 13] = RandomValue(random);
  r.material = static_cast<int>(random() % 2);
  r.color = random() % 5 == 0 ? 0xFF00FF00u : 0xFFFFFFFFu;
  r.sourceVertex = 7;
  return r;
}

TEST(RoadCorners, MergeOfARunEqualsTheLiteralScan) {
  std::mt19937 random(42);
  for (int scene = 0; scene < 400; ++scene) {
    const int count = 1 + static_cast<int>(random() % 120);
    const int varied = 1 + static_cast<int>(random() % 6);
    std::vector<MeshVertex> records;
    for (int i = 0; i < count; ++i) records.push_back(RandomRecord(random, varied));
    // Repeats of earlier records, and records in a shuffled order.
    for (int i = 0; i < count / 3; ++i) records.push_back(records[random() % records.size()]);
    std::vector<int> run(records.size());
    for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<int>(i);
    std::shuffle(run.begin(), run.end(), random);
    const int first = static_cast<int>(random() % 50);

    std::vector<MeshVertex> expected = records;
    const int expectedKept = LiteralMerge(expected, run, first);
    for (int scanBelow : {0, kRoadScanRun, 1 << 30}) {
      std::vector<MeshVertex> got = records;
      ASSERT_EQ(RoadMergeRun(got.data(), run.data(), static_cast<int>(run.size()), first, scanBelow), expectedKept)
          << scene;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].duplicate, expected[i].duplicate) << scene << " " << i;
        ASSERT_EQ(got[i].outputIndex, expected[i].outputIndex) << scene << " " << i;
      }
    }
  }
}

// Many corners of one vertex that all differ (a fan of distinct normals):
// every one is kept, in order, and an exact repeat of each merges with it.
TEST(RoadCorners, ManyDistinctCornersOfOneVertex) {
  std::vector<MeshVertex> records(4000);
  for (int i = 0; i < 4000; ++i) {
    MeshVertex& r = records[static_cast<size_t>(i)];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    const float angle = static_cast<float>(i % 2000) * 0.003f;
    r.normal = Vec3{std::cos(angle), 0.0f, std::sin(angle)};
    r.tangentSign = 1.0f;
  }
  std::vector<int> run(records.size());
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<int>(i);
  EXPECT_EQ(RoadMergeRun(records.data(), run.data(), 4000, 0), 2000);
  for (int i = 0; i < 4000; ++i) {
    EXPECT_EQ(records[static_cast<size_t>(i)].duplicate, i >= 2000 ? 1 : 0);
    EXPECT_EQ(records[static_cast<size_t>(i)].outputIndex, i % 2000);
  }
}

}  // namespace
