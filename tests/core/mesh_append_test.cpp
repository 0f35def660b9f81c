/*
 * Tests appending a scene as a named part to an existing mesh file, and refusing files that are
 * not valid mesh files. Each test builds scenes with OutputScene, writes the first one with
 * MeshWriteFile, then appends with MeshAppendFile. It reads the result back with the test reader
 * QvtRead and compares byte ranges taken with Slice. The hostile tests find field positions from
 * what the reader reports and overwrite single little-endian words. Every refusal must log exactly
 * one error line and leave the file and folder unchanged.
 */
#include "core/meshfile/mesh_append.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "core/meshfile/mesh_file.h"
#include "fixtures/meshfile_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using meshfile::OutputScene;

// gtest builds a fresh fixture for each test, so each test gets its own scratch folder and a
// cleared log.
class MeshAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core logger must point at the capture before any Mesh call, or LogCaptureLines would
    // miss the error lines that the tests count.
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  // Tests list this folder to check that appending leaves no extra files behind.
  ScratchDir dir;
};

// The first export: every part of the layout (frames, a kind 2 shader block,
// layers, skins, shape sets).
void BuildOldScene(OutputScene& s) {
  const int wood = s.AddBitmap("Wood", 4, 4, 1, kBitmapAlphaTest, 2, 3);
  s.AddFullShader(wood);
  const int metal = s.AddBitmap("Metal", 2, 2, 3);
  s.AddMaterial(wood, 0, metal);
  s.AddMaterial(metal);
  const int body = s.AddObject("body", 5, 3, 0);
  const int skin = s.AddObject("skin", 3, 1, 1);
  const int morph = s.AddObject("morph", 4, 2, 1);
  s.SetParent(skin, body);
  s.AddSkins(skin);
  s.AddShapeSets(morph, 5, 2);
}

// The scene appended: bitmaps that repeat the old ones in several ways.
void BuildNewScene(OutputScene& s) {
  // Scene bitmaps are numbered from 1, with 0 meaning none, so the materials below refer to
  // Tyre=1, WOOD=2, Wood=3, TYRE=4 and Metal=5. "WOOD" merging with "Wood" shows that a match
  // ignores letter case.
  s.AddBitmap("Tyre", 2, 2, 5);
  s.AddBitmap("WOOD", 4, 4, 1, kBitmapAlphaTest);              // the old Wood: merged
  s.AddBitmap("Wood", 4, 4, 9, kBitmapAlphaTest);              // other pixels: added
  s.AddBitmap("TYRE", 2, 2, 5);                                // the Tyre of this scene
  s.AddBitmap("Metal", 2, 2, 3, kBitmapClampV);                // other flags: added
  // Material b takes scene bitmap b as its diffuse; only b=2 also gets scene bitmap 4 (TYRE) in
  // its second slot. The final material has no bitmaps, so its diffuse is 0.
  for (int b = 1; b <= 5; ++b) s.AddMaterial(b, b == 2 ? 4 : 0, 0);
  s.AddMaterial();
  s.AddObject("wheel", 4, 2, 0);
  s.AddObject("hub", 3, 1, 5);
}

// There is no bounds check, so from+size must not exceed b.size().
Bytes Slice(const Bytes& b, uint64_t from, uint64_t size) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

