// Area resampling of 8-bit images with an exact box filter.
//
// Each destination pixel has a window in source coordinates: centred on its
// own centre mapped into the source, as wide as one destination pixel there
// when the axis shrinks, one source texel wide when it grows (so enlarging
// interpolates between the two nearest texels). The window is cut at whole
// numbers into pieces, one per source row (and column); each texel weighs the
// row length times the column length it covers. Windows that reach past an
// edge read the opposite edge: sampling wraps, as textures do.
//
// The arithmetic is single precision for positions, weights and sums, and the
// final division double precision, with 0.5 added to the weighted sum before
// dividing; results are therefore exactly reproducible.
#include <cmath>
#include <cstdint>

#include "support/image.h"

namespace {

// Index in 0..size-1 for any row or column number, negative ones included.
int Wrap(int index, int size) {
  const int r = index % size;
  return r < 0 ? r + size : r;
}

struct Window {
  float first;
  float last;
};

Window WindowOf(int index, float scale, bool shrinks) {
  const float centre = (float(index) + 0.5f) * scale;
  const float half = shrinks ? scale * 0.5f : 0.5f;
  return {centre - half, centre + half};
}

}  // namespace

void ImageResampleArea(int sw, int sh, const uint8_t* source, int dw, int dh, uint8_t* destination,
                       int channels) {
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || channels < 1 || channels > 4) return;
  const float sx = float(sw) / float(dw);
  const float sy = float(sh) / float(dh);
  const bool shrinkX = sw > dw;
  const bool shrinkY = sh > dh;
  for (int i = 0; i < dh; ++i) {
    const Window wy = WindowOf(i, sy, shrinkY);
    for (int j = 0; j < dw; ++j) {
      const Window wx = WindowOf(j, sx, shrinkX);
      float sum[4] = {0, 0, 0, 0};
      float total = 0;
      float y = wy.first;
      for (int row = int(std::floor(y)); y < wy.last; ++row) {
        const float yNext = std::fmin(float(row + 1), wy.last);
        const float rowWeight = yNext - y;
        const uint8_t* sourceRow = source + int64_t(Wrap(row, sh)) * sw * channels;
        float x = wx.first;
        for (int column = int(std::floor(x)); x < wx.last; ++column) {
          const float xNext = std::fmin(float(column + 1), wx.last);
          const float weight = rowWeight * (xNext - x);
          const uint8_t* texel = sourceRow + Wrap(column, sw) * channels;
          for (int k = 0; k < channels; ++k) sum[k] += weight * float(texel[k]);
          total += weight;
          x = xNext;
        }
        y = yNext;
      }
      uint8_t* out = destination + (int64_t(i) * dw + j) * channels;
      for (int k = 0; k < channels; ++k) {
        const double value = (double(sum[k]) + 0.5) / double(total);
        out[k] = value >= 255.0 ? uint8_t(255) : uint8_t(value);
      }
    }
  }
}
