#include "core/output_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "support/thread_pool.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct NameCase {
  const char* path;
  const char* name;
  bool warns;
};

TEST(OutputFormName, ExtensionRule) {
  const NameCase cases[] = {
      {"track.bin", "track.wss", true},
      {"track", "track.wss", true},
      {"track.WSS", "track.wss", false},
      {"track.wss", "track.wss", false},
      {"track.", "track.wss", true},
      {"data.old/track", "data.old/track.wss", true},
      {"c:\\games\\car.tar.wss", "c:\\games\\car.tar.wss", false},
      {"c:\\games\\car.tar.gz", "c:\\games\\car.tar.wss", true},
      {"C:track.Wss", "C:track.wss", false},
      {".hidden.bin", ".hidden.wss", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    LogCaptureClear();
    char name[kOutputNameMax + 1];
    ASSERT_EQ(OutputFormName(name, c.path, "wss", LogCaptureMessage), 0);
    EXPECT_STREQ(name, c.name);
    if (c.warns) {
      ASSERT_EQ(LogCaptureLines().size(), 1u);
      EXPECT_EQ(LogCaptureLines()[0], "WARNING:: extension corrected");
    } else {
      EXPECT_TRUE(LogCaptureLines().empty());
    }
  }
}

// A path that names no file would give a hidden file named by the extension
// alone: refused, with an error naming the path.
TEST(OutputFormName, PathsThatNameNoFile) {
  for (const char* path : {"", "dir/", "dir\\", ".wss", "dir/.", "C:"}) {
    SCOPED_TRACE(path);
    LogCaptureClear();
    char name[kOutputNameMax + 1] = "x";
    EXPECT_EQ(OutputFormName(name, path, "wss", LogCaptureMessage), 1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(LogCaptureLines(),
              std::vector<std::string>{std::string("ERROR: the output file name \"") + path + "\" is empty or names a folder"});
  }
}

TEST(OutputFormName, NameOfAtMost260Characters) {
  char name[kOutputNameMax + 1];
  // 256 characters + ".wss" is exactly 260.
  std::string longest(256, 'a');
  ASSERT_EQ(OutputFormName(name, (longest + ".bin").c_str(), "wss", nullptr), 0);
  EXPECT_EQ(std::strlen(name), 260u);

  LogCaptureClear();
  std::string tooLong(257, 'a');
  EXPECT_EQ(OutputFormName(name, tooLong.c_str(), "wss", LogCaptureMessage), 1);
  EXPECT_STREQ(name, "");
  ASSERT_EQ(LogCaptureLines().size(), 1u);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);

  std::string huge(100000, 'b');
  EXPECT_EQ(OutputFormName(name, huge.c_str(), "wss", nullptr), 1);
}

TEST(OutputFile, WritesLittleEndianValuesAndPaddedNames) {
  ScratchDir dir;
  std::string target = dir.File("out.wss");
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  OutputWriteBytes(file, "WSS", 4);
  OutputWriteI32(file, -2);
  OutputWriteU32(file, 0x11223344u);
  OutputWriteF32(file, 1.0f);
  const int32_t ints[2] = {1, 258};
  const float floats[2] = {-2.0f, 0.5f};
  OutputWriteI32s(file, ints, 2);
  OutputWriteF32s(file, floats, 2);
  OutputWriteI32s(file, ints, 0);
  char dirty[8];
  std::memset(dirty, 'x', sizeof dirty);
  std::memcpy(dirty, "ab", 3);
  OutputWriteName(file, dirty, 6);          // "ab" then zeros, never the x's after it
  OutputWriteName(file, "abcdefgh", 4);     // cut to 3 characters and its terminator
  OutputWriteName(file, nullptr, 2);
  ASSERT_EQ(OutputFileClose(file), 0);

  const Bytes expected = {'W', 'S', 'S', 0,    0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11,
                          0,   0,   0x80, 0x3F, 1,    0,    0,    0,    2,    1,    0,    0,
                          0,   0,   0,    0xC0, 0,    0,    0,    0x3F, 'a',  'b',  0,    0,
                          0,   0,   'a',  'b',  'c',  0,    0,    0};
  EXPECT_EQ(ReadFileBytes(target), expected);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.wss"});
}

// Every NaN, whatever its sign and payload, is written as 0x7FC00000, alone
// and in arrays; infinities and zeros keep their signs.
TEST(OutputFile, NonFiniteValuesHaveOneWrittenForm) {
  const uint32_t nanBits[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFFFFFFFu, 0x7FA12345u};
  const uint32_t keptBits[] = {0x7F800000u, 0xFF800000u, 0x80000000u, 0x00000000u, 0x00000001u, 0x7F7FFFFFu};
  std::vector<float> values;
  std::vector<uint32_t> expected;
  auto add = [&](uint32_t bits, uint32_t written) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
    expected.push_back(written);
    EXPECT_EQ(OutputFloatBits(f), written) << std::hex << bits;
  };
  for (uint32_t bits : nanBits) add(bits, kOutputNaNBits);
  for (uint32_t bits : keptBits) add(bits, bits);
  ScratchDir dir;
  std::string target = dir.File("out.wss");
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  for (float f : values) OutputWriteF32(file, f);
  OutputWriteF32s(file, values.data(), static_cast<int>(values.size()));
  ASSERT_EQ(OutputFileClose(file), 0);
  Bytes want;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t bits : expected) {
      for (int k = 0; k < 4; ++k) want.push_back(static_cast<unsigned char>(bits >> (8 * k)));
    }
  }
  EXPECT_EQ(ReadFileBytes(target), want);
}

