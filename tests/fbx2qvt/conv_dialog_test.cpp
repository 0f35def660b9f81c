// The parts of the dialog mode that need no window: the settings file with
// the last folders, and taking a path chosen in a file dialog.
#include <gtest/gtest.h>

#include <string>

#include "common/scratch_dir.h"
#include "core/scene.h"
#include "fbx2qvt/conv_dialog.h"
#include "fixtures/conv_fixture.h"

namespace {

TEST(ConvDialog, FoldersStartEmptyWithoutSettingsFile) {
  ScratchDir dir;
  // Both buffers start as "old", so the expectations below show that a missing settings file
  // clears each folder rather than leaving what the caller had.
  char input[kPathSize] = "old";
  char output[kPathSize] = "old";
  ConvReadDialogFolders(dir.File("fbx2qvt.ini").c_str(), input, output);
  EXPECT_STREQ(input, "");
  EXPECT_STREQ(output, "");
}

TEST(ConvDialog, FoldersWrittenAndReadBack) {
  ScratchDir dir;
  const std::string ini = dir.File("fbx2qvt.ini");
  // Both keys are written even when a folder is empty.
  ASSERT_EQ(ConvWriteDialogFolders(ini.c_str(), "", ""), 0);
  char input[kPathSize];
  char output[kPathSize];
  ConvReadDialogFolders(ini.c_str(), input, output);
  EXPECT_STREQ(input, "");
  EXPECT_STREQ(output, "");

  ASSERT_EQ(ConvWriteDialogFolders(ini.c_str(), "C:\\data\\", "D:\\out put\\"), 0);
  ConvReadDialogFolders(ini.c_str(), input, output);
  EXPECT_STREQ(input, "C:\\data\\");
  EXPECT_STREQ(output, "D:\\out put\\");
}

// Only an [output] section with a path key is present. The input folder still reads as empty, and
// the output folder comes from its own section.
TEST(ConvDialog, OnlyTheOwnSectionsKeyIsRead) {
  ScratchDir dir;
  const std::string ini = dir.File("fbx2qvt.ini");
  FixtureWriteText(ini, "[output]\npath=C:\\out\\\n");
  char input[kPathSize];
  char output[kPathSize];
  ConvReadDialogFolders(ini.c_str(), input, output);
  EXPECT_STREQ(input, "");
  EXPECT_STREQ(output, "C:\\out\\");
}

// fileOffset is the index where the file name starts in the chosen path, and the folder is
// everything before it. For example, "C:\\data\\car.fbx" with 8 cuts after "C:\data\" and gives
// that folder.
TEST(ConvDialog, ChosenPathAndItsFolder) {
  const struct {
    const char* chosen;
    int fileOffset;
    const char* folder;
  } cases[] = {
      {"C:\\data\\car.fbx", 8, "C:\\data\\"},
      // The folder's name holds the file's name: the cut is at the offset.
      {"C:\\car.fbx\\car.fbx", 11, "C:\\car.fbx\\"},
      {"C:\\x\\car.fbx.d\\car.fbx", 15, "C:\\x\\car.fbx.d\\"},
      {"car.fbx", 0, ""},
  };
  for (const auto& c : cases) {
    char path[kPathSize] = "";
    char folder[kPathSize] = "";
    ASSERT_EQ(ConvTakeChosenPath(c.chosen, c.fileOffset, path, folder), 0) << c.chosen;
    EXPECT_STREQ(path, c.chosen);
    EXPECT_STREQ(folder, c.folder) << c.chosen;
  }
}

TEST(ConvDialog, TooLongPathIsRefused) {
  // 259 characters fit; 260 do not.
  for (int length : {kPathSize - 1, kPathSize, 511}) {
    // "C:\\" is 3 characters and "\\b.fbx" is 6, so length - 9 letters make the path exactly
    // length characters long.
    const std::string chosen = "C:\\" + std::string(static_cast<size_t>(length - 9), 'a') + "\\b.fbx";
    ASSERT_EQ(chosen.size(), static_cast<size_t>(length));
    char path[kPathSize] = "old.fbx";
    char folder[kPathSize] = "old\\";
    // Five from the end is where "b.fbx" starts, so the expected folder is the prefix ending in
    // the last backslash.
    const int offset = static_cast<int>(chosen.size()) - 5;
    const int result = ConvTakeChosenPath(chosen.c_str(), offset, path, folder);
    if (length < kPathSize) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(std::string(path), chosen);
      EXPECT_EQ(std::string(folder), chosen.substr(0, static_cast<size_t>(offset)));
    } else {
      EXPECT_EQ(result, 1) << length;
      EXPECT_STREQ(path, "old.fbx");
      EXPECT_STREQ(folder, "old\\");
    }
  }
}

TEST(ConvDialog, FileOffsetOutsideThePathIsRefused) {
  char path[kPathSize] = "old";
  char folder[kPathSize] = "old";
  // "C:\\a.fbx" is 8 characters, so offset 9 lies past its end and -1 lies before its start. Both
  // return 1 and leave the buffers as they were.
  EXPECT_EQ(ConvTakeChosenPath("C:\\a.fbx", 9, path, folder), 1);
  EXPECT_EQ(ConvTakeChosenPath("C:\\a.fbx", -1, path, folder), 1);
  EXPECT_STREQ(path, "old");
  EXPECT_STREQ(folder, "old");
}

}  // namespace
