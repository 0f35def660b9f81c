/*
 * Tests the texture blob writer, which packs pixels by a format code, compresses them as raw
 * deflate at level 9 and puts an 8-byte header in front. Roundtrip is the shared check. It
 * compresses, compares the header with the format byte followed by seven zeros, and inflates the
 * rest. It also requires the stream to match one deflate call over the packed bytes, then frees
 * the blob and expects the pointer cleared. The tests cover the byte picks of each format,
 * six-face images, a large random image and an empty image. Bad arguments must return 1 and leave
 * no blob.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/blob.h"

namespace {

// Negative window bits select raw deflate with no zlib header, matching the blob's stream. The 16
// spare bytes let a stream that inflates to slightly more than expected still finish, so the size
// check after the call reports it.
std::string Inflate(const unsigned char* data, int size, size_t expected) {
  std::string out(expected + 16, '\0');
  z_stream z = {};
  inflateInit2(&z, -15);
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  out.resize(z.total_out);
  return out;
}

// What one deflate() call with the blob's settings makes of data.
std::string OneDeflateCall(const std::string& data) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that a single Z_FINISH call always completes and returns
  // Z_STREAM_END.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Compresses, checks the header and that the stream is one deflate call's
// bytes, and returns the packed bytes the stream inflates to.
std::string Roundtrip(const std::vector<std::uint32_t>& pixels, int width, int height, int format,
                      size_t packedSize) {
  TextureBlob* blob = nullptr;
  int size = 0;
  EXPECT_EQ(BlobCompress(&blob, &size, pixels.data(), width, height, format), 0);
  if (!blob) return "<no blob>";
  const unsigned char header[8] = {static_cast<unsigned char>(format), 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(blob, header, 8), 0);
  std::string packed = Inflate(blob + 8, size - 8, packedSize);
  EXPECT_EQ(packed.size(), packedSize);
  // Byte-for-byte equality with one deflate call means the blob's stream must not depend on how
  // its output buffer was grown.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob + 8), static_cast<size_t>(size - 8)), OneDeflateCall(packed));
  EXPECT_EQ(BlobFree(&blob), 0);
  EXPECT_EQ(blob, nullptr);
  return packed;
}

TEST(Blob, OnePixelInEveryFormat) {
  std::uint32_t pixel;
  // The bytes are copied in memory order. Format 0 keeps all four, 1 the first three, 2 only the
  // fourth and 3 only the first.
  const unsigned char bytes[4] = {0x33, 0x22, 0x11, 0x80};
  std::memcpy(&pixel, bytes, 4);
  const std::string expected[6] = {"\x33\x22\x11\x80", "\x33\x22\x11", "\x80", "\x33",
                                   std::string(6, ' '), std::string(6, ' ')};
  for (int format = 0; format < 4; ++format)
    EXPECT_EQ(Roundtrip({pixel}, 1, 1, format, expected[format].size()), expected[format]) << format;
  // Format 4 takes six faces of four bytes per pixel: 6 × 4 = 24 bytes for a 1 × 1 image.
  std::vector<std::uint32_t> faces(6, pixel);
  EXPECT_EQ(Roundtrip(faces, 1, 1, 4, 24), expected[0] + expected[0] + expected[0] + expected[0] + expected[0] +
                                              expected[0]);
}

TEST(Blob, SixFacesPackFaceAfterFace) {
  const int width = 3, height = 2;
  // Format 5 keeps three bytes per pixel over six faces: 6 × 3 × 3 × 2 = 108 bytes. The 0xEE
  // fourth byte must never appear.
  std::vector<std::uint32_t> pixels(6 * width * height);
  std::string expected;
  for (size_t k = 0; k < pixels.size(); ++k) {
    unsigned char b[4] = {static_cast<unsigned char>(k), static_cast<unsigned char>(k + 100),
                          static_cast<unsigned char>(k + 200), 0xEE};
    std::memcpy(&pixels[k], b, 4);
    expected.append(reinterpret_cast<char*>(b), 3);
  }
  EXPECT_EQ(Roundtrip(pixels, width, height, 5, 18 * width * height), expected);
}

TEST(Blob, IncompressibleDataLargerThanOneGrowthStep) {
  // Linear-congruential values do not compress, so the stream is larger than the packed 65536
  // bytes. Format 0 copies each pixel unchanged, so the packed bytes equal the pixel memory.
  const int width = 128, height = 128;  // 65536 bytes with code 0
  std::vector<std::uint32_t> pixels(width * height);
  std::uint32_t state = 1;
  for (std::uint32_t& p : pixels) p = state = state * 1664525u + 1013904223u;
  std::string packed = Roundtrip(pixels, width, height, 0, 4 * width * height);
  EXPECT_EQ(std::memcmp(packed.data(), pixels.data(), packed.size()), 0);
}

// A zero width or height still gives a header and a stream that inflates to nothing.
TEST(Blob, EmptyImage) {
  EXPECT_EQ(Roundtrip({}, 0, 0, 0, 0), "");
  EXPECT_EQ(Roundtrip({}, 16, 0, 5, 0), "");
}

TEST(Blob, BadArgumentsGiveNoBlob) {
  std::uint32_t pixel = 0;
  struct Bad {
    int width, height, format;
  };
  // These cases hold format codes outside 0 to 5, negative sizes, and sizes whose byte counts
  // exceed an int (65536 × 65536 alone is 2^32).
  const Bad cases[] = {{1, 1, -1}, {1, 1, 6}, {1, 1, 100}, {-1, 1, 0}, {1, -1, 0}, {65536, 65536, 0}, {32768, 32768, 4}};
  for (const Bad& c : cases) {
    // The blob and size are preloaded with non-null and non-zero values to show that a failure
    // clears both.
    TextureBlob* blob = reinterpret_cast<TextureBlob*>(&pixel);
    int size = 5;
    EXPECT_EQ(BlobCompress(&blob, &size, &pixel, c.width, c.height, c.format), 1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0);
  }
}

}  // namespace
