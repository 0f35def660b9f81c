// DDS: the top level of a DXT1, DXT3 or DXT5 compressed texture. A 4-byte
// magic "DDS " and a 124-byte header (little-endian), then 4x4 blocks left to
// right and top to bottom: 8 bytes each for DXT1, 16 for DXT3 and DXT5.
// Fields read: 4 header size (124), 12 height, 16 width (multiples of 4),
// 80 pixel format flags (exactly 4: a FourCC and nothing else), 84 FourCC.
#include <squish.h>

#include <cstdint>
#include <cstring>

#include "support/image.h"
#include "support/image_file.h"

namespace {

constexpr int kHeaderSize = 128;

uint32_t ReadU32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct DdsHeader {
  int width;
  int height;
  int squishFlags;
  int blockBytes;
};

// A "DX10" FourCC (extended header) and every other FourCC are refused, as
// are sides that are not a multiple of 4 and files shorter than the blocks
// of the top level.
int ParseHeader(const uint8_t* data, int size, DdsHeader* h) {
  if (size < kHeaderSize || std::memcmp(data, "DDS ", 4) != 0) return 1;
  if (ReadU32(data + 4) != 124 || ReadU32(data + 80) != 4) return 1;
  const uint32_t height = ReadU32(data + 12);
  const uint32_t width = ReadU32(data + 16);
  if (std::memcmp(data + 84, "DXT1", 4) == 0) {
    h->squishFlags = squish::kDxt1;
    h->blockBytes = 8;
  } else if (std::memcmp(data + 84, "DXT3", 4) == 0) {
    h->squishFlags = squish::kDxt3;
    h->blockBytes = 16;
  } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
    h->squishFlags = squish::kDxt5;
    h->blockBytes = 16;
  } else {
    return 1;
  }
  if (ImageCheckSize(width, height) != 0 || width % 4 != 0 || height % 4 != 0) return 1;
  h->width = static_cast<int>(width);
  h->height = static_cast<int>(height);
  const int64_t blocks = int64_t(width / 4) * (height / 4);
  if (size - kHeaderSize < blocks * h->blockBytes) return 1;
  return 0;
}

}  // namespace

int ImageReadDdsHeader(Image* image, const char* path) {
  return ImageReadParsedHeader(image, path, ParseHeader);
}

int ImageDecodeDds(Image* image, uint32_t* pixels, int rowLength) {
  const uint8_t* data;
  int size;
  DdsHeader h;
  if (ImageParseForDecode(image, ParseHeader, &data, &size, &h) != 0) return 1;
  // Block by block with libsquish's block decompression, on the caller's
  // thread: its whole-image function runs OpenMP worker threads (Debian
  // builds it so), which would spin beside the tools' own thread pool.
  // Each block gives 16 R, G, B, A quadruples, stored as 0xAARRGGBB.
  const uint8_t* block = data + kHeaderSize;
  uint8_t rgba[16 * 4];
  for (int by = 0; by < h.height; by += 4) {
    for (int bx = 0; bx < h.width; bx += 4, block += h.blockBytes) {
      squish::Decompress(rgba, block, h.squishFlags);
      const uint8_t* p = rgba;
      for (int y = 0; y < 4; ++y) {
        uint32_t* out = pixels + int64_t(by + y) * rowLength + bx;
        for (int x = 0; x < 4; ++x, p += 4)
          out[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      }
    }
  }
  return 0;
}
