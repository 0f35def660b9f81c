#include "track/grass/grass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "common/test_image.h"
#include "core/light/light_falloff.h"
#include "core/log.h"
#include "grass_util.h"
#include "track/track_data.h"

using namespace grass_test;

namespace {

class GrassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  void TearDown() override { GrassFree(grass); }

  // A grass texture under the scratch folder with its side file: tex/<name>.tga
  // and tex/<name>.grs naming images in tex/.
  int AddGrassBitmap(TestScene& scene, const std::string& name, const SideFile& values) {
    test_image::WriteTga(dir.File("tex/" + name + ".tga"), test_image::MakeImage(4, 4, 1));
    dir.Write("tex/" + name + ".grs", SideFileText(values));
    return scene.AddBitmap(dir.File("tex/" + name + ".tga"));
  }

  ScratchDir dir;
  GrassRecord grass = {};
};

// The first seeds of the generator started at 12345, each modulo 2147483647.
constexpr int kFirstSeeds[4] = {1406932607, 654583776, 1449466925, 229283573};

TEST_F(GrassTest, SceneWithoutGrassTexturesHasNoTypes) {
  TestScene scene;
  test_image::WriteTga(dir.File("tex/stone.tga"), test_image::MakeImage(4, 4, 2));
  const int stone = scene.AddBitmap(dir.File("tex/stone.tga"));  // no side file
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(stone, 0)));
  scene.AddObject(Square(8, 0, 4, 0, scene.AddMaterial(0, 0)));
  scene.Build(grass);
  EXPECT_EQ(grass.typeCount, 0);
  EXPECT_EQ(grass.types, nullptr);
  EXPECT_EQ(LogCaptureLines().size(), 0u);
}

// A 4 x 4 quad of a type with width 0.2 and width diff 0.1: a band 0.125 deep
// along each of its four edges, none along the shared diagonal; the kept area
// is 3.75 x 3.75, cut into pieces of at most 4 square units, seeded in tree
// order from the start of the generator.
TEST_F(GrassTest, QuadKeepsTheInnerSquareAndSeedsFromTheStart) {
  SideFile values;
  values.maxDensity = 3.0f;
  values.height = 0.4f;
  values.heightDiff = 0.05f;
  values.width = 0.2f;
  values.widthDiff = 0.1f;
  values.texture = "blades.tga";
  values.colormap = "colour.tga";
  values.densitymap = "density.tga";
  test_image::WriteTga(dir.File("tex/blades.tga"), test_image::MakeImage(4, 2, 3));
  test_image::WriteTga(dir.File("tex/colour.tga"), test_image::MakeImage(2, 2, 4));
  test_image::WriteTga(dir.File("tex/density.tga"), test_image::MakeImage(2, 4, 5));
  TestScene scene;
  const int material = scene.AddMaterial(AddGrassBitmap(scene, "meadow", values), 0);
  scene.AddObject(Square(0, 0, 4, 0, material));

  EXPECT_EQ(GrassBandDepth(0.2f, 0.1f), 0.125f);
  scene.Build(grass);
  ASSERT_EQ(grass.typeCount, 1);
  const GrassType& type = grass.types[0];
  EXPECT_EQ(type.maxDensity, 3.0f);
  EXPECT_EQ(type.height, 0.4f);
  EXPECT_EQ(type.heightDiff, 0.05f);
  EXPECT_EQ(type.width, 0.2f);
  EXPECT_EQ(type.widthDiff, 0.1f);

  EXPECT_NEAR(KeptArea(type), 3.75 * 3.75, 1e-4);
  ASSERT_GE(type.triangleCount, 4);
  for (int t = 0; t < type.triangleCount; ++t) {
    const GrassTriangle& piece = type.triangles[t];
    EXPECT_LE(LightComputeTriangleArea(piece.corners[0], piece.corners[1], piece.corners[2]), 4.0);
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = piece.corners[c];
      EXPECT_EQ(p.y, 0.0f);
      EXPECT_GE(p.x, 0.125f - 1e-5f);
      EXPECT_LE(p.x, 3.875f + 1e-5f);
      EXPECT_GE(p.z, 0.125f - 1e-5f);
      EXPECT_LE(p.z, 3.875f + 1e-5f);
      // Texture coordinates follow the positions (UV set 1 is x / 4, z / 4).
      EXPECT_NEAR(piece.u[c], p.x / 4.0f, 1e-6f);
      EXPECT_NEAR(piece.v[c], p.z / 4.0f, 1e-6f);
    }
  }
  EXPECT_EQ(type.triangles[0].seed1, kFirstSeeds[0]);
  EXPECT_EQ(type.triangles[0].seed2, kFirstSeeds[1]);
  EXPECT_EQ(type.triangles[1].seed1, kFirstSeeds[2]);
  EXPECT_EQ(type.triangles[1].seed2, kFirstSeeds[3]);

  // One leaf per piece; the root covers them all.
  EXPECT_EQ(type.nodeCount, 2 * type.triangleCount - 1);
  EXPECT_EQ(type.nodes[0].child1, 2);
  EXPECT_NEAR(type.nodes[0].min.x, 0.125f, 1e-5f);
  EXPECT_NEAR(type.nodes[0].max.z, 3.875f, 1e-5f);

  // The images, bottom row first; the density map as alpha bytes.
  ASSERT_EQ(type.textureWidth, 4);
  ASSERT_EQ(type.textureHeight, 2);
  const test_image::Bytes blades = test_image::BottomUp(test_image::MakeImage(4, 2, 3));
  EXPECT_EQ(std::memcmp(type.texturePixels, blades.data(), blades.size()), 0);
  ASSERT_EQ(type.colormapWidth, 2);
  const test_image::Bytes colour = test_image::BottomUp(test_image::MakeImage(2, 2, 4));
  EXPECT_EQ(std::memcmp(type.colormapPixels, colour.data(), colour.size()), 0);
  ASSERT_EQ(type.densityWidth, 2);
  ASSERT_EQ(type.densityHeight, 4);
  const test_image::Bytes density = test_image::BottomUp(test_image::MakeImage(2, 4, 5));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(type.densityPixels[i], density[static_cast<size_t>(4 * i + 3)]);
  EXPECT_EQ(LogCaptureLines().size(), 0u);

  // The same scene gives the same bytes again: the generator starts afresh.
  const std::vector<uint8_t> first = GrassBytes(grass);
  scene.Build(grass);
  EXPECT_EQ(GrassBytes(grass), first);
}

