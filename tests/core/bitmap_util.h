// Fixtures for the bitmap tests: small TGA images made on the fly, side files,
// digests, and a reader for the stored bitmap record layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_image.h"

namespace bitmap_test {

using Bytes = std::vector<uint8_t>;

// The image fixtures shared with the other test folders.
using test_image::BottomUp;
using test_image::MakeImage;
using test_image::TestImage;
using test_image::WriteDamagedTga;
using test_image::WriteTga;

// Writes text to path (folders made).
void WriteText(const std::string& path, const std::string& text);

// MD5 of bytes, and of the alpha (fourth) byte of each 4-byte pixel.
Bytes Md5Of(const Bytes& bytes);
Bytes Md5OfAlpha(const Bytes& rgba);
Bytes DigestBytes(const uint8_t* digest);

// Inflates raw deflate data (window bits -15) expecting exactly size bytes;
// false when the stream is damaged or gives another size.
bool InflateExact(const uint8_t* data, size_t length, size_t size, Bytes* out);

// A cursor over a stored bitmap record. Every read past the end sets failed.
struct RecordReader {
  const Bytes& bytes;
  size_t position = 0;
  bool failed = false;
  explicit RecordReader(const Bytes& b) : bytes(b) {}
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32();
  Bytes Take(size_t count);
  std::string Name();  // 100-byte name field; also checks the zero padding
  bool paddingClean = true;
};

// A .shd block "reflection" with the three factors 0.25, 0.75 and 2, left
// open for further keys.
extern const char* const kFactors;

// A textured bitmap under root (ending in '/'): tex/car.tga (8 x 4) with
// car.shd (reflection factors and map, environment cube, alpha mask), car.lyr
// (one layer with an image, a frame and its own .shd with a bump map) and
// car.flg (clampu).
void WriteTexturedBitmap(const std::string& root);

// One blob read back: its byte count, format code and inflated bytes.
struct StoredBlob {
  uint32_t size = 0;
  int code = -1;
  Bytes data;
  bool inflated = false;
};
// Reads a blob whose pixels are width x height (x 6 for codes 4, 5).
StoredBlob ReadBlob(RecordReader& reader, int width, int height);

}  // namespace bitmap_test
