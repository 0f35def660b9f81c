// Image reader: TGA, BMP, JPEG and DDS files decoded into one common form.
//
// An Image holds 32-bit pixels 0xAARRGGBB (alpha in the top byte, blue in the
// low byte; in memory the bytes B, G, R, A), top row first, rows `width`
// pixels apart. Files are read through the file layer (FileOpen), so images
// may come from disk or from .pkz packages and may carry a cipher trailer.
//
// Calling order: ImageOpen, then ImageCopy / ImageCopyRect any number of times
// (the first copy decodes an image opened header only), then ImageFree.
// A failed ImageOpen leaves the record cleared with nothing held: no file, no
// pixels; calling ImageFree on it anyway is harmless.
//
// Results: 0 success, 1 failure. Nothing is logged here; callers report.
// Threads: each Image is used by one thread at a time; different images may
// be opened and decoded on several threads at once.
#pragma once

#include <cstdint>

// Format tags of Image::format.
constexpr int kImageFormatTga = 1;
constexpr int kImageFormatBmp = 2;
constexpr int kImageFormatJpeg = 3;
constexpr int kImageFormatDds = 4;

// Size limits of every format: each side from 1 to kImageMaxSide pixels and
// at most kImageMaxPixels pixels in all (256 MiB of decoded pixels). Headers
// beyond them are refused before anything is allocated.
constexpr int kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = int64_t(1) << 26;

// Destination pixel forms of ImageCopyRect.
constexpr int kImageLayoutArgb = 0;   // 4 bytes: the u32 value 0xAARRGGBB
constexpr int kImageLayoutRgba = 1;   // 4 bytes: R, G, B, A in this order
constexpr int kImageLayoutRed = 2;    // 1 byte: red
constexpr int kImageLayoutAlpha = 3;  // 1 byte: alpha
// Copy flag: rows are written bottom-up (the image's top row goes to the
// last destination row).
constexpr int kImageCopyBottomUp = 2;

class PackageIndex;

struct Image {
  int width;
  int height;
  uint32_t* pixels;  // width x height, top row first; null until decoded
  int file;          // file-layer handle, held from ImageOpen to ImageFree
  int format;        // kImageFormat*, 0 in a cleared record
  // The packages the file is looked for in (FileLookup), null: each package
  // is read anew. Set by ImageOpen for its header reader.
  PackageIndex* packages;
};

// Opens `path` by its extension ("tga", "bmp", "jpg", "dds", any case; no
// other) and reads the header; decodes the pixels too unless headerOnly.
// 1: other extension, file not loadable, header refused, or decoding failed.
int ImageOpen(Image* image, const char* path, int headerOnly);
// The same, looking for a file that is not on disk through packages (an
// export's PackageIndex, package.h; null as ImageOpen).
int ImageOpen(Image* image, const char* path, int headerOnly, PackageIndex* packages);
// Allocates width x height pixels and decodes them. 1: no memory or the
// decoder failed (pixels stay null).
int ImageDecode(Image* image);
// Copies the w x h rectangle at (x, y) to destination in `layout`, rows
// rowLength pixels apart (0 = w), top-down or, with kImageCopyBottomUp,
// bottom-up. Decodes first when the image has no pixels yet. 1 when it
// cannot be decoded, or for a layout outside 0..3 or a rectangle that does
// not lie inside the image (nothing is written then).
int ImageCopyRect(Image* image, void* destination, int rowLength, int x, int y, int w, int h,
                  int layout, int flags);
// ImageCopyRect over the whole image (rowLength 0 = image width).
int ImageCopy(Image* image, void* destination, int rowLength, int layout, int flags);
// Closes the file, frees the pixels and clears the record.
void ImageFree(Image* image);

// Resamples a tightly packed 8-bit image of `channels` (1..4) bytes per pixel
// from sw x sh to dw x dh with an exact box filter. Each destination pixel
// averages the source area under it (when shrinking an axis) or a one-texel
// window around its centre (when enlarging), weighting texels by the area
// covered; windows wrap around the source edges. A channel is the integer
// part of (weighted sum + 0.5) / total weight. Sizes below 1 or a channel
// count outside 1..4 leave the destination untouched.
void ImageResampleArea(int sw, int sh, const uint8_t* source, int dw, int dh, uint8_t* destination,
                       int channels);

// The format families. A header reader loads `path` into image->file, reads
// and checks the header, sets width and height and rewinds the file; on
// failure it closes the file again (image->file 0). A decoder reads the file
// again from its header and fills width x height pixels, rows rowLength
// pixels apart. Both return 0 or 1.
int ImageReadTgaHeader(Image* image, const char* path);
int ImageDecodeTga(Image* image, uint32_t* pixels, int rowLength);
int ImageReadBmpHeader(Image* image, const char* path);
int ImageDecodeBmp(Image* image, uint32_t* pixels, int rowLength);
int ImageReadJpegHeader(Image* image, const char* path);
int ImageDecodeJpeg(Image* image, uint32_t* pixels, int rowLength);
int ImageReadDdsHeader(Image* image, const char* path);
int ImageDecodeDds(Image* image, uint32_t* pixels, int rowLength);
// Closes the image's file (if any) and sets image->file to 0.
void ImageCloseFile(Image* image);

// The uncompressed pixel readers: one stored pixel (depth 16, 24 or 32 bits
// for TGA; 24 or 32 for BMP) at `bytes` as 0xAARRGGBB.
//   TGA 16: little-endian u16, red bits 10-14, green 5-9, blue 0-4, each
//           shifted left by 3; bit 15 ignored, alpha 255.
//   24:     bytes B, G, R; alpha 255.     32: bytes B, G, R, A.
inline uint32_t ImageReadTgaPixel(const uint8_t* bytes, int depth) {
  if (depth == 16) {
    const uint32_t v = bytes[0] | (uint32_t(bytes[1]) << 8);
    return 0xFF000000u | (((v >> 10) & 31u) << 19) | (((v >> 5) & 31u) << 11) | ((v & 31u) << 3);
  }
  const uint32_t a = depth == 32 ? bytes[3] : 255u;
  return (a << 24) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[0];
}
inline uint32_t ImageReadBmpPixel(const uint8_t* bytes, int depth) {
  return ImageReadTgaPixel(bytes, depth);
}