// Two bitmaps whose side files hold the same values within 1e-4 and name the
// same texture in another case share one type; so do two materials of one
// bitmap. A third side file with a width 2e-4 away makes a type of its own.
// Where patches meet, of one type or of two, no band is trimmed.
TEST_F(GrassTest, MaterialsShareATypeByBitmapOrBySideFile) {
  SideFile a;
  a.texture = "Blades.tga";
  SideFile b = a;
  b.texture = "BLADES.TGA";
  b.height += 5e-5f;
  b.widthDiff -= 5e-5f;
  SideFile c = a;
  c.width += 2e-4f;
  TestScene scene;
  const int grassA = AddGrassBitmap(scene, "grassA", a);
  const int grassB = AddGrassBitmap(scene, "grassB", b);
  const int grassC = AddGrassBitmap(scene, "grassC", c);
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(grassA, 0)));
  scene.AddObject(Square(4, 0, 4, 0, scene.AddMaterial(grassB, 0)));
  scene.AddObject(Square(0, 4, 4, 0, scene.AddMaterial(grassA, 0)));  // a second material, same bitmap
  scene.AddObject(Square(4, 4, 4, 0, scene.AddMaterial(grassC, 0)));
  scene.Build(grass);
  ASSERT_EQ(grass.typeCount, 2);
  EXPECT_EQ(grass.types[0].height, a.height);  // the first side file's values
  EXPECT_EQ(grass.types[1].width, c.width);
  // Type 0 covers three squares (an L), type 1 the fourth; bands only along
  // the outer border of the 8 x 8 square.
  const double depthA = GrassBandDepth(a.width, a.widthDiff);
  const double depthC = GrassBandDepth(c.width, c.widthDiff);
  EXPECT_NEAR(KeptArea(grass.types[0]), 48 - 24 * depthA + 3 * depthA * depthA, 1e-3);
  EXPECT_NEAR(KeptArea(grass.types[1]), (4 - depthC) * (4 - depthC), 1e-3);
  // Every piece of both types lies away from the outer border only.
  for (int i = 0; i < grass.typeCount; ++i) {
    for (int t = 0; t < grass.types[i].triangleCount; ++t) {
      for (const Vec3& p : grass.types[i].triangles[t].corners) {
        EXPECT_GE(p.x, 0.125f - 1e-4f);
        EXPECT_LE(p.x, 8 - 0.125f + 1e-4f);
        EXPECT_GE(p.z, 0.125f - 1e-4f);
        EXPECT_LE(p.z, 8 - 0.125f + 1e-4f);
      }
    }
  }
  // The rule's lookups, one by one: bitmap B lands on A's entry by its values,
  // and keeps landing there; C makes its own.
  std::vector<GrassTypeInfo> types;
  EXPECT_EQ(GrassLoadType(types, grassB, scene.bitmaps(), scene.bitmapCount()), 0);
  EXPECT_STREQ(types[0].bitmapName, "grassB");
  EXPECT_EQ(GrassLoadType(types, grassA, scene.bitmaps(), scene.bitmapCount()), 0);
  EXPECT_EQ(GrassLoadType(types, grassB, scene.bitmaps(), scene.bitmapCount()), 0);
  EXPECT_EQ(GrassLoadType(types, grassC, scene.bitmaps(), scene.bitmapCount()), 1);
  EXPECT_EQ(GrassLoadType(types, 0, scene.bitmaps(), scene.bitmapCount()), -1);
  EXPECT_EQ(GrassLoadType(types, scene.bitmapCount() + 1, scene.bitmaps(), scene.bitmapCount()), -1);
  EXPECT_EQ(types.size(), 2u);
}

