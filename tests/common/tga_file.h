// A small texture for tests that load bitmaps: an uncompressed 32-bit TGA,
// top row first, whose pixels differ from one another.
#pragma once

#include <string>

// Writes a width x height TGA at path, making the folders on its way.
void WriteTestTga(const std::string& path, int width, int height);