TEST_F(MeshAppendTest, AppendToPlainFile) {
  OutputScene old, add;
  BuildOldScene(old);
  BuildNewScene(add);
  const std::string path = dir.File("car.qvt");
  ASSERT_EQ(MeshWriteFile(old.scene(), path.c_str()), 0);
  // The bytes and offsets from before the append are kept so that later checks can prove the old
  // data was not rewritten.
  const Bytes before = ReadFileBytes(path);
  QvtFile first;
  ASSERT_EQ(QvtRead(before, first), "");

  ASSERT_EQ(MeshAppendFile(add.scene(), path.c_str(), "wheels"), 0);
  // A successful append logs nothing.
  EXPECT_EQ(LogCaptureLines().size(), 0u);
  const Bytes after = ReadFileBytes(path);
  QvtFile file;
  ASSERT_EQ(QvtRead(after, file), "");
  // Only the target file is left, so no side file stays in the folder.
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"car.qvt"});

  // Magic and part 0 byte for byte; the old bitmap records too.
  EXPECT_EQ(Slice(after, 0, first.bitmapOffset), Slice(before, 0, first.bitmapOffset));
  // The bitmap table starting at the same offset means part 0 kept its exact size and position.
  EXPECT_EQ(file.bitmapOffset, first.bitmapOffset);
  // Each old bitmap record is compared at its own offset in each file, because the records may
  // move when parts are inserted.
  for (size_t b = 0; b < first.bitmaps.size(); ++b) {
    EXPECT_EQ(Slice(after, file.bitmaps[b].offset, file.bitmaps[b].size),
              Slice(before, first.bitmaps[b].offset, first.bitmaps[b].size))
        << first.bitmaps[b].name;
  }

  // The merged list: Wood, Metal, then Tyre, Wood (other pixels), Metal (other flags).
  ASSERT_EQ(file.bitmaps.size(), 5u);
  const char* names[] = {"Wood", "Metal", "Tyre", "Wood", "Metal"};
  for (size_t b = 0; b < 5; ++b) EXPECT_EQ(file.bitmaps[b].name, names[b]);
  // This flag is what tells the added Metal apart from the old one that shares its name and size.
  EXPECT_EQ(file.bitmaps[4].flags, kBitmapClampV);

  ASSERT_TRUE(file.appended);
  // 120 = 16 fixed bytes (bitmap offset, part count, "EXT", size) plus one 104-byte entry (a
  // 100-byte name and a 4-byte position).
  EXPECT_EQ(file.trailerSize, 120u);
  ASSERT_EQ(file.parts.size(), 1u);
  EXPECT_EQ(file.parts[0].name, "wheels");
  const QvtBody& part = file.parts[0].body;
  ASSERT_EQ(part.materials.size(), 6u);
  // Scene bitmaps map to file bitmaps as Tyre→3, WOOD→1 (the old Wood), Wood→4, TYRE→3 and
  // Metal→5, which gives 3,1,4,3,5. The bitmapless material gives 0.
  const int diffuse[] = {3, 1, 4, 3, 5, 0};
  for (size_t m = 0; m < 6; ++m) EXPECT_EQ(part.materials[m].diffuse, diffuse[m]) << m;
  EXPECT_EQ(part.materials[1].opacity, 3);  // scene bitmap 4 (TYRE) is the merged Tyre
  ASSERT_EQ(part.objects.size(), 2u);
  EXPECT_EQ(part.objects[1].name, "hub");
  EXPECT_EQ(part.objects[1].batches[0].firstTriangle, 2);
  // The trailer: bitmap offset, 1, the entry, "EXT", 120.
  const uint64_t t = after.size() - 120;
  // The part count is stored as a little-endian word right after the bitmap offset.
  EXPECT_EQ(Slice(after, t + 4, 4), (Bytes{1, 0, 0, 0}));
  // The last eight bytes are "EXT\0" followed by the trailer size.
  EXPECT_EQ(Slice(after, after.size() - 8, 4), (Bytes{'E', 'X', 'T', 0}));
}