// A material whose diffuse texture is not grass but whose opacity texture is
// makes grass with the opacity map's coordinates (UV set 2).
TEST_F(GrassTest, OpacityTextureMakesGrassWithItsCoordinates) {
  test_image::WriteTga(dir.File("tex/fence.tga"), test_image::MakeImage(4, 4, 6));
  TestScene scene;
  const int fence = scene.AddBitmap(dir.File("tex/fence.tga"));
  const int tufts = AddGrassBitmap(scene, "tufts", SideFile());
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(fence, tufts)));
  scene.Build(grass);
  ASSERT_EQ(grass.typeCount, 1);
  const GrassType& type = grass.types[0];
  ASSERT_GT(type.triangleCount, 0);
  for (int t = 0; t < type.triangleCount; ++t) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(type.triangles[t].u[c], type.triangles[t].corners[c].z / 4.0f, 1e-6f);
      EXPECT_NEAR(type.triangles[t].v[c], type.triangles[t].corners[c].x / 4.0f, 1e-6f);
    }
  }
}

// The side file is found by the texture's name cut at its first '.'; keys it
// does not hold read as 0 and as images that cannot be read. A texture that is
// missing leaves the type without one while its other maps are read.
TEST_F(GrassTest, SideFileNamesAndMissingImages) {
  dir.Write("tex/grass01.grs", "; nothing set\n");
  SideFile values;
  values.texture = "missing.tga";
  values.colormap = "colour.tga";
  values.densitymap = "density.tga";
  dir.Write("tex/meadow.grs", SideFileText(values));
  test_image::WriteTga(dir.File("tex/colour.tga"), test_image::MakeImage(2, 2, 7));
  test_image::WriteTga(dir.File("tex/density.tga"), test_image::MakeImage(4, 4, 8));
  TestScene scene;
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(scene.AddBitmap(dir.File("tex/grass01.v2.tga")), 0)));
  scene.AddObject(Square(10, 0, 4, 0, scene.AddMaterial(scene.AddBitmap(dir.File("tex/meadow.tga")), 0)));
  scene.Build(grass);
  ASSERT_EQ(grass.typeCount, 2);
  const GrassType& empty = grass.types[0];
  EXPECT_EQ(empty.maxDensity, 0.0f);
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(empty.widthDiff, 0.0f);
  EXPECT_EQ(empty.textureWidth, 0);
  EXPECT_EQ(empty.texturePixels, nullptr);
  EXPECT_EQ(empty.colormapWidth, 0);
  EXPECT_EQ(empty.densityWidth, 0);
  EXPECT_NEAR(KeptArea(empty), 16.0, 1e-4);  // bands of depth 0 trim nothing
  const GrassType& meadow = grass.types[1];
  EXPECT_EQ(meadow.textureWidth, 0);
  EXPECT_EQ(meadow.textureHeight, 0);
  EXPECT_EQ(meadow.texturePixels, nullptr);
  EXPECT_EQ(meadow.colormapWidth, 2);
  EXPECT_NE(meadow.colormapPixels, nullptr);
  EXPECT_EQ(meadow.densityWidth, 4);
  EXPECT_NE(meadow.densityPixels, nullptr);
  EXPECT_EQ(LogCaptureLines().size(), 0u);  // a missing image is not reported
}

// Paths that do not fit 259 characters are refused with a warning, once per
// bitmap, and nothing is cut or overrun; an image that opens but cannot be
// decoded is left out with a warning.
TEST_F(GrassTest, LongPathsAndDamagedImagesAreReported) {
  TestScene scene;
  // The side file's own path: folder + 255 characters + ".grs".
  const std::string longName = "d/" + std::string(255, 'g') + ".t";
  ASSERT_EQ(longName.size(), 259u);
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(scene.AddBitmap(longName), 0)));
  // An image name that makes the image path too long.
  SideFile longImage;
  longImage.texture = std::string(300, 'b') + ".tga";
  const int lengthy = AddGrassBitmap(scene, "lengthy", longImage);
  scene.AddObject(Square(10, 0, 4, 0, scene.AddMaterial(lengthy, 0)));
  // A texture whose pixel data is damaged.
  SideFile damaged;
  damaged.texture = "broken.tga";
  damaged.colormap = "colour.tga";
  test_image::WriteDamagedTga(dir.File("tex/broken.tga"), 4, 4);
  test_image::WriteTga(dir.File("tex/colour.tga"), test_image::MakeImage(2, 2, 9));
  scene.AddObject(Square(20, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "worn", damaged), 0)));
  scene.Build(grass);

  ASSERT_EQ(grass.typeCount, 1);
  EXPECT_EQ(grass.types[0].textureWidth, 0);
  EXPECT_EQ(grass.types[0].texturePixels, nullptr);
  EXPECT_EQ(grass.types[0].colormapWidth, 2);
  EXPECT_GT(grass.types[0].triangleCount, 0);
  ASSERT_EQ(LogCaptureCount("WARNING: "), 3);
  EXPECT_NE(LogCaptureLines()[0].find("longer than 259"), std::string::npos);
  EXPECT_NE(LogCaptureLines()[1].find("texture path is longer than 259"), std::string::npos);
  EXPECT_NE(LogCaptureLines()[2].find("broken.tga cannot be read"), std::string::npos);
}

