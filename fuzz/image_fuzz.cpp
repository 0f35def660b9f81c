#include "fuzz/image_fuzz.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/image.h"

int FuzzImage(const uint8_t* data, size_t size, const char* extension) {
  const std::string path = FuzzWriteFile((std::string("input.") + extension).c_str(), data, size);
  Image image;
  // Header first, pixels on the first copy (the bitmap loader's way).
  if (ImageOpen(&image, path.c_str(), 1) == 0) {
    if (image.width < 1 || image.height < 1 || image.width > kImageMaxSide || image.height > kImageMaxSide ||
        int64_t(image.width) * image.height > kImageMaxPixels)
      FuzzFail("an opened image is %d x %d, outside the reader's limits", image.width, image.height);
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    if (ImageCopy(&image, rgba.data(), 0, kImageLayoutRgba, kImageCopyBottomUp) == 0) {
      // A rectangle of the decoded pixels, one byte each (the grass builder's way).
      const int w = image.width / 2 + 1, h = image.height / 2 + 1;
      ImageCopyRect(&image, rgba.data(), 0, image.width - w, image.height - h, w, h, kImageLayoutAlpha, 0);
    }
    ImageFree(&image);
  }
  // Decoded at once; only for images of up to a million pixels, so that a
  // header declaring a huge image is decoded once per input, not twice.
  if (ImageOpen(&image, path.c_str(), 1) == 0) {
    const bool small = int64_t(image.width) * image.height <= (int64_t(1) << 20);
    ImageFree(&image);
    if (small && ImageOpen(&image, path.c_str(), 0) == 0) ImageFree(&image);
  }
  return 0;
}
