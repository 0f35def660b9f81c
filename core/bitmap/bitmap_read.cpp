#include "core/bitmap/bitmap_read.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/bitmap/bitmap_load.h"
#include "core/meshfile/material_record.h"
#include "support/memory.h"

namespace {

constexpr uint64_t kBlobHeader = 8;
constexpr uint64_t kDigestSize = 16;
// Deflate never packs more than 1032 bytes into one (the longest match of 258
// bytes in a code of at least 2 bits); a blob that claims more is not one this
// format's writer made, and the check keeps a few hostile bytes from asking
// for gigabytes before a single byte is inflated.
constexpr uint64_t kDeflateMaxRatio = 1032;
// Fewest bytes a frame takes on file (its digest and an empty blob) and a
// layer record (material, name, flags, size, digest, frame count, image blob
// count, shader kind): the bounds of the frame and layer counts.
constexpr uint64_t kFrameBytesMin = kDigestSize + 4;
constexpr uint64_t kLayerBytesMin = 56 + kNameSize + 4 + 4 + 4 + kDigestSize + 4 + 4 + 4;

enum class Faces { kOne, kSix };

uint32_t ReadLittleEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Inflates a raw deflate stream into exactly size bytes; the stream must end
// there and use all of its input.
bool InflateExactly(const unsigned char* in, uint64_t inSize, unsigned char* out, uint64_t size) {
  if (inSize > UINT_MAX || size > UINT_MAX) return false;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Lack of memory for the inflater is counted (MemZlibAlloc).
  z.zalloc = MemZlibAlloc;
  z.zfree = MemZlibFree;
  if (inflateInit2(&z, -15) != Z_OK) return false;
  unsigned char spare = 0;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inSize);
  // An empty image still needs a place for inflate to report a byte too many.
  z.next_out = size != 0 ? out : &spare;
  z.avail_out = size != 0 ? static_cast<uInt>(size) : 1;
  const int result = inflate(&z, Z_FINISH);
  const bool exact = result == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  return exact;
}

// A blob field: the u32 byte count, then the blob. Count 0 gives no pixels.
int ReadBlob(MeshInput& input, uint8_t** pixels, int width, int height, Faces faces) {
  *pixels = nullptr;
  uint32_t size = 0;
  if (MeshInputU32(input, size) != 0) return 1;
  if (size == 0) return 0;
  if (size < kBlobHeader) return MeshInputFail(input, "a texture blob shorter than its header");
  if (size > MeshInputRemaining(input)) return MeshInputFail(input, "a texture blob longer than the file");
  const unsigned char* blob = input.data + input.position;
  const uint32_t code = ReadLittleEndian(blob);
  if (code > 5) return MeshInputFail(input, "a texture blob with an unknown format code");
  const bool six = code == 4 || code == 5;
  if (six != (faces == Faces::kSix)) return MeshInputFail(input, "a texture blob of the wrong kind for its field");
  if (BitmapUnpackBlob(pixels, blob, size, width, height) != 0)
    return MeshInputFail(input, "a texture blob that does not inflate to its image size");
  input.position += size;
  return 0;
}

int ReadDigest(MeshInput& input, uint8_t (&digest)[16]) { return MeshInputBytes(input, digest, kDigestSize); }

int ReadSize(MeshInput& input, int& width, int& height) {
  int32_t w = 0, h = 0;
  if (MeshInputI32(input, w) != 0 || MeshInputI32(input, h) != 0) return 1;
  if (w < 0 || h < 0) return MeshInputFail(input, "a negative image size");
  width = w;
  height = h;
  return 0;
}

int ReadPresent(MeshInput& input, int& present) {
  uint32_t value = 0;
  if (MeshInputU32(input, value) != 0) return 1;
  if (value > 1) return MeshInputFail(input, "a presence flag that is neither 0 nor 1");
  present = static_cast<int>(value);
  return 0;
}

// Frame count and digests of a shader map; the frames array is set before it
// is filled so that a failure leaves it releasable.
int ReadMapFrames(MeshInput& input, ShaderMap& map) {
  int32_t count = 0;
  if (MeshInputCount(input, count, kFrameBytesMin) != 0) return 1;
  if (count == 0) return 0;
  map.frames = MemAllocZeroed<ShaderMapFrame>(count);
  if (map.frames == nullptr) return MeshInputFail(input, "not enough memory");
  map.frameCount = count;
  for (int k = 0; k < count; ++k)
    if (ReadDigest(input, map.frames[k].digest) != 0) return 1;
  return 0;
}

