// Small images for tests, written as TGA files on the fly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_image {

using Bytes = std::vector<uint8_t>;

// An image as the tests describe it: R, G, B, A per pixel, TOP row first.
struct TestImage {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

// A width x height image whose every pixel is distinct for the given seed.
TestImage MakeImage(int width, int height, int seed);
// The same image with its rows reversed (bottom row first), as a Bitmap holds it.
Bytes BottomUp(const TestImage& image);

// Writes an uncompressed 32-bit TGA (top row first) at path; folders made.
void WriteTga(const std::string& path, const TestImage& image);
// A run-length TGA whose header is valid but whose pixel data stops after the
// first pixel: it opens, but its pixels cannot be decoded.
void WriteDamagedTga(const std::string& path, int width, int height);

}  // namespace test_image
