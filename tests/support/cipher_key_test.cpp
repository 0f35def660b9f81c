// The cipher key is read once, on first use, from QVT_CIPHER_KEY: this
// program sets it before anything deciphers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/cipher_fixture.h"
#include "support/file.h"

namespace {

void SetKey() {
#ifdef _WIN32
  ASSERT_EQ(_putenv_s("QVT_CIPHER_KEY", "another key"), 0);
#else
  ASSERT_EQ(setenv("QVT_CIPHER_KEY", "another key", 1), 0);
#endif
}

std::string ReadDeciphered(const std::string& path) {
  int handle = 0;
  if (FileOpen(&handle, path.c_str()) != 0) return "(not opened)";
  char buf[64];
  int n = FileRead(handle, sizeof buf, buf);
  FileClose(handle);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(CipherKey, TakenFromTheEnvironment) {
  SetKey();
  ScratchDir dir;
  std::string path = dir.Write("f.bin", EncipherWithTrailer("plain text", "another key", 7));
  EXPECT_EQ(ReadDeciphered(path), "plain text");
}

// The key's first use may come from several threads at once (files read side
// by side): each gets the whole key.
TEST(CipherKey, FirstUseFromSeveralThreadsAtOnce) {
  SetKey();
  ScratchDir dir;
  std::string path = dir.Write("f.bin", EncipherWithTrailer("plain text", "another key", 7));
  constexpr int kThreads = 8;
  std::vector<std::string> read(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { read[t] = ReadDeciphered(path); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(read[t], "plain text") << "thread " << t;
}

}  // namespace