// The grass images of a build share one budget of pixels, checked from each
// header before decoding: an image that would pass it is left out with an
// ERROR naming it, the images after it that fit are still read, and a type
// that names the same file again pays for it again.
TEST_F(GrassTest, GrassImagesShareOnePixelBudget) {
  SideFile values;
  values.texture = "blades.tga";     // 4 x 4: 16 pixels
  values.colormap = "colour.tga";    // 2 x 2: 4
  values.densitymap = "density.tga"; // 2 x 4: 8
  test_image::WriteTga(dir.File("tex/blades.tga"), test_image::MakeImage(4, 4, 3));
  test_image::WriteTga(dir.File("tex/colour.tga"), test_image::MakeImage(2, 2, 4));
  test_image::WriteTga(dir.File("tex/density.tga"), test_image::MakeImage(2, 4, 5));
  TestScene scene;
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "lawn", values), 0)));
  SideFile taller = values;  // a type of its own (equal values make one type)
  taller.height = 0.7f;
  scene.AddObject(Square(10, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "meadow", taller), 0)));
  struct Case {
    int64_t pixels;
    int meadowTexture, meadowColour, meadowDensity;  // widths kept for the second type
    int errors;
  };
  const Case cases[] = {{56, 4, 2, 2, 0}, {40, 0, 2, 2, 1}, {30, 0, 0, 0, 3}, {27, 0, 2, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels);
    LogCaptureClear();
    GrassBudget budget;
    budget.pixels = c.pixels;
    GrassBuildWithBudget(grass, scene.objects(), scene.objectCount(), scene.materials(), scene.materialCount(),
                         scene.bitmaps(), scene.bitmapCount(), kGrassSearchIndexed, budget);
    ASSERT_EQ(grass.typeCount, 2);
    EXPECT_EQ(grass.types[1].textureWidth, c.meadowTexture);
    EXPECT_EQ(grass.types[1].colormapWidth, c.meadowColour);
    EXPECT_EQ(grass.types[1].densityWidth, c.meadowDensity);
    EXPECT_EQ(LogCaptureCount("ERROR: grass image "), c.errors);
    if (c.errors > 0) {
      EXPECT_NE(LogCaptureLines()[0].find("is not loaded: the grass images of this map would pass " +
                                          std::to_string(c.pixels) + " pixels"),
                std::string::npos)
          << LogCaptureLines()[0];
    }
  }
}

// A type whose texture cannot be copied stays a type, in its place: the type
// after it keeps its index and its seeds, the same as with a sound texture.
TEST_F(GrassTest, ATypeWithADamagedImageKeepsItsPlaceAndTheSeedsAfterIt) {
  std::vector<std::vector<int>> seeds;
  for (const bool damagedTexture : {false, true}) {
    GrassFree(grass);
    TestScene scene;
    SideFile first;
    first.texture = "first.tga";
    if (damagedTexture) test_image::WriteDamagedTga(dir.File("tex/first.tga"), 4, 4);
    else test_image::WriteTga(dir.File("tex/first.tga"), test_image::MakeImage(4, 4, 3));
    scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(scene.AddBitmap(dir.File("tex/first.tga")), 0)));
    dir.Write("tex/first.grs", SideFileText(first));
    SideFile second;
    second.width = 0.4f;
    second.texture = "second.tga";
    scene.AddObject(Square(10, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "second", second), 0)));
    scene.Build(grass);
    ASSERT_EQ(grass.typeCount, 2) << damagedTexture;
    EXPECT_EQ(grass.types[0].textureWidth, damagedTexture ? 0 : 4);
    EXPECT_EQ(grass.types[1].width, 0.4f);
    seeds.emplace_back();
    for (int t = 0; t < 2; ++t) {
      for (int i = 0; i < grass.types[t].triangleCount; ++i) {
        seeds.back().push_back(grass.types[t].triangles[i].seed1);
        seeds.back().push_back(grass.types[t].triangles[i].seed2);
      }
    }
  }
  EXPECT_FALSE(seeds[0].empty());
  EXPECT_EQ(seeds[0], seeds[1]);
}

