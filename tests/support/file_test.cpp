/*
 * Tests the handle-based file layer: FileOpen loads a whole file and hands out the smallest free
 * handle number from 1 up. FileRead, FileReadLine, FileSeek and FileAtEnd then work on that
 * handle's content, and FileClose frees the number again. Other tests cover opens racing from
 * several threads, paths with backslashes, opens that must fail, and every call on a handle that
 * is not open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_dir.h"
#include "support/file.h"

namespace {

// Opens path, failing the test when it does not open.
int OpenOrFail(const std::string& path) {
  // Starting at -1 lets a FileOpen that never writes the handle fail EXPECT_GE as well.
  int handle = -1;
  EXPECT_EQ(FileOpen(&handle, path.c_str()), 0) << path;
  EXPECT_GE(handle, 1);
  return handle;
}

std::string ReadAll(int handle) {
  std::string out;
  // Seven bytes at a time forces several reads and a short final chunk, ending when FileRead
  // returns 0.
  char buf[7];
  int n;
  while ((n = FileRead(handle, sizeof buf, buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Worked order: a, b and c get 1, 2 and 3. Closing 2 lets d take 2, and after everything is closed
// the next open gets 1 again.
TEST(File, HandlesAreTheSmallestFreeNumbers) {
  ScratchDir dir;
  std::string a = dir.Write("a.txt", "a"), b = dir.Write("b.txt", "b"), c = dir.Write("c.txt", "c"),
              d = dir.Write("d.txt", "d");
  int ha = OpenOrFail(a), hb = OpenOrFail(b), hc = OpenOrFail(c);
  EXPECT_EQ(FileClose(hb), 0);
  int hd = OpenOrFail(d);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(hb, 2);
  EXPECT_EQ(hc, 3);
  EXPECT_EQ(hd, 2);
  EXPECT_EQ(ReadAll(hd), "d");
  EXPECT_EQ(FileClose(ha), 0);
  EXPECT_EQ(FileClose(hc), 0);
  EXPECT_EQ(FileClose(hd), 0);
  int again = OpenOrFail(c);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(FileClose(again), 0);
  // A second close of the same handle fails with 1.
  EXPECT_EQ(FileClose(again), 1);
}

// Files opened, read and closed on several threads at once: each thread
// reads its own file whole, and the table ends empty (the next handle is 1).
TEST(File, OpensAndClosesOnSeveralThreadsAtOnce) {
  ScratchDir dir;
  constexpr int kThreads = 8;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) paths.push_back(dir.Write(std::to_string(t) + ".txt", "file " + std::to_string(t)));
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // 300 open, read and close rounds per thread, across 8 threads, keep the handle table under
      // contention. Any failed step counts against that thread.
      for (int round = 0; round < 300; ++round) {
        int handle = 0;
        if (FileOpen(&handle, paths[static_cast<size_t>(t)].c_str()) != 0 ||
            ReadAll(handle) != "file " + std::to_string(t) || FileClose(handle) != 0)
          ++wrong[static_cast<size_t>(t)];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
  // Getting handle 1 shows that every thread's closes released their slots.
  int handle = OpenOrFail(paths[0]);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(FileClose(handle), 0);
}

TEST(File, BackslashesFindTheSameFile) {
  ScratchDir dir;
  dir.Write("sub/x.txt", "content");
  std::string path = dir.File("sub\\x.txt");
  int handle = OpenOrFail(path);
  EXPECT_EQ(ReadAll(handle), "content");
  FileClose(handle);
}

TEST(File, FailedOpensLeaveHandleZero) {
  ScratchDir dir;
  // A 300-character file name and the directory itself fail just like a missing file or folder.
  std::string tooLong = dir.File(std::string(300, 'x'));
  const std::string paths[] = {dir.File("missing.txt"), dir.File("nofolder/missing.txt"), dir.path(),
                               tooLong};
  for (const std::string& path : paths) {
    int handle = 5;
    EXPECT_EQ(FileOpen(&handle, path.c_str()), 1) << path;
    EXPECT_EQ(handle, 0);
  }
}

TEST(File, FilesOfTwoGigabytesAreRefusedBeforeLoading) {
  ScratchDir dir;
  std::string path = dir.Write("huge.bin", "");
  // Sparse: no disk space is used, and FileOpen must not allocate 2 GB.
  std::filesystem::resize_file(path, 0x80000000ull);
  int handle = 5;
  EXPECT_EQ(FileOpen(&handle, path.c_str()), 1);
  EXPECT_EQ(handle, 0);
}

TEST(File, EmptyFile) {
  ScratchDir dir;
  int handle = OpenOrFail(dir.Write("empty.txt", ""));
  // An empty file is at its end from the start. FileReadLine still succeeds with an empty line,
  // and FileRead returns 0.
  EXPECT_EQ(FileAtEnd(handle), 1);
  char line[8] = "junk";
  EXPECT_EQ(FileReadLine(handle, sizeof line, line), 0);
  EXPECT_STREQ(line, "");
  char byte;
  EXPECT_EQ(FileRead(handle, 1, &byte), 0);
  FileClose(handle);
}

// max is the buffer size including the terminator, so a longer line comes back in pieces of max -
// 1 bytes. A CR before the line feed stays in the text.
struct LineCase {
  const char* content;
  int max;
  std::vector<std::string> lines;  // every line read until FileAtEnd is 1
};

TEST(File, ReadLine) {
  const LineCase cases[] = {
      {"abcdefgh\n", 5, {"abcd", "efgh", ""}},  // the last call consumes the line feed
      {"abcd\n", 5, {"abcd", ""}},  // exactly max - 1 bytes, then the line feed alone
      {"one\r\ntwo\r\n", 100, {"one\r", "two\r"}},
      {"one\n\nthree", 100, {"one", "", "three"}},
      {"x", 100, {"x"}},
      {"\n", 2, {""}},
  };
  ScratchDir dir;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.content);
    int handle = OpenOrFail(dir.Write("lines.txt", c.content));
    std::vector<std::string> lines;
    char buf[128];
    // The cap of 10 lines stops the loop if FileAtEnd never reports the end.
    while (!FileAtEnd(handle) && lines.size() < 10) {
      ASSERT_EQ(FileReadLine(handle, c.max, buf), 0);
      lines.push_back(buf);
    }
    EXPECT_EQ(lines, c.lines);
    // At the end: success with an empty line.
    buf[0] = 'z';
    EXPECT_EQ(FileReadLine(handle, c.max, buf), 0);
    EXPECT_STREQ(buf, "");
    char untouched[2] = "u";
    // A max of 0 fails with 1 and leaves the buffer as it was.
    EXPECT_EQ(FileReadLine(handle, 0, untouched), 1);
    EXPECT_STREQ(untouched, "u");
    FileClose(handle);
  }
}

TEST(File, SeeksAreClamped) {
  ScratchDir dir;
  int handle = OpenOrFail(dir.Write("ten.bin", "0123456789"));
  char buf[16];
  // whence 0, 1 and 2 count from the start, the current position and the end. Any other whence
  // fails with 1 without moving, and every result is clamped to the range 0 to 10.
  struct SeekCase {
    int offset, whence, result;
    char next;  // byte read after the seek, 0 at the end
  };
  // Trace for {2, 1}: the previous case left the position at 3, so 3 + 2 reads '5'. For 0x7fffffff
  // from position 4, the clamp stops at the end.
  const SeekCase cases[] = {
      {-100, 0, 0, '0'}, {100, 0, 0, 0},  {3, 0, 0, '3'},  {2, 1, 0, '5'},
      {-1, 2, 0, '9'},   {0, 2, 0, 0},    {100, 2, 0, 0},  {-100, 2, 0, '0'},
      {4, 0, 0, '4'},    {0, 3, 1, '4'},  {0, -1, 1, '4'}, {0x7fffffff, 1, 0, 0},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.whence);
    EXPECT_EQ(FileSeek(handle, c.offset, c.whence), c.result);
    int n = FileRead(handle, 1, buf);
    if (c.next) {
      ASSERT_EQ(n, 1);
      EXPECT_EQ(buf[0], c.next);
      // Stepping back over the byte just read keeps each relative seek based on the position the
      // previous case set.
      FileSeek(handle, -1, 1);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(FileAtEnd(handle), 1);
    }
  }
  FileSeek(handle, 6, 0);
  // Ten bytes asked for at position 6 gives only the 4 that remain, then 0.
  EXPECT_EQ(FileRead(handle, 10, buf), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(FileRead(handle, 10, buf), 0);
  FileClose(handle);
}

TEST(File, UnknownHandles) {
  char buf[4] = "abc";
  // Handles 1 and 7 look plausible but no file is open behind them.
  for (int handle : {0, -1, 1, 7}) {
    EXPECT_EQ(FileRead(handle, 3, buf), 0);
    EXPECT_EQ(FileReadLine(handle, 3, buf), 1);
    EXPECT_EQ(FileSeek(handle, 0, 0), 1);
    EXPECT_EQ(FileAtEnd(handle), 1);
    EXPECT_EQ(FileClose(handle), 1);
  }
  EXPECT_STREQ(buf, "abc");
}

TEST(File, PathToForwardSlashes) {
  char path[] = "a\\b/c\\\\d";
  // Rewrites in place and returns 0; a doubled backslash becomes two slashes.
  EXPECT_EQ(PathToForwardSlashes(path), 0);
  EXPECT_STREQ(path, "a/b/c//d");
}

}  // namespace
