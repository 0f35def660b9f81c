// Materials and textures: colours, the three bitmap slots, bitmaps shared by
// name, the messages of textures that do not load, and how the host version
// reports a texture's file.
#include <gtest/gtest.h>

#include <string>

#include "common/scratch_dir.h"
#include "common/tga_file.h"
#include "core/scene.h"
#include "plugin/plugin_material.h"
#include "plugin_fixture.h"

namespace {

class PluginMaterial : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // PluginInitSceneTables has to succeed before any read in these tests, because
    // PluginReadMaterial and PluginAddBitmapFromTexmap append to the tables it prepares. Each test
    // therefore counts materials and bitmaps from the first entry, with the material capacity at
    // 10.
    ASSERT_EQ(PluginInitSceneTables(), 0);
  }
  // A bitmap texture of a file under the scratch folder, reported as its
  // whole path in every host version.
  HostTexmap* Texture(const std::string& relative) {
    return scene.AddBitmapTexture(dir.File(relative).c_str());
  }
  // Reads the entry just appended by PluginReadMaterial or PluginAddWireColorMaterial. It is only
  // meaningful once materialCount is at least 1, since an empty table would index -1.
  const Material& LastMaterial() { return tables().materials[tables().materialCount - 1]; }

  ScratchDir dir;
  HostScene scene;
  PluginLogLines log;
};