// Border bands: a square of two triangles has four, the shared diagonal
// none; two squares of different types that meet have six; an edge whose ends
// weld together, or a triangle without area, gives none.
TEST_F(GrassTest, BorderBandsFollowTheOuterEdges) {
  auto patchesOf = [](const std::vector<TestTriangle>& triangles) {
    std::vector<GrassPiece> out;
    for (const TestTriangle& t : triangles) {
      GrassPiece piece = {};
      for (int c = 0; c < 3; ++c) piece.corners[c] = GrassCorner{t.corners[c].x, t.corners[c].y, t.corners[c].z, 0, 0};
      out.push_back(piece);
    }
    return out;
  };
  std::vector<GrassTypeInfo> types(2);
  for (GrassTypeInfo& type : types) {
    type.width = 0.2f;
    type.widthDiff = 0.1f;
  }
  types[0].patches = patchesOf(Square(0, 0, 4, 0, 0));
  std::vector<GrassBorderBand> bands;
  for (int search : {kGrassSearchIndexed, kGrassSearchLiteral}) {
    GrassFindBorderBands(types, bands, search);
    EXPECT_EQ(bands.size(), 4u);
  }
  // The first band runs along z = 0 from x = 0 to 4: inside it are the points
  // 0 to 0.125 into the square, between the edge's ends, at any height.
  const GrassBorderBand& band = bands[0];
  EXPECT_EQ(band.type, 0);
  const Vec3 inside{2.0f, 5.0f, 0.1f}, deeper{2.0f, 0.0f, 0.2f}, beyond{4.5f, 0.0f, 0.1f};
  for (const Plane& plane : band.planes) EXPECT_LE(PlaneDistance(inside, plane), 0.0f);
  EXPECT_GT(PlaneDistance(deeper, band.planes[1]), 0.0f);
  EXPECT_GT(PlaneDistance(beyond, band.planes[3]), 0.0f);

  types[1].patches = patchesOf(Square(4, 0, 4, 0, 1));
  GrassFindBorderBands(types, bands, kGrassSearchIndexed);
  EXPECT_EQ(bands.size(), 6u);
  for (const GrassBorderBand& b : bands) EXPECT_FALSE(b.start.x == 4.0f && b.end.x == 4.0f);

  // A sliver whose two corners weld together, far from the square.
  types[1].patches = {GrassPiece{{{20, 0, 0, 0, 0}, {20.0005f, 0, 0, 0, 0}, {20, 0, 4, 0, 0}}}};
  GrassFindBorderBands(types, bands, kGrassSearchIndexed);
  EXPECT_EQ(bands.size(), 4u);
  GrassBorderBand none = {};
  const Vec3 p{1, 0, 0};
  EXPECT_EQ(GrassMakeBorderBand(none, p, p, Vec3{0, 0, 0}, p, Vec3{0, 0, 1}, 0.2f, 0.1f), 1);
  EXPECT_EQ(GrassMakeBorderBand(none, Vec3{0, 0, 0}, p, Vec3{0, 0, 0}, p, Vec3{2, 0, 0}, 0.2f, 0.1f), 1);
}

GrassCorner At(float x, float z) { return GrassCorner{x, 0.0f, z, x / 2.0f, z / 2.0f}; }

// A polygon split by a plane: crossings go to both sides, with u and v
// interpolated; a piece outside a band passes whole, one inside vanishes.
TEST_F(GrassTest, ClippingByPlanesAndBands) {
  const GrassCorner square[4] = {At(0, 0), At(2, 0), At(2, 2), At(0, 2)};
  Plane plane;
  PlaneFromPointNormal(plane, Vec3{1, 0, 0}, Vec3{1, 0, 0});
  std::vector<GrassCorner> front, back;
  ASSERT_EQ(GrassClipPolygon(square, 4, front, back, plane), 4);
  const float frontX[4] = {1, 2, 2, 1}, frontZ[4] = {0, 0, 2, 2};
  const float backX[4] = {0, 1, 1, 0}, backZ[4] = {0, 0, 2, 2};
  ASSERT_EQ(back.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(front[static_cast<size_t>(i)].x, frontX[i]);
    EXPECT_EQ(front[static_cast<size_t>(i)].z, frontZ[i]);
    EXPECT_EQ(front[static_cast<size_t>(i)].u, frontX[i] / 2);
    EXPECT_EQ(back[static_cast<size_t>(i)].x, backX[i]);
    EXPECT_EQ(back[static_cast<size_t>(i)].z, backZ[i]);
    EXPECT_EQ(back[static_cast<size_t>(i)].v, backZ[i] / 2);
  }

  GrassBorderBand band = {};
  ASSERT_EQ(
      GrassMakeBorderBand(band, Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{4, 0, 4}, 0.2f, 0.1f),
      0);
  std::vector<GrassPiece> out;
  const GrassPiece away{{At(0, 1), At(1, 1), At(0, 2)}};
  GrassClipTriangle(away, band, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::memcmp(&out[0], &away, sizeof away), 0);
  out.clear();
  GrassClipTriangle(GrassPiece{{At(1, 0), At(2, 0), At(1, 0.1f)}}, band, out);
  EXPECT_TRUE(out.empty());
  // A triangle across the band keeps what lies beyond z = 0.125.
  out.clear();
  GrassClipTriangle(GrassPiece{{At(0, 0), At(2, 0), At(0, 2)}}, band, out);
  double area = 0;
  for (const GrassPiece& piece : out) {
    for (const GrassCorner& c : piece.corners) {
      EXPECT_GE(c.z, 0.125f - 1e-6f);
      EXPECT_NEAR(c.u, c.x / 2, 1e-6f);
    }
    area += LightComputeTriangleArea(Vec3{piece.corners[0].x, 0, piece.corners[0].z},
                                     Vec3{piece.corners[1].x, 0, piece.corners[1].z},
                                     Vec3{piece.corners[2].x, 0, piece.corners[2].z});
  }
  EXPECT_NEAR(area, 0.5 * 1.875 * 1.875, 1e-5);
}