// A second append must keep part 0 and the first appended part byte for byte, and grow the trailer
// by one entry: 16 + 2×104 = 224.
TEST_F(MeshAppendTest, SecondPartKeepsTheFirst) {
  OutputScene old, add, more;
  BuildOldScene(old);
  BuildNewScene(add);
  // "wood" with the old Wood's data merges with it, so the bitmap count stays at 5 and the door
  // material's diffuse is 1.
  more.AddBitmap("wood", 4, 4, 1, kBitmapAlphaTest);
  more.AddMaterial(1);
  more.AddObject("door", 3, 1, 0);
  const std::string path = dir.File("car.qvt");
  ASSERT_EQ(MeshWriteFile(old.scene(), path.c_str()), 0);
  ASSERT_EQ(MeshAppendFile(add.scene(), path.c_str(), "wheels"), 0);
  const Bytes once = ReadFileBytes(path);
  QvtFile first;
  ASSERT_EQ(QvtRead(once, first), "");
  ASSERT_EQ(MeshAppendFile(more.scene(), path.c_str(), "doors"), 0);
  const Bytes twice = ReadFileBytes(path);
  QvtFile file;
  ASSERT_EQ(QvtRead(twice, file), "");
  EXPECT_EQ(file.trailerSize, 224u);
  ASSERT_EQ(file.parts.size(), 2u);
  EXPECT_EQ(file.parts[0].name, "wheels");
  EXPECT_EQ(file.parts[1].name, "doors");
  EXPECT_EQ(file.bitmaps.size(), 5u);
  EXPECT_EQ(file.parts[1].body.materials[0].diffuse, 1);
  EXPECT_EQ(Slice(twice, file.parts[0].body.offset, file.parts[0].body.size),
            Slice(once, first.parts[0].body.offset, first.parts[0].body.size));
  EXPECT_EQ(Slice(twice, 0, file.bitmapOffset), Slice(once, 0, first.bitmapOffset));
}

// A 150-character name is stored as 99 characters, which fits the 100-byte name field with its
// terminator. The .dat file is appended in place, and the car.qvt it was copied from is untouched.
TEST_F(MeshAppendTest, NameIsCutAndPathKept) {
  OutputScene old, add;
  old.AddMaterial();
  add.AddMaterial();
  add.AddObject("a", 3, 1, 0);
  const std::string path = dir.File("car.dat");
  ASSERT_EQ(MeshWriteFile(old.scene(), dir.File("car.qvt").c_str()), 0);
  WriteFileBytes(path, ReadFileBytes(dir.File("car.qvt")));
  const std::string longName(150, 'n');
  ASSERT_EQ(MeshAppendFile(add.scene(), path.c_str(), longName.c_str()), 0);
  QvtFile file;
  ASSERT_EQ(QvtReadFile(path, file), "");
  ASSERT_EQ(file.parts.size(), 1u);
  EXPECT_EQ(file.parts[0].name, std::string(99, 'n'));
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"car.dat", "car.qvt"}));
}

// Two identical files given identical appends must end up identical, so the output depends only on
// its inputs.
TEST_F(MeshAppendTest, SameInputGivesSameBytes) {
  OutputScene old, add;
  BuildOldScene(old);
  BuildNewScene(add);
  ASSERT_EQ(MeshWriteFile(old.scene(), dir.File("a.qvt").c_str()), 0);
  ASSERT_EQ(MeshWriteFile(old.scene(), dir.File("b.qvt").c_str()), 0);
  ASSERT_EQ(MeshAppendFile(add.scene(), dir.File("a.qvt").c_str(), "x"), 0);
  ASSERT_EQ(MeshAppendFile(add.scene(), dir.File("b.qvt").c_str(), "x"), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("a.qvt")), ReadFileBytes(dir.File("b.qvt")));
}

// --- The existing file is outside input ------------------------------------

