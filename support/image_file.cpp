#include "support/image_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

// Stand-in loader until the image reader goes through the file layer: whole
// files read from disk into memory behind small integer handles.
namespace {

struct LoadedFile {
  std::vector<uint8_t> data;
  size_t position = 0;
};
std::map<int, LoadedFile> g_files;

}  // namespace

int ImageLoadFile(Image* image, const char* path) {
  image->file = 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  LoadedFile loaded;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) loaded.data.insert(loaded.data.end(), chunk, chunk + n);
  std::fclose(f);
  int id = 1;
  while (g_files.count(id)) ++id;
  g_files[id] = std::move(loaded);
  image->file = id;
  return 0;
}

int ImageFileBytes(const Image* image, const uint8_t** data, int* size) {
  auto it = g_files.find(image->file);
  if (it == g_files.end()) return 1;
  *data = it->second.data.data();
  *size = static_cast<int>(it->second.data.size());
  return 0;
}

void ImageRewindFile(const Image* image) {
  auto it = g_files.find(image->file);
  if (it != g_files.end()) it->second.position = 0;
}

int ImageFileRead(int file, int count, uint8_t* buffer) {
  auto it = g_files.find(file);
  if (it == g_files.end()) return 1;
  LoadedFile& f = it->second;
  size_t n = std::min(static_cast<size_t>(count), f.data.size() - f.position);
  std::copy(f.data.begin() + f.position, f.data.begin() + f.position + n, buffer);
  f.position += n;
  return static_cast<int>(n);
}

void ImageCloseFile(Image* image) {
  if (image->file != 0) g_files.erase(image->file);
  image->file = 0;
}

int ImageCheckSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return 1;
  return width * height > kImageMaxPixels ? 1 : 0;
}
