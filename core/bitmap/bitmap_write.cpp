/*
 * Writes bitmap records, their shader blocks and layer records into an OutputFile, field by field
 * in the order the reader walks them. BitmapWrite writes the header fields and all frame digests
 * before any blob, then the image and frame blobs, then the bitmap's shader block, then each layer
 * with its own shader block. BitmapShaderKind picks the block kind once, and every kind-dependent
 * field follows that one value. Each blob is compressed, written and freed by WriteBlob before the
 * next is made. The writers always return 0, and write failures stay recorded in the OutputFile.
 */
#include "core/bitmap/bitmap_write.h"

#include "core/meshfile/material_record.h"
#include "support/blob.h"

namespace {

// These are the format codes BitmapUnpackBlob reads back: 0 keeps R, G, B, A; 2 keeps alpha alone;
// 5 keeps R, G, B of six faces.
constexpr int kBlobRgba = 0;
constexpr int kBlobAlpha = 2;
constexpr int kBlobCubeRgb = 5;

// One blob: made, written and released at once, so at most one compressed
// copy is held at a time. A pixel buffer that is missing while its size says
// otherwise, or a blob that cannot be made, is written as the count 0.
void WriteBlob(OutputFile& file, const uint8_t* pixels, int width, int height, int code) {
  // A width or height of 0 or below is compressed as a 0 x 0 image, whether or not pixels is null.
  // Its stream must then inflate to nothing.
  const bool empty = width <= 0 || height <= 0;
  TextureBlob* blob = nullptr;
  int size = 0;
  if ((pixels || empty) &&
      BlobCompress(&blob, &size, reinterpret_cast<const uint32_t*>(pixels), empty ? 0 : width,
                   empty ? 0 : height, code) == 0) {
    // The byte count goes before the bytes, so the reader can bound the blob before it inflates
    // it.
    OutputWriteU32(file, static_cast<uint32_t>(size));
    OutputWriteBytes(file, blob, static_cast<size_t>(size));
    BlobFree(&blob);
    return;
  }
  // The reader turns a count of 0 into null pixels.
  OutputWriteU32(file, 0);
}

void WriteDigest(OutputFile& file, const uint8_t (&digest)[16]) { OutputWriteBytes(file, digest, 16); }

// A reflection or specular map: name, size and digest, the frame digests in
// kind 2, the map blob, the frame blobs in kind 2 (all code 2).
void WriteAlphaMap(OutputFile& file, const ShaderMap& map, uint32_t kind) {
  OutputWriteName(file, map.name, kNameSize);
  OutputWriteI32(file, map.width);
  OutputWriteI32(file, map.height);
  WriteDigest(file, map.digest);
  if (kind == 2) {
    OutputWriteI32(file, map.frameCount);
    for (int k = 0; k < map.frameCount; ++k) WriteDigest(file, map.frames[k].digest);
  }
  WriteBlob(file, map.pixels, map.width, map.height, kBlobAlpha);
  if (kind == 2)
    for (int k = 0; k < map.frameCount; ++k) WriteBlob(file, map.frames[k].pixels, map.width, map.height, kBlobAlpha);
}

uint32_t Bit(uint32_t flags, uint32_t flag) { return (flags & flag) != 0 ? 1u : 0u; }

}  // namespace

uint32_t BitmapShaderKind(const ShaderBlock* block) {
  if (!block) return 0;
  const uint32_t f = block->flags;
  // Only kind 2 stores the frame lists of the reflection and specular maps and the emission and
  // alpha-mask words. For example, a specular map with 0 frames gives kind 1, and the same map
  // with 1 frame gives kind 2. A non-null block with no flags gives kind 1 and writes three
  // presence words of 0.
  if (((f & kShaderReflectionMap) && block->reflectionMap.frameCount >= 1) ||
      ((f & kShaderSpecularMap) && block->specularMap.frameCount >= 1) || (f & kShaderEmission) ||
      (f & kShaderAlphaMask))
    return 2;
  return 1;
}