void PutU32(Bytes& b, uint64_t at, uint32_t v) {
  // Writes v in little-endian order, the byte order used for every count this file patches.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetU32(const Bytes& b, uint64_t at) {
  // Byte 3 is cast to unsigned before the shift, because an int shifted left by 24 overflows for
  // bytes of 128 and above.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Positions of count fields in a body, from what the test reader found.
struct BodyFields {
  // Absolute file positions of the four count words of one body.
  uint64_t materials, vertices, triangles, objects;
};
BodyFields Fields(const QvtBody& b) {
  BodyFields f;
  // The layout assumed here: 24 header bytes, then a count before each array of 56-byte materials,
  // 72-byte vertices and 4-byte indices. With 2 materials, for example, the vertex count sits 4 +
  // 112 bytes after the material count.
  f.materials = b.offset + 24;
  f.vertices = f.materials + 4 + 56 * b.materials.size();
  f.triangles = f.vertices + 4 + 72 * static_cast<uint64_t>(b.vertexCount);
  f.objects = f.triangles + 4 + 4 * b.indices.size();
  return f;
}
// An object's child count lies 236 bytes into its record. Each later count follows the previous
// count word and its records: 4 bytes per child, 24 per batch and 124 per skin record.
uint64_t ChildCount(const QvtObject& o) { return o.offset + 236; }
uint64_t BatchCount(const QvtObject& o) { return ChildCount(o) + 4 + 4 * o.children.size(); }
uint64_t VertexCount(const QvtObject& o) { return BatchCount(o) + 4 + 24 * o.batches.size(); }
uint64_t SkinRecord(const QvtObject& o, int v) { return VertexCount(o) + 8 + 124 * static_cast<uint64_t>(v); }
uint64_t ShapeSetCount(const QvtObject& o) { return SkinRecord(o, static_cast<int>(o.skins.size())); }
// A bitmap's frame count lies 128 bytes into its record. After it come 16 bytes per frame, then
// the image blob with its size word, its code at +4 and deflate data from +12.
uint64_t FrameCount(const QvtBitmap& b) { return b.offset + 128; }
uint64_t ImageBlob(const QvtBitmap& b) { return FrameCount(b) + 4 + 16 * static_cast<uint64_t>(b.frameCount); }

// Every damaged file gives the one error line and stays byte for byte.
void ExpectRefused(const ScratchDir& dir, const Bytes& damaged, const OutputScene& add, const std::string& what) {
  const std::string path = dir.File("car.qvt");
  WriteFileBytes(path, damaged);
  LogCaptureClear();
  EXPECT_EQ(MeshAppendFile(add.scene(), path.c_str(), "part"), 1) << what;
  ASSERT_EQ(LogCaptureLines().size(), 1u) << what;
  EXPECT_EQ(LogCaptureLines()[0], "ERROR: " + path + " is not a valid mesh file") << what;
  EXPECT_EQ(ReadFileBytes(path), damaged) << what;
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"car.qvt"}) << what;
}

// Keeps both a plain file and the same file after two appends ("one", "two"), each with its parsed
// layout, so cases can damage either. The log is cleared at the end so setup output does not
// count.
class HostileTest : public MeshAppendTest {
 protected:
  void SetUp() override {
    MeshAppendTest::SetUp();
    BuildOldScene(old);
    add.AddMaterial();
    add.AddObject("a", 3, 1, 0);
    const std::string path = dir.File("car.qvt");
    ASSERT_EQ(MeshWriteFile(old.scene(), path.c_str()), 0);
    plain = ReadFileBytes(path);
    ASSERT_EQ(QvtRead(plain, plainFile), "");
    ASSERT_EQ(MeshAppendFile(add.scene(), path.c_str(), "one"), 0);
    ASSERT_EQ(MeshAppendFile(add.scene(), path.c_str(), "two"), 0);
    appended = ReadFileBytes(path);
    ASSERT_EQ(QvtRead(appended, appendedFile), "");
    LogCaptureClear();
  }
  OutputScene old, add;
  Bytes plain, appended;
  QvtFile plainFile, appendedFile;
};

TEST_F(HostileTest, EveryTruncation) {
  // Cut right behind the bitmaps, an appended file is a whole plain file.
  const uint64_t bitmapsEnd = appendedFile.parts[0].position;
  const char* problem = nullptr;
  EXPECT_EQ(MeshCheckFile(appended.data(), appended.size(), &problem), 0);
  EXPECT_EQ(MeshCheckFile(appended.data(), bitmapsEnd, &problem), 0);
  for (uint64_t size = 0; size < appended.size(); ++size) {
    if (size == bitmapsEnd) continue;
    const Bytes cut = Slice(appended, 0, size);
    EXPECT_EQ(MeshCheckFile(cut.data(), cut.size(), &problem), 1) << "cut to " << size;
    EXPECT_NE(problem, nullptr);
  }
  // A few of them through the file itself.
  for (uint64_t size : {uint64_t{0}, uint64_t{3}, uint64_t{4}, uint64_t{28}, bitmapsEnd - 1, bitmapsEnd + 1,
                        uint64_t{appended.size() - 1}}) {
    ExpectRefused(dir, Slice(appended, 0, size), add, "cut to " + std::to_string(size));
    // A failed ASSERT inside ExpectRefused only returns from the helper, so the loop checks for it
    // and stops.
    if (HasFatalFailure()) return;
  }
}