GrassPiece Piece(Vec3 a, Vec3 b, Vec3 c) {
  return GrassPiece{{{a.x, a.y, a.z, a.x, a.z}, {b.x, b.y, b.z, b.x, b.z}, {c.x, c.y, c.z, c.x, c.z}}};
}

bool SamePositions(const GrassPiece& piece, Vec3 a, Vec3 b, Vec3 c) {
  const Vec3 expected[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const GrassCorner& k = piece.corners[i];
    if (k.x != expected[i].x || k.y != expected[i].y || k.z != expected[i].z || k.u != k.x || k.v != k.z) return false;
  }
  return true;
}

// Cutting to size: area 4 stays whole; the longest edge is split at its
// midpoint, ties to the later edge; tiny or broken pieces are dropped.
TEST_F(GrassTest, SubdivisionSplitsTheLongestEdge) {
  const Vec3 o{0, 0, 0};
  GrassTypeInfo type{};
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {4, 0, 0}, {0, 0, 2})), 0);
  ASSERT_EQ(type.pieces.size(), 1u);
  EXPECT_TRUE(SamePositions(type.pieces[0], o, {4, 0, 0}, {0, 0, 2}));

  type.pieces.clear();  // area 4.5, longest edge 1
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {3, 0, 0}, {0, 0, 3})), 0);
  ASSERT_EQ(type.pieces.size(), 2u);
  EXPECT_TRUE(SamePositions(type.pieces[0], o, {3, 0, 0}, {1.5f, 0, 1.5f}));
  EXPECT_TRUE(SamePositions(type.pieces[1], o, {1.5f, 0, 1.5f}, {0, 0, 3}));

  type.pieces.clear();  // area 8, edges 1 and 2 of equal length: edge 2
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {4, 0, 0}, {2, 0, 4})), 0);
  ASSERT_EQ(type.pieces.size(), 2u);
  EXPECT_TRUE(SamePositions(type.pieces[0], o, {4, 0, 0}, {1, 0, 2}));
  EXPECT_TRUE(SamePositions(type.pieces[1], {1, 0, 2}, {4, 0, 0}, {2, 0, 4}));

  type.pieces.clear();  // a long edge 0: halves (c0, M, c2) then (M, c1, c2)
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {6, 0, 0}, {3, 0, 2})), 0);
  ASSERT_EQ(type.pieces.size(), 2u);
  EXPECT_TRUE(SamePositions(type.pieces[0], o, {3, 0, 0}, {3, 0, 2}));
  EXPECT_TRUE(SamePositions(type.pieces[1], {3, 0, 0}, {6, 0, 0}, {3, 0, 2}));

  type.pieces.clear();
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {0.01f, 0, 0}, {0, 0, 0.01f})), 1);
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {NAN, 0, 0}, {0, 0, 3})), 1);
  EXPECT_EQ(GrassSubdivide(type, Piece(o, {INFINITY, 0, 0}, {0, 0, 3})), 1);
  // Coordinates so large that midpoints round onto the corners: dropped, not
  // split without end.
  EXPECT_EQ(GrassSubdivide(type, Piece({1e9f, 0, 0}, {1e9f + 128, 0, 0}, {1e9f, 0, 1e3f})), 0);
  EXPECT_TRUE(type.pieces.empty() || type.pieces.size() < 100000u);

  // A 10 x 10 square of grass is cut into pieces of at most 4 that cover it.
  type.pieces.clear();
  GrassSubdivide(type, Piece(o, {10, 0, 0}, {10, 0, 10}));
  double area = 0;
  for (const GrassPiece& p : type.pieces) {
    const double a = LightComputeTriangleArea(Vec3{p.corners[0].x, p.corners[0].y, p.corners[0].z},
                                              Vec3{p.corners[1].x, p.corners[1].y, p.corners[1].z},
                                              Vec3{p.corners[2].x, p.corners[2].y, p.corners[2].z});
    EXPECT_LE(a, 4.0);
    area += a;
  }
  EXPECT_NEAR(area, 50.0, 1e-4);
}

