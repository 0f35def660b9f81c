// TGA: true-colour images, uncompressed (type 2) or run-length (type 10), at
// 16, 24 or 32 bits per pixel. Header of 18 little-endian bytes:
//   0 id length, 1 colour map type, 2 image type, 3..7 colour map (unused),
//   8..11 origin (unused), 12 width u16, 14 height u16, 16 depth,
//   17 descriptor (bit 4: pixels right to left, bit 5: top row first).
#include <cstdint>

#include "support/image.h"
#include "support/image_file.h"

namespace {

constexpr int kHeaderSize = 18;

struct TgaHeader {
  int idLength;
  int type;
  int width;
  int height;
  int depth;
  bool rightToLeft;
  bool topFirst;
  int64_t pixelOffset;  // first pixel byte: header + image id
};

// Everything the decoder relies on is checked here, so header reader and
// decoder refuse the same files. Colour-mapped images are refused outright:
// their map would sit between the id and the pixels and be read as pixels.
int ParseHeader(const uint8_t* data, int size, TgaHeader* h) {
  if (size < kHeaderSize) return 1;
  h->idLength = data[0];
  const int colourMapType = data[1];
  h->type = data[2];
  h->width = data[12] | (data[13] << 8);
  h->height = data[14] | (data[15] << 8);
  h->depth = data[16];
  h->rightToLeft = (data[17] & 0x10) != 0;
  h->topFirst = (data[17] & 0x20) != 0;
  h->pixelOffset = kHeaderSize + h->idLength;
  if (colourMapType != 0) return 1;
  if (h->type != 2 && h->type != 10) return 1;
  if (h->depth != 16 && h->depth != 24 && h->depth != 32) return 1;
  if (ImageCheckSize(h->width, h->height) != 0) return 1;
  const int64_t pixelCount = int64_t(h->width) * h->height;
  const int64_t available = size - h->pixelOffset;
  const int bytesPerPixel = h->depth / 8;
  // Uncompressed data must be there in full; run-length data needs at least
  // one packet byte and one value per 128 pixels. Checked before anything is
  // allocated, so a short file cannot make the reader claim a huge buffer.
  if (h->type == 2 && available < pixelCount * bytesPerPixel) return 1;
  if (h->type == 10 && available < (pixelCount + 127) / 128 * (1 + bytesPerPixel)) return 1;
  return 0;
}

}  // namespace

int ImageReadTgaHeader(Image* image, const char* path) {
  return ImageReadParsedHeader(image, path, ParseHeader);
}

int ImageDecodeTga(Image* image, uint32_t* pixels, int rowLength) {
  const uint8_t* data;
  int size;
  TgaHeader h;
  if (ImageParseForDecode(image, ParseHeader, &data, &size, &h) != 0) return 1;
  const int w = h.width;
  const int rows = h.height;
  const int bpp = h.depth / 8;
  const uint8_t* in = data + h.pixelOffset;
  const uint8_t* const end = data + size;

  // Pixels are written straight to their place in the top-row-first,
  // left-to-right image: file row r lands in row r (top first) or
  // rows - 1 - r (bottom first, the TGA default), file column c in column c
  // or w - 1 - c (right to left). `step` walks a row in file order.
  const int step = h.rightToLeft ? -1 : 1;
  auto rowStart = [&](int fileRow) {
    const int row = h.topFirst ? fileRow : rows - 1 - fileRow;
    return pixels + int64_t(row) * rowLength + (h.rightToLeft ? w - 1 : 0);
  };

  if (h.type == 2) {
    for (int r = 0; r < rows; ++r) {
      uint32_t* out = rowStart(r);
      for (int c = 0; c < w; ++c, in += bpp, out += step) *out = ImageReadTgaPixel(in, h.depth);
    }
    return 0;
  }

  // Run-length: a packet byte, count = (byte & 127) + 1, then one value
  // repeated (bit 7 set) or count values. A packet may continue over the end
  // of a row into the next one; one that runs past the last pixel of the
  // image, or data that ends before the image is full, is refused.
  int r = 0, c = 0;
  uint32_t* out = rowStart(0);
  const int64_t total = int64_t(w) * rows;
  for (int64_t done = 0; done < total;) {
    if (in >= end) return 1;
    const int packet = *in++;
    const int count = (packet & 127) + 1;
    if (done + count > total) return 1;
    const bool repeated = (packet & 128) != 0;
    if ((repeated ? bpp : int64_t(bpp) * count) > end - in) return 1;
    uint32_t value = 0;
    if (repeated) {
      value = ImageReadTgaPixel(in, h.depth);
      in += bpp;
    }
    for (int i = 0; i < count; ++i) {
      if (!repeated) {
        value = ImageReadTgaPixel(in, h.depth);
        in += bpp;
      }
      *out = value;
      out += step;
      if (++c == w) {
        c = 0;
        if (++r < rows) out = rowStart(r);
      }
    }
    done += count;
  }
  return 0;
}