TEST_F(HostileTest, DamagedFields) {
  // Offsets come from the plain file, and every case damages a fresh copy of it.
  const QvtBody& b = plainFile.part0;
  const BodyFields body = Fields(b);
  const QvtObject& top = b.objects[0];
  const QvtObject& skin = b.objects[1];
  const QvtObject& morph = b.objects[2];
  const QvtBitmap& wood = plainFile.bitmaps[0];
  const QvtBitmap& metal = plainFile.bitmaps[1];
  // The plain file's last two words are the shader kind (end-8) and the layer count (end-4).
  const uint64_t end = plain.size();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  // Builds a damage step that overwrites one 32-bit word at a fixed position.
  auto count = [](uint64_t at, uint32_t value) { return [at, value](Bytes& f) { PutU32(f, at, value); }; };
  // Counts of 0x7FFFFFFF test size overflow, and words with the top bit set test negative counts.
  // "One too many" means 4 objects where 3 exist, or 3 bitmaps where 2 exist.
  const std::vector<Case> cases = {
      {"magic", [](Bytes& f) { f[2] = 'X'; }},
      {"magic only", [](Bytes& f) { f.resize(4); }},
      {"huge material count", count(body.materials, 0x7FFFFFFF)},
      {"negative material count", count(body.materials, 0x80000000u)},
      {"huge vertex count", count(body.vertices, 0x7FFFFFFF)},
      {"vertex count one too many", count(body.vertices, static_cast<uint32_t>(b.vertexCount + 1))},
      {"negative vertex count", count(body.vertices, 0xFFFFFFFFu)},
      {"huge triangle count", count(body.triangles, 0x7FFFFFFF)},
      {"huge object count", count(body.objects, 0x7FFFFFFF)},
      {"object count one too many", count(body.objects, 4)},
      {"huge child count", count(ChildCount(top), 0x7FFFFFFF)},
      {"huge batch count", count(BatchCount(top), 0x7FFFFFFF)},
      {"huge skinned vertex count", count(VertexCount(skin), 0x7FFFFFFF)},
      {"negative object vertex count", count(VertexCount(top), 0xFFFFFFFEu)},
      {"eleven influences", count(SkinRecord(skin, 1) + 40, 11)},
      {"negative influences", count(SkinRecord(skin, 1) + 40, 0xFFFFFFFFu)},
      {"six shape sets", count(ShapeSetCount(morph), 6)},
      {"huge shape frame count", count(ShapeSetCount(morph) + 4, 0x7FFFFFFF)},
      {"name without terminator", [&](Bytes& f) { std::memset(&f[top.offset], 'a', 100); }},
      {"huge bitmap count", count(plainFile.bitmapOffset, 0x7FFFFFFF)},
      {"bitmap count one too many", count(plainFile.bitmapOffset, 3)},
      {"huge frame count", count(FrameCount(wood), 0x7FFFFFFF)},
      {"negative bitmap width", count(wood.offset + 104, 0xFFFFFFFFu)},
      {"bitmap far larger than its blob", count(metal.offset + 104, 0x8000)},
      {"bitmap one row taller", count(metal.offset + 108, 3)},
      {"blob size past the end", count(ImageBlob(metal), 0x7FFFFFFF)},
      {"blob shorter than its header", count(ImageBlob(metal), 5)},
      {"blob code 6", count(ImageBlob(metal) + 4, 6)},
      {"blob code -1", count(ImageBlob(metal) + 4, 0xFFFFFFFFu)},
      {"cube blob for an image", count(ImageBlob(metal) + 4, 5)},
      {"broken deflate", [&](Bytes& f) { std::memset(&f[ImageBlob(metal) + 12], 0xFF, 6); }},
      {"deflate cut short", [&](Bytes& f) { PutU32(f, ImageBlob(metal), GetU32(f, ImageBlob(metal)) - 1); }},
      {"shader kind 3", count(end - 8, 3)},
      {"layer count one too many", count(end - 4, 1)},
      {"bytes behind the bitmaps", [](Bytes& f) { f.push_back(0); }},
      {"trailer behind a plain file",
       [](Bytes& f) {
         // A well-formed empty trailer (offset 0, no parts, "EXT", size 16) after a plain file
         // must still be refused.
         const unsigned char t[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'E', 'X', 'T', 0, 16, 0, 0, 0};
         f.insert(f.end(), t, t + 16);
       }},
  };
  for (const Case& c : cases) {
    Bytes damaged = plain;
    c.damage(damaged);
    ExpectRefused(dir, damaged, add, c.name);
    if (HasFatalFailure()) return;
  }
}