// A reflection or specular map: name, size, digest, the frame list in block
// kind 2, the map blob and the frame blobs in kind 2.
int ReadAlphaMap(MeshInput& input, ShaderMap& map, uint32_t kind) {
  if (MeshInputName(input, map.name, kNameSize) != 0 || ReadSize(input, map.width, map.height) != 0 ||
      ReadDigest(input, map.digest) != 0)
    return 1;
  if (kind == 2 && ReadMapFrames(input, map) != 0) return 1;
  if (ReadBlob(input, &map.pixels, map.width, map.height, Faces::kOne) != 0) return 1;
  for (int k = 0; k < map.frameCount; ++k)
    if (ReadBlob(input, &map.frames[k].pixels, map.width, map.height, Faces::kOne) != 0) return 1;
  return 0;
}

int ReadFrames(MeshInput& input, int& frameCount, BitmapFrame*& frames) {
  int32_t count = 0;
  if (MeshInputCount(input, count, kFrameBytesMin) != 0) return 1;
  if (count == 0) return 0;
  frames = MemAllocZeroed<BitmapFrame>(count);
  if (frames == nullptr) return MeshInputFail(input, "not enough memory");
  frameCount = count;
  for (int k = 0; k < count; ++k)
    if (ReadDigest(input, frames[k].digest) != 0) return 1;
  return 0;
}

// A shader block in a new block: kept when it sets a flag, else released.
int ReadShaderInto(MeshInput& input, ShaderBlock*& shader) {
  shader = MemAllocZeroed<ShaderBlock>(1);
  if (shader == nullptr) return MeshInputFail(input, "not enough memory");
  const int result = BitmapReadShader(input, *shader);
  if (result == 0 && shader->flags == 0) {
    BitmapFreeShader(shader);
    shader = nullptr;
  }
  return result;
}

int ReadLayer(MeshInput& input, TextureLayer& layer) {
  if (MaterialRecordRead(input, layer.material) != 0 || MeshInputName(input, layer.name, kNameSize) != 0 ||
      MeshInputU32(input, layer.flags) != 0 || ReadSize(input, layer.width, layer.height) != 0 ||
      ReadDigest(input, layer.digest) != 0 || ReadFrames(input, layer.frameCount, layer.frames) != 0)
    return 1;
  if (ReadBlob(input, &layer.pixels, layer.width, layer.height, Faces::kOne) != 0) return 1;
  for (int k = 0; k < layer.frameCount; ++k)
    if (ReadBlob(input, &layer.frames[k].pixels, layer.width, layer.height, Faces::kOne) != 0) return 1;
  return ReadShaderInto(input, layer.shader);
}

int ReadBitmapFields(MeshInput& input, Bitmap& bitmap) {
  if (MeshInputName(input, bitmap.name, kNameSize) != 0 || MeshInputU32(input, bitmap.flags) != 0 ||
      ReadSize(input, bitmap.width, bitmap.height) != 0 || ReadDigest(input, bitmap.digest) != 0 ||
      ReadFrames(input, bitmap.frameCount, bitmap.frames) != 0)
    return 1;
  if (ReadBlob(input, &bitmap.pixels, bitmap.width, bitmap.height, Faces::kOne) != 0) return 1;
  for (int k = 0; k < bitmap.frameCount; ++k)
    if (ReadBlob(input, &bitmap.frames[k].pixels, bitmap.width, bitmap.height, Faces::kOne) != 0) return 1;
  if (ReadShaderInto(input, bitmap.shader) != 0) return 1;
  int32_t layers = 0;
  if (MeshInputCount(input, layers, kLayerBytesMin) != 0) return 1;
  if (layers == 0) return 0;
  bitmap.layers = MemAllocZeroed<TextureLayer>(layers);
  if (bitmap.layers == nullptr) return MeshInputFail(input, "not enough memory");
  bitmap.layerCount = layers;
  for (int k = 0; k < layers; ++k)
    if (ReadLayer(input, bitmap.layers[k]) != 0) return 1;
  return 0;
}

}  // namespace

