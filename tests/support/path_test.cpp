/*
 * Checks how the path helpers split a path into folder, base name and extension, across drive
 * letters, mixed separators and over-long input. It also checks how the memory helpers handle
 * negative sizes and resizing. Results are compared by text, and by address where the extension is
 * expected to point into the caller's string or at one shared empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/memory.h"
#include "support/path.h"

namespace {

// One row of expected pieces. The extension is whatever follows the last dot, so "data.old/track"
// gives "old/track" even though that dot sits in the folder.
struct PathCase {
  const char* path;
  const char* folder;
  const char* baseName;
  const char* extension;
};

TEST(Path, PiecesOfPaths) {
  const PathCase cases[] = {
      {"x.tga", "", "x", "tga"},
      {"a\\b/c.d.e", "a\\b/", "c", "e"},
      {"c:", "c:\\", "", ""},
      {"c:car.fbx", "c:\\", "car", "fbx"},
      {"dir/", "dir/", "", ""},
      {"data/cars/car.fbx", "data/cars/", "car", "fbx"},
      {"data.old/track", "data.old/", "track", "old/track"},
      {"grass.old.grs", "", "grass", "grs"},
      {"track.", "", "track", ""},
      {"", "", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(PathGetFolder(c.path), c.folder);
    EXPECT_STREQ(PathGetBaseName(c.path), c.baseName);
    EXPECT_STREQ(PathGetExtension(c.path), c.extension);
  }
}

TEST(Path, ResultsLiveInTheirOwnBuffers) {
  const char* folder = PathGetFolder("a/b.c");
  const char* base = PathGetBaseName("x/y.z");
  EXPECT_STREQ(folder, "a/");
  EXPECT_STREQ(base, "y");
  const char path[] = "dir/file.tga";
  // The dot in "dir/file.tga" is at index 8, so the extension starts at index 9.
  EXPECT_EQ(PathGetExtension(path), path + 9);  // points into the caller's text
}

TEST(Path, NoDotGivesTheSameStaticEmptyString) {
  const char* first = PathGetExtension("abc");
  const char* second = PathGetExtension("def/ghi");
  EXPECT_STREQ(first, "");
  EXPECT_EQ(first, second);
}

TEST(Path, LongPathsAreCutWithoutOverflow) {
  std::string longPath = std::string(200, 'a') + "/" + std::string(300, 'b') + ".tga";
  EXPECT_EQ(std::string(PathGetFolder(longPath.c_str())), std::string(200, 'a') + "/");
  // Only 259 of the 300 'b's come back as the base name.
  EXPECT_EQ(std::string(PathGetBaseName(longPath.c_str())), std::string(300, 'b').substr(0, 259));
  // 257 'd's plus ':' is 258 characters, inside the kept part, so the folder is the drive with
  // '\\' added.
  std::string drive = std::string(257, 'd') + ":";
  EXPECT_EQ(std::string(PathGetFolder(drive.c_str())), drive + "\\");
  // A separator beyond the first 259 characters is cut off with the rest.
  EXPECT_EQ(std::string(PathGetFolder((std::string(300, 'c') + "/x").c_str())), "");
  std::string drive2 = std::string(259, 'd') + ":";  // colon falls off the cut copy
  EXPECT_EQ(std::string(PathGetFolder(drive2.c_str())), "");
}

TEST(Memory, NegativeSizesFailAndBlocksResize) {
  EXPECT_EQ(MemAlloc(-1), nullptr);
  char* block = static_cast<char*>(MemAlloc(4));
  ASSERT_NE(block, nullptr);
  block[3] = 'x';
  EXPECT_EQ(MemRealloc(block, -5), nullptr);  // old block stays valid
  // Growing the block must keep its earlier bytes, checked through block[3].
  block = static_cast<char*>(MemRealloc(block, 1000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[3], 'x');
  MemFree(block);
  MemFree(nullptr);
}

}  // namespace
