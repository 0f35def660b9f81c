// Materials and textures of mesh nodes: colours, bitmaps per property,
// sharing by base name, the search under the input folder with its limits,
// the two bitmap errors, and the UV set each texture slot reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_texture.h"
#include "fixtures/conv_fixture.h"
#include "fixtures/conv_mesh_fixture.h"

namespace {

// Fixture shared by every test here: each test reads one triangle node into the global
// FixtureState, and TearDown releases it, so tables and the texture memo never carry over into the
// next test. dir_ is the folder the scene is read from and the root of the texture search.
class ConvTexture : public testing::Test {
 protected:
  void TearDown() override { ConvReleaseScene(FixtureState()); }
  const ConvTables& Tables() const { return FixtureState().tables; }
  // Index 0 is a material the node does not supply: one node material gives materialCount 2 and
  // lands at index 1. Bitmap references in a material are 1-based, with 0 meaning none, so
  // diffuseBitmap 1 names BitmapAt(0).
  const Material& MaterialAt(int i) const { return FixtureState().tables.materials[i]; }
  const Bitmap& BitmapAt(int i) const { return FixtureState().tables.bitmaps[i]; }
  // One triangle with the given materials (all of them used by nothing but
  // the table); returns the log.
  std::string Read(const std::vector<MeshMaterial>& materials, std::vector<MeshElement> elements = {}) {
    MeshNode node = MeshTriangle();
    node.materials = materials;
    node.elements = std::move(elements);
    // The scene file is written into the scratch folder; the embedded-texture test lists it there
    // as scene.fbx.
    return MeshReadScene(dir_.path(), {node});
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  ScratchDir dir_;
};

// Phong by default, which is one of the shadings whose colour the colour test checks as diffuse
// times factor.
MeshMaterial Textured(std::vector<MeshTexture> textures, const char* shading = "phong") {
  MeshMaterial m;
  m.shading = shading;
  m.textures = std::move(textures);
  return m;
}

// expected is what both color1 and color2 must hold, channel by channel.
struct ColourCase {
  const char* shading;
  bool textured;
  float expected[3];
};

class ConvMaterialColour : public ConvTexture, public testing::WithParamInterface<ColourCase> {};

// Worked example: diffuse (0.5, 0.4, 0.2) times factor 0.5 gives (0.25, 0.2, 0.1) for lambert and
// for "Phong", which is written with a capital letter. A toon material, or any material with a
// diffuse bitmap, gets white (1, 1, 1) instead.
TEST_P(ConvMaterialColour, DiffuseTimesFactorForUntexturedLambertAndPhong) {
  const ColourCase& c = GetParam();
  // The file is written in every case but referenced only when the case is textured.
  MeshWriteTga(Path("wood.tga"), 4, 4);
  MeshMaterial m;
  m.shading = c.shading;
  m.diffuse[0] = 0.5;
  m.diffuse[1] = 0.4;
  m.diffuse[2] = 0.2;
  m.factor = 0.5;
  if (c.textured) m.textures = {{"DiffuseColor", Path("wood.tga"), "", ""}};
  Read({m});
  ASSERT_EQ(Tables().materialCount, 2);
  const Material& out = MaterialAt(1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(out.color1[k], c.expected[k]) << k;
    EXPECT_FLOAT_EQ(out.color2[k], c.expected[k]) << k;
  }
  EXPECT_EQ(out.flags, 0u);
  // With a texture, material 1 points at the first bitmap record; without one, 0 means no bitmap.
  EXPECT_EQ(out.diffuseBitmap, c.textured ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConvMaterialColour,
                         testing::Values(ColourCase{"lambert", false, {0.25f, 0.2f, 0.1f}},
                                         ColourCase{"Phong", false, {0.25f, 0.2f, 0.1f}},
                                         ColourCase{"toon", false, {1, 1, 1}},
                                         ColourCase{"lambert", true, {1, 1, 1}}));

TEST_F(ConvTexture, BitmapsPerPropertyInOrder) {
  // gloss.tga is written but referenced by no texture, and the count of 3 shows that unreferenced
  // files in the folder are not loaded.
  for (const char* name : {"diffuse.tga", "opacity.tga", "gloss.tga", "shine.tga"}) MeshWriteTga(Path(name), 8, 4);
  MeshMaterial m = Textured({{"ShininessExponent", Path("shine.tga"), "", "map1"},
                             {"TransparencyFactor", Path("opacity.tga"), "", ""},
                             {"DiffuseColor", Path("diffuse.tga"), "", "UVchannel_1"}});
  std::string log = Read({m});
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  ASSERT_EQ(Tables().bitmapCount, 3);
  // Diffuse first, then opacity, then specular, whatever the file's order.
  EXPECT_STREQ(BitmapAt(0).name, "diffuse");
  EXPECT_STREQ(BitmapAt(0).uvSetName, "UVchannel_1");
  EXPECT_EQ(BitmapAt(0).sourcePath, Path("diffuse.tga"));
  EXPECT_EQ(BitmapAt(0).width, 8);
  EXPECT_STREQ(BitmapAt(1).name, "opacity");
  EXPECT_STREQ(BitmapAt(2).name, "shine");
  EXPECT_STREQ(BitmapAt(2).uvSetName, "map1");
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 1);
  EXPECT_EQ(MaterialAt(1).opacityBitmap, 2);
  // Record indexes 0, 1 and 2 appear here as 1, 2 and 3.
  EXPECT_EQ(MaterialAt(1).specularBitmap, 3);
}

// SpecularFactor is listed first, yet SpecularColor fills the slot, and factor.tga is never
// loaded, so exactly one record exists.
TEST_F(ConvTexture, SpecularColourComesBeforeTheFactors) {
  for (const char* name : {"gloss.tga", "factor.tga"}) MeshWriteTga(Path(name), 4, 4);
  MeshMaterial m = Textured({{"SpecularFactor", Path("factor.tga"), "", ""},
                             {"SpecularColor", Path("gloss.tga"), "", ""}});
  Read({m});
  ASSERT_EQ(Tables().bitmapCount, 1);
  EXPECT_STREQ(BitmapAt(0).name, "gloss");
  EXPECT_EQ(MaterialAt(1).specularBitmap, 1);
}

// Both opacity properties name the diffuse file, so the material gets no opacity bitmap and the
// single record serves only the diffuse slot.
TEST_F(ConvTexture, OpacityThatIsTheDiffuseTextureIsDropped) {
  MeshWriteTga(Path("leaf.tga"), 4, 4);
  MeshMaterial m = Textured({{"DiffuseColor", Path("leaf.tga"), "", ""},
                             {"TransparentColor", Path("leaf.tga"), "", ""},
                             {"TransparencyFactor", Path("leaf.tga"), "", ""}});
  Read({m});
  EXPECT_EQ(Tables().bitmapCount, 1);
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 1);
  EXPECT_EQ(MaterialAt(1).opacityBitmap, 0);
}

// Two files share the base name "stone". The first one met (a/, 4 wide) becomes the only record;
// b/stone.tga (8 wide) is never loaded, and every later use of either path points at record 1.
TEST_F(ConvTexture, OneBitmapPerBaseName) {
  MeshWriteTga(Path("a/stone.tga"), 4, 4);
  MeshWriteTga(Path("b/stone.tga"), 8, 8);
  MeshMaterial first = Textured({{"DiffuseColor", Path("a/stone.tga"), "", ""}});
  MeshMaterial second = Textured({{"DiffuseColor", Path("b/stone.tga"), "", ""},
                                  {"SpecularColor", Path("a/stone.tga"), "", ""}});
  Read({first, second});
  ASSERT_EQ(Tables().bitmapCount, 1);
  EXPECT_EQ(BitmapAt(0).width, 4);
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 1);
  EXPECT_EQ(MaterialAt(2).diffuseBitmap, 1);
  EXPECT_EQ(MaterialAt(2).specularBitmap, 1);
}