int BitmapWriteShader(OutputFile& file, const ShaderBlock* block) {
  // Computed once, so the fields written below and the kind word the reader checks them against
  // cannot disagree.
  const uint32_t kind = BitmapShaderKind(block);
  OutputWriteU32(file, kind);
  if (kind == 0) return 0;
  const uint32_t f = block->flags;

  OutputWriteU32(file, Bit(f, kShaderReflectionFactors));
  if (f & kShaderReflectionFactors) {
    OutputWriteF32(file, block->reflectionFactorMin);
    OutputWriteF32(file, block->reflectionFactorMax);
    OutputWriteF32(file, block->reflectionFactorExp);
    OutputWriteU32(file, Bit(f, kShaderReflectionMap));
    if (f & kShaderReflectionMap) WriteAlphaMap(file, block->reflectionMap, kind);
    // When both environment flags are set, the additive one wins and the kind is 2.
    const uint32_t envKind = (f & kShaderEnvMapAdd) ? 2u : (f & kShaderEnvMap) ? 1u : 0u;
    OutputWriteU32(file, envKind);
    if (envKind != 0) {
      OutputWriteName(file, block->envMapName, kNameSize);
      OutputWriteI32(file, block->envMapWidth);
      OutputWriteI32(file, block->envMapHeight);
      WriteDigest(file, block->envMapDigest);
      WriteBlob(file, block->envMapPixels, block->envMapWidth, block->envMapHeight, kBlobCubeRgb);
    }
  }

  OutputWriteU32(file, Bit(f, kShaderSpecularShininess));
  if (f & kShaderSpecularShininess) {
    OutputWriteF32(file, block->specularShininess);
    OutputWriteU32(file, Bit(f, kShaderSpecularMap));
    if (f & kShaderSpecularMap) WriteAlphaMap(file, block->specularMap, kind);
  }

  OutputWriteU32(file, Bit(f, kShaderBumpMap));
  if (f & kShaderBumpMap) {
    const ShaderMap& bump = block->bumpMap;
    OutputWriteF32(file, block->bumpRepetitions);
    OutputWriteName(file, bump.name, kNameSize);
    OutputWriteI32(file, bump.width);
    OutputWriteI32(file, bump.height);
    WriteDigest(file, bump.digest);
    // Bump frames are written in every kind, since the reader reads the bump frame list whatever
    // the kind.
    OutputWriteI32(file, bump.frameCount);
    for (int k = 0; k < bump.frameCount; ++k) WriteDigest(file, bump.frames[k].digest);
    WriteBlob(file, bump.pixels, bump.width, bump.height, kBlobRgba);
    for (int k = 0; k < bump.frameCount; ++k) WriteBlob(file, bump.frames[k].pixels, bump.width, bump.height, kBlobRgba);
  }

  if (kind == 2) {
    OutputWriteU32(file, Bit(f, kShaderEmission));
    if (f & kShaderEmission) OutputWriteF32s(file, block->emission, 3);
    OutputWriteU32(file, Bit(f, kShaderAlphaMask));
  }
  return 0;
}

int BitmapWrite(OutputFile& file, const Bitmap& bitmap) {
  OutputWriteName(file, bitmap.name, kNameSize);
  OutputWriteU32(file, bitmap.flags);
  OutputWriteI32(file, bitmap.width);
  OutputWriteI32(file, bitmap.height);
  WriteDigest(file, bitmap.digest);
  OutputWriteI32(file, bitmap.frameCount);
  for (int k = 0; k < bitmap.frameCount; ++k) WriteDigest(file, bitmap.frames[k].digest);
  WriteBlob(file, bitmap.pixels, bitmap.width, bitmap.height, kBlobRgba);
  for (int k = 0; k < bitmap.frameCount; ++k)
    WriteBlob(file, bitmap.frames[k].pixels, bitmap.width, bitmap.height, kBlobRgba);
  // The result is not checked because BitmapWriteShader always returns 0.
  BitmapWriteShader(file, bitmap.shader);

  OutputWriteI32(file, bitmap.layerCount);
  for (int k = 0; k < bitmap.layerCount; ++k) {
    const TextureLayer& layer = bitmap.layers[k];
    MaterialRecordWrite(file, layer.material);
    OutputWriteName(file, layer.name, kNameSize);
    OutputWriteU32(file, layer.flags);
    OutputWriteI32(file, layer.width);
    OutputWriteI32(file, layer.height);
    WriteDigest(file, layer.digest);
    OutputWriteI32(file, layer.frameCount);
    for (int j = 0; j < layer.frameCount; ++j) WriteDigest(file, layer.frames[j].digest);
    // A layer without pixels gets the count 0 even when its size is 0. WriteBlob would instead
    // write a compressed empty image for a 0 x 0 layer.
    if (layer.pixels)
      WriteBlob(file, layer.pixels, layer.width, layer.height, kBlobRgba);
    else
      OutputWriteU32(file, 0);
    for (int j = 0; j < layer.frameCount; ++j)
      WriteBlob(file, layer.frames[j].pixels, layer.width, layer.height, kBlobRgba);
    BitmapWriteShader(file, layer.shader);
  }
  return 0;
}
