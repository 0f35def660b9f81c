// The image reader's side of the file layer. Files are loaded whole by
// FileOpen (disk, package or cipher trailer alike); the decoders then read
// the loaded content in place.
#include "support/image_file.h"

#include "support/file.h"

int ImageLoadFile(Image* image, const char* path) {
  FileLookup lookup;
  lookup.packages = image->packages;
  return FileOpen(&image->file, path, lookup) == 0 ? 0 : 1;
}

int ImageFileBytes(const Image* image, const uint8_t** data, int* size) {
  return FileGetContent(image->file, data, size);
}

void ImageRewindFile(const Image* image) { FileSeek(image->file, 0, 0); }

int ImageFileRead(int file, int count, uint8_t* buffer) { return FileRead(file, count, buffer); }

void ImageCloseFile(Image* image) {
  if (image->file != 0) FileClose(image->file);
  image->file = 0;
}

int ImageCheckSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return 1;
  return width * height > kImageMaxPixels ? 1 : 0;
}
