/*
 * Opens an image by matching the path's extension, case-insensitively, against a table of format
 * families, each pairing a header reader with a pixel decoder. ImageOpen reads the header, records
 * the format and, unless only the header is wanted, decodes at once. ImageDecode fills a fresh
 * buffer of one 32-bit word per pixel through the family's decoder. ImageCopyRect decodes on first
 * use if needed, then converts rows into one of four layouts. ImageFree releases the file and
 * pixels and clears the record.
 */
#include "support/image.h"

#include <cstddef>
#include <cstring>

#include "support/image_file.h"
#include "support/memory.h"
#include "support/path.h"

namespace {

struct FormatFamily {
  const char* extension;
  int format;
  int (*readHeader)(Image*, const char*);
  // The decoder writes into the pixel buffer it is given; the int passed is the row length in
  // pixels, the image width here.
  int (*decode)(Image*, uint32_t*, int);
};

const FormatFamily kFamilies[] = {
    {"tga", kImageFormatTga, ImageReadTgaHeader, ImageDecodeTga},
    {"bmp", kImageFormatBmp, ImageReadBmpHeader, ImageDecodeBmp},
    {"jpg", kImageFormatJpeg, ImageReadJpegHeader, ImageDecodeJpeg},
    {"dds", kImageFormatDds, ImageReadDdsHeader, ImageDecodeDds},
};

// Only ASCII A-Z are folded. The final test makes a prefix fail, so "jp" does not match "jpg".
bool SameTextIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

const FormatFamily* FindFamily(int format) {
  for (const FormatFamily& f : kFamilies)
    if (f.format == format) return &f;
  return nullptr;
}

}  // namespace

int ImageOpen(Image* image, const char* path, int headerOnly) { return ImageOpen(image, path, headerOnly, nullptr); }

int ImageOpen(Image* image, const char* path, int headerOnly, PackageIndex* packages) {
  std::memset(image, 0, sizeof *image);
  image->packages = packages;
  const char* extension = PathGetExtension(path);
  const FormatFamily* family = nullptr;
  // The loop does not stop at a match, so if two entries matched, the later one would win.
  for (const FormatFamily& f : kFamilies)
    if (SameTextIgnoringCase(extension, f.extension)) family = &f;
  if (!family) return 1;
  // A header reader that fails has already closed the file it loaded.
  if (family->readHeader(image, path) != 0) {
    std::memset(image, 0, sizeof *image);
    return 1;
  }
  image->format = family->format;
  if (!headerOnly && ImageDecode(image) != 0) {
    // A failed open keeps nothing: the loaded file is released here, since
    // callers treat 1 as "no image" and never free the record.
    ImageFree(image);
    return 1;
  }
  return 0;
}

int ImageDecode(Image* image) {
  const FormatFamily* family = FindFamily(image->format);
  if (!family || ImageCheckSize(image->width, image->height) != 0) return 1;
  const int64_t bytes = int64_t(image->width) * image->height * 4;
  // The size check keeps bytes within 256 MiB, so the int count cannot wrap.
  uint32_t* pixels = static_cast<uint32_t*>(MemAlloc(static_cast<int>(bytes)));
  if (!pixels) return 1;
  if (family->decode(image, pixels, image->width) != 0) {
    MemFree(pixels);
    return 1;
  }
  // The old pixels are released only after the new decode succeeds, so a failed re-decode keeps
  // the previous buffer.
  MemFree(image->pixels);
  image->pixels = pixels;
  return 0;
}

int ImageCopyRect(Image* image, void* destination, int rowLength, int x, int y, int w, int h,
                  int layout, int flags) {
  if (layout < kImageLayoutArgb || layout > kImageLayoutAlpha) return 1;
  // Nothing is clipped: a rectangle reaching outside the image is refused
  // rather than read past the pixel buffer.
  if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > image->width ||
      int64_t(y) + h > image->height)
    return 1;
  // An image opened header-only is decoded here on its first copy.
  if (!image->pixels && ImageDecode(image) != 0) return 1;
  // rowLength counts pixels, not bytes: with rowLength 64, the RGBA layout steps 256 bytes per row
  // and the single-channel layouts step 64.
  if (rowLength == 0) rowLength = w;
  const int pixelBytes = layout <= kImageLayoutRgba ? 4 : 1;
  const std::ptrdiff_t destinationStride = ptrdiff_t(rowLength) * pixelBytes;
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int row = 0; row < h; ++row) {
    const uint32_t* src = image->pixels + int64_t(y + row) * image->width + x;
    const int destinationRow = (flags & kImageCopyBottomUp) ? h - 1 - row : row;
    uint8_t* dst = out + destinationRow * destinationStride;
    switch (layout) {
      case kImageLayoutArgb:
        std::memcpy(dst, src, size_t(w) * 4);
        break;
      // The shifts read a pixel word as alpha in bits 24-31, then red, green, blue. For p =
      // 0x80FF4020 this writes FF 40 20 80.
      case kImageLayoutRgba:
        for (int i = 0; i < w; ++i) {
          const uint32_t p = src[i];
          dst[4 * i + 0] = uint8_t(p >> 16);
          dst[4 * i + 1] = uint8_t(p >> 8);
          dst[4 * i + 2] = uint8_t(p);
          dst[4 * i + 3] = uint8_t(p >> 24);
        }
        break;
      case kImageLayoutRed:
        for (int i = 0; i < w; ++i) dst[i] = uint8_t(src[i] >> 16);
        break;
      // Layouts outside the accepted range were refused above, so every other accepted layout
      // takes the alpha byte.
      default:
        for (int i = 0; i < w; ++i) dst[i] = uint8_t(src[i] >> 24);
        break;
    }
  }
  return 0;
}

int ImageCopy(Image* image, void* destination, int rowLength, int layout, int flags) {
  return ImageCopyRect(image, destination, rowLength, 0, 0, image->width, image->height, layout,
                       flags);
}

void ImageFree(Image* image) {
  ImageCloseFile(image);
  MemFree(image->pixels);
  // Clearing the record leaves no pointer to the freed pixels behind.
  std::memset(image, 0, sizeof *image);
}