int BitmapUnpackBlob(uint8_t** pixels, const unsigned char* blob, uint64_t blobSize, int width, int height) {
  *pixels = nullptr;
  if (blob == nullptr || blobSize < kBlobHeader || width < 0 || height < 0) return 1;
  const uint32_t code = ReadLittleEndian(blob);
  if (code > 5) return 1;
  const uint64_t bytesPerPixel = (code == 0 || code == 4) ? 4 : (code == 1 || code == 5) ? 3 : 1;
  const uint64_t faces = (code == 4 || code == 5) ? 6 : 1;
  // width and height are below 2^31, so none of these products overflows.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * faces;
  const uint64_t packedSize = count * bytesPerPixel;
  const uint64_t streamSize = blobSize - kBlobHeader;
  if (count * 4 > static_cast<uint64_t>(INT_MAX)) return 1;
  if (packedSize > streamSize * kDeflateMaxRatio + 64) return 1;
  if (count == 0) return InflateExactly(blob + kBlobHeader, streamSize, nullptr, 0) ? 0 : 1;

  uint8_t* out = static_cast<uint8_t*>(MemAlloc(static_cast<int>(count * 4)));
  if (out == nullptr) return 1;
  std::vector<unsigned char> packed;
  unsigned char* target = out;
  if (bytesPerPixel != 4) {
    packed.resize(static_cast<size_t>(packedSize));
    target = packed.data();
  }
  if (!InflateExactly(blob + kBlobHeader, streamSize, target, packedSize)) {
    MemFree(out);
    return 1;
  }
  const unsigned char* in = packed.data();
  for (uint64_t i = 0; i < count && bytesPerPixel != 4; ++i) {
    uint8_t* p = out + 4 * i;
    if (bytesPerPixel == 3) {
      p[0] = in[3 * i];
      p[1] = in[3 * i + 1];
      p[2] = in[3 * i + 2];
      p[3] = 255;
    } else if (code == 2) {
      p[0] = p[1] = p[2] = 255;
      p[3] = in[i];
    } else {
      // Code 3 never occurs in mesh files; its one byte is byte 0 of a pixel.
      p[0] = in[i];
      p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
  *pixels = out;
  return 0;
}

int BitmapReadShader(MeshInput& input, ShaderBlock& block) {
  uint32_t kind = 0;
  if (MeshInputU32(input, kind) != 0) return 1;
  if (kind > 2) return MeshInputFail(input, "a shader block of unknown kind");
  if (kind == 0) return 0;

  int present = 0;
  if (ReadPresent(input, present) != 0) return 1;
  if (present) {
    block.flags |= kShaderReflectionFactors;
    MeshInputF32(input, block.reflectionFactorMin);
    MeshInputF32(input, block.reflectionFactorMax);
    MeshInputF32(input, block.reflectionFactorExp);
    if (ReadPresent(input, present) != 0) return 1;
    if (present) {
      block.flags |= kShaderReflectionMap;
      if (ReadAlphaMap(input, block.reflectionMap, kind) != 0) return 1;
    }
    uint32_t envKind = 0;
    if (MeshInputU32(input, envKind) != 0) return 1;
    if (envKind > 2) return MeshInputFail(input, "an environment map of unknown kind");
    if (envKind != 0) {
      block.flags |= envKind == 2 ? kShaderEnvMapAdd : kShaderEnvMap;
      if (MeshInputName(input, block.envMapName, kNameSize) != 0 ||
          ReadSize(input, block.envMapWidth, block.envMapHeight) != 0 || ReadDigest(input, block.envMapDigest) != 0 ||
          ReadBlob(input, &block.envMapPixels, block.envMapWidth, block.envMapHeight, Faces::kSix) != 0)
        return 1;
    }
  }

  if (ReadPresent(input, present) != 0) return 1;
  if (present) {
    block.flags |= kShaderSpecularShininess;
    MeshInputF32(input, block.specularShininess);
    if (ReadPresent(input, present) != 0) return 1;
    if (present) {
      block.flags |= kShaderSpecularMap;
      if (ReadAlphaMap(input, block.specularMap, kind) != 0) return 1;
    }
  }

  if (ReadPresent(input, present) != 0) return 1;
  if (present) {
    ShaderMap& bump = block.bumpMap;
    block.flags |= kShaderBumpMap;
    MeshInputF32(input, block.bumpRepetitions);
    if (MeshInputName(input, bump.name, kNameSize) != 0 || ReadSize(input, bump.width, bump.height) != 0 ||
        ReadDigest(input, bump.digest) != 0 || ReadMapFrames(input, bump) != 0 ||
        ReadBlob(input, &bump.pixels, bump.width, bump.height, Faces::kOne) != 0)
      return 1;
    for (int k = 0; k < bump.frameCount; ++k)
      if (ReadBlob(input, &bump.frames[k].pixels, bump.width, bump.height, Faces::kOne) != 0) return 1;
  }

  if (kind == 2) {
    if (ReadPresent(input, present) != 0) return 1;
    if (present) {
      block.flags |= kShaderEmission;
      if (MeshInputF32s(input, block.emission, 3) != 0) return 1;
    }
    if (ReadPresent(input, present) != 0) return 1;
    if (present) block.flags |= kShaderAlphaMask;
  }
  return input.failed;
}

int BitmapRead(MeshInput& input, Bitmap& bitmap) {
  if (ReadBitmapFields(input, bitmap) == 0 && !input.failed) return 0;
  BitmapFree(&bitmap);
  return 1;
}