TEST_F(PluginMaterial, ColoursWithoutADiffuseBitmapWhiteWithOne) {
  HostMtl* plain = scene.AddMaterial();
  plain->SetAmbient(Color(0.1f, 0.2f, 0.3f));
  plain->SetDiffuse(Color(0.4f, 0.5f, 0.6f));
  // A texture map that is no bitmap leaves the colours.
  plain->SetSubTexmap(kMapDiffuse, scene.AddTexmap(Class_ID(0x1234, 0)));
  // Ambient goes to color1 and diffuse to color2, as the expectations below show; diffuseBitmap 0
  // means no bitmap.
  ASSERT_EQ(PluginReadMaterial(plain, 0), 0);
  EXPECT_FLOAT_EQ(LastMaterial().color1[0], 0.1f);
  EXPECT_FLOAT_EQ(LastMaterial().color1[2], 0.3f);
  EXPECT_FLOAT_EQ(LastMaterial().color2[0], 0.4f);
  EXPECT_FLOAT_EQ(LastMaterial().color2[2], 0.6f);
  EXPECT_EQ(LastMaterial().diffuseBitmap, 0);
  EXPECT_EQ(LastMaterial().flags, 0u);
  EXPECT_EQ(plain->unusualColorQueries(), 0) << "sub-material 0, front face";

  WriteTestTga(dir.File("wood.tga"), 4, 4);
  HostMtl* textured = scene.AddMaterial();
  textured->SetDiffuse(Color(0.4f, 0.5f, 0.6f));
  textured->SetSubTexmap(kMapDiffuse, Texture("wood.tga"));
  // A diffuse bitmap turns both colours white whatever diffuse colour was set. diffuseBitmap is
  // the one-based bitmap number, here 1 for the first record in the table.
  ASSERT_EQ(PluginReadMaterial(textured, 0), 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(LastMaterial().color1[c], 1.0f);
    EXPECT_EQ(LastMaterial().color2[c], 1.0f);
  }
  EXPECT_EQ(LastMaterial().diffuseBitmap, 1);
  EXPECT_EQ(tables().materialCount, 2);
  EXPECT_TRUE(log.lines().empty());

  // The wire colour is read as 0x00BBGGRR: for 0x00336699, red is 0x99, green 0x66 and blue 0x33,
  // each divided by 255 into both colours.
  ASSERT_EQ(PluginAddWireColorMaterial(0x00336699), 0);
  EXPECT_FLOAT_EQ(LastMaterial().color1[0], 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(LastMaterial().color1[1], 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(LastMaterial().color2[2], 0x33 / 255.0f);
}

TEST_F(PluginMaterial, OpacityOfTheDiffuseFileAddsNothingSpecularFromShininessStrengthElseShininess) {
  for (const char* name : {"diffuse.tga", "gloss.tga", "shine.tga", "alpha.tga"}) WriteTestTga(dir.File(name), 4, 4);
  HostMtl* m = scene.AddMaterial();
  m->SetSubTexmap(kMapDiffuse, Texture("diffuse.tga"));
  m->SetSubTexmap(kMapOpacity, Texture("diffuse.tga"));
  m->SetSubTexmap(kMapShininess, Texture("shine.tga"));
  // The opacity slot names the same file as the diffuse slot, so opacityBitmap stays 0. With no
  // shininess-strength map, the shininess map supplies the specular bitmap, numbered 2 as the
  // second file loaded.
  ASSERT_EQ(PluginReadMaterial(m, 0), 0);
  EXPECT_EQ(LastMaterial().diffuseBitmap, 1);
  EXPECT_EQ(LastMaterial().opacityBitmap, 0);
  EXPECT_EQ(LastMaterial().specularBitmap, 2);

  m->SetSubTexmap(kMapShininessStrength, Texture("gloss.tga"));
  m->SetSubTexmap(kMapOpacity, Texture("alpha.tga"));
  // The same host material read again appends a second entry. diffuse.tga matches bitmap 1,
  // alpha.tga is loaded as 3, and gloss.tga takes the specular slot as 4 ahead of shine.tga, which
  // keeps its record 2, hence four bitmaps.
  ASSERT_EQ(PluginReadMaterial(m, 0), 0);
  EXPECT_EQ(LastMaterial().diffuseBitmap, 1);
  EXPECT_EQ(LastMaterial().opacityBitmap, 3);
  EXPECT_EQ(LastMaterial().specularBitmap, 4);
  EXPECT_EQ(tables().bitmapCount, 4);
  // The record's name drops the folder and the .tga extension, while sourcePath keeps the whole
  // path.
  EXPECT_STREQ(tables().bitmaps[3].name, "gloss");
  EXPECT_EQ(std::string(tables().bitmaps[3].sourcePath), dir.File("gloss.tga"));
}

TEST_F(PluginMaterial, BitmapsAreSharedByNameAndKeepTheirMapsChannel) {
  WriteTestTga(dir.File("a/stone.tga"), 4, 4);
  WriteTestTga(dir.File("b/stone.tga"), 8, 8);
  HostTexmap* first = Texture("a/stone.tga");
  first->SetMapChannel(3);
  HostTexmap* second = Texture("b/stone.tga");
  // Both files are named stone, so the second texture returns the first record's number 1 and its
  // 8x8 file is never loaded. The record keeps map channel 3 from the texture that created it.
  EXPECT_EQ(PluginAddBitmapFromTexmap(first, 0, 0), 1);
  EXPECT_EQ(PluginAddBitmapFromTexmap(second, 0, 0), 1);
  EXPECT_EQ(PluginAddBitmapFromTexmap(second, 0, 1), 0) << "the excluded bitmap's name";
  ASSERT_EQ(tables().bitmapCount, 1);
  EXPECT_EQ(tables().bitmaps[0].width, 4) << "the first loaded";
  EXPECT_EQ(tables().bitmaps[0].uvChannel, 3);
  // Names are compared byte for byte: another case is another bitmap.
  WriteTestTga(dir.File("c/Stone.tga"), 4, 4);
  EXPECT_EQ(PluginAddBitmapFromTexmap(Texture("c/Stone.tga"), 0, 0), 2);
}

TEST_F(PluginMaterial, TexturesThatDoNotLoadAreReportedAndLeaveNoRecord) {
  // Each of the four failures returns 0, logs one line in the order checked below and leaves
  // bitmapCount unchanged. They are an empty file name, a map that reports no files (logged by its
  // own name lost.tga), a path with no file, and a 6x4 image whose width is no power of two.
  HostTexmap* none = scene.AddBitmapTexture("");
  EXPECT_EQ(PluginAddBitmapFromTexmap(none, 0, 0), 0);
  HostTexmap* named = scene.AddBitmapTexture("lost.tga");
  named->SetReportedFiles({});
  EXPECT_EQ(PluginAddBitmapFromTexmap(named, 0, 0), 0);
  EXPECT_EQ(PluginAddBitmapFromTexmap(Texture("missing.tga"), 0, 0), 0);
  WriteTestTga(dir.File("odd.tga"), 6, 4);
  EXPECT_EQ(PluginAddBitmapFromTexmap(Texture("odd.tga"), 0, 0), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "ERROR: bitmap  not found.",
                             "ERROR: bitmap lost.tga not found.",
                             "ERROR: bitmap " + dir.File("missing.tga") + " is invalid or non-existent.",
                             "ERROR: bitmap " + dir.File("odd.tga") + " is not power of 2.",
                         }));
  EXPECT_EQ(tables().bitmapCount, 0);
  EXPECT_STREQ(tables().bitmaps[0].name, "") << "the failed record is cleared for the next load";
  // The next texture of that name is loaded, not matched to the leftover.
  WriteTestTga(dir.File("good/odd.tga"), 4, 4);
  EXPECT_EQ(PluginAddBitmapFromTexmap(Texture("good/odd.tga"), 0, 0), 1);

  // A path too long for the name buffer is refused, not cut into another.
  const std::string longPath = dir.File(std::string(300, 'p') + ".tga");
  log.Clear();
  // Only the shared prefix is counted, so the check holds whichever of the messages above the long
  // path produces.
  EXPECT_EQ(PluginAddBitmapFromTexmap(scene.AddBitmapTexture(longPath.c_str()), 0, 0), 0);
  EXPECT_EQ(log.Count("ERROR: bitmap "), 1);
}

