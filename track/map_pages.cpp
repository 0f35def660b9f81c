// DXT1 compression of the lightmap atlas pages for the track map file.
#include <squish.h>

#include <cstdint>
#include <vector>

#include "support/thread_pool.h"
#include "track/lightmap_mesh.h"
#include "track/map_file.h"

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
  // One task is one row of 4 x 4 blocks of one page. libsquish's image
  // compressor works block by block, each block on its own, so compressing a
  // row of blocks as an image four pixels high gives exactly its bytes in the
  // whole page's output.
  std::vector<int> firstRow(static_cast<size_t>(count) + 1, 0);
  for (int p = 0; p < count; ++p) {
    const bool usable = pages[p].pixels != nullptr && pages[p].width > 0 && pages[p].height > 0;
    firstRow[p + 1] = firstRow[p] + (usable ? BlocksAcross(pages[p].height) : 0);
  }
  const int rows = firstRow[count];
  ParallelFor(rows, 4, [&](int begin, int end) {
    std::vector<uint8_t> strip;
    int page = 0;
    for (int row = begin; row < end; ++row) {
      while (firstRow[page + 1] <= row) ++page;
      const LightmapPage& source = pages[page];
      const int y0 = 4 * (row - firstRow[page]);
      const int height = source.height - y0 < 4 ? source.height - y0 : 4;
      const int width = source.width;
      // The pixels' bytes in memory order of a little-endian 0xAARRGGBB:
      // B, G, R, A, whatever the host's byte order.
      strip.resize(static_cast<size_t>(width) * height * 4);
      for (int y = 0; y < height; ++y) {
        const uint32_t* in = source.pixels + static_cast<size_t>(y0 + y) * width;
        uint8_t* to = strip.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
          const uint32_t pixel = in[x];
          to[4 * x] = static_cast<uint8_t>(pixel);
          to[4 * x + 1] = static_cast<uint8_t>(pixel >> 8);
          to[4 * x + 2] = static_cast<uint8_t>(pixel >> 16);
          to[4 * x + 3] = static_cast<uint8_t>(pixel >> 24);
        }
      }
      uint8_t* blocks = out[page] + static_cast<size_t>(row - firstRow[page]) * BlocksAcross(width) * kMapPageBlockBytes;
      squish::CompressImage(strip.data(), width, height, blocks, squish::kDxt1 | squish::kColourClusterFit,
                            kPerceptualMetric);
    }
  });
}