TEST_F(HostileTest, DamagedTrailer) {
  const uint64_t end = appended.size();
  // Entry k's position word lies at table + 8 + 104k + 100, after the two header words and the
  // entry's name.
  const uint64_t table = end - appendedFile.trailerSize;
  struct Case {
    const char* name;
    uint64_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"trailer size one more", end - 4, appendedFile.trailerSize + 1},
      {"trailer size one entry more", end - 4, appendedFile.trailerSize + 104},
      {"trailer size one entry less", end - 4, appendedFile.trailerSize - 104},
      {"trailer size huge", end - 4, 0xFFFFFFF0u},
      {"trailer size zero", end - 4, 0},
      {"trailer magic", end - 8, 0x00545846},
      {"bitmap offset", table, static_cast<uint32_t>(appendedFile.bitmapOffset + 4)},
      {"part count", table + 4, 3},
      {"first part position", table + 8 + 100, appendedFile.parts[0].position + 4},
      {"second part position", table + 8 + 104 + 100, appendedFile.parts[1].position - 1},
      {"second part at the first", table + 8 + 104 + 100, appendedFile.parts[0].position},
      {"appended part vertex count", appendedFile.parts[1].body.offset + 24 + 4 + 56, 1000},
  };
  for (const Case& c : cases) {
    Bytes damaged = appended;
    PutU32(damaged, c.at, c.value);
    ExpectRefused(dir, damaged, add, c.name);
    if (HasFatalFailure()) return;
  }
}

// If the last object's bounds end in "EXT\0", a plain file's tail looks like a trailer start.
// Appending must still treat the file as plain.
TEST_F(MeshAppendTest, TrailerWordsByChanceInAPlainFile) {
  // A plain file without bitmaps ends with the last object's bounds and the
  // bitmap count; here those last eight bytes read "EXT", 0 and a size.
  OutputScene s;
  s.AddMaterial();
  s.AddObject("box", 3, 1, 0);
  float ext;
  const unsigned char word[4] = {'E', 'X', 'T', 0};
  // memcpy reinterprets the four bytes as a float without breaking aliasing rules.
  std::memcpy(&ext, word, 4);
  s.scene().meshObjects[0].boundsMax.z = ext;
  const std::string path = dir.File("box.qvt");
  ASSERT_EQ(MeshWriteFile(s.scene(), path.c_str()), 0);
  const Bytes bytes = ReadFileBytes(path);
  ASSERT_EQ(Slice(bytes, bytes.size() - 8, 4), Bytes(word, word + 4));
  ASSERT_EQ(MeshAppendFile(s.scene(), path.c_str(), "again"), 0);
  QvtFile file;
  ASSERT_EQ(QvtReadFile(path, file), "");
  // One part, not more, shows that the chance words were not taken as an earlier trailer.
  EXPECT_EQ(file.parts.size(), 1u);
}

TEST_F(MeshAppendTest, NotAMeshFileStaysUntouched) {
  OutputScene add;
  add.AddMaterial();
  ExpectRefused(dir, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, add, "text");
}

// A missing file returns 1, logs that it cannot be read, and creates nothing.
TEST_F(MeshAppendTest, MissingFileIsAnError) {
  OutputScene add;
  EXPECT_EQ(MeshAppendFile(add.scene(), dir.File("none.qvt").c_str(), "x"), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: cannot read mesh file"), 1);
  EXPECT_EQ(ListFolder(dir.path()).size(), 0u);
}

}  // namespace
