// Unused bitmaps and alpha classes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cleanup/cleanup.h"

namespace {

// The && chain stops at the first mismatch, and a terminating NUL fails every test. A name shorter
// than three characters is therefore never read past its end.
bool BeginsWithCk(const char* name) {
  return (name[0] == 'C' || name[0] == 'c') && (name[1] == 'K' || name[1] == 'k') && name[2] == '_';
}

}  // namespace

int BitmapRemoveUnused(Material* materials, int materialCount, Bitmap* bitmaps, int& bitmapCount) {
  if (bitmaps == nullptr || bitmapCount <= 0) return 0;
  // One mark per bitmap. References are 1-based: 0 names no bitmap, and reference r marks bitmap r
  // - 1.
  std::vector<char> used(static_cast<size_t>(bitmapCount), 0);
  if (materials != nullptr) {
    for (int m = 0; m < materialCount; ++m) {
      const int references[3] = {materials[m].diffuseBitmap, materials[m].opacityBitmap,
                                 materials[m].specularBitmap};
      for (int reference : references) {
        if (reference >= 1 && reference <= bitmapCount) used[static_cast<size_t>(reference - 1)] = 1;
      }
    }
  }
  // Indexed by reference, not by bitmap, so slot 0 stays unused. For example, with three bitmaps
  // where only 0 and 2 are used, newReference[1] = 1 and newReference[3] = 2.
  std::vector<int> newReference(static_cast<size_t>(bitmapCount) + 1, 0);
  int survivors = 0;
  for (int b = 0; b < bitmapCount; ++b) {
    if (!used[static_cast<size_t>(b)]) continue;
    // Records move whole, pointers and all; b >= survivors, so a forward copy
    // never overwrites a record still to be read. Nothing is freed here: the
    // buffers of dropped records stay with the owner of the table they came from.
    if (survivors != b) bitmaps[survivors] = bitmaps[b];
    newReference[static_cast<size_t>(b) + 1] = ++survivors;
  }
  // Nothing was dropped, so every reference is already correct.
  if (survivors == bitmapCount) return 0;
  if (materials != nullptr) {
    for (int m = 0; m < materialCount; ++m) {
      for (int* reference : {&materials[m].diffuseBitmap, &materials[m].opacityBitmap,
                             &materials[m].specularBitmap}) {
        // An in-range reference always names a used bitmap, so the entry it reads is never the 0
        // left for dropped bitmaps.
        if (*reference >= 1 && *reference <= bitmapCount) *reference = newReference[static_cast<size_t>(*reference)];
      }
    }
  }
  bitmapCount = survivors;
  return 0;
}

int BitmapClassifyAlpha(Bitmap& bitmap) {
  if (bitmap.pixels == nullptr) return 1;
  // Computed in 64 bits so a large width times height cannot overflow. A non-positive width or
  // height gives 0 pixels, which the rule below classes as blend.
  int64_t pixels = bitmap.width > 0 && bitmap.height > 0
                       ? static_cast<int64_t>(bitmap.width) * static_cast<int64_t>(bitmap.height)
                       : 0;
  int64_t histogram[256] = {};
  // Each pixel takes four bytes, and the alpha value is the fourth.
  for (int64_t i = 0; i < pixels; ++i) ++histogram[bitmap.pixels[i * 4 + 3]];
  int distinct = 0;
  for (int64_t count : histogram) distinct += count != 0 ? 1 : 0;

  bitmap.flags &= ~(kBitmapAlphaTest | kBitmapAlphaBlend);
  if (distinct == 0) {
    bitmap.flags |= kBitmapAlphaBlend;
  } else if (distinct == 1) {
    if (histogram[255] == 0) bitmap.flags |= kBitmapAlphaBlend;
  } else if (distinct == 2 && histogram[0] != 0 && histogram[255] != 0) {
    bitmap.flags |= kBitmapAlphaTest;
  } else {
    bitmap.flags |= BeginsWithCk(bitmap.name) ? kBitmapAlphaTest : kBitmapAlphaBlend;
  }
  return 0;
}

int BitmapClassifyAll(int bitmapCount, Bitmap* bitmaps) {
  if (bitmaps == nullptr) return 0;
  for (int b = 0; b < bitmapCount; ++b) {
    BitmapClassifyAlpha(bitmaps[b]);
    // Layers are marked blend whatever class their bitmap received.
    if (bitmaps[b].layers == nullptr) continue;
    for (int l = 0; l < bitmaps[b].layerCount; ++l) bitmaps[b].layers[l].flags |= kBitmapAlphaBlend;
  }
  return 0;
}
