// BMP: uncompressed Windows bitmaps of 24 or 32 bits per pixel, rows stored
// bottom row first. Little-endian; the fields read are:
//   0 "BM", 10 offset of the pixel data u32, 14 info header size u32,
//   18 width i32, 22 height i32, 28 bits per pixel u16, 30 compression u32.
// 24-bit rows are padded to a multiple of 4 bytes; 32-bit rows need none.
#include <cstdint>

#include "support/image.h"
#include "support/image_file.h"

namespace {

constexpr int kHeaderSize = 54;
constexpr int kInfoHeaderMin = 40;  // BITMAPINFOHEADER and its later extensions

uint32_t ReadU32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct BmpHeader {
  int width;
  int height;
  int depth;
  int64_t pixelOffset;
  int64_t rowBytes;
};

// Refused: other magic, the old 12-byte core header (its fields lie
// elsewhere), depths other than 24 and 32, any compression (bit-field masks
// included), a width or height that is not positive (top-down bitmaps store
// a negative height), pixel data said to start inside the header, and files
// that end before the last row.
int ParseHeader(const uint8_t* data, int size, BmpHeader* h) {
  if (size < kHeaderSize || data[0] != 'B' || data[1] != 'M') return 1;
  h->pixelOffset = ReadU32(data + 10);
  const uint32_t infoSize = ReadU32(data + 14);
  h->width = static_cast<int32_t>(ReadU32(data + 18));
  h->height = static_cast<int32_t>(ReadU32(data + 22));
  h->depth = data[28] | (data[29] << 8);
  const uint32_t compression = ReadU32(data + 30);
  if (infoSize < kInfoHeaderMin) return 1;
  if (h->depth != 24 && h->depth != 32) return 1;
  if (compression != 0) return 1;
  if (ImageCheckSize(h->width, h->height) != 0) return 1;
  if (h->pixelOffset < kHeaderSize) return 1;
  h->rowBytes = int64_t(h->width) * (h->depth / 8) + (h->depth == 24 ? h->width % 4 : 0);
  if (h->pixelOffset > size || size - h->pixelOffset < h->rowBytes * h->height) return 1;
  return 0;
}

}  // namespace

int ImageReadBmpHeader(Image* image, const char* path) {
  return ImageReadParsedHeader(image, path, ParseHeader);
}

int ImageDecodeBmp(Image* image, uint32_t* pixels, int rowLength) {
  const uint8_t* data;
  int size;
  BmpHeader h;
  if (ImageParseForDecode(image, ParseHeader, &data, &size, &h) != 0) return 1;
  // The pixels start where the header says, which is past 54 whenever the
  // file carries a larger info header or a colour table.
  const uint8_t* in = data + h.pixelOffset;
  const int bpp = h.depth / 8;
  // File rows go bottom row first: file row r is image row height - 1 - r.
  for (int r = 0; r < h.height; ++r) {
    uint32_t* out = pixels + int64_t(h.height - 1 - r) * rowLength;
    const uint8_t* p = in + r * h.rowBytes;
    for (int c = 0; c < h.width; ++c, p += bpp) out[c] = ImageReadBmpPixel(p, h.depth);
  }
  return 0;
}
