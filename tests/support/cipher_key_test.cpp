// The cipher key is read once, on first use, from QVT_CIPHER_KEY: this
// program sets it before anything deciphers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/scratch_dir.h"
#include "fixtures/cipher_fixture.h"
#include "support/file.h"

namespace {

TEST(CipherKey, TakenFromTheEnvironment) {
#ifdef _WIN32
  ASSERT_EQ(_putenv_s("QVT_CIPHER_KEY", "another key"), 0);
#else
  ASSERT_EQ(setenv("QVT_CIPHER_KEY", "another key", 1), 0);
#endif
  ScratchDir dir;
  std::string path = dir.Write("f.bin", EncipherWithTrailer("plain text", "another key", 7));
  int handle = 0;
  ASSERT_EQ(FileOpen(&handle, path.c_str()), 0);
  char buf[64];
  int n = FileRead(handle, sizeof buf, buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "plain text");
  FileClose(handle);
}

}  // namespace
