// The indexed searches of the grass build against the literal ones: the same
// bytes on random small scenes, and the same answers for random sequences of
// type lookups. A digest of one fixed scene holds the bytes to every platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "grass_util.h"
#include "track/grass/grass.h"

using namespace grass_test;

namespace {

// Side files of the random scenes. other/g1 has the name of tex/g1 but values
// of its own (the name decides); g4.v2 reads g4.grs, whose values lie within
// 1e-4 of g1's and whose texture differs only in case (the values decide).
void WriteSideFiles(const ScratchDir& dir) {
  SideFile g1;
  g1.width = 0.3f;
  g1.widthDiff = 0.2f;
  g1.texture = "t.tga";
  dir.Write("tex/g1.grs", SideFileText(g1));
  SideFile g2;
  g2.width = 0.5f;
  g2.widthDiff = 0.0f;
  g2.texture = "u.tga";
  dir.Write("tex/G2.grs", SideFileText(g2));
  SideFile other;
  other.width = 0.1f;
  other.texture = "v.tga";
  dir.Write("other/g1.grs", SideFileText(other));
  SideFile g4 = g1;
  g4.width += 3e-5f;
  g4.texture = "T.TGA";
  dir.Write("tex/g4.grs", SideFileText(g4));
}

void AddMaterials(TestScene& scene, const ScratchDir& dir) {
  const int g1 = scene.AddBitmap(dir.File("tex/g1.tga"));
  const int g2 = scene.AddBitmap(dir.File("tex/G2.tga"));
  const int other = scene.AddBitmap(dir.File("other/g1.tga"));
  const int g4 = scene.AddBitmap(dir.File("tex/g4.v2.tga"));
  const int stone = scene.AddBitmap(dir.File("tex/stone.tga"));
  const int pairs[8][2] = {{g1, 0}, {stone, g2}, {other, 0}, {g4, 0}, {stone, 0}, {0, 0}, {0, g4}, {g2, g1}};
  for (const auto& pair : pairs) scene.AddMaterial(pair[0], pair[1]);
}

void RandomCorner(TestRandom& random, TestTriangle& t, int c, const Vec3& p) {
  t.corners[c] = p;
  t.uv1[c][0] = random.Uniform(0, 1);
  t.uv1[c][1] = random.Uniform(0, 1);
  t.uv2[c][0] = random.Uniform(-1, 1);
  t.uv2[c][1] = random.Uniform(-1, 1);
}

// Grids of cells with random materials, diagonals and holes, heights shared
// along the grid so neighbours meet, some corners nudged within the weld
// distance; overlapping grids and a few loose triangles, now and then far from
// the origin.
void MakeRandomScene(TestScene& scene, TestRandom& random, const ScratchDir& dir) {
  AddMaterials(scene, dir);
  const int objects = 1 + random.Below(3);
  const float offset = random.Below(4) == 0 ? 5000.0f : 0.0f;
  for (int o = 0; o < objects; ++o) {
    const int nx = 1 + random.Below(5), nz = 1 + random.Below(5);
    const float cell = random.Uniform(0.3f, 2.5f);
    const float x0 = offset + random.Uniform(-5, 5), z0 = random.Uniform(-5, 5), y0 = random.Uniform(-1, 1);
    std::vector<float> heights(static_cast<size_t>((nx + 1) * (nz + 1)));
    for (float& h : heights) h = y0 + random.Uniform(0, 0.5f);
    auto at = [&](int i, int k) {
      Vec3 p{x0 + cell * i, heights[static_cast<size_t>(k * (nx + 1) + i)], z0 + cell * k};
      if (random.Below(8) == 0) p.x += random.Uniform(-0.0003f, 0.0003f);
      return p;
    };
    std::vector<TestTriangle> triangles;
    for (int k = 0; k < nz; ++k) {
      for (int i = 0; i < nx; ++i) {
        const int material = random.Below(10);
        if (material >= 8) continue;  // a hole
        const Vec3 a = at(i, k), b = at(i + 1, k), c = at(i + 1, k + 1), d = at(i, k + 1);
        const bool flip = random.Below(2) == 1;
        const Vec3 corners[2][3] = {{a, b, flip ? d : c}, {flip ? b : a, c, d}};
        for (const auto& tri : corners) {
          TestTriangle t;
          t.material = random.Below(6) == 0 ? random.Below(8) : material;
          for (int q = 0; q < 3; ++q) RandomCorner(random, t, q, tri[q]);
          triangles.push_back(t);
        }
      }
    }
    for (int loose = random.Below(4); loose > 0; --loose) {
      TestTriangle t;
      t.material = random.Below(8);
      for (int q = 0; q < 3; ++q)
        RandomCorner(random, t, q, Vec3{offset + random.Uniform(-6, 6), random.Uniform(-1, 1), random.Uniform(-6, 6)});
      if (random.Below(3) == 0) {  // two corners that weld together
        t.corners[1] = t.corners[0];
        t.corners[1].z += random.Uniform(0, 0.0009f);
      }
      triangles.push_back(t);
    }
    scene.AddObject(triangles);
  }
}

TEST(GrassSearch, IndexedBuildGivesTheLiteralBytes) {
  CoreSetLogFunction(LogCaptureMessage);
  ScratchDir dir;
  WriteSideFiles(dir);
  int withGrass = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    TestRandom random(seed);
    TestScene scene;
    MakeRandomScene(scene, random, dir);
    GrassRecord literal = {}, indexed = {};
    scene.Build(literal, kGrassSearchLiteral);
    scene.Build(indexed, kGrassSearchIndexed);
    EXPECT_EQ(GrassBytes(indexed), GrassBytes(literal)) << "scene " << seed;
    for (int i = 0; i < indexed.typeCount; ++i) withGrass += indexed.types[i].triangleCount > 0;
    GrassFree(literal);
    GrassFree(indexed);
  }
  EXPECT_GT(withGrass, 60);  // the scenes are not empty ones
}

