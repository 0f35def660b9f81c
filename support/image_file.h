// The image reader's access to the file layer, shared by the format readers.
// Every decoder works on the whole loaded content in memory: one lookup of
// the file per decode, never a call per pixel.
#pragma once

#include <cstdint>

#include "support/image.h"

// Loads `path` through the file layer into image->file. 0, or 1 when the file
// cannot be loaded (image->file stays 0).
int ImageLoadFile(Image* image, const char* path);
// The loaded content of image->file: its bytes and their count. 0, or 1 when
// the image holds no open file.
int ImageFileBytes(const Image* image, const uint8_t** data, int* size);
// Sets the read position of image->file back to its start.
void ImageRewindFile(const Image* image);
// FileRead on the image's file handle: bytes copied (at most count).
int ImageFileRead(int file, int count, uint8_t* buffer);
// 0 when width x height lies within the reader's limits (each side 1 to
// kImageMaxSide, at most kImageMaxPixels in all), else 1. Computed in 64 bits.
int ImageCheckSize(int64_t width, int64_t height);

// The header reader and the decoder start of the formats whose header is
// parsed whole from the loaded bytes. `parse(data, size, &header)` returns 0
// when it accepts the file and fills header.width and header.height; it
// checks everything the decoder relies on, so both refuse the same files.
template <typename Header>
using ImageHeaderParser = int (*)(const uint8_t* data, int size, Header* header);

// ImageRead*Header on top of a parser: loads `path`, parses the header, sets
// width and height and rewinds the file. 1 when the file cannot be loaded or
// the parser refuses it (the file is closed again then).
template <typename Header>
int ImageReadParsedHeader(Image* image, const char* path, ImageHeaderParser<Header> parse) {
  if (ImageLoadFile(image, path) != 0) return 1;
  const uint8_t* data;
  int size;
  Header header;
  if (ImageFileBytes(image, &data, &size) != 0 || parse(data, size, &header) != 0) {
    ImageCloseFile(image);
    return 1;
  }
  image->width = header.width;
  image->height = header.height;
  ImageRewindFile(image);
  return 0;
}

// The start of a decoder: the loaded bytes and the parsed header, which must
// still give the size the header reader set. 1 when there is no open file,
// the parser refuses it, or the size differs.
template <typename Header>
int ImageParseForDecode(const Image* image, ImageHeaderParser<Header> parse, const uint8_t** data,
                        int* size, Header* header) {
  if (ImageFileBytes(image, data, size) != 0 || parse(*data, *size, header) != 0) return 1;
  if (header->width != image->width || header->height != image->height) return 1;
  return 0;
}
