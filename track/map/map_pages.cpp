// DXT1 compression of the lightmap atlas pages for the track map file.
#include <squish.h>

#include <cstdint>
#include <vector>

#include "support/thread_pool.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/map/map_file.h"

namespace {

// libsquish's perceptual weights of red, green and blue (the metric its
// older releases chose with their default flags).
float kPerceptualMetric[3] = {0.2126f, 0.7152f, 0.0722f};

int BlocksAcross(int size) { return size > 0 ? (size + 3) / 4 : 0; }

}  // namespace

int MapPageCompressedSize(const LightmapPage& page) {
  return BlocksAcross(page.width) * BlocksAcross(page.height) * kMapPageBlockBytes;
}

void MapCompressPages(const LightmapPage* pages, int count, uint8_t* const* out) {
  // One task is one row of 4 x 4 blocks of one page, each block compressed
  // on its own by libsquish's block compressor with the mask of its pixels
  // inside the page: exactly what its image compressor does per block. (The
  // image compressor itself may start threads of its own, which would fight
  // the pool's.)
  std::vector<int> firstRow(static_cast<size_t>(count) + 1, 0);
  for (int p = 0; p < count; ++p) {
    const bool usable = pages[p].pixels != nullptr && pages[p].width > 0 && pages[p].height > 0;
    firstRow[p + 1] = firstRow[p] + (usable ? BlocksAcross(pages[p].height) : 0);
  }
  const int rows = firstRow[count];
  const int flags = squish::kDxt1 | squish::kColourClusterFit;
  ParallelFor(rows, 4, [&](int begin, int end) {
    int page = 0;
    for (int row = begin; row < end; ++row) {
      while (firstRow[page + 1] <= row) ++page;
      const LightmapPage& source = pages[page];
      const int y0 = 4 * (row - firstRow[page]);
      uint8_t* block = out[page] + static_cast<size_t>(row - firstRow[page]) * BlocksAcross(source.width) * kMapPageBlockBytes;
      for (int x0 = 0; x0 < source.width; x0 += 4, block += kMapPageBlockBytes) {
        // The block's pixels as bytes in memory order of a little-endian
        // 0xAARRGGBB: B, G, R, A, whatever the host's byte order.
        uint8_t rgba[16 * 4] = {};
        int mask = 0;
        for (int py = 0; py < 4; ++py) {
          for (int px = 0; px < 4; ++px) {
            const int x = x0 + px, y = y0 + py;
            if (x >= source.width || y >= source.height) continue;
            const uint32_t pixel = source.pixels[static_cast<size_t>(y) * source.width + x];
            uint8_t* to = rgba + 4 * (4 * py + px);
            to[0] = static_cast<uint8_t>(pixel);
            to[1] = static_cast<uint8_t>(pixel >> 8);
            to[2] = static_cast<uint8_t>(pixel >> 16);
            to[3] = static_cast<uint8_t>(pixel >> 24);
            mask |= 1 << (4 * py + px);
          }
        }
        squish::CompressMasked(rgba, mask, block, flags, kPerceptualMetric);
      }
    }
  });
}