// A patch triangle that the bands would cut into more than 1000 pieces keeps
// the pieces cut before the band that would pass the limit, with a warning.
TEST_F(GrassTest, PatchCutIntoTooManyPiecesKeepsWhatItHas) {
  TestScene scene;
  const int material = scene.AddMaterial(AddGrassBitmap(scene, "lawn", SideFile()), 0);
  std::vector<TestTriangle> triangles(1);
  triangles[0].material = material;
  triangles[0].corners[0] = Vec3{0, 0, 0};
  triangles[0].corners[1] = Vec3{60, 0, 0};
  triangles[0].corners[2] = Vec3{0, 0, 60};
  scene.AddObject(triangles);
  // Small separate triangles on the large one: their bands cut holes in it.
  std::vector<TestTriangle> specks;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; i + j < 20; ++j) {
      TestTriangle t;
      t.material = material;
      const float x = 1.0f + 2.5f * i, z = 1.0f + 2.5f * j;
      t.corners[0] = Vec3{x, 0, z};
      t.corners[1] = Vec3{x + 1, 0, z};
      t.corners[2] = Vec3{x, 0, z + 1};
      specks.push_back(t);
    }
  }
  scene.AddObject(specks);
  scene.Build(grass);
  ASSERT_EQ(LogCaptureCount("WARNING: grass of lawn: the patch triangle at (0, 0, 0)"), 1);
  ASSERT_EQ(grass.typeCount, 1);
  // The large triangle still gives grass (about its whole area less the bands
  // cut before the limit), and so does every speck.
  EXPECT_GT(KeptArea(grass.types[0]), 1000.0);

  std::vector<GrassPiece> pieces;
  std::vector<GrassTypeInfo> types(1);
  types[0].width = 0.2f;
  types[0].widthDiff = 0.1f;
  for (const ExportObject* o = scene.objects(); o != scene.objects() + scene.objectCount(); ++o) {
    for (int t = 0; t < o->triangleCount; ++t) {
      GrassPiece piece;
      for (int c = 0; c < 3; ++c) {
        const Vec3& p = o->vertices[o->triangles[t].corners[c]];
        piece.corners[c] = GrassCorner{p.x, p.y, p.z, 0, 0};
      }
      types[0].patches.push_back(piece);
    }
  }
  std::vector<GrassBorderBand> bands;
  GrassFindBorderBands(types, bands, kGrassSearchIndexed);
  EXPECT_EQ(GrassClipPieces(types[0].patches[0], static_cast<int>(bands.size()), bands.data(), pieces), 1);
  EXPECT_GT(pieces.size(), 100u);
  EXPECT_LE(pieces.size(), 1000u);
}

// The budgets of pieces per type and per scene: checked before every piece
// is kept or split, so even a triangle kilometres across stops at once; what
// was made is kept and each type cut short gets one warning.
TEST_F(GrassTest, PieceBudgetsKeepWhatWasMadeWithOneWarning) {
  TestScene scene;
  const int lawn = scene.AddMaterial(AddGrassBitmap(scene, "lawn", SideFile()), 0);
  SideFile other;
  other.height = 0.7f;
  const int meadow = scene.AddMaterial(AddGrassBitmap(scene, "meadow", other), 0);
  scene.AddObject(Square(0, 0, 20, 0, lawn));
  scene.AddObject(Square(100, 0, 20, 0, meadow));
  std::vector<TestTriangle> huge(1);  // legs of 40 km: billions of pieces without a budget
  huge[0].material = meadow;
  huge[0].corners[0] = Vec3{0, 5, 1000};
  huge[0].corners[1] = Vec3{40000, 5, 1000};
  huge[0].corners[2] = Vec3{0, 5, 41000};
  const int lawnPieces = [&] {
    GrassBuildWithBudget(grass, scene.objects(), scene.objectCount(), scene.materials(), scene.materialCount(),
                         scene.bitmaps(), scene.bitmapCount(), kGrassSearchIndexed, GrassBudget{});
    return grass.types[0].triangleCount;
  }();
  const int meadowPieces = grass.types[1].triangleCount;
  ASSERT_GT(lawnPieces, 100);
  ASSERT_GT(meadowPieces, 100);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 0);
  scene.AddObject(huge);  // after the squares: their pieces come first
  const int most = std::max(lawnPieces, meadowPieces);

  struct Case {
    int64_t perType, perScene;
    int lawn, meadow;     // pieces kept
    int typeWarnings, sceneWarnings;
  };
  const Case cases[] = {
      {50, kGrassMaxPiecesPerScene, 50, 50, 2, 0},
      {most + 1, kGrassMaxPiecesPerScene, lawnPieces, most + 1, 1, 0},
      {kGrassMaxPiecesPerType, lawnPieces + 7, lawnPieces, 7, 0, 1},
      {kGrassMaxPiecesPerType, 30, 30, 0, 0, 1},
  };
  for (const Case& c : cases) {
    LogCaptureClear();
    GrassBuildWithBudget(grass, scene.objects(), scene.objectCount(), scene.materials(), scene.materialCount(),
                         scene.bitmaps(), scene.bitmapCount(), kGrassSearchIndexed, GrassBudget{c.perType, c.perScene});
    ASSERT_EQ(grass.typeCount, 2);
    EXPECT_EQ(grass.types[0].triangleCount, c.lawn) << c.perType << " " << c.perScene;
    EXPECT_EQ(grass.types[1].triangleCount, c.meadow) << c.perType << " " << c.perScene;
    int typeWarnings = 0, sceneWarnings = 0;
    for (const std::string& line : LogCaptureLines()) {
      typeWarnings += line.find("pieces, the most a grass type may have; the ") != std::string::npos;
      sceneWarnings += line.find("pieces, the most the grass of a scene may have; the ") != std::string::npos;
    }
    EXPECT_EQ(typeWarnings, c.typeWarnings);
    EXPECT_EQ(sceneWarnings, c.sceneWarnings);
    EXPECT_EQ(LogCaptureCount("WARNING: "), c.typeWarnings + c.sceneWarnings);
  }
}

