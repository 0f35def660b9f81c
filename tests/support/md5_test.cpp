/*
 * Checks the MD5 routines against fixed digests, against the md5sum program and against
 * themselves. Digest drives Md5Init, Md5Update and Md5Final over one buffer, in that order, and
 * Hex prints the 16 bytes as lowercase hex, the same form md5sum prints. The other tests check
 * three more things: feeding the data in pieces must give the same digest, Md5Final must leave the
 * context all zero, and Md5Encode and Md5Decode must put the low byte of each word first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/posix_tools.h"
#include "common/scratch_dir.h"
#include "support/md5.h"

namespace {

// Each byte becomes two digits, high nibble first: 0x4a gives '4' from 0x4a >> 4 and 'a' from 0x4a
// & 15.
std::string Hex(const unsigned char* bytes, int n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int k = 0; k < n; ++k) {
    out += kDigits[bytes[k] >> 4];
    out += kDigits[bytes[k] & 15];
  }
  return out;
}

std::string Digest(const std::string& data) {
  Md5Context context;
  Md5Init(&context);
  // The length goes in as a 32-bit count, so a buffer must stay under 4 GiB; the 5 MB buffer below
  // fits easily.
  Md5Update(&context, data.data(), static_cast<std::uint32_t>(data.size()));
  unsigned char digest[16];
  Md5Final(digest, &context);
  return Hex(digest, 16);
}

TEST(Md5, TestSuiteOfRfc1321) {
  const char* cases[][2] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) EXPECT_EQ(Digest(c[0]), c[1]) << c[0];
}

TEST(Md5, FinalZeroFillsTheContext) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, "abc", 3);
  unsigned char digest[16];
  Md5Final(digest, &context);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
  // Reads the context as raw bytes, so any state left behind after Md5Final fails here and reports
  // the offset of the first nonzero byte.
  for (size_t k = 0; k < sizeof context; ++k) ASSERT_EQ(bytes[k], 0) << k;
}

TEST(Md5, PiecesGiveTheSameDigestAsOneUpdate) {
  std::string data(1000, '\0');
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 7 + 3);
  // Piece sizes 63, 64 and 65 end just before, on and just after the 64-byte block boundary; 1 and
  // 999 are the smallest and the nearly whole splits.
  for (size_t piece : {1u, 7u, 63u, 64u, 65u, 999u}) {
    Md5Context context;
    Md5Init(&context);
    for (size_t at = 0; at < data.size(); at += piece) {
      // The last piece is shorter when piece does not divide 1000: with piece 7, 142 pieces cover
      // 994 bytes and the last one holds 6.
      size_t n = std::min(piece, data.size() - at);
      Md5Update(&context, data.data() + at, static_cast<std::uint32_t>(n));
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    EXPECT_EQ(Hex(digest, 16), Digest(data)) << piece;
  }
}

// Random buffers of 0 to 130 bytes (every length around the 56- and 64-byte
// padding limits) and one of 5 MB, checked against the md5sum program.
TEST(Md5, SameDigestsAsMd5sum) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("md5sum");
  ScratchDir dir;
  std::mt19937 random(2024);
  std::vector<std::string> buffers;
  for (size_t n = 0; n <= 130; ++n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(random());
    buffers.push_back(b);
  }
  std::string big(5 * 1024 * 1024, '\0');
  for (char& c : big) c = static_cast<char>(random());
  buffers.push_back(big);
  std::string command = "md5sum";
  // Each buffer goes to its own file b0, b1 and so on, quoted so that every path stays one
  // argument. md5sum prints one line per file in argument order, so line k belongs to buffer k.
  for (size_t k = 0; k < buffers.size(); ++k) command += " '" + dir.Write("b" + std::to_string(k), buffers[k]) + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  size_t k = 0;
  while (std::fgets(line, sizeof line, pipe) && k < buffers.size()) {
    // The first 32 characters of an md5sum line are the hex digest; the file name follows them.
    EXPECT_EQ(Digest(buffers[k]), std::string(line, 32)) << "buffer of " << buffers[k].size() << " bytes";
    ++k;
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(k, buffers.size());
}

TEST(Md5, EncodeAndDecodeAreLittleEndian) {
  std::uint32_t words[2] = {0x04030201, 0xddccbbaa};
  unsigned char bytes[8];
  Md5Encode(bytes, words, 8);
  // Word 0x04030201 must come out as bytes 01 02 03 04, and 0xddccbbaa as aa bb cc dd.
  EXPECT_EQ(Hex(bytes, 8), "01020304aabbccdd");
  std::uint32_t back[2];
  Md5Decode(back, bytes, 8);
  EXPECT_EQ(back[0], words[0]);
  EXPECT_EQ(back[1], words[1]);
}

}  // namespace