// The map file's grass bytes of one fixed scene: the same digest on every
// platform and build.
TEST(GrassSearch, FixedSceneGivesTheSameBytesEverywhere) {
  CoreSetLogFunction(LogCaptureMessage);
  ScratchDir dir;
  WriteSideFiles(dir);
  TestRandom random(2024);
  TestScene scene;
  MakeRandomScene(scene, random, dir);
  GrassRecord grass = {};
  scene.Build(grass);
  ASSERT_EQ(grass.typeCount, 3);
  int pieces = 0;
  for (int i = 0; i < grass.typeCount; ++i) pieces += grass.types[i].triangleCount;
  EXPECT_EQ(pieces, 104);
  EXPECT_EQ(GrassDigest(grass), "88f088835f949c0dbae1a266a8252ded");
  GrassFree(grass);
}

// Random bitmaps (names that repeat in other folders and cases, side files
// present or not, values near each other or not) looked up in random order:
// the lookup answers as the rule does and builds the same list.
TEST(GrassSearch, TypeLookupAnswersAsTheRule) {
  CoreSetLogFunction(LogCaptureMessage);
  ScratchDir dir;
  const char* names[] = {"a", "A", "b", "c", "a.v2"};
  const char* folders[] = {"x/", "y/"};
  const float widths[] = {0.2f, 0.2f + 5e-5f, 0.2f + 3e-4f};
  const char* textures[] = {"t.tga", "T.tga", "u.tga"};
  for (uint32_t trial = 1; trial <= 100; ++trial) {
    TestRandom random(trial * 7919u);
    const std::string root = "trial" + std::to_string(trial) + "/";
    TestScene scene;
    const int bitmapCount = 3 + random.Below(6);
    for (int b = 0; b < bitmapCount; ++b) {
      const std::string folder = root + folders[random.Below(2)];
      const std::string name = names[random.Below(5)];
      const std::string base = name.substr(0, name.find('.'));
      if (random.Below(4) != 0) {
        SideFile values;
        values.width = widths[random.Below(3)];
        values.height = random.Below(2) ? 0.5f : 0.5f + 8e-5f;
        values.texture = textures[random.Below(3)];
        dir.Write(folder + base + ".grs", SideFileText(values));  // a later bitmap may rewrite it first
      }
      scene.AddBitmap(dir.File(folder + name + ".tga"));
    }
    std::vector<GrassTypeInfo> literal, indexed;
    GrassTypeLookup lookup(scene.bitmaps(), scene.bitmapCount());
    for (int step = 0; step < 60; ++step) {
      const int index = random.Below(bitmapCount + 2) - 1;  // -1 .. count
      ASSERT_EQ(lookup.Find(indexed, index), GrassLoadType(literal, index, scene.bitmaps(), scene.bitmapCount()))
          << "trial " << trial << " step " << step;
    }
    ASSERT_EQ(indexed.size(), literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
      EXPECT_STREQ(indexed[i].bitmapName, literal[i].bitmapName);
      EXPECT_EQ(indexed[i].width, literal[i].width);
      EXPECT_EQ(indexed[i].height, literal[i].height);
      EXPECT_STREQ(indexed[i].texturePath, literal[i].texturePath);
    }
  }
}

}  // namespace
