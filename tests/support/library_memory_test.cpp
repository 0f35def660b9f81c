// The C libraries running out of memory: zlib, libjpeg and the C library's
// streams report it as a code of theirs, which must be counted as a failure
// (MemFailureCount moves, so the export fails) rather than pass for damaged
// or missing input. Each case makes the nth allocation of one library fail
// through the test hook, for every n the call makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/zip_fixture.h"
#include "support/blob.h"
#include "support/file.h"
#include "support/image.h"
#include "support/memory.h"
#include "support/temp_file.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(QVT_TEST_DATA) + "/images/" + name; }

// What one call did with the nth allocation of source failing.
struct Step {
  bool succeeded;
  bool counted;       // MemFailureCount moved
  int64_t allocations;  // allocations of source the call asked for
};

Step RunFailing(unsigned source, int64_t n, const std::function<bool()>& call) {
  const uint64_t before = MemFailureCount();
  MemTestFailAllocation(n, source);
  const bool succeeded = call();
  const int64_t seen = MemTestAllocationsSeen();
  MemTestFailAllocation(0);
  return Step{succeeded, MemFailureCount() != before, seen};
}

// Walks n from 1 until the call needs fewer allocations of source than n:
// every step with a failing allocation must fail and be counted; the call
// must take at least one such allocation, and succeed uncounted without the
// hook.
void ExpectEveryFailureCounted(unsigned source, const std::function<bool()>& call) {
  const Step whole = RunFailing(source, INT64_MAX, call);
  ASSERT_TRUE(whole.succeeded);
  EXPECT_FALSE(whole.counted);
  ASSERT_GT(whole.allocations, 0);
  for (int64_t n = 1; n <= whole.allocations; ++n) {
    const Step step = RunFailing(source, n, call);
    EXPECT_FALSE(step.succeeded) << "allocation " << n << " of " << whole.allocations;
    EXPECT_TRUE(step.counted) << "allocation " << n << " of " << whole.allocations;
  }
}

std::vector<uint32_t> Pixels(int count) {
  std::vector<uint32_t> pixels(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = 0x01020304u * static_cast<uint32_t>(i + 1);
  return pixels;
}

TEST(LibraryMemory, ZlibFailuresOfABlobAreCounted) {
  const std::vector<uint32_t> pixels = Pixels(64 * 64);
  ExpectEveryFailureCounted(kMemTestZlib, [&] {
    TextureBlob* blob = nullptr;
    int size = 0;
    const bool made = BlobCompress(&blob, &size, pixels.data(), 64, 64, 0) == 0;
    if (made) {
      EXPECT_GT(size, kBlobHeaderSize);
    }
    BlobFree(&blob);
    return made;
  });
}

// Whether path opens through the file layer (it is closed again).
bool OpensAndCloses(const std::string& path) {
  int handle = 0;
  if (FileOpen(&handle, path.c_str()) != 0) return false;
  FileClose(handle);
  return true;
}

TEST(LibraryMemory, ZlibFailuresOfAPackageMemberAreCounted) {
  ScratchDir dir;
  const std::string content(5000, 'q');
  const ZipArchive zip = ZipBuild({{"inner/texture.tga", content, 8}});
  dir.Write("inner.pkz", zip.bytes);
  const std::string path = dir.File("inner/texture.tga");
  ExpectEveryFailureCounted(kMemTestZlib, [&] { return OpensAndCloses(path); });
}

TEST(LibraryMemory, StreamFailuresOfAnOpenAreCounted) {
  ScratchDir dir;
  const std::string path = dir.Write("file.bin", "bytes");
  ExpectEveryFailureCounted(kMemTestStream, [&] {
    std::FILE* file = FileOpenRegular(path.c_str(), nullptr);
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  });
  ExpectEveryFailureCounted(kMemTestStream, [&] { return OpensAndCloses(path); });
}

// A temporary file whose stream cannot be made is not left behind.
TEST(LibraryMemory, StreamFailuresOfATemporaryFileAreCountedAndLeaveNoFile) {
  ScratchDir dir;
  const std::string target = dir.File("out.bin");
  ExpectEveryFailureCounted(kMemTestStream, [&] {
    char name[512];
    errno = 0;
    std::FILE* stream = TempFileCreate(target.c_str(), name, sizeof name);
    if (stream == nullptr) {
      EXPECT_EQ(errno, ENOMEM);
      return false;
    }
    std::fclose(stream);
    TempFileRemove(name);
    return true;
  });
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

// The image opened and decoded whole.
bool OpenAndDecode(const std::string& path) {
  Image image = {};
  const bool read = ImageOpen(&image, path.c_str(), 0) == 0 && image.pixels != nullptr;
  ImageFree(&image);
  return read;
}

TEST(LibraryMemory, JpegFailuresAreCounted) {
  for (const char* name : {"jpeg_baseline.jpg", "jpeg_progressive.jpg", "jpeg_grey.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = DataPath(name);
    ExpectEveryFailureCounted(kMemTestJpeg, [&] { return OpenAndDecode(path); });
  }
}

// Damaged files stay what they were: failed images, no failure counted.
TEST(LibraryMemory, DamagedJpegIsNoMemoryFailure) {
  ScratchDir dir;
  const std::vector<unsigned char> good = ReadFileBytes(DataPath("jpeg_progressive.jpg"));
  ASSERT_FALSE(good.empty());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.jpg", ""},
      {"soi_only.jpg", "\xFF\xD8"},
      {"header_only.jpg", std::string(good.begin(), good.begin() + 40)},
      {"garbage.jpg", std::string(300, '\x5A')},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    const uint64_t before = MemFailureCount();
    EXPECT_FALSE(OpenAndDecode(path)) << c.name;
    EXPECT_EQ(MemFailureCount(), before) << c.name;
  }
}

TEST(LibraryMemory, ThreadStartHookCountsFromTheNthOn) {
  MemTestFailThreadStarts(3);
  EXPECT_FALSE(MemTestThreadStartFails());
  EXPECT_FALSE(MemTestThreadStartFails());
  EXPECT_TRUE(MemTestThreadStartFails());
  EXPECT_TRUE(MemTestThreadStartFails());
  EXPECT_EQ(MemTestThreadStartsSeen(), 4);
  MemTestFailThreadStarts(0);
  EXPECT_FALSE(MemTestThreadStartFails());
}

TEST(LibraryMemory, PageSizeIsAPowerOfTwo) {
  const size_t page = MemPageSize();
  EXPECT_GE(page, 4096u);
  EXPECT_EQ(page & (page - 1), 0u);
}

}  // namespace