// Large arrays (a mesh's streams) are checked or converted side by side on
// the thread pool and written a slab at a time: the bytes are those of one
// value after another, on 1 thread and on several, at every size around the
// slab and piece boundaries, for floats with NaNs (converted) and without
// (written as stored), negative zeros included, and for integers; a failed
// write of a large array is still reported and keeps the older file.
TEST(OutputFile, LargeArraysGiveTheSameBytesOnAnyThreadCount) {
  const int sizes[] = {(1 << 16) - 1, 1 << 16, (1 << 16) + 1, 1 << 20, (1 << 20) + 1, (5 << 19) + 12345};
  const int threadCounts[] = {1, 3, 8};
  ScratchDir dir;
  for (int size : sizes) {
    std::vector<float> floats(static_cast<size_t>(size));
    std::vector<int32_t> ints(static_cast<size_t>(size));
    std::vector<float> plain(static_cast<size_t>(size));  // no NaN
    Bytes want(static_cast<size_t>(size) * 12);
    for (int i = 0; i < size; ++i) {
      uint32_t bits = 0x3F800000u + static_cast<uint32_t>(i) * 2654435761u % 0x01000000u;
      if (i % 65536 == 65535 || i % 262144 == 0) bits = 0xFFC01234u;  // a NaN at piece edges
      if (i % 1000 == 7) bits = 0x80000000u;
      std::memcpy(&floats[static_cast<size_t>(i)], &bits, 4);
      ints[static_cast<size_t>(i)] = static_cast<int32_t>(bits ^ 0x5A5A5A5Au) - i;
      const uint32_t plainBits = bits == 0xFFC01234u ? 0xC0000000u : bits;
      std::memcpy(&plain[static_cast<size_t>(i)], &plainBits, 4);
      const uint32_t written[3] = {OutputFloatBits(floats[static_cast<size_t>(i)]),
                                   static_cast<uint32_t>(ints[static_cast<size_t>(i)]), plainBits};
      for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 4; ++k)
          want[static_cast<size_t>(w) * size * 4 + 4 * static_cast<size_t>(i) + k] =
              static_cast<unsigned char>(written[w] >> (8 * k));
    }
    for (int threads : threadCounts) {
      SCOPED_TRACE(std::to_string(size) + " values on " + std::to_string(threads) + " threads");
      ThreadPoolSetThreadCount(threads);
      std::string target = dir.File("large.qvt");
      OutputFile file;
      ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
      OutputWriteF32s(file, floats.data(), size);
      OutputWriteI32s(file, ints.data(), size);
      OutputWriteF32s(file, plain.data(), size);
      EXPECT_EQ(file.written, want.size());
      ASSERT_EQ(OutputFileClose(file), 0);
      EXPECT_TRUE(ReadFileBytes(target) == want);
    }
  }
  ThreadPoolSetThreadCount(0);
}

TEST(OutputFile, ReplacesAnOlderFileOnlyWhenComplete) {
  ScratchDir dir;
  std::string target = dir.File("out.anm");
  WriteFileBytes(target, Bytes{1, 2, 3});
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  OutputWriteU32(file, 7);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{1, 2, 3}));  // untouched while writing
  ASSERT_EQ(OutputFileClose(file), 0);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{7, 0, 0, 0}));

  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  OutputWriteU32(file, 9);
  OutputFileDiscard(file);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{7, 0, 0, 0}));  // a discarded file is not placed
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.anm"});
}

TEST(OutputFile, UncreatableFileLogsErrorNamingIt) {
  ScratchDir dir;
  WriteFileBytes(dir.File("plainfile"), Bytes{0});
  const std::string targets[] = {dir.File("missing/out.wss"), dir.File("plainfile/out.wss")};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    LogCaptureClear();
    OutputFile file;
    EXPECT_EQ(OutputFileOpen(file, target.c_str(), LogCaptureMessage), 1);
    OutputWriteI32(file, 1);  // harmless on a file that is not open
    EXPECT_EQ(OutputFileClose(file), 1);
    EXPECT_FALSE(FileExists(target));  // nothing placed
    ASSERT_EQ(LogCaptureLines().size(), 1u);
    EXPECT_EQ(LogCaptureLines()[0].rfind("ERROR: ", 0), 0u);
    EXPECT_NE(LogCaptureLines()[0].find(target), std::string::npos);
  }
}

