#include "support/blob.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

#include "support/memory.h"

namespace {

struct BlobFormat {
  int bytesPerPixel;
  int faces;
};

// Indexed by format code.
const BlobFormat kFormats[6] = {{4, 1}, {3, 1}, {1, 1}, {1, 1}, {4, 6}, {3, 6}};

void PutLe32(unsigned char* out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(value >> (8 * k));
}

}  // namespace

int BlobCompress(TextureBlob** blob, int* blobSize, const std::uint32_t* pixels, int width, int height, int format) {
  *blob = nullptr;
  *blobSize = 0;
  if (format < 0 || format > 5 || width < 0 || height < 0) return 1;
  const BlobFormat f = kFormats[format];
  long long pixelCount = static_cast<long long>(width) * height * f.faces;
  long long packedSize = pixelCount * f.bytesPerPixel;
  if (packedSize > INT_MAX) return 1;

  std::vector<unsigned char> packed(static_cast<size_t>(packedSize));
  const unsigned char* source = reinterpret_cast<const unsigned char*>(pixels);
  unsigned char* out = packed.data();
  for (long long p = 0; p < pixelCount; ++p, source += 4) {
    switch (format) {
      case 0:
      case 4: std::memcpy(out, source, 4); out += 4; break;
      case 1:
      case 5: std::memcpy(out, source, 3); out += 3; break;
      case 2: *out++ = source[3]; break;
      default: *out++ = source[0]; break;
    }
  }

  // zlib's working memory comes through MemZlibAlloc: lack of it is counted
  // and fails the export, as the blob then cannot be made.
  z_stream z = {};
  z.zalloc = MemZlibAlloc;
  z.zfree = MemZlibFree;
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  // deflateBound gives room for the whole stream, so one deflate call with
  // Z_FINISH writes it: the same bytes as feeding the data in pieces.
  uLong bound = deflateBound(&z, static_cast<uLong>(packedSize));
  int result = 1;
  if (bound <= static_cast<uLong>(INT_MAX - kBlobHeaderSize)) {
    TextureBlob* made = static_cast<TextureBlob*>(MemAlloc(static_cast<int>(bound) + kBlobHeaderSize));
    if (made) {
      PutLe32(made, static_cast<std::uint32_t>(format));
      PutLe32(made + 4, 0);
      z.next_in = packed.data();
      z.avail_in = static_cast<uInt>(packedSize);
      z.next_out = made + kBlobHeaderSize;
      z.avail_out = static_cast<uInt>(bound);
      if (deflate(&z, Z_FINISH) == Z_STREAM_END) {
        *blobSize = static_cast<int>(z.total_out) + kBlobHeaderSize;
        // Give back the unused end of the bound; should that fail, the
        // larger block serves as well.
        if (TextureBlob* fitted = static_cast<TextureBlob*>(MemRealloc(made, *blobSize))) made = fitted;
        *blob = made;
        result = 0;
      } else {
        MemFree(made);
      }
    }
  }
  deflateEnd(&z);
  return result;
}

int BlobFree(TextureBlob** blob) {
  MemFree(*blob);
  *blob = nullptr;
  return 0;
}
