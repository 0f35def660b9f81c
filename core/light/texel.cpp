#include "core/light/texel.h"

#include <cmath>

namespace {

// Wrapped index for one coordinate. The product is truncated toward zero
// before the remainder, so -0.1 on 4 texels gives 0 and -0.3 gives 3. A
// product that is NaN, infinite or beyond the int range (converting it would
// be undefined) is taken as coordinate 0.
int WrapIndex(float coordinate, int size) {
  const float scaled = static_cast<float>(size) * coordinate;
  if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
  int index = static_cast<int>(scaled) % size;
  if (index < 0) index += size;
  return index;
}

}  // namespace

int BitmapFetchTexel(const Bitmap& bitmap, float u, float v, uint32_t& texel) {
  texel = 0;
  if (bitmap.pixels == nullptr || bitmap.width < 1 || bitmap.height < 1) return 1;
  const int column = WrapIndex(u, bitmap.width);
  const int row = WrapIndex(v, bitmap.height);
  const uint8_t* p = bitmap.pixels + 4 * (static_cast<int64_t>(row) * bitmap.width + column);
  texel = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
          static_cast<uint32_t>(p[3]) << 24;
  return 0;
}