TEST_F(GrassTest, TrackDataReleasesTheGrass) {
  TestScene scene;
  scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "turf", SideFile()), 0)));
  ExportScene exportScene = {};
  TrackData* data = TrackDataGet(exportScene);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->grass.typeCount, 0);
  GrassBuild(data->grass, scene.objects(), scene.objectCount(), scene.materials(), scene.materialCount(),
             scene.bitmaps(), scene.bitmapCount());
  EXPECT_EQ(data->grass.typeCount, 1);
  TrackDataRelease(exportScene);  // the sanitizer build finds anything left behind
  EXPECT_EQ(exportScene.track, nullptr);
}

}  // namespace

namespace {

// A side file value outside its range makes the type unusable: a warning
// names the side file, the key and the value, and its bitmap is not grass,
// while a sound type beside it is built as before. Values at the ends of the
// ranges are taken.
TEST_F(GrassTest, SideFileValuesOutsideTheirRangesAreRefused) {
  struct Case {
    const char* key;
    const char* value;
    const char* shown;  // the value as the warning shows it; null when taken
    const char* limit;
  };
  const Case cases[] = {
      {"width", "nan", "nan", "10"},          {"width", "1e20", "1e+20", "10"},
      {"width", "-1e20", "-1e+20", "10"},     {"width_diff", "1e30", "1e+30", "10"},
      {"width_diff", "-0.1", "-0.1", "10"},   {"height", "inf", "inf", "10"},
      {"height_diff", "11", "11", "10"},      {"max_density", "-4", "-4", "10000"},
      {"max_density", "1e5", "100000", "10000"},
      {"width", "10", nullptr, nullptr},      {"height_diff", "0", nullptr, nullptr},
      {"max_density", "10000", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    GrassFree(grass);
    LogCaptureClear();
    TestScene scene;
    SideFile sound;
    scene.AddObject(Square(0, 0, 4, 0, scene.AddMaterial(AddGrassBitmap(scene, "sound", sound), 0)));
    test_image::WriteTga(dir.File("tex/odd.tga"), test_image::MakeImage(4, 4, 1));
    std::string text = SideFileText(sound);
    const std::string line = std::string(c.key) + " = ";
    const size_t at = text.find("\n" + line) + 1;
    text.replace(at, text.find('\n', at) - at, line + c.value);
    dir.Write("tex/odd.grs", text);
    scene.AddObject(Square(10, 0, 4, 0, scene.AddMaterial(scene.AddBitmap(dir.File("tex/odd.tga")), 0)));
    scene.Build(grass);
    if (c.shown != nullptr) {
      ASSERT_EQ(grass.typeCount, 1);
      EXPECT_EQ(grass.types[0].width, sound.width);
      ASSERT_EQ(LogCaptureLines().size(), 1u);
      const std::string& warning = LogCaptureLines()[0];
      const std::string start = "WARNING: grass side file " + dir.File("tex/odd.grs") + " is not used: its " + c.key +
                                " ";
      const std::string end = std::string(" is outside 0 to ") + c.limit;
      if (std::isfinite(std::strtod(c.value, nullptr))) {
        EXPECT_EQ(warning, start + c.shown + end);
      } else {  // how NaN and infinity are spelled is the C library's
        EXPECT_EQ(warning.rfind(start, 0), 0u) << warning;
        EXPECT_EQ(warning.substr(warning.size() - end.size()), end) << warning;
      }
    } else {
      EXPECT_EQ(grass.typeCount, 2);
      EXPECT_EQ(LogCaptureLines().size(), 0u);
    }
    // The sound square is still grass, whatever the other.
    EXPECT_GT(grass.types[0].triangleCount, 0);
  }
}

}  // namespace
