// The limits of a texture load: the pixel budget an export's loads share
// (checked from the image header, before decoding), and the size limit of
// every side file; each refusal is an ERROR naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/bitmap/bitmap_load.h"
#include "fixtures/bitmap_fixture.h"
#include "support/file.h"

using namespace bitmap_test;

namespace {

// A bitmap record that is released at the end of the test.
struct LoadedBitmap {
  Bitmap bitmap = {};
  ~LoadedBitmap() { BitmapFree(&bitmap); }
};

int ErrorsNaming(const std::string& name) {
  int count = 0;
  for (const std::string& line : LogCaptureLines()) {
    if (line.rfind("ERROR: ", 0) == 0 && line.find(name) != std::string::npos) ++count;
  }
  return count;
}

// tex/car.tga with two listed frames, one layer with its own image and three
// frames of which only the first opens: every buffer 4 x 4 = 16 pixels, 112
// in all, taken in this order: car, f1, f2, layer, lf, then the two
// zero-filled frames.
void WriteAnimatedBitmap(const ScratchDir& dir) {
  for (const char* name : {"car", "f1", "f2", "layer", "lf"}) {
    WriteTga(dir.File(std::string("tex/") + name + ".tga"), MakeImage(4, 4, name[0] + name[1]));
  }
  WriteText(dir.File("tex/car.txt"), "f1.tga f2.tga\n");
  WriteText(dir.File("tex/car.lyr"),
            "numlayers = 1\nlayer1\n{\nmap = layer.tga\nnumframes = 3\nframe0 = lf.tga\nframe1 = gone.tga\n"
            "frame2 = gone.tga\n}\n");
}

TEST(BitmapBudget, EveryBufferIsTakenFromTheExportsBudget) {
  struct Case {
    int64_t budget;
    int result;
    int frames;          // frames of the bitmap
    bool layerImage;     // the layer kept its own image
    int layerFrames;     // frames the layer kept
    const char* errors;  // files named by ERROR lines, in order
  } cases[] = {
      {15, 1, 0, false, 0, "car.tga"},
      {16, 0, 0, false, 0, "f1.tga f2.tga layer.tga lf.tga car.lyr"},
      {48, 0, 2, false, 0, "layer.tga lf.tga car.lyr"},
      {80, 0, 2, true, 1, "car.lyr"},
      {96, 0, 2, true, 2, "car.lyr"},
      {112, 0, 2, true, 3, ""},
  };
  ScratchDir dir;
  WriteAnimatedBitmap(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    LogCaptureClear();
    BitmapLoadSession session(LogCaptureMessage);
    session.pixelsLeft = c.budget;
    LoadedBitmap loaded;
    ASSERT_EQ(BitmapLoad(&loaded.bitmap, dir.File("tex/car.tga").c_str(), session), c.result);
    std::string named;
    for (const std::string& line : LogCaptureLines()) {
      EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << line;
      EXPECT_NE(line.find("would pass " + std::to_string(kBitmapPixelBudget) + " pixels"), std::string::npos)
          << line;
      for (const char* name : {"car.tga", "f1.tga", "f2.tga", "layer.tga", "lf.tga", "car.lyr"}) {
        if (line.find(dir.File(std::string("tex/") + name)) != std::string::npos) {
          named += (named.empty() ? "" : " ") + std::string(name);
        }
      }
    }
    EXPECT_EQ(named, c.errors);
    if (c.result != 0) continue;
    EXPECT_EQ(loaded.bitmap.frameCount, c.frames);
    ASSERT_EQ(loaded.bitmap.layerCount, 1);
    const TextureLayer& layer = loaded.bitmap.layers[0];
    EXPECT_EQ(layer.pixels != nullptr, c.layerImage);
    EXPECT_EQ(layer.frameCount, c.layerFrames);
    for (int j = 0; j < layer.frameCount; ++j) EXPECT_NE(layer.frames[j].pixels, nullptr);
    // What is kept is what the budget paid for: nothing is lost on the way.
    int64_t kept = 16 + 16 * (c.frames + (c.layerImage ? 1 : 0) + c.layerFrames);
    EXPECT_EQ(session.pixelsLeft, c.budget - kept);
  }
}

// Within the budget a load is the load without one, byte for byte.
TEST(BitmapBudget, ALoadWithinTheBudgetIsUnchanged) {
  ScratchDir dir;
  WriteAnimatedBitmap(dir);
  LoadedBitmap plain, budgeted;
  ASSERT_EQ(BitmapLoad(&plain.bitmap, dir.File("tex/car.tga").c_str()), 0);
  BitmapLoadSession session(LogCaptureMessage);
  session.pixelsLeft = 112;
  LogCaptureClear();
  ASSERT_EQ(BitmapLoad(&budgeted.bitmap, dir.File("tex/car.tga").c_str(), session), 0);
  EXPECT_TRUE(LogCaptureLines().empty());
  const Bitmap& a = plain.bitmap;
  const Bitmap& b = budgeted.bitmap;
  EXPECT_EQ(Bytes(a.digest, a.digest + 16), Bytes(b.digest, b.digest + 16));
  ASSERT_EQ(a.frameCount, b.frameCount);
  for (int k = 0; k < a.frameCount; ++k)
    EXPECT_EQ(Bytes(a.frames[k].digest, a.frames[k].digest + 16), Bytes(b.frames[k].digest, b.frames[k].digest + 16));
  ASSERT_EQ(a.layerCount, 1);
  ASSERT_EQ(b.layerCount, 1);
  ASSERT_EQ(a.layers[0].frameCount, b.layers[0].frameCount);
  for (int k = 0; k < a.layers[0].frameCount; ++k) {
    const uint8_t* da = a.layers[0].frames[k].digest;
    const uint8_t* db = b.layers[0].frames[k].digest;
    EXPECT_EQ(Bytes(da, da + 16), Bytes(db, db + 16));
  }
  EXPECT_EQ(session.pixelsLeft, 0);
}

// One budget for the whole export: the second texture gets what the first
// left, and a fresh (reset) session starts whole again.
TEST(BitmapBudget, TheBudgetIsSharedUntilTheSessionIsReset) {
  ScratchDir dir;
  WriteTga(dir.File("a.tga"), MakeImage(8, 8, 1));
  WriteTga(dir.File("b.tga"), MakeImage(8, 8, 2));
  BitmapLoadSession session(LogCaptureMessage);
  session.pixelsLeft = 100;
  LogCaptureClear();
  LoadedBitmap a, b, again;
  EXPECT_EQ(BitmapLoad(&a.bitmap, dir.File("a.tga").c_str(), session), 0);
  EXPECT_EQ(BitmapLoad(&b.bitmap, dir.File("b.tga").c_str(), session), 1);
  EXPECT_EQ(ErrorsNaming(dir.File("b.tga") + " (8 x 8) is not loaded"), 1);
  session.Reset();
  EXPECT_EQ(session.pixelsLeft, kBitmapPixelBudget);
  EXPECT_EQ(BitmapLoad(&again.bitmap, dir.File("b.tga").c_str(), session), 0);
}

// Every side file follows one size rule: one larger than kSideFileMaxBytes
// is not read, and an ERROR names it; the texture itself still loads.
TEST(BitmapBudget, SideFilesLargerThanTheLimitAreNotRead) {
  struct Case {
    const char* extension;
    const char* content;  // a small file of this kind that does take effect
  } cases[] = {
      {"txt", "f1.tga\n"},
      {"shd", "specular\n{\nshininess = 2\n}\n"},
      {"lyr", "numlayers = 1\n"},
      {"flg", "clampu = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    for (const bool tooLarge : {false, true}) {
      ScratchDir dir;
      WriteTga(dir.File("tex/car.tga"), MakeImage(4, 4, 1));
      WriteTga(dir.File("tex/f1.tga"), MakeImage(4, 4, 2));
      const std::string side = dir.File(std::string("tex/car.") + c.extension);
      WriteText(side, c.content);
      // The same content followed by zero bytes up to one byte past the
      // limit (a sparse file where the file system allows).
      if (tooLarge) std::filesystem::resize_file(side, static_cast<uintmax_t>(kSideFileMaxBytes) + 1);
      LogCaptureClear();
      BitmapLoadSession session(LogCaptureMessage);
      LoadedBitmap loaded;
      ASSERT_EQ(BitmapLoad(&loaded.bitmap, dir.File("tex/car.tga").c_str(), session), 0);
      const Bitmap& b = loaded.bitmap;
      const bool read = b.frameCount == 1 || b.shader != nullptr || b.layerCount == 1 || b.flags == kBitmapClampU;
      EXPECT_EQ(read, !tooLarge);
      EXPECT_EQ(ErrorsNaming(side + " is larger than " + std::to_string(kSideFileMaxBytes) + " bytes"),
                tooLarge ? 1 : 0);
      EXPECT_EQ(LogCaptureLines().size(), tooLarge ? 1u : 0u);
    }
  }
}

}  // namespace
