/*
 * Checks the deciphering behind FileOpen against the tests' own reference RC4. It covers the
 * default key, how many keystream bytes Rc4Init drops, and that Rc4Apply continues one keystream
 * across calls. It also covers which trailers make FileOpen decipher a file and which leave it as
 * stored. Each file is written to a scratch directory and read back whole through
 * LoadThroughFileOpen.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/scratch_dir.h"
#include "fixtures/cipher_fixture.h"
#include "support/cipher.h"
#include "support/file.h"

namespace {

const std::string kKey = "Tq9&Hm#Wz!Ke4pBv";

// Reads at most 64 KiB in a single FileRead call and cuts the string to the count returned, so
// contents compare byte for byte, zero bytes included.
std::string LoadThroughFileOpen(const std::string& path) {
  int handle = 0;
  EXPECT_EQ(FileOpen(&handle, path.c_str()), 0);
  std::string out(1 << 16, '\0');
  int n = FileRead(handle, static_cast<int>(out.size()), &out[0]);
  out.resize(static_cast<size_t>(n));
  FileClose(handle);
  return out;
}

// Nothing in this program sets QVT_CIPHER_KEY, so CipherKey must report kKey with its full 16-byte
// length.
TEST(Cipher, StandardKeyByDefault) {
  int length = 0;
  const unsigned char* key = CipherKey(&length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length)), kKey);
}

// Enciphering zeros yields the keystream itself. With 256 passed to Rc4Init, the 40 bytes out must
// equal reference keystream bytes 256 to 295, the same drop EncipherWithTrailer makes for a
// discard count of 0.
TEST(Cipher, DiscardZeroDropsExactly256KeystreamBytes) {
  Rc4State state;
  Rc4Init(&state, reinterpret_cast<const unsigned char*>(kKey.data()), 16, 0 + 256);
  std::string zeros(40, '\0');
  Rc4Apply(&state, reinterpret_cast<unsigned char*>(&zeros[0]), 40);
  EXPECT_EQ(zeros, ReferenceKeystream(kKey, 296).substr(256));
}

TEST(Cipher, Rc4StateCarriesOnBetweenCalls) {
  Rc4State state;
  Rc4Init(&state, reinterpret_cast<const unsigned char*>("Key"), 3, 0);
  std::string bytes(10, '\0');
  // Three bytes, then seven: the second call must resume the stream where the first stopped,
  // giving the same ten bytes as a single call.
  Rc4Apply(&state, reinterpret_cast<unsigned char*>(&bytes[0]), 3);
  Rc4Apply(&state, reinterpret_cast<unsigned char*>(&bytes[3]), 7);
  // The classic RC4 vector: key "Key" gives the keystream EB 9F 77 81 B7 34 CA 72 A7 19.
  EXPECT_EQ(bytes, std::string("\xEB\x9F\x77\x81\xB7\x34\xCA\x72\xA7\x19", 10));
}

struct TrailerCase {
  const char* what;
  std::string file;
  std::string expected;  // content FileOpen delivers
};

TEST(Cipher, TrailerOnLoad) {
  const std::string plain = "num_lights = 1\r\nlight0\r\n{\r\n}\r\n";
  // The trailer's length field is the real length plus one, which FileOpen must refuse, delivering
  // the file unchanged.
  std::string offByOne = EncipherWithTrailer(plain, kKey, 0, static_cast<long long>(plain.size()) + 1);
  std::string hugeDiscard = EncipherWithTrailer("abc", kKey, 0);
  // The discard field occupies bytes size - 8 to size - 5, low byte first.
  hugeDiscard[hugeDiscard.size() - 8] = '\xF0';  // discard count 0xFFFFFFF0
  for (int k = 1; k < 4; ++k) hugeDiscard[hugeDiscard.size() - 8 + static_cast<size_t>(k)] = '\xFF';
  std::string badMagic = EncipherWithTrailer(plain, kKey, 0);
  // Byte size - 12 is the first byte of the magic field.
  badMagic[badMagic.size() - 12] = 'Q';
  // A case whose expected content is the file itself must come back as stored: a wrong length,
  // magic or discard, or a file shorter than the 12-byte trailer.
  const TrailerCase cases[] = {
      {"discard 0", EncipherWithTrailer(plain, kKey, 0), plain},
      {"discard 1000", EncipherWithTrailer(plain, kKey, 1000), plain},
      {"largest discard", EncipherWithTrailer("x", kKey, kCipherMaxDiscard), "x"},
      {"empty plain text", EncipherWithTrailer("", kKey, 5), ""},
      {"length off by one", offByOne, offByOne},
      {"discard near 2^32", hugeDiscard, hugeDiscard},
      {"discard just too large", EncipherWithTrailer("x", kKey, kCipherMaxDiscard + 1),
       EncipherWithTrailer("x", kKey, kCipherMaxDiscard + 1)},
      {"bad magic", badMagic, badMagic},
      {"11 bytes", std::string("PYRC\0\0\0\0\0\0\0", 11), std::string("PYRC\0\0\0\0\0\0\0", 11)},
  };
  ScratchDir dir;
  for (const TrailerCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadThroughFileOpen(dir.Write("f.bin", c.file)), c.expected);
  }
}

}  // namespace
