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
