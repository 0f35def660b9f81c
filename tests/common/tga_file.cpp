/*
 * Writes a small uncompressed 32-bit TGA: an 18-byte header with width and height as 16-bit
 * little-endian values, then the pixel data.
 */
#include "common/tga_file.h"

#include <filesystem>
#include <fstream>
#include <vector>

void WriteTestTga(const std::string& path, int width, int height) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<unsigned char> bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<unsigned char>(width & 0xFF);
  bytes[13] = static_cast<unsigned char>(width >> 8);
  bytes[14] = static_cast<unsigned char>(height & 0xFF);
  bytes[15] = static_cast<unsigned char>(height >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;  // top row first, 8 alpha bits
  // Pixels are stored in TGA order blue, green, red, alpha. The first three channels are i, 3i and
  // 7i cut to 8 bits, so pixel 100 gives 100, 44, 188, 255.
  for (int i = 0; i < width * height; ++i) {
    bytes.push_back(static_cast<unsigned char>(i));
    bytes.push_back(static_cast<unsigned char>(i * 3));
    bytes.push_back(static_cast<unsigned char>(i * 7));
    bytes.push_back(255);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
