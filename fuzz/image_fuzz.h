// The image reader over one format: the input is stored under the
// extension that picks the format and read as the bitmap loader and the
// grass builder read images.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzImage(const uint8_t* data, size_t size, const char* extension);
