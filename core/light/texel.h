// One texel of a Bitmap at a wrapping texture coordinate.
#pragma once

#include <cstdint>

#include "core/scene.h"

// The texel at (u, v): column = int(f32(width) x u) truncated toward zero,
// wrapped into [0, width) (u = 1.25 on a 4-wide bitmap gives column 1,
// u = -0.3 gives 3, u = -0.1 gives 0, u = 1.0 gives 0); the row likewise with
// height and v, row 0 being the first row in memory. The texel is the pixel's
// bytes R, G, B, A as one little-endian value (alpha in the top byte).
// A coordinate whose product is not a finite number inside the int range is
// taken as 0. Returns 0; returns 1 with texel 0 for a bitmap without pixels or
// with a width or height below 1.
int BitmapFetchTexel(const Bitmap& bitmap, float u, float v, uint32_t& texel);