TEST_F(ConvTexture, MissingTextureIsFoundUnderTheInputFolder) {
  // The letter case on disk differs from the requested "paint.tga", and the test expects the file
  // to be found on every system.
  MeshWriteTga(Path("maps/cars/Paint.TGA"), 4, 4);
  MeshMaterial m = Textured({{"DiffuseColor", "/nowhere/at/all/paint.tga", "", ""}});
  // A second, different missing folder with the same base name must reuse the record found for the
  // first one.
  MeshMaterial again = Textured({{"DiffuseColor", "/elsewhere/paint.tga", "", ""}});
  std::string log = Read({m, again});
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  ASSERT_EQ(Tables().bitmapCount, 1);
  // Named as asked on every system, so the second material shares it.
  EXPECT_STREQ(BitmapAt(0).name, "paint");
  EXPECT_EQ(BitmapAt(0).width, 4);
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 1);
  EXPECT_EQ(MaterialAt(2).diffuseBitmap, 1);
#if !defined(_WIN32)
  // The name as the disk spells it: the one that opens.
  EXPECT_EQ(std::string(BitmapAt(0).sourcePath), Path("maps/cars/Paint.TGA"));
#endif
}

// A texture embedded in the FBX file is extracted to "<base>.fbm/" beside it;
// when that cannot be written (here a file holds the folder's name), it goes
// to a private temporary folder, is loaded from there all the same, and the
// folder is gone when the scene is released.
TEST_F(ConvTexture, EmbeddedTextureReachesTheTablesWhenItsFolderIsNotWritable) {
  // The TGA bytes are made and then deleted, so the bitmap can only come from the embedded copy.
  MeshWriteTga(Path("made/wood.tga"), 8, 4);
  const std::vector<unsigned char> tga = ReadFileBytes(Path("made/wood.tga"));
  std::filesystem::remove_all(Path("made"));
  ASSERT_FALSE(tga.empty());
  // A plain file named scene.fbm makes creating the "<base>.fbm/" folder impossible.
  FixtureWriteText(Path("scene.fbm"), "not a folder");
  // The absolute path points nowhere, and the last field carries the embedded bytes.
  MeshTexture texture{"DiffuseColor", "C:\\gone\\wood.tga", "wood.tga", "", std::string(tga.begin(), tga.end())};
  const std::string log = Read({Textured({texture})});
  EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
  ASSERT_EQ(Tables().bitmapCount, 1);
  EXPECT_EQ(BitmapAt(0).width, 8);
  EXPECT_EQ(BitmapAt(0).height, 4);
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 1);
  const std::string extracted = BitmapAt(0).sourcePath;
  // rfind(prefix, 0) returns npos when the path does not start with the scratch folder, so the
  // extraction went outside the input folder.
  EXPECT_EQ(extracted.rfind(dir_.path(), 0), std::string::npos) << extracted;
  EXPECT_EQ(ReadFileBytes(extracted), tga);
  EXPECT_EQ(ReadFileString(Path("scene.fbm")), "not a folder");
  // The scene is released here, before TearDown releases it again, so that the removal of the
  // temporary folder can be checked.
  ConvReleaseScene(FixtureState());
  EXPECT_FALSE(FileExists(extracted));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(extracted).parent_path()));
  // Only the blocking file and the scene remain: nothing was extracted into the input folder, and
  // the made/ folder is gone.
  EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"scene.fbm", "scene.fbx"}));
}

