// The grass side file (.grs) follows the size rule of every side file: one
// larger than kSideFileMaxBytes is not read, and an ERROR names it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/bitmap/bitmap_load.h"
#include "core/log.h"
#include "track/grass/grass.h"

namespace {

TEST(GrassSideFile, LargerThanTheSideFileLimitIsNotRead) {
  CoreSetLogFunction(LogCaptureMessage);
  // Each pass makes its own ScratchDir, so the within-limit pass shows that the same side file
  // text is read when only its size differs.
  for (const bool tooLarge : {false, true}) {
    SCOPED_TRACE(tooLarge ? "too large" : "within the limit");
    ScratchDir dir;
    const std::string side = dir.Write("tex/grass.grs", "max_density = 2\nheight = 1\ntexture = blades.tga\n");
    // resize_file pads the file with zero bytes to one past the limit; the text at its start is
    // unchanged, so only the size can cause the refusal.
    if (tooLarge) std::filesystem::resize_file(side, static_cast<uintmax_t>(kSideFileMaxBytes) + 1);
    Bitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    std::snprintf(bitmap.name, sizeof bitmap.name, "grass");
    std::snprintf(bitmap.sourcePath, sizeof bitmap.sourcePath, "%s", dir.File("tex/grass.tga").c_str());
    GrassTypeInfo info{};
    // Cleared just before the read so the line count below holds only what GrassReadSideFile
    // logged.
    LogCaptureClear();
    EXPECT_EQ(GrassReadSideFile(bitmap, info), tooLarge ? 2 : 0);
    // The refused file leaves maxDensity at the 0 of the zeroed info rather than the 2 its text
    // sets.
    EXPECT_EQ(info.maxDensity, tooLarge ? 0.0f : 2.0f);
    ASSERT_EQ(LogCaptureLines().size(), tooLarge ? 1u : 0u);
    if (tooLarge) {
      EXPECT_EQ(LogCaptureLines()[0], "ERROR: side file " + side + " is larger than " +
                                          std::to_string(kSideFileMaxBytes) + " bytes and is not read");
    }
  }
  // Unset after the loop so lines logged after this test do not go to the capture.
  CoreSetLogFunction(nullptr);
}

}  // namespace