TEST_F(PluginMaterial, TheLastFileTheMapReportsWins) {
  WriteTestTga(dir.File("one.tga"), 4, 4);
  WriteTestTga(dir.File("two.tga"), 4, 4);
  HostTexmap* map = scene.AddBitmapTexture("two.tga");
  // The map holds two.tga but reports one.tga and then two.tga; the record is named after the last
  // one reported. A single enumeration call with flags 7 is expected.
  map->SetReportedFiles({{dir.File("one.tga"), dir.File("one.tga")}, {dir.File("two.tga"), dir.File("two.tga")}});
  EXPECT_EQ(PluginAddBitmapFromTexmap(map, 0, 0), 1);
  EXPECT_STREQ(tables().bitmaps[0].name, "two");
  EXPECT_EQ(map->EnumFlags(), std::vector<DWORD>{7});
}

// 3ds Max 2010 loads the path the host resolves; earlier versions the name
// the texture map holds.
TEST_F(PluginMaterial, TheHostVersionDecidesWhichPathIsLoaded) {
  WriteTestTga(dir.File("maps/wood.tga"), 4, 4);
  HostTexmap* map = scene.AddBitmapTexture("wood.tga");
  // Only the resolved path points at the written file; the bare name wood.tga is not the path the
  // file was written to.
  map->SetResolvedPath(dir.File("maps/wood.tga").c_str());
#if QVT_MAX_ASSETS
  EXPECT_EQ(PluginAddBitmapFromTexmap(map, 0, 0), 1);
  EXPECT_EQ(std::string(tables().bitmaps[0].sourcePath), dir.File("maps/wood.tga"));
  EXPECT_TRUE(log.lines().empty());
#else
  EXPECT_EQ(PluginAddBitmapFromTexmap(map, 0, 0), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: bitmap wood.tga is invalid or non-existent."});
#endif
}

TEST_F(PluginMaterial, MaterialTableGrowsByDoublingFromTen) {
  // The capacity starts at 10, and the eleventh read doubles it to 20. Reading the same host
  // material eleven times gives eleven entries, since materials are not merged.
  EXPECT_EQ(tables().materialCapacity, 10);
  HostMtl* m = scene.AddMaterial();
  for (int i = 0; i < 11; ++i) ASSERT_EQ(PluginReadMaterial(m, 0), 0);
  EXPECT_EQ(tables().materialCount, 11);
  EXPECT_EQ(tables().materialCapacity, 20);
}

}  // namespace