// A file already in "<base>.fbm/" is kept only when it holds the embedded
// bytes; any other (same size, other bytes; a stale file of another size,
// which is told by its size alone, however large) is replaced.
TEST_F(ConvTexture, EmbeddedTextureReplacesAStaleFileOfItsName) {
  MeshWriteTga(Path("made/wood.tga"), 8, 4);
  const std::vector<unsigned char> tga = ReadFileBytes(Path("made/wood.tga"));
  std::filesystem::remove_all(Path("made"));
  const std::string embedded(tga.begin(), tga.end());
  std::string flipped = embedded;
  // Flipping the low bit of the last byte keeps the size but changes the content, so a check by
  // size alone would keep this file.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  struct Case {
    const char* what;
    std::string stale;
    uintmax_t grownTo;  // 0: as written
  } cases[] = {
      {"same bytes", embedded, 0},
      {"same size, other bytes", flipped, 0},
      {"shorter", embedded.substr(0, 20), 0},
#if defined(_WIN32)
      {"far larger", embedded, uintmax_t(1) << 20},
#else
      {"far larger (sparse)", embedded, uintmax_t(3) << 30},
#endif
  };
  // Each case rewrites the stale file, then converts again in the same folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(Path("scene.fbm"));
    FixtureWriteText(Path("scene.fbm/wood.tga"), c.stale);
    // 3 << 30 is 3,221,225,472 bytes, beyond 2^31 - 1. The embedded bytes remain as its prefix, so
    // only the size tells it apart.
    if (c.grownTo) std::filesystem::resize_file(Path("scene.fbm/wood.tga"), c.grownTo);
    MeshTexture texture{"DiffuseColor", "C:\\gone\\wood.tga", "wood.tga", "", embedded};
    const std::string log = Read({Textured({texture})});
    EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
    // Whatever stood there before, the file ends holding exactly the embedded bytes.
    EXPECT_EQ(ReadFileBytes(Path("scene.fbm/wood.tga")), tga);
    ASSERT_EQ(Tables().bitmapCount, 1);
    EXPECT_EQ(BitmapAt(0).width, 8);
  }
}

