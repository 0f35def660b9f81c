/*
 * Exercises BitmapLoad and its side-file readers by writing TGA images and .flg, .txt, .shd and
 * .lyr text into a scratch folder, then checking the records the loaders fill. Each test builds
 * its files first and loads through LoadedBitmap or LoadedShader, so the record is freed whatever
 * the assertions do; layer tests wrap the returned array in a Bitmap and free it with BitmapFree.
 * Pixel and digest checks compare against BottomUp of the written image and its Md5Of or
 * Md5OfAlpha. Many tests end with ExpectNoFileOpen to show that a load, failed or not, left no
 * handle open. The package tests zip the folder into a .pkz or encipher the side files, and expect
 * the very same Describe text as the plain load from disk.
 */
#include "core/bitmap/bitmap_load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/posix_tools.h"
#include "common/scratch_dir.h"
#include "fixtures/bitmap_fixture.h"
#include "support/cipher.h"
#include "support/file.h"

using namespace bitmap_test;

namespace {

// A bitmap record that is released at the end of the test.
struct LoadedBitmap {
  // Starts zeroed, so the destructor's BitmapFree also runs on a record whose load failed; the
  // failure tests show such a record is left all zero.
  Bitmap bitmap = {};
  ~LoadedBitmap() { BitmapFree(&bitmap); }
  int Load(const std::string& path) { return BitmapLoad(&bitmap, path.c_str()); }
};

struct LoadedShader {
  // Stays null unless BitmapLoadShader keeps a block; the destructor passes it to BitmapFreeShader
  // either way.
  ShaderBlock* block = nullptr;
  ~LoadedShader() { BitmapFreeShader(block); }
  // Takes the image path, not the .shd path; the tests write the .shd beside it under the same
  // stem, and the image itself need not exist.
  int Load(const std::string& imagePath) { return BitmapLoadShader(&block, imagePath.c_str()); }
};

// Copies width*height*4 RGBA bytes, computed in size_t, or gives an empty vector for a null
// buffer, so missing pixels never equal a real image.
Bytes PixelsOf(const uint8_t* pixels, int width, int height) {
  return pixels ? Bytes(pixels, pixels + size_t(width) * height * 4) : Bytes();
}

// Digest of zero bytes, which loaders leave for frames and environment maps that got no pixels at
// all.
Bytes EmptyMd5() { return Md5Of({}); }

// Every image and side file opened by a load was closed again: the next file
// gets handle 1 (the smallest free one).
void ExpectNoFileOpen(const ScratchDir& dir) {
  WriteText(dir.File("probe.txt"), "x");
  int handle = 0;
  ASSERT_EQ(FileOpen(&handle, dir.File("probe.txt").c_str()), 0);
  EXPECT_EQ(handle, 1);
  FileClose(handle);
}

// Only power-of-two sizes load with result 0: 256x128, 1x1 and 16x1 pass, while 100x100, 64x48 and
// 3x4 return 2.
TEST(BitmapLoad, ImageSizes) {
  struct Case {
    int width, height, result;
  } cases[] = {{256, 128, 0}, {1, 1, 0}, {100, 100, 2}, {64, 48, 2}, {3, 4, 2}, {16, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ScratchDir dir;
    WriteTga(dir.File("tex/wood.tga"), MakeImage(c.width, c.height, 1));
    // The side file sets clampu, so the flags show whether the .flg was read.
    WriteText(dir.File("tex/wood.flg"), "clampu = 1\n");
    LoadedBitmap b;
    ASSERT_EQ(b.Load(dir.File("tex/wood.tga")), c.result);
    // The name, the file stem without folder or extension, is filled in both outcomes.
    EXPECT_STREQ(b.bitmap.name, "wood");
    if (c.result == 0) {
      EXPECT_EQ(b.bitmap.width, c.width);
      EXPECT_EQ(b.bitmap.height, c.height);
      EXPECT_EQ(b.bitmap.flags, kBitmapClampU);
    } else {
      // Size not a power of two: the name only, no side file read.
      EXPECT_EQ(b.bitmap.width, 0);
      EXPECT_EQ(b.bitmap.pixels, nullptr);
      EXPECT_EQ(b.bitmap.flags, 0u);
    }
    ExpectNoFileOpen(dir);
  }
}

// Every way of failing to read the image returns 1, including a name with an unknown extension and
// a header whose size would need 4 GB.
TEST(BitmapLoad, MissingOrUnreadableImageKeepsNothing) {
  ScratchDir dir;
  WriteText(dir.File("notimage.tga"), "not an image");
  WriteDamagedTga(dir.File("damaged.tga"), 4, 4);
  // A flag file beside the damaged image must not leave flags set when the load fails.
  WriteText(dir.File("damaged.flg"), "nocompress = 1\n");
  WriteDamagedTga(dir.File("huge.tga"), 32768, 32768);  // a header asking for 4 GB of pixels
  for (const char* name : {"missing.tga", "notimage.tga", "damaged.tga", "huge.tga", "wood.xyz"}) {
    SCOPED_TRACE(name);
    LoadedBitmap b;
    EXPECT_EQ(b.Load(dir.File(name)), 1);
    Bitmap zero = {};
    // A byte compare with a zero record proves no field, pointer or name survived the failure.
    EXPECT_EQ(std::memcmp(&b.bitmap, &zero, sizeof zero), 0);
    ExpectNoFileOpen(dir);
  }
}

// Rows are stored bottom row first, the digest is MD5 over those RGBA bytes, and with no side
// files there are no frames, shader or layers.
TEST(BitmapLoad, PixelsBottomRowFirstWithDigest) {
  ScratchDir dir;
  const TestImage image = MakeImage(4, 2, 3);
  WriteTga(dir.File("a.tga"), image);
  LoadedBitmap b;
  ASSERT_EQ(b.Load(dir.File("a.tga")), 0);
  const Bytes expected = BottomUp(image);
  EXPECT_EQ(PixelsOf(b.bitmap.pixels, 4, 2), expected);
  EXPECT_EQ(DigestBytes(b.bitmap.digest), Md5Of(expected));
  EXPECT_EQ(b.bitmap.frameCount, 0);
  EXPECT_EQ(b.bitmap.shader, nullptr);
  EXPECT_EQ(b.bitmap.layerCount, 0);
  EXPECT_EQ(b.bitmap.layers, nullptr);
}

// For wood.v2.tga the stem is wood.v2, so its .flg and .txt are found by that stem and wood.flg is
// ignored.
TEST(BitmapLoad, OnlyTheLastExtensionIsDropped) {
  ScratchDir dir;
  WriteTga(dir.File("tex/wood.v2.tga"), MakeImage(2, 2, 1));
  WriteTga(dir.File("tex/f.tga"), MakeImage(2, 2, 2));
  WriteText(dir.File("tex/wood.v2.flg"), "nocompress = 1\nclampv = 1\n");
  WriteText(dir.File("tex/wood.v2.txt"), "f.tga");
  WriteText(dir.File("tex/wood.flg"), "clampu = 1\n");  // the first-dot name: not read
  LoadedBitmap b;
  ASSERT_EQ(b.Load(dir.File("tex/wood.v2.tga")), 0);
  EXPECT_STREQ(b.bitmap.name, "wood.v2");
  // Both flags from wood.v2.flg, none from wood.flg.
  EXPECT_EQ(b.bitmap.flags, kBitmapNoCompression | kBitmapClampV);
  EXPECT_EQ(b.bitmap.frameCount, 1);
}

// A texture or side file that is a folder or a pipe (no writer: opening it
// the ordinary way would wait for ever) reads as a missing one.
TEST(BitmapLoad, OddFilesReadAsMissing) {
  ScratchDir dir;
  WriteTga(dir.File("a.tga"), MakeImage(2, 2, 0));
  WriteText(dir.File("folder.tga/x"), "x");
  // One side file per reader: frame list, flags, shader and layers.
  std::vector<std::string> odd = {"a.txt", "a.flg", "a.shd", "a.lyr"};
#ifndef _WIN32
  // A FIFO with no writer; the existing comment explains why an ordinary open would hang.
  ASSERT_EQ(0, mkfifo(dir.File("pipe.tga").c_str(), 0600));
  for (const std::string& side : odd) ASSERT_EQ(0, mkfifo(dir.File(side).c_str(), 0600));
#else
  // Without FIFOs, folders named like the side files take their place.
  for (const std::string& side : odd) WriteText(dir.File(side + "/x"), "x");
#endif
  for (const char* name : {"folder.tga", "pipe.tga"}) {
    SCOPED_TRACE(name);
    LoadedBitmap b;
    // Both a folder and a pipe named like an image fail as a missing image with 1.
    EXPECT_EQ(b.Load(dir.File(name)), 1);
  }
  LoadedBitmap b;
  ASSERT_EQ(b.Load(dir.File("a.tga")), 0);
  // The odd .txt and .flg add no frames and no flags, and the load still succeeds.
  EXPECT_EQ(b.bitmap.frameCount, 0);
  EXPECT_EQ(b.bitmap.flags, 0u);
  // Called directly, BitmapLoadFlags reports the odd .flg as missing with 1.
  EXPECT_EQ(BitmapLoadFlags(&b.bitmap, dir.File("a.tga").c_str()), 1);
  LoadedShader s;
  // The shader loader returns nonzero for the odd .shd and keeps no block.
  EXPECT_NE(s.Load(dir.File("a.tga")), 0);
  EXPECT_EQ(s.block, nullptr);
  ExpectNoFileOpen(dir);
}

TEST(BitmapLoad, FlagFile) {
  // Keys match regardless of case; nonzero values such as 2 set a flag, while a non-numeric value
  // or an empty file set none and still return 0.
  struct Case {
    const char* text;
    uint32_t flags;
  } cases[] = {{"clampu = 1\nclampv = 0\n", kBitmapClampU},
               {"nocompress = 2\n", kBitmapNoCompression},
               {"NoCompress = 1\nCLAMPU = 1\nclampv = -1\n", 0x700u},
               {"clampu = abc\n", 0u},
               {"", 0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    WriteText(dir.File("a.flg"), c.text);
    Bitmap b = {};
    // Only the image path is passed; the loader finds a.flg beside it, and a.tga itself is never
    // written.
    EXPECT_EQ(BitmapLoadFlags(&b, dir.File("a.tga").c_str()), 0);
    EXPECT_EQ(b.flags, c.flags);
  }
  ScratchDir dir;
  Bitmap b = {};
  // With no .flg at all the call returns 1 and flags stay zero.
  EXPECT_EQ(BitmapLoadFlags(&b, dir.File("a.tga").c_str()), 1);
  EXPECT_EQ(b.flags, 0u);
}

// --- .txt frame lists ------------------------------------------------------

TEST(BitmapLoadFrames, AtMostFiftyOfTheRightSize) {
  ScratchDir dir;
  WriteTga(dir.File("anim.tga"), MakeImage(4, 4, 0));
  std::string list;
  std::vector<TestImage> accepted;
  // Of 62 listed names three are skipped (other size, missing, undecodable), so 59 qualify and
  // only the first 50 in list order are kept.
  for (int k = 0; k < 62; ++k) {
    const std::string name = "f" + std::to_string(k) + ".tga";
    if (k == 3) {
      WriteTga(dir.File(name), MakeImage(8, 4, 99));  // other size: skipped
    } else if (k == 5) {
      // listed but missing: skipped
    } else if (k == 7) {
      WriteDamagedTga(dir.File(name), 4, 4);  // opens but does not decode: skipped
    } else {
      TestImage image = MakeImage(4, 4, 100 + k);
      WriteTga(dir.File(name), image);
      // accepted mirrors the loader's order: listed, loadable, 4x4, capped at 50.
      if (accepted.size() < 50) accepted.push_back(image);
    }
    // Names are separated by CRLF, a tab or two spaces in turn, so any whitespace must split the
    // list.
    list += name + (k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\t" : "  ");
  }
  // Trailing blank lines and spaces must add no entry.
  WriteText(dir.File("anim.txt"), list + "\n\n  ");
  LoadedBitmap b;
  ASSERT_EQ(b.Load(dir.File("anim.tga")), 0);
  ASSERT_EQ(b.bitmap.frameCount, 50);
  for (int k = 0; k < 50; ++k) {
    SCOPED_TRACE(k);
    const Bytes expected = BottomUp(accepted[size_t(k)]);
    // Frame pixels are bottom row first like the base image, and each frame digest is MD5 over
    // them.
    EXPECT_EQ(PixelsOf(b.bitmap.frames[k].pixels, 4, 4), expected);
    EXPECT_EQ(DigestBytes(b.bitmap.frames[k].digest), Md5Of(expected));
  }
}

TEST(BitmapLoadFrames, ListEdges) {
  // A 400-character name is skipped without ending the list, so f.tga after it still loads; names
  // resolve against the image's folder, subfolders included.
  struct Case {
    const char* name;
    std::string list;
    int frames;
  } cases[] = {
      {"trailing blanks add no frame", "f.tga\n\n   \t", 1},
      {"empty list", "", 0},
      {"blanks only", " \n\t ", 0},
      {"overlong name skipped", std::string(400, 'x') + ".tga f.tga", 1},
      {"name relative to the folder", "sub/g.tga f.tga", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteTga(dir.File("t/a.tga"), MakeImage(2, 2, 0));
    WriteTga(dir.File("t/f.tga"), MakeImage(2, 2, 1));
    WriteTga(dir.File("t/sub/g.tga"), MakeImage(2, 2, 2));
    WriteText(dir.File("t/a.txt"), c.list);
    LoadedBitmap b;
    ASSERT_EQ(b.Load(dir.File("t/a.tga")), 0);
    EXPECT_EQ(b.bitmap.frameCount, c.frames);
    // frames stays null exactly when no frame was kept.
    EXPECT_EQ(b.bitmap.frames == nullptr, c.frames == 0);
  }
}

// --- .shd shader blocks ----------------------------------------------------

// Writes the six faces "<stem>_right.tga" ... "<stem>_back.tga" of the given
// sizes (six entries); size 0 leaves a face out.
std::vector<TestImage> WriteCube(const ScratchDir& dir, const std::string& stem, const int* sizes) {
  // Face suffixes in the order the environment-map loader packs the faces.
  static const char* kFaces[6] = {"_right", "_left", "_top", "_bottom", "_front", "_back"};
  std::vector<TestImage> faces;
  for (int f = 0; f < 6; ++f) {
    // Every face is returned, size 0 included, so each index matches kFaces; only faces with a
    // size are written.
    TestImage image = MakeImage(sizes[f], sizes[f], 40 + f);
    if (sizes[f] > 0) WriteTga(dir.File(stem + kFaces[f] + ".tga"), image);
    faces.push_back(image);
  }
  return faces;
}


TEST(BitmapLoadShader, KeepRule) {
  const int kGood[6] = {2, 2, 2, 2, 2, 2};
  const int kBadTop[6] = {2, 2, 4, 2, 2, 2};
  const int kNoRight[6] = {0, 2, 2, 2, 2, 2};
  // A block is kept only when some section is complete: all three reflection factors, a shininess,
  // a bump map that opens, or an emission red. A specular map without shininess, a reflection map
  // without all factors, green alone or an alpha mask alone keep nothing, and an environment map
  // whose faces differ in size or lack the right face drops the block unless shininess keeps it.
  struct Case {
    const char* name;
    std::string shd;
    const int* cube;
    bool kept;
    uint32_t flags;
  } cases[] = {
      {"three factors", std::string(kFactors) + "}\n", nullptr, true, 0x1},
      {"factormin only", "reflection\n{\n factormin = 1\n}\n", nullptr, false, 0},
      {"factormin and factormax", "reflection\n{\n factormin = 1\n factormax = 1\n}\n", nullptr, false, 0},
      {"reflection map without all factors", "reflection\n{\n factormin = 1\n map = r.tga\n}\n", nullptr, false, 0},
      {"environment map", std::string(kFactors) + " envmap = sky.tga\n}\n", kGood, true, 0x21},
      {"additive environment map", std::string(kFactors) + " envmap = sky.tga\n envmap_add = 1\n}\n", kGood,
       true, 0x41},
      {"face of another size", std::string(kFactors) + " envmap = sky.tga\n}\n", kBadTop, false, 0},
      {"face of another size, with shininess",
       std::string(kFactors) + " envmap = sky.tga\n}\nspecular\n{\n shininess = 8\n}\n", kBadTop, true, 0x25},
      {"faces opening without the right face", std::string(kFactors) + " envmap = sky.tga\n}\n", kNoRight, false, 0},
      {"environment map without factormin", "reflection\n{\n envmap = sky.tga\n}\nspecular\n{\n shininess = 8\n}\n",
       kGood, true, 0x4},
      {"shininess", "specular\n{\n shininess = 8\n}\n", nullptr, true, 0x4},
      {"specular map without shininess", "specular\n{\n map = r.tga\n}\n", nullptr, false, 0},
      {"bump map", "bump\n{\n map = r.tga\n}\n", nullptr, true, 0x10},
      {"bump map that does not open", "bump\n{\n map = none.tga\n}\n", nullptr, false, 0},
      {"emission red", "emission\n{\n red = 0.5\n}\n", nullptr, true, 0x80},
      {"emission green only", "emission\n{\n green = 0.5\n}\n", nullptr, false, 0},
      {"alpha mask alone", "alphamask = 0\n", nullptr, false, 0},
      {"alpha mask with emission", "alphamask = 0\nemission\n{\n red = 1\n}\n", nullptr, true, 0x180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteTga(dir.File("tex/r.tga"), MakeImage(4, 4, 7));
    // Sky faces are written only for cases with a cube; the rest have no env map faces on disk.
    if (c.cube) WriteCube(dir, "tex/sky", c.cube);
    WriteText(dir.File("tex/car.shd"), c.shd);
    LoadedShader s;
    // Returns 0 whenever car.shd exists, kept block or not.
    ASSERT_EQ(s.Load(dir.File("tex/car.tga")), 0);
    ASSERT_EQ(s.block != nullptr, c.kept);
    if (s.block) {
      // The expected masks come from the case table: factors alone give 0x1, and the extra keys
      // add their own bits.
      EXPECT_EQ(s.block->flags, c.flags);
    }
  }
  ScratchDir dir;
  LoadedShader s;
  // With no .shd at all the call returns 1 and no block.
  EXPECT_EQ(s.Load(dir.File("tex/car.tga")), 1);
  EXPECT_EQ(s.block, nullptr);
}

TEST(BitmapLoadShader, ReflectionAndSpecularMapsWithFrames) {
  ScratchDir dir;
  const TestImage map = MakeImage(4, 2, 1);
  const TestImage f1 = MakeImage(4, 2, 2);
  const TestImage f2 = MakeImage(4, 2, 3);
  // A map path with a subfolder and a dotted name; the kept name is refl.v1, resolved against the
  // texture's folder.
  WriteTga(dir.File("tex/maps/refl.v1.tga"), map);
  WriteTga(dir.File("tex/f1.tga"), f1);
  WriteTga(dir.File("tex/f2.tga"), f2);
  // big.tga is 8x2, unlike the 4x2 map, so as frame3 it ends the reflection frames and f4 after it
  // is never reached.
  WriteTga(dir.File("tex/big.tga"), MakeImage(8, 2, 4));
  WriteTga(dir.File("tex/f4.tga"), f1);
  WriteText(dir.File("tex/car.shd"),
            std::string(kFactors) +
                " map = maps/refl.v1.tga\n"
                " frame1\n {\n  map = f1.tga\n }\n frame2\n {\n  map = f2.tga\n }\n"
                " frame3\n {\n  map = big.tga\n }\n frame4\n {\n  map = f4.tga\n }\n}\n"
                "specular\n{\n shininess = 12.5\n map = f2.tga\n frame2\n {\n  map = f1.tga\n }\n}\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("tex/car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  const ShaderBlock& b = *s.block;
  // Both reflection and specular sections are complete here, each with a map.
  EXPECT_EQ(b.flags, 0xFu);
  EXPECT_FLOAT_EQ(b.reflectionFactorMin, 0.25f);
  EXPECT_FLOAT_EQ(b.reflectionFactorMax, 0.75f);
  EXPECT_FLOAT_EQ(b.reflectionFactorExp, 2.0f);
  EXPECT_FLOAT_EQ(b.specularShininess, 12.5f);
  EXPECT_STREQ(b.reflectionMap.name, "refl.v1");
  EXPECT_EQ(b.reflectionMap.width, 4);
  EXPECT_EQ(b.reflectionMap.height, 2);
  EXPECT_EQ(PixelsOf(b.reflectionMap.pixels, 4, 2), BottomUp(map));
  // Reflection and specular map digests cover the alpha bytes only, unlike the full RGBA digest of
  // a plain bitmap.
  EXPECT_EQ(DigestBytes(b.reflectionMap.digest), Md5OfAlpha(BottomUp(map)));
  // Frames count from 1 and end at the first image of another size.
  ASSERT_EQ(b.reflectionMap.frameCount, 2);
  EXPECT_EQ(PixelsOf(b.reflectionMap.frames[0].pixels, 4, 2), BottomUp(f1));
  // Frame digests follow the same alpha-only rule as their map.
  EXPECT_EQ(DigestBytes(b.reflectionMap.frames[1].digest), Md5OfAlpha(BottomUp(f2)));
  // The specular list ends at the missing frame1.
  EXPECT_STREQ(b.specularMap.name, "f2");
  // specular lists only frame2, so with frame1 absent no frame is kept and frames stays null.
  EXPECT_EQ(b.specularMap.frameCount, 0);
  EXPECT_EQ(b.specularMap.frames, nullptr);
  EXPECT_EQ(DigestBytes(b.specularMap.digest), Md5OfAlpha(BottomUp(f2)));
}

TEST(BitmapLoadShader, FramesOfOneMapStopAtFifty) {
  ScratchDir dir;
  WriteTga(dir.File("b.tga"), MakeImage(2, 2, 1));
  std::string shd = "bump\n{\n map = b.tga\n";
  // Frames 1 to 55 are listed with the same image; the count stops at kBitmapMaxFrames.
  for (int d = 1; d <= 55; ++d) shd += " frame" + std::to_string(d) + "\n {\n  map = b.tga\n }\n";
  WriteText(dir.File("car.shd"), shd + "}\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  EXPECT_EQ(s.block->bumpMap.frameCount, kBitmapMaxFrames);
}

TEST(BitmapLoadShader, BumpMapDigestsAllBytesAndRepetitions) {
  struct Case {
    const char* extra;
    float repetitions;
  } cases[] = {{"", 1.0f}, {" repetitions = 4.5\n", 4.5f}};
  for (const Case& c : cases) {
    ScratchDir dir;
    // Bump map digests use every RGBA byte, not the alpha only as reflection and specular maps do.
    const TestImage bump = MakeImage(2, 4, 5);
    const TestImage frame = MakeImage(2, 4, 6);
    WriteTga(dir.File("bump.tga"), bump);
    WriteTga(dir.File("bf.tga"), frame);
    WriteText(dir.File("car.shd"), std::string("bump\n{\n map = bump.tga\n") + c.extra +
                                       " frame1\n {\n  map = bf.tga\n }\n}\n");
    LoadedShader s;
    ASSERT_EQ(s.Load(dir.File("car.tga")), 0);
    ASSERT_NE(s.block, nullptr);
    EXPECT_EQ(s.block->flags, 0x10u);
    // Without a repetitions key the value defaults to 1.
    EXPECT_FLOAT_EQ(s.block->bumpRepetitions, c.repetitions);
    EXPECT_EQ(DigestBytes(s.block->bumpMap.digest), Md5Of(BottomUp(bump)));
    ASSERT_EQ(s.block->bumpMap.frameCount, 1);
    // The bump frame digest also covers every byte.
    EXPECT_EQ(DigestBytes(s.block->bumpMap.frames[0].digest), Md5Of(BottomUp(frame)));
  }
}

TEST(BitmapLoadShader, EnvironmentFacesTopRowFirstInFaceOrder) {
  ScratchDir dir;
  const int sizes[6] = {2, 2, 2, 2, 2, 2};
  // The value's folder part sits between the texture's folder and the name;
  // the faces keep the value's extension.
  std::vector<TestImage> faces = WriteCube(dir, "tex/cube/sky.v2", sizes);
  // cube/sky.v2.tga resolves to tex/cube/sky.v2_<face>.tga.
  WriteText(dir.File("tex/car.shd"), std::string(kFactors) + " envmap = cube/sky.v2.tga\n}\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("tex/car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  // The env map name drops the folder and the last extension.
  EXPECT_STREQ(s.block->envMapName, "sky.v2");
  EXPECT_EQ(s.block->envMapWidth, 2);
  EXPECT_EQ(s.block->envMapHeight, 2);
  Bytes expected;
  // Faces are packed top row first, unlike bitmaps, in right, left, top, bottom, front, back
  // order, giving a buffer 2 wide and 12 rows high.
  for (const TestImage& face : faces) expected.insert(expected.end(), face.rgba.begin(), face.rgba.end());
  ASSERT_EQ(PixelsOf(s.block->envMapPixels, 2, 2 * 6), expected);
  // The env map digest covers all six faces' bytes.
  EXPECT_EQ(DigestBytes(s.block->envMapDigest), Md5Of(expected));
}

TEST(BitmapLoadShader, EnvironmentFacesMissingOrDamagedStayZero) {
  ScratchDir dir;
  // left and bottom are absent and front is then overwritten as damaged, so only right, top and
  // back carry pixels.
  const int sizes[6] = {2, 0, 2, 0, 2, 2};
  std::vector<TestImage> faces = WriteCube(dir, "sky", sizes);
  WriteDamagedTga(dir.File("sky_front.tga"), 2, 2);
  WriteText(dir.File("car.shd"), std::string(kFactors) + " envmap = sky.tga\n}\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  Bytes expected;
  for (int f = 0; f < 6; ++f) {
    const bool present = f == 0 || f == 2 || f == 5;
    // A face that fails leaves its 2*2*4 = 16 bytes zero in its slot while the others keep their
    // places.
    const Bytes face = present ? faces[size_t(f)].rgba : Bytes(16, 0);
    expected.insert(expected.end(), face.begin(), face.end());
  }
  EXPECT_EQ(PixelsOf(s.block->envMapPixels, 2, 12), expected);
  // The digest includes the zeroed slots.
  EXPECT_EQ(DigestBytes(s.block->envMapDigest), Md5Of(expected));
}

TEST(BitmapLoadShader, EnvironmentMapWithNoFaceKeepsItsFlag) {
  ScratchDir dir;
  // No face file exists at all.
  WriteText(dir.File("car.shd"), std::string(kFactors) + " envmap = sky.tga\n}\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  // The env map flag stays though no face loaded; width and pixels stay zero and the digest is
  // that of no bytes.
  EXPECT_EQ(s.block->flags, kShaderReflectionFactors | kShaderEnvMap);
  EXPECT_STREQ(s.block->envMapName, "sky");
  EXPECT_EQ(s.block->envMapWidth, 0);
  EXPECT_EQ(s.block->envMapPixels, nullptr);
  EXPECT_EQ(DigestBytes(s.block->envMapDigest), EmptyMd5());
}

TEST(BitmapLoadShader, EmissionAndAlphaMask) {
  ScratchDir dir;
  WriteText(dir.File("car.shd"), "emission\n{\n red = 0.5\n blue = 0.25\n}\nalphamask = 0\n");
  LoadedShader s;
  ASSERT_EQ(s.Load(dir.File("car.tga")), 0);
  ASSERT_NE(s.block, nullptr);
  EXPECT_EQ(s.block->flags, kShaderEmission | kShaderAlphaMask);
  EXPECT_FLOAT_EQ(s.block->emission[0], 0.5f);
  // An emission colour not given stays 0.
  EXPECT_FLOAT_EQ(s.block->emission[1], 0.0f);
  EXPECT_FLOAT_EQ(s.block->emission[2], 0.25f);
}

// --- .lyr layers -----------------------------------------------------------

TEST(BitmapLoadLayers, NobaseLayerTakesItsSizeFromItsFrames) {
  ScratchDir dir;
  const TestImage f0 = MakeImage(4, 2, 1);
  const TestImage f1 = MakeImage(4, 2, 2);
  const TestImage image2 = MakeImage(2, 2, 3);
  const TestImage frame2 = MakeImage(2, 2, 4);
  WriteTga(dir.File("tex/f0.tga"), f0);
  WriteTga(dir.File("tex/f1.tga"), f1);
  WriteTga(dir.File("tex/l2.tga"), image2);
  WriteTga(dir.File("tex/l2f.tga"), frame2);
  // The no-image layer's .shd lies next to the name given.
  WriteText(dir.File("tex/decal/NoBase_glow.shd"), "specular\n{\n shininess = 3\n}\n");
  WriteText(dir.File("tex/l2.shd"), "emission\n{\n red = 1\n}\n");
  // layer1's map starts with NoBase_, so no image is read and its 4x2 size comes from frame0;
  // layer2 has a real image.
  WriteText(dir.File("tex/car.lyr"),
            "numlayers = 2\n"
            "layer1\n{\n map = decal/NoBase_glow.tga\n numframes = 2\n frame0 = f0.tga\n frame1 = f1.tga\n}\n"
            "layer2\n{\n map = l2.tga\n numframes = 1\n frame0 = l2f.tga\n}\n");
  int count = -1;
  TextureLayer* layers = nullptr;
  ASSERT_EQ(BitmapLoadLayers(&count, &layers, dir.File("tex/car.tga").c_str()), 0);
  Bitmap holder = {};
  holder.layerCount = count;
  holder.layers = layers;
  ASSERT_EQ(count, 2);
  const TextureLayer& a = layers[0];
  EXPECT_EQ(a.pixels, nullptr);
  // A no-image layer's digest stays all zero, not MD5 of no bytes.
  EXPECT_EQ(DigestBytes(a.digest), Bytes(16, 0));
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.height, 2);
  // Its name stays empty too.
  EXPECT_STREQ(a.name, "");
  EXPECT_EQ(a.flags, 0u);
  ASSERT_EQ(a.frameCount, 2);
  EXPECT_EQ(PixelsOf(a.frames[0].pixels, 4, 2), BottomUp(f0));
  EXPECT_EQ(DigestBytes(a.frames[1].digest), Md5Of(BottomUp(f1)));
  ASSERT_NE(a.shader, nullptr);
  EXPECT_EQ(a.shader->flags, kShaderSpecularShininess);
  for (const TextureLayer* layer : {&layers[0], &layers[1]}) {
    // Each layer's material starts with flags 0, both colours at 1 and diffuseBitmap 0.
    EXPECT_EQ(layer->material.flags, 0u);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(layer->material.color1[c], 1.0f);
      EXPECT_EQ(layer->material.color2[c], 1.0f);
    }
    EXPECT_EQ(layer->material.diffuseBitmap, 0);
  }
  const TextureLayer& b = layers[1];
  EXPECT_EQ(PixelsOf(b.pixels, 2, 2), BottomUp(image2));
  EXPECT_EQ(DigestBytes(b.digest), Md5Of(BottomUp(image2)));
  ASSERT_EQ(b.frameCount, 1);
  EXPECT_EQ(PixelsOf(b.frames[0].pixels, 2, 2), BottomUp(frame2));
  ASSERT_NE(b.shader, nullptr);
  EXPECT_EQ(b.shader->flags, kShaderEmission);
  // The layer array is freed through a Bitmap that holds it.
  BitmapFree(&holder);
}

// Every layer frame holds exactly the layer's pixels: frames that do not open
// or decode, or have another size than the layer (also when the first frame
// fixed it), get zero pixels, never a copy past the end of the buffer.
TEST(BitmapLoadLayers, FramesNeverOverrunTheLayer) {
  ScratchDir dir;
  const TestImage small = MakeImage(2, 2, 1);
  const TestImage small2 = MakeImage(2, 2, 2);
  WriteTga(dir.File("small.tga"), small);
  WriteTga(dir.File("small2.tga"), small2);
  WriteTga(dir.File("big.tga"), MakeImage(8, 8, 3));
  WriteDamagedTga(dir.File("damaged.tga"), 2, 2);
  // Layer 1 is 2x2 from small.tga; layer 2 has no image, its frame0 is missing, so its 2x2 size
  // comes from small.tga in frame1 and big.tga after it is refused.
  WriteText(dir.File("car.lyr"),
            "numlayers = 2\n"
            "layer1\n{\n map = small.tga\n numframes = 4\n"
            " frame0 = big.tga\n frame1 = missing.tga\n frame2 = damaged.tga\n frame3 = small2.tga\n}\n"
            "layer2\n{\n map = NOBASE_x.tga\n numframes = 4\n"
            " frame0 = missing.tga\n frame1 = small.tga\n frame2 = big.tga\n frame3 = small2.tga\n}\n");
  int count = 0;
  TextureLayer* layers = nullptr;
  ASSERT_EQ(BitmapLoadLayers(&count, &layers, dir.File("car.tga").c_str()), 0);
  Bitmap holder = {};
  holder.layerCount = count;
  holder.layers = layers;
  ASSERT_EQ(count, 2);
  // 2x2 RGBA is 16 bytes.
  const Bytes zero(16, 0);
  const Bytes expectedFrames[2][4] = {{zero, zero, zero, BottomUp(small2)},
                                      {zero, BottomUp(small), zero, BottomUp(small2)}};
  for (int l = 0; l < 2; ++l) {
    SCOPED_TRACE(l);
    const TextureLayer& layer = layers[l];
    EXPECT_EQ(layer.width, 2);
    EXPECT_EQ(layer.height, 2);
    ASSERT_EQ(layer.frameCount, 4);
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(PixelsOf(layer.frames[j].pixels, 2, 2), expectedFrames[l][j]);
      // Zeroed frames are hashed as 16 zero bytes, not as no bytes.
      EXPECT_EQ(DigestBytes(layer.frames[j].digest), Md5Of(expectedFrames[l][j]));
    }
  }
  ExpectNoFileOpen(dir);
  BitmapFree(&holder);
}

TEST(BitmapLoadLayers, Counts) {
  // Negative counts, numlayers above 64 and numframes above 50 all give a count of 0, while the
  // call still returns 0.
  struct Case {
    const char* text;
    int layers;
    int frames;  // of the first layer
  } cases[] = {
      {"", 0, 0},
      {"numlayers = -3\n", 0, 0},
      {"numlayers = 2000000000\n", 0, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = -5\n}\n", 1, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = 2000000000\n}\n", 1, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = 3\n}\n", 1, 3},
      // Counts beyond the limits: refused before anything is allocated.
      {"numlayers = 3000000\n", 0, 0},
      {"numlayers = 65\n", 0, 0},
      {"numlayers = 64\n", 64, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = 50000000\n}\n", 1, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = 51\n}\n", 1, 0},
      {"numlayers = 1\nlayer1\n{\n numframes = 50\n}\n", 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    WriteText(dir.File("car.lyr"), c.text);
    int count = -1;
    TextureLayer* layers = nullptr;
    // Returns 0 whenever car.lyr exists, whatever counts it holds.
    ASSERT_EQ(BitmapLoadLayers(&count, &layers, dir.File("car.tga").c_str()), 0);
    Bitmap holder = {};
    holder.layerCount = count;
    holder.layers = layers;
    EXPECT_EQ(count, c.layers);
    EXPECT_EQ(layers == nullptr, c.layers == 0);
    if (count > 0) {
      EXPECT_EQ(layers[0].frameCount, c.frames);
      EXPECT_EQ(layers[0].pixels, nullptr);
      // Layers without a map line get no pixels and width 0.
      EXPECT_EQ(layers[0].width, 0);
      // Frames of a layer without any size: empty, digest of no bytes.
      for (int j = 0; j < layers[0].frameCount; ++j)
        EXPECT_EQ(DigestBytes(layers[0].frames[j].digest), EmptyMd5());
    }
    BitmapFree(&holder);
  }
  ScratchDir dir;
  int count = -1;
  // layers starts as a non-null pointer to show the call sets it to null when there is no .lyr.
  TextureLayer* layers = reinterpret_cast<TextureLayer*>(&count);
  // With no .lyr the call returns 1 and clears both outputs.
  EXPECT_EQ(BitmapLoadLayers(&count, &layers, dir.File("car.tga").c_str()), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(layers, nullptr);
}

// --- packages and enciphered files ------------------------------------------

// Enciphered with the key in use and a cipher trailer (discard count 5).
Bytes Encipher(const std::string& plain) {
  // The key CipherKey reports; the loaders decipher with it, as the package test shows.
  int keyLength = 0;
  const unsigned char* key = CipherKey(&keyLength);
  Rc4State state;
  // The fourth argument is 256 plus the trailer's discard count of 5.
  Rc4Init(&state, key, keyLength, 256 + 5);
  Bytes out(plain.begin(), plain.end());
  Rc4Apply(&state, out.data(), int(out.size()));
  // Three little-endian words follow the ciphertext: a marker, the discard count and the plain
  // length.
  const uint32_t trailer[3] = {0x43525950u, 5u, uint32_t(plain.size())};
  for (uint32_t word : trailer)
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(word >> (8 * k)));
  return out;
}

// Everything the record holds, as one comparable text of digests and fields.
std::string Describe(const Bitmap& b) {
  // Each 16-byte digest becomes 32 lowercase hex characters.
  auto hex = [](const uint8_t* d) {
    std::string s;
    char buf[3];
    for (int k = 0; k < 16; ++k) {
      std::snprintf(buf, sizeof buf, "%02x", d[k]);
      s += buf;
    }
    return s;
  };
  std::string s = std::string(b.name) + " " + std::to_string(b.flags) + " " + std::to_string(b.width) + "x" +
                  std::to_string(b.height) + " " + hex(b.digest) + " frames " + std::to_string(b.frameCount);
  // One shader summary for the bitmap and for each layer; a null block prints noshader.
  auto shader = [&](const ShaderBlock* block) {
    if (!block) return std::string(" noshader");
    return " shader " + std::to_string(block->flags) + " " + block->reflectionMap.name + " " +
           hex(block->reflectionMap.digest) + " " + block->envMapName + " " + hex(block->envMapDigest) + " " +
           hex(block->bumpMap.digest) + " " + std::to_string(block->bumpRepetitions);
  };
  s += shader(b.shader) + " layers " + std::to_string(b.layerCount);
  // Each layer adds its size, digest, frame digests and shader, so any difference in them changes
  // the text.
  for (int k = 0; k < b.layerCount; ++k) {
    const TextureLayer& l = b.layers[k];
    s += " [" + std::to_string(l.width) + "x" + std::to_string(l.height) + " " + hex(l.digest) + " " +
         std::to_string(l.frameCount);
    for (int j = 0; j < l.frameCount; ++j) s += " " + hex(l.frames[j].digest);
    s += shader(l.shader) + "]";
  }
  return s;
}

int RunZip(const std::string& folder, const std::string& arguments) {
  // Runs zip from inside folder so archive entries start with the given names; -X leaves out extra
  // file attributes and all output is discarded.
  const std::string command = "cd '" + folder + "' && zip -q -X " + arguments + " >/dev/null 2>&1";
  // The shell's exit status, 0 when zip succeeded.
  return std::system(command.c_str());
}

TEST(BitmapLoad, FromAPackageExactlyAsFromDisk) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir disk;
  // car.tga with .shd, .lyr, a layer .shd and .flg beside it, as WriteTexturedBitmap builds them.
  WriteTexturedBitmap(disk.path());
  LoadedBitmap fromDisk;
  ASSERT_EQ(fromDisk.Load(disk.File("tex/car.tga")), 0);
  const std::string expected = Describe(fromDisk.bitmap);
  ASSERT_NE(fromDisk.bitmap.shader, nullptr);
  ASSERT_EQ(fromDisk.bitmap.layerCount, 1);
  ASSERT_NE(fromDisk.bitmap.layers[0].shader, nullptr);
  EXPECT_EQ(fromDisk.bitmap.flags, kBitmapClampU);

  // The same folder shipped as tex.pkz beside where the folder would be.
  ScratchDir packed;
  // tex.pkz holds tex/..., and packed has no tex folder, so packed/tex/car.tga can only come from
  // the package.
  ASSERT_EQ(RunZip(disk.path(), "-r '" + packed.File("tex.pkz") + "' tex"), 0);
  LoadedBitmap fromPackage;
  ASSERT_EQ(fromPackage.Load(packed.File("tex/car.tga")), 0);
  EXPECT_EQ(Describe(fromPackage.bitmap), expected);

  // The side files enciphered on disk.
  for (const char* name : {"tex/car.shd", "tex/car.lyr", "tex/layer.shd", "tex/car.flg"}) {
    const Bytes plain = ReadFileBytes(disk.File(name));
    WriteFileBytes(disk.File(name), Encipher(std::string(plain.begin(), plain.end())));
  }
  LoadedBitmap enciphered;
  ASSERT_EQ(enciphered.Load(disk.File("tex/car.tga")), 0);
  EXPECT_EQ(Describe(enciphered.bitmap), expected);
  ExpectNoFileOpen(disk);
}

TEST(BitmapLoad, FrameListIsReadFromDiskOnly) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir disk;
  WriteTga(disk.File("tex/car.tga"), MakeImage(2, 2, 1));
  WriteTga(disk.File("tex/f.tga"), MakeImage(2, 2, 2));
  WriteText(disk.File("tex/car.txt"), "f.tga");
  ScratchDir packed;
  ASSERT_EQ(RunZip(disk.path(), "-r '" + packed.File("tex.pkz") + "' tex"), 0);
  LoadedBitmap fromPackage;
  ASSERT_EQ(fromPackage.Load(packed.File("tex/car.tga")), 0);
  // car.txt inside the package is not read, so no frames.
  EXPECT_EQ(fromPackage.bitmap.frameCount, 0);
  // With the list on disk, the frames themselves may come from the package.
  WriteText(packed.File("tex/car.txt"), "f.tga");
  LoadedBitmap withList;
  ASSERT_EQ(withList.Load(packed.File("tex/car.tga")), 0);
  // f.tga itself is read from the package.
  EXPECT_EQ(withList.bitmap.frameCount, 1);
}

}  // namespace