TEST(OutputFile, FullDiskKeepsTheOlderFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no always-full device";
#endif
  // One slab, and many slabs written from memory by the pool's threads.
  ThreadPoolSetThreadCount(8);
  for (int count : {100000, 3 << 20}) {
    SCOPED_TRACE(count);
    ScratchDir dir;
    std::string target = dir.File("out.wss");
    WriteFileBytes(target, Bytes{'o', 'l', 'd'});
    LogCaptureClear();
    OutputFile file;
    ASSERT_EQ(OutputFileOpen(file, target.c_str(), LogCaptureMessage), 0);
    // Send the writes to a device that is always full.
    std::fclose(file.stream);
    file.stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(file.stream, nullptr);
    std::vector<float> many(static_cast<size_t>(count), 1.0f);
    OutputWriteF32s(file, many.data(), count);
    EXPECT_EQ(OutputFileClose(file), 1);
    ASSERT_EQ(LogCaptureLines().size(), 1u);
    EXPECT_EQ(LogCaptureLines()[0].rfind("ERROR: cannot write output file " + target, 0), 0u);
    EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.wss"});
  }
  ThreadPoolSetThreadCount(0);
}

TEST(OutputFile, TargetThatCannotBeReplacedKeepsNothingBehind) {
  ScratchDir dir;
  std::string target = dir.File("folder.wss");
  ASSERT_TRUE(std::filesystem::create_directory(target));
  WriteFileBytes(target + "/inside", Bytes{5});
  LogCaptureClear();
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), LogCaptureMessage), 0);
  OutputWriteI32(file, 1);
  EXPECT_EQ(OutputFileClose(file), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: cannot replace output file"), 1);
  EXPECT_EQ(ReadFileBytes(target + "/inside"), Bytes{5});
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"folder.wss"});
}

TEST(OutputFile, StaleTemporaryLinkIsNotFollowed) {
  ScratchDir dir;
  std::string target = dir.File("out.wss");
  std::string victim = dir.File("victim");
  WriteFileBytes(victim, Bytes{'v'});
  std::error_code linkError;
  std::filesystem::create_symlink(victim, target + ".tmp", linkError);
#ifdef _WIN32
  // Windows lets only privileged users make links.
  if (linkError) GTEST_SKIP() << "cannot make a symbolic link here: " << linkError.message();
#endif
  ASSERT_FALSE(linkError) << linkError.message();
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  OutputWriteU32(file, 3);
  ASSERT_EQ(OutputFileClose(file), 0);
  EXPECT_EQ(ReadFileBytes(victim), Bytes{'v'});
  EXPECT_EQ(ReadFileBytes(target), (Bytes{3, 0, 0, 0}));
  // The link is not ours: it stays.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"out.wss", "out.wss.tmp", "victim"}));
}

// Files of the user's that look like temporary files are never removed or
// changed: each export writes a fresh temporary file of its own, and a second
// file open on the same target gets another one.
TEST(OutputFile, TemporaryNameIsFreshAndOwn) {
  ScratchDir dir;
  std::string target = dir.File("out.wss");
  WriteFileBytes(target + ".tmp", Bytes{'u'});
  OutputFile first;
  OutputFile second;
  ASSERT_EQ(OutputFileOpen(first, target.c_str(), nullptr), 0);
  ASSERT_EQ(OutputFileOpen(second, target.c_str(), nullptr), 0);
  const std::string firstName = first.temporary;
  EXPECT_NE(firstName, second.temporary);
  EXPECT_EQ(firstName.rfind(target + ".", 0), 0u);
  EXPECT_NE(firstName, target + ".tmp");
  EXPECT_TRUE(FileExists(firstName));
  OutputWriteU32(first, 1);
  OutputWriteU32(second, 2);
  OutputFileDiscard(second);
  ASSERT_EQ(OutputFileClose(first), 0);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(ReadFileBytes(target + ".tmp"), Bytes{'u'});
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"out.wss", "out.wss.tmp"}));
}

// A target so long that "<target>.<8 hex digits>.tmp" would pass 259
// characters (more than Windows takes) gets "<folder>~<8 hex digits>.tmp".
TEST(OutputFile, LongTargetGetsAShortTemporaryName) {
  ScratchDir dir;
  const std::string target = dir.File(std::string(259 - dir.path().size() - 4, 'n') + ".wss");
  ASSERT_EQ(target.size(), 259u);
  OutputFile file;
  ASSERT_EQ(OutputFileOpen(file, target.c_str(), nullptr), 0);
  const std::string temporary = file.temporary;
  EXPECT_EQ(temporary.size(), dir.path().size() + 13);
  EXPECT_EQ(temporary.rfind(dir.path() + "~", 0), 0u) << temporary;
  OutputWriteU32(file, 7);
  ASSERT_EQ(OutputFileClose(file), 0);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{7, 0, 0, 0}));
  EXPECT_FALSE(FileExists(temporary));
}

TEST(OutputFile, OverlongTargetIsRefused) {
  LogCaptureClear();
  std::string target(kOutputNameMax + 1, 'a');
  OutputFile file;
  EXPECT_EQ(OutputFileOpen(file, target.c_str(), LogCaptureMessage), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(OutputFileClose(file), 1);
}

}  // namespace