TEST_F(ConvTexture, TextureMissingEverywhereIsReported) {
  MeshMaterial m = Textured({{"DiffuseColor", "/nowhere/at/all/ghost.tga", "", ""}});
  std::vector<std::string> lines = FixtureLines(Read({m}));
  // A missing texture gives exactly one log line and no other output.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR: bitmap ", 0), 0u);
  EXPECT_NE(lines[0].find("ghost.tga is invalid or non-existent."), std::string::npos) << lines[0];
  EXPECT_EQ(Tables().bitmapCount, 0);
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 0);
}

// A texture is looked for once per conversion, however many materials use
// it: the answer is remembered (found or not), and every use that gets no
// bitmap logs its error line, as the first one did.
TEST_F(ConvTexture, EachTextureIsLookedForOncePerConversion) {
  // odd.tga is 6 wide, which is not a power of two. paint.tga is reachable only by the search, and
  // the 30 text files give that search more entries to walk.
  MeshWriteTga(Path("odd.tga"), 6, 4);
  MeshWriteTga(Path("maps/deep/paint.tga"), 4, 4);
  for (int k = 0; k < 30; ++k) FixtureWriteText(Path("maps/other/f" + std::to_string(k) + ".txt"), "x");
  struct Case {
    const char* what;
    std::vector<std::string> uses;  // diffuse texture of each material, in order
    int bitmaps;
    std::vector<std::string> errors;  // the log, line by line
    // The expected values show the memo counting distinct full paths that failed and distinct
    // searches that failed. For example, /a/ghost.tga and /b/ghost.tga give 2 failed paths but 1
    // failed search for ghost.tga. odd.tga exists, so it fails as a path (1) with no search (0).
    size_t failedPaths, failedSearches;
  } cases[] = {
      {"missing everywhere",
       {"/nowhere/ghost.tga", "/nowhere/ghost.tga", "/nowhere/ghost.tga"},
       0,
       {"ERROR: bitmap /nowhere/ghost.tga is invalid or non-existent.",
        "ERROR: bitmap /nowhere/ghost.tga is invalid or non-existent.",
        "ERROR: bitmap /nowhere/ghost.tga is invalid or non-existent."},
       1,
       1},
      {"missing under two paths",
       {"/a/ghost.tga", "/b/ghost.tga", "/a/ghost.tga"},
       0,
       {"ERROR: bitmap /a/ghost.tga is invalid or non-existent.",
        "ERROR: bitmap /b/ghost.tga is invalid or non-existent.",
        "ERROR: bitmap /a/ghost.tga is invalid or non-existent."},
       2,
       1},
      {"not a power of two",
       {Path("odd.tga"), Path("odd.tga")},
       0,
       {"ERROR: bitmap " + Path("odd.tga") + " is not power of 2.",
        "ERROR: bitmap " + Path("odd.tga") + " is not power of 2."},
       1,
       0},
      {"found by the search", {"/nowhere/paint.tga", "/nowhere/paint.tga", "/nowhere/paint.tga"}, 1, {}, 0, 0},
  };
  // The memo sizes do not add up from case to case, so each Read starts a fresh conversion with an
  // empty memo.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MeshMaterial> materials;
    for (const std::string& use : c.uses) materials.push_back(Textured({{"DiffuseColor", use, "", ""}}));
    // The memo saves the lookup but not the message: each material that gets no bitmap logs its
    // own line.
    EXPECT_EQ(FixtureLines(Read(materials)), c.errors);
    EXPECT_EQ(Tables().bitmapCount, c.bitmaps);
    // Every material points at the one shared record (1), or at none (0) when nothing loaded.
    for (size_t m = 0; m < c.uses.size(); ++m) EXPECT_EQ(MaterialAt(static_cast<int>(m) + 1).diffuseBitmap, c.bitmaps);
    EXPECT_EQ(FixtureState().textureMemo.failedPaths.size(), c.failedPaths);
    EXPECT_EQ(FixtureState().textureMemo.failedSearches.size(), c.failedSearches);
  }
  // The memo belongs to one conversion: the next one looks again.
  ConvReleaseScene(FixtureState());
  EXPECT_TRUE(FixtureState().textureMemo.failedPaths.empty());
  // The path that failed before can now be found under maps/, so a success proves nothing was
  // remembered from the released conversion.
  MeshWriteTga(Path("maps/ghost.tga"), 4, 4);
  EXPECT_EQ(Read({Textured({{"DiffuseColor", "/nowhere/ghost.tga", "", ""}})}), "");
  EXPECT_EQ(Tables().bitmapCount, 1);
}

