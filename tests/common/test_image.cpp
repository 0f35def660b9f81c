#include "common/test_image.h"

#include <filesystem>
#include <fstream>

namespace test_image {
namespace {

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes TgaHeader(int type, int width, int height) {
  Bytes h(18, 0);
  h[2] = static_cast<uint8_t>(type);
  h[12] = static_cast<uint8_t>(width);
  h[13] = static_cast<uint8_t>(width >> 8);
  h[14] = static_cast<uint8_t>(height);
  h[15] = static_cast<uint8_t>(height >> 8);
  h[16] = 32;
  h[17] = 0x28;  // top row first, 8 alpha bits
  return h;
}

}  // namespace

TestImage MakeImage(int width, int height, int seed) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(size_t(width) * height * 4);
  for (size_t p = 0; p < size_t(width) * height; ++p) {
    const uint32_t v = uint32_t(p) * 2654435761u + uint32_t(seed) * 40503u + 17u;
    image.rgba[p * 4 + 0] = uint8_t(v >> 3);
    image.rgba[p * 4 + 1] = uint8_t(v >> 11);
    image.rgba[p * 4 + 2] = uint8_t(v >> 19);
    image.rgba[p * 4 + 3] = uint8_t(p * 7 + seed * 13 + 1);
  }
  return image;
}

Bytes BottomUp(const TestImage& image) {
  Bytes out;
  const size_t row = size_t(image.width) * 4;
  for (int r = image.height - 1; r >= 0; --r)
    out.insert(out.end(), image.rgba.begin() + long(r * row), image.rgba.begin() + long((r + 1) * row));
  return out;
}

void WriteTga(const std::string& path, const TestImage& image) {
  Bytes file = TgaHeader(2, image.width, image.height);
  for (size_t p = 0; p < image.rgba.size(); p += 4) {
    file.push_back(image.rgba[p + 2]);  // stored B, G, R, A
    file.push_back(image.rgba[p + 1]);
    file.push_back(image.rgba[p + 0]);
    file.push_back(image.rgba[p + 3]);
  }
  WriteAll(path, file);
}

void WriteDamagedTga(const std::string& path, int width, int height) {
  Bytes file = TgaHeader(10, width, height);
  // One raw packet of one pixel, then padding that the header check wants
  // but that holds no further packet the decoder can finish the image with.
  file.insert(file.end(), {0x00, 1, 2, 3, 255});
  file.insert(file.end(), {0xFF, 9, 9, 9});  // a run of 128 cut short
  WriteAll(path, file);
}

}  // namespace test_image
