#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/scratch_dir.h"
#include "support/config.h"
#include "support/file.h"
#include "support/image_file.h"
#include "support/ini.h"
#include "support/stream.h"

namespace {

// Something at a path that is not a regular file, and what it is called.
struct OddFile {
  std::string path;
  const char* kind;
};

// A folder, a device and, where there are pipes, a pipe without a writer
// (opening it the ordinary way would wait for ever).
std::vector<OddFile> OddFiles(const ScratchDir& dir) {
  std::vector<OddFile> odd = {{dir.path() + "folder.ini", "a folder"}};
  dir.Write("folder.ini/inside.txt", "x");
#ifdef _WIN32
  odd.push_back({"NUL", "a device"});
#else
  odd.push_back({"/dev/null", "a device"});
  const std::string pipe = dir.File("pipe.ini");
  EXPECT_EQ(0, mkfifo(pipe.c_str(), 0600));
  odd.push_back({pipe, "a pipe"});
#endif
  return odd;
}

}  // namespace

// Every reader of outside files refuses a folder, device or pipe as it does a
// missing file, at once; the disk loader alone tells the two apart (2: there
// is something, so a writer must not replace it).
TEST(RegularFile, OddFilesAreRefusedLikeMissingOnesWithoutWaiting) {
  ScratchDir dir;
  for (const OddFile& odd : OddFiles(dir)) {
    SCOPED_TRACE(odd.path);
    const char* kind = "unset";
    EXPECT_EQ(nullptr, FileOpenRegular(odd.path.c_str(), &kind));
    EXPECT_STREQ(odd.kind, kind);

    MemoryStream stream = {};
    EXPECT_EQ(2, FileLoadDisk(&stream, odd.path.c_str()));
    EXPECT_EQ(nullptr, stream.data);
    int handle = -1;
    EXPECT_EQ(1, FileOpen(&handle, odd.path.c_str()));
    EXPECT_EQ(0, handle);

    char value[32] = "kept";
    EXPECT_EQ(1, IniReadString(odd.path.c_str(), "params", "type", value, sizeof value));
    EXPECT_STREQ("kept", value);
    IniFile ini;
    EXPECT_EQ(1, IniOpen(&ini, odd.path.c_str()));
    // The ini writer leaves what is there alone.
    EXPECT_EQ(1, IniWriteString(odd.path.c_str(), "params", "type", "1"));

    int config = -1;
    EXPECT_EQ(1, CfgOpen(&config, odd.path.c_str()));
    EXPECT_EQ(0, config);

    Image image = {};
    EXPECT_NE(0, ImageLoadFile(&image, odd.path.c_str()));
  }
#ifndef _WIN32
  struct stat info = {};
  ASSERT_EQ(0, stat(dir.File("pipe.ini").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

TEST(RegularFile, RegularAndMissingFiles) {
  ScratchDir dir;
  const std::string path = dir.Write("plain.ini", "[params]\ntype=3\n");
  const char* kind = "unset";
  std::FILE* file = FileOpenRegular(path.c_str(), &kind);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(nullptr, kind);
  std::fclose(file);
  kind = "unset";
  EXPECT_EQ(nullptr, FileOpenRegular(dir.File("missing.ini").c_str(), &kind));
  EXPECT_EQ(nullptr, kind);
  MemoryStream stream = {};
  EXPECT_EQ(1, FileLoadDisk(&stream, dir.File("missing.ini").c_str()));
  int type = 0;
  EXPECT_EQ(0, IniReadInt(path.c_str(), "params", "type", &type));
  EXPECT_EQ(3, type);
}