TEST_F(ConvTexture, SizeNotPowerOfTwoIsReportedAndLeavesNoRecord) {
  // 6 by 4 is refused for its width. 4 by 4 is accepted.
  MeshWriteTga(Path("odd.tga"), 6, 4);
  MeshWriteTga(Path("even.tga"), 4, 4);
  MeshMaterial m = Textured({{"DiffuseColor", Path("odd.tga"), "", ""},
                             {"SpecularColor", Path("even.tga"), "", ""}});
  std::vector<std::string> lines = FixtureLines(Read({m}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR: bitmap " + Path("odd.tga") + " is not power of 2.");
  // The refused image takes no record: even.tga, listed second, lands in record 0.
  ASSERT_EQ(Tables().bitmapCount, 1);
  EXPECT_STREQ(BitmapAt(0).name, "even");
  EXPECT_EQ(MaterialAt(1).diffuseBitmap, 0);
  EXPECT_EQ(MaterialAt(1).specularBitmap, 1);
  // Nothing of the refused image is left beyond the count.
  for (int i = Tables().bitmapCount; i < Tables().bitmapCapacity; ++i) EXPECT_STREQ(BitmapAt(i).name, "");
}

TEST_F(ConvTexture, SearchStopsAtItsDepthLimit) {
  std::string deep, shallow = "1/2/3/";
  // The loop runs for levels 0 through kTextureSearchMaxDepth, so it builds one folder more than
  // the limit.
  for (int level = 0; level <= kTextureSearchMaxDepth; ++level) deep += "d/";
  MeshWriteTga(Path(deep + "deep.tga"), 4, 4);
  // Three levels down is within reach, so near.tga is found while deep.tga is reported.
  MeshWriteTga(Path(shallow + "near.tga"), 4, 4);
  MeshMaterial m = Textured({{"DiffuseColor", "/nowhere/deep.tga", "", ""},
                             {"SpecularColor", "/nowhere/near.tga", "", ""}});
  std::string log = Read({m});
  EXPECT_NE(log.find("deep.tga is invalid or non-existent."), std::string::npos) << log;
  ASSERT_EQ(Tables().bitmapCount, 1);
  EXPECT_STREQ(BitmapAt(0).name, "near");
}

#if !defined(_WIN32)
TEST_F(ConvTexture, SearchFollowsNoSymbolicLinks) {
  // A second scratch folder, outside the input folder, is the target of the links.
  ScratchDir outside;
  MeshWriteTga(outside.File("secret.tga"), 4, 4);
  std::filesystem::create_directory_symlink(outside.path(), Path("link"));
  std::filesystem::create_symlink(outside.File("secret.tga"), Path("alias.tga"));
  // A link back up the tree would make the search run in a circle.
  std::filesystem::create_directory_symlink(dir_.path(), Path("loop"));
  MeshMaterial m = Textured({{"DiffuseColor", "/nowhere/secret.tga", "", ""},
                             {"SpecularColor", "/nowhere/alias.tga", "", ""}});
  std::string log = Read({m});
  // Neither the folder link nor the file link is followed, and the test ending at all shows the
  // loop link did not trap the search.
  EXPECT_NE(log.find("secret.tga is invalid or non-existent."), std::string::npos) << log;
  EXPECT_NE(log.find("alias.tga is invalid or non-existent."), std::string::npos) << log;
  EXPECT_EQ(Tables().bitmapCount, 0);
}
#endif

// --- UV sets per slot ---------------------------------------------------------

MeshElement Uv(const char* name, double u) {
  // Three (u, v) pairs, one per corner of the single triangle; u of corner 0 is the first value,
  // so the slot checks can recognise each element by it.
  MeshElement e;
  e.type = "UV";
  e.name = name;
  e.mapping = "ByPolygonVertex";
  e.values = {u, u + 0.01, u + 0.02, u + 0.03, u + 0.04, u + 0.05};
  return e;
}

struct SlotCase {
  const char* name;
  std::vector<MeshTexture> textures;  // files made in the scratch folder
  std::vector<MeshElement> elements;
  float u0[3];                        // u of corner 0 in UV sets 1, 2, 3
};

// Gives gtest the case name to print in failure output.
void PrintTo(const SlotCase& c, std::ostream* out) { *out << c.name; }

class ConvUvSlots : public ConvTexture, public testing::WithParamInterface<SlotCase> {};

TEST_P(ConvUvSlots, EachSlotReadsTheElementItsBitmapChooses) {
  SlotCase c = GetParam();
  // Each case names a file relative to the scratch folder; it is written as a 4 by 4 TGA and then
  // replaced by its full path.
  for (MeshTexture& t : c.textures) {
    MeshWriteTga(Path(t.fileName), 4, 4);
    t.fileName = Path(t.fileName);
  }
  // An AllSame material index of 0 puts the triangle on the node's first material, which is table
  // material 1.
  MeshElement material;
  material.type = "Material";
  material.mapping = "AllSame";
  material.reference = "IndexToDirect";
  material.values = {0};
  c.elements.push_back(material);
  Read({Textured(c.textures)}, c.elements);
  const ExportObject& o = FixtureState().tables.objects[0];
  ASSERT_EQ(o.triangles[0].material, 1);
  // uv[s][0] is u of corner 0 in slot s; slot 0 follows the diffuse bitmap, slot 1 the opacity
  // bitmap and slot 2 the specular bitmap.
  for (int s = 0; s < 3; ++s) EXPECT_FLOAT_EQ(o.triangles[0].uv[s][0], c.u0[s]) << "slot " << s;
}

// Worked case: with DETAIL on diffuse and Map1 on specular, slot 0 reads detail (0.5) and slot 2
// reads map1 (0.1), while slot 1 has no bitmap and copies slot 0 (0.5). With a "default" UV-set
// name, the element whose name appears inside the bitmap name is chosen, and map1_detail picks
// map1 because it comes first.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConvUvSlots,
    testing::Values(
        SlotCase{"no UV elements", {{"DiffuseColor", "d.tga", "", "map1"}}, {}, {0, 0, 0}},
        SlotCase{"no bitmaps: slot 0 the first element, the others copy it",
                 {},
                 {Uv("map1", 0.1), Uv("detail", 0.5)},
                 {0.1f, 0.1f, 0.1f}},
        SlotCase{"UV-set name in other letter case",
                 {{"DiffuseColor", "d.tga", "", "DETAIL"}, {"SpecularColor", "s.tga", "", "Map1"}},
                 {Uv("map1", 0.1), Uv("detail", 0.5)},
                 {0.5f, 0.5f, 0.1f}},
        SlotCase{"UV-set name that no element has: slot 0 keeps the first",
                 {{"DiffuseColor", "d.tga", "", "lost"}, {"TransparentColor", "o.tga", "", "lost"}},
                 {Uv("map1", 0.1), Uv("detail", 0.5)},
                 {0.1f, 0.1f, 0.1f}},
        SlotCase{"\"default\": the element named inside the bitmap name",
                 {{"DiffuseColor", "wood_Detail.tga", "", "default"}, {"TransparentColor", "mask.tga", "", ""}},
                 {Uv("map1", 0.1), Uv("detail", 0.5)},
                 {0.5f, 0.5f, 0.5f}},
        SlotCase{"\"default\": the first element named inside the bitmap name wins",
                 {{"DiffuseColor", "map1_detail.tga", "", "Default"}},
                 {Uv("map1", 0.1), Uv("detail", 0.5)},
                 {0.1f, 0.1f, 0.1f}},
        SlotCase{"an element without name matches any bitmap",
                 {{"SpecularColor", "shine.tga", "", ""}},
                 {Uv("map1", 0.1), Uv("", 0.7)},
                 {0.1f, 0.1f, 0.7f}}));

}  // namespace
