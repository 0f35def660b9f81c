/*
 * Tests the stored bitmap record writer by writing records into a scratch file and parsing them
 * back with a reader that follows the layout field by field. WriteToBytes runs a write callback
 * against a fresh OutputFile and returns the file's bytes. ReadBitmap and ReadShader walk those
 * bytes with a RecordReader and check each blob's format code, inflation and digest through
 * BlobMatches as they go. Records built by hand take their pixel buffers from a PixelStore, so the
 * pointers stay valid until writing ends, and FillMap gives each shader map its pixels, digests
 * and frames. A parsed bitmap's exact flag holds only when the reader used every byte with no
 * overrun and clean name padding.
 */
#include "core/bitmap/bitmap_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/bitmap/bitmap_load.h"
#include "fixtures/bitmap_fixture.h"

using namespace bitmap_test;

namespace {

// The bytes that write puts into a fresh output file.
Bytes WriteToBytes(const std::function<void(OutputFile&)>& write) {
  // Open and close are checked with EXPECT, which does not stop the test, so a failed open is
  // reported and the callback still runs.
  ScratchDir dir;
  OutputFile file;
  EXPECT_EQ(OutputFileOpen(file, dir.File("out.bin").c_str(), nullptr), 0);
  write(file);
  EXPECT_EQ(OutputFileClose(file), 0);
  return ReadFileBytes(dir.File("out.bin"));
}

// --- a reader of the stored layout, checking every blob as it goes ---------

struct ParsedMap {
  std::string name;
  int width = 0, height = 0;
  Bytes digest;
  int frameCount = -1;  // -1: not stored
  std::vector<Bytes> frameDigests;
  // blob is the map's main image and frameBlobs holds one blob per stored frame, in the order they
  // were written.
  StoredBlob blob;
  std::vector<StoredBlob> frameBlobs;
};

// Each presence word is read as a U32. When it is zero, the fields it guards are not read and keep
// the defaults below.
struct ParsedShader {
  uint32_t kind = 0;
  uint32_t reflection = 0, reflectionMap = 0, envKind = 0, specular = 0, specularMap = 0, bump = 0;
  int64_t emission = -1, alphaMask = -1;  // -1: not stored
  // factors holds the three reflection factors in stored order; the tests fill them from
  // reflectionFactorMin, reflectionFactorMax and reflectionFactorExp.
  float factors[3] = {}, shininess = 0, repetitions = 0, emissionRgb[3] = {};
  ParsedMap reflectionMapData, env, specularMapData, bumpMap;
};

// Digest check: code 0 and 4 blobs hash all bytes, code 2 blobs are the
// alpha bytes whose hash is the map's digest.
::testing::AssertionResult BlobMatches(const StoredBlob& blob, int code, const Bytes& digest) {
  // The checks run from the most basic to the most specific, so the message names the first broken
  // property: a zero size, then the format code, then inflation, then the MD5 of the inflated
  // bytes.
  if (blob.size == 0) return ::testing::AssertionFailure() << "empty blob";
  if (blob.code != code) return ::testing::AssertionFailure() << "code " << blob.code;
  if (!blob.inflated) return ::testing::AssertionFailure() << "does not inflate to its size";
  if (Md5Of(blob.data) != digest) return ::testing::AssertionFailure() << "digest differs";
  return ::testing::AssertionSuccess();
}

// Reads a reflection or specular map: name, size and digest, then a frame count and one 16-byte
// digest per frame, but only for shader kind 2. For kind 1, frameCount stays -1, so both frame
// loops run zero times. Every blob must use code 2.
ParsedMap ReadAlphaMap(RecordReader& r, uint32_t kind) {
  ParsedMap m;
  m.name = r.Name();
  m.width = r.I32();
  m.height = r.I32();
  m.digest = r.Take(16);
  if (kind == 2) {
    m.frameCount = r.I32();
    // Stopping on failed ends the loop at the first read past the end, instead of running on for a
    // count that may not be real.
    for (int k = 0; k < m.frameCount && !r.failed; ++k) m.frameDigests.push_back(r.Take(16));
  }
  m.blob = ReadBlob(r, m.width, m.height);
  EXPECT_TRUE(BlobMatches(m.blob, 2, m.digest)) << m.name;
  // Frame blobs follow the main blob in the same order as their digests. If the first loop stopped
  // early, failed is set and this loop does not run, so frameDigests[k] exists for each k reached.
  for (int k = 0; k < m.frameCount && !r.failed; ++k) {
    m.frameBlobs.push_back(ReadBlob(r, m.width, m.height));
    EXPECT_TRUE(BlobMatches(m.frameBlobs.back(), 2, m.frameDigests[size_t(k)])) << m.name << " frame " << k;
  }
  return m;
}

// Reads a shader block in stored order. First come kind and reflection (factors, an optional map,
// an environment kind and an optional cube). Then specular (shininess and an optional map) and
// bump (repetitions and a map). Last, for kind 2 only, come the emission and alpha-mask words.
// Kind 0 is a single word with nothing after it.
ParsedShader ReadShader(RecordReader& r) {
  ParsedShader s;
  s.kind = r.U32();
  // A zero kind, or a read past the end, ends the block here so no later field is read.
  if (s.kind == 0 || r.failed) return s;
  s.reflection = r.U32();
  if (s.reflection) {
    for (float& f : s.factors) f = r.F32();
    s.reflectionMap = r.U32();
    if (s.reflectionMap) s.reflectionMapData = ReadAlphaMap(r, s.kind);
    // The environment kind is read only inside the reflection branch. A nonzero value is followed
    // by a cube whose blob must use code 5; only its code and inflation are checked, not its
    // digest.
    s.envKind = r.U32();
    if (s.envKind) {
      s.env.name = r.Name();
      s.env.width = r.I32();
      s.env.height = r.I32();
      s.env.digest = r.Take(16);
      s.env.blob = ReadBlob(r, s.env.width, s.env.height);
      EXPECT_EQ(s.env.blob.code, 5);
      EXPECT_TRUE(s.env.blob.inflated);
    }
  }
  s.specular = r.U32();
  if (s.specular) {
    s.shininess = r.F32();
    s.specularMap = r.U32();
    if (s.specularMap) s.specularMapData = ReadAlphaMap(r, s.kind);
  }
  s.bump = r.U32();
  // Unlike ReadAlphaMap, the bump map always carries a frame count whatever the kind, and its
  // blobs use code 0.
  if (s.bump) {
    ParsedMap& m = s.bumpMap;
    s.repetitions = r.F32();
    m.name = r.Name();
    m.width = r.I32();
    m.height = r.I32();
    m.digest = r.Take(16);
    m.frameCount = r.I32();
    for (int k = 0; k < m.frameCount && !r.failed; ++k) m.frameDigests.push_back(r.Take(16));
    m.blob = ReadBlob(r, m.width, m.height);
    EXPECT_TRUE(BlobMatches(m.blob, 0, m.digest));
    for (int k = 0; k < m.frameCount && !r.failed; ++k) {
      m.frameBlobs.push_back(ReadBlob(r, m.width, m.height));
      EXPECT_TRUE(BlobMatches(m.frameBlobs.back(), 0, m.frameDigests[size_t(k)])) << "bump frame " << k;
    }
  }
  // Emission and alpha mask are stored only in kind 2 blocks. Kind 1 leaves both at -1, which lets
  // tests tell "not stored" from "stored as 0".
  if (s.kind == 2) {
    s.emission = r.U32();
    if (s.emission) {
      for (float& f : s.emissionRgb) f = r.F32();
    }
    s.alphaMask = r.U32();
  }
  return s;
}

// material holds the 56 raw bytes written before each layer's name; the test compares them byte
// for byte.
struct ParsedLayer {
  Bytes material;
  std::string name;
  uint32_t flags = 0;
  int width = 0, height = 0, frameCount = 0;
  Bytes digest;
  StoredBlob image;
  ParsedShader shader;
};

struct ParsedBitmap {
  std::string name;
  uint32_t flags = 0;
  int width = 0, height = 0, frameCount = 0;
  Bytes digest;
  StoredBlob image;
  std::vector<StoredBlob> frames;
  ParsedShader shader;
  std::vector<ParsedLayer> layers;
  bool exact = false;  // the record filled the bytes exactly, names zero-padded
};

// Parses a whole record: header, frame digests, main image, frame blobs, shader block, then a
// layer count and each layer's material, header, image, frames and shader. Layers share the
// bitmap's header shape, but their image blob may have size 0.
ParsedBitmap ReadBitmap(const Bytes& bytes) {
  RecordReader r(bytes);
  ParsedBitmap b;
  b.name = r.Name();
  b.flags = r.U32();
  b.width = r.I32();
  b.height = r.I32();
  b.digest = r.Take(16);
  b.frameCount = r.I32();
  std::vector<Bytes> frameDigests;
  for (int k = 0; k < b.frameCount && !r.failed; ++k) frameDigests.push_back(r.Take(16));
  b.image = ReadBlob(r, b.width, b.height);
  EXPECT_TRUE(BlobMatches(b.image, 0, b.digest));
  for (int k = 0; k < b.frameCount && !r.failed; ++k) {
    b.frames.push_back(ReadBlob(r, b.width, b.height));
    EXPECT_TRUE(BlobMatches(b.frames.back(), 0, frameDigests[size_t(k)])) << "frame " << k;
  }
  b.shader = ReadShader(r);
  // The layer count comes straight after the bitmap's shader block. A count read past the end sets
  // failed, and then the loop does not run.
  const int layerCount = r.I32();
  for (int k = 0; k < layerCount && !r.failed; ++k) {
    ParsedLayer l;
    l.material = r.Take(56);
    l.name = r.Name();
    l.flags = r.U32();
    l.width = r.I32();
    l.height = r.I32();
    l.digest = r.Take(16);
    l.frameCount = r.I32();
    std::vector<Bytes> digests;
    for (int j = 0; j < l.frameCount && !r.failed; ++j) digests.push_back(r.Take(16));
    l.image = ReadBlob(r, l.width, l.height);
    // A zero-size image marks a layer with no image of its own. Only a real blob is matched
    // against the layer digest.
    if (l.image.size != 0) {
      EXPECT_TRUE(BlobMatches(l.image, 0, l.digest)) << "layer " << k;
    }
    // Layer frame blobs are checked against their digests but are not kept in ParsedLayer.
    for (int j = 0; j < l.frameCount && !r.failed; ++j)
      EXPECT_TRUE(BlobMatches(ReadBlob(r, l.width, l.height), 0, digests[size_t(j)])) << "layer frame " << j;
    l.shader = ReadShader(r);
    b.layers.push_back(l);
  }
  // exact needs all three conditions: no overrun, no trailing bytes, and every name field zero
  // after its terminator. MinimalRecord relies on the last one.
  b.exact = !r.failed && r.position == bytes.size() && r.paddingClean;
  return b;
}

// --- records built in the test ---------------------------------------------

// Pixel buffers that live as long as the test's records.
struct PixelStore {
  // push_back may move earlier vectors, but moving a vector keeps its heap buffer, so a pointer
  // from data() stays valid for the life of the store.
  std::vector<Bytes> buffers;
  uint8_t* Add(const Bytes& pixels) {
    buffers.push_back(pixels);
    return buffers.back().data();
  }
  // Stores the BottomUp form of the seeded MakeImage image. The tests treat it as width * height *
  // 4 bytes.
  uint8_t* Image(int width, int height, int seed) { return Add(BottomUp(MakeImage(width, height, seed))); }
};

// Copies the first 16 bytes of an MD5 result into a record's fixed digest array.
void SetDigest(uint8_t (&digest)[16], const Bytes& value) { std::memcpy(digest, value.data(), 16); }

// Fills a shader map with a seeded image, its digest, and frameCount frames seeded seed + 1, seed
// + 2 and so on. Alpha-only maps (reflection, specular) take the MD5 of the alpha bytes, which
// matches their code 2 blobs; bump maps hash all bytes. frames must outlive the write, because
// map.frames points into it.
void FillMap(PixelStore& store, ShaderMap& map, std::vector<ShaderMapFrame>& frames, const char* name, int width,
             int height, int frameCount, bool alphaOnly, int seed) {
  std::snprintf(map.name, sizeof map.name, "%s", name);
  map.width = width;
  map.height = height;
  map.pixels = store.Image(width, height, seed);
  const Bytes pixels(map.pixels, map.pixels + width * height * 4);
  SetDigest(map.digest, alphaOnly ? Md5OfAlpha(pixels) : Md5Of(pixels));
  frames.resize(size_t(frameCount));
  for (int k = 0; k < frameCount; ++k) {
    frames[size_t(k)].pixels = store.Image(width, height, seed + 1 + k);
    const Bytes f(frames[size_t(k)].pixels, frames[size_t(k)].pixels + width * height * 4);
    SetDigest(frames[size_t(k)].digest, alphaOnly ? Md5OfAlpha(f) : Md5Of(f));
  }
  map.frameCount = frameCount;
  // With no frames the pointer is null rather than data() of an empty vector.
  map.frames = frameCount ? frames.data() : nullptr;
}

// Covers the smallest record: no frames, no shader block and no layers, written twice to show the
// output repeats.
TEST(BitmapWrite, MinimalRecord) {
  PixelStore store;
  Bitmap b = {};
  // Filling the name with 'x' first means that if any byte after the terminator reached the file,
  // the padding check and so p.exact would fail.
  std::memset(b.name, 'x', sizeof b.name);
  std::strcpy(b.name, "wood");  // the bytes after the terminator must not reach the file
  b.flags = kBitmapNoCompression | kBitmapAlphaBlend;
  b.width = 4;
  b.height = 2;
  b.pixels = store.Image(4, 2, 1);
  const Bytes pixels(b.pixels, b.pixels + 32);
  SetDigest(b.digest, Md5Of(pixels));

  const Bytes bytes = WriteToBytes([&](OutputFile& f) { EXPECT_EQ(BitmapWrite(f, b), 0); });
  const ParsedBitmap p = ReadBitmap(bytes);
  ASSERT_TRUE(p.exact);
  // Expected size: the 100-byte name, flags, width, height, the 16-byte digest and the frame
  // count, then one 4-byte word plus the blob's size, then the shader kind and layer count words.
  EXPECT_EQ(bytes.size(), 100u + 4 + 4 + 4 + 16 + 4 + 4 + p.image.size + 4 + 4);
  EXPECT_EQ(p.name, "wood");
  EXPECT_EQ(p.flags, 0x102u);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.image.data, pixels);
  EXPECT_EQ(p.shader.kind, 0u);
  EXPECT_TRUE(p.layers.empty());
  // The last eight bytes: shader kind 0 and layer count 0.
  EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Bytes(8, 0));
  // Writing again gives the same bytes.
  EXPECT_EQ(WriteToBytes([&](OutputFile& f) { BitmapWrite(f, b); }), bytes);
}

// Each case sets flag bits and frame counts. Flags 0xFFFFFFFF mark the "no block" case, which
// passes a null pointer instead. In these cases, frames on a reflection or specular map, emission
// or an alpha mask give kind 2, bump frames alone do not, and no block gives 0.
TEST(BitmapWriteShader, KindAndPresentFields) {
  struct Case {
    const char* name;
    uint32_t flags;
    int reflectionFrames, specularFrames, bumpFrames;
    uint32_t kind;
  } cases[] = {
      {"no block", 0xFFFFFFFF, 0, 0, 0, 0},
      {"factors only", 0x1, 0, 0, 0, 1},
      {"bump with two frames", 0x10, 0, 0, 2, 1},
      {"emission alone", 0x80, 0, 0, 0, 2},
      {"emission beside a reflection map without frames", 0x83, 0, 0, 0, 2},
      {"reflection map without frames", 0x3, 0, 0, 0, 1},
      {"reflection map with a frame", 0x3, 1, 0, 0, 2},
      {"specular map without frames", 0xC, 0, 0, 0, 1},
      {"specular map with frames", 0xC, 0, 3, 0, 2},
      {"alpha mask", 0x100, 0, 0, 0, 2},
      {"environment map", 0x21, 0, 0, 0, 1},
      {"additive environment map", 0x41, 0, 0, 0, 1},
      {"environment map without reflection", 0x24, 0, 0, 0, 1},
      {"everything", 0x1FF, 2, 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelStore store;
    ShaderBlock block = {};
    std::vector<ShaderMapFrame> rf, sf, bf;
    block.flags = c.flags;
    block.reflectionFactorMin = 0.25f;
    block.reflectionFactorMax = 0.5f;
    block.reflectionFactorExp = 3.0f;
    block.specularShininess = 7.0f;
    block.bumpRepetitions = 2.5f;
    block.emission[0] = 0.1f;
    block.emission[2] = 0.3f;
    // All three maps are filled in every case, even when their flag bits are off. Because the
    // reader must end exactly at the last byte, the writer has to go by the flags and not by which
    // pointers are set.
    FillMap(store, block.reflectionMap, rf, "refl", 4, 2, c.reflectionFrames, true, 10);
    FillMap(store, block.specularMap, sf, "shine", 2, 2, c.specularFrames, true, 20);
    FillMap(store, block.bumpMap, bf, "bump", 2, 4, c.bumpFrames, false, 30);
    std::snprintf(block.envMapName, sizeof block.envMapName, "sky");
    block.envMapWidth = 2;
    block.envMapHeight = 2;
    // The cube's buffer is 2 x 12, six 2 x 2 faces stacked.
    block.envMapPixels = store.Image(2, 12, 40);
    const ShaderBlock* written = c.flags == 0xFFFFFFFF ? nullptr : &block;

    const Bytes bytes = WriteToBytes([&](OutputFile& f) { EXPECT_EQ(BitmapWriteShader(f, written), 0); });
    EXPECT_EQ(BitmapShaderKind(written), c.kind);
    RecordReader r(bytes);
    const ParsedShader s = ReadShader(r);
    EXPECT_FALSE(r.failed);
    // Ending exactly at the last byte shows the writer stored nothing beyond what the flags call
    // for.
    EXPECT_EQ(r.position, bytes.size());
    EXPECT_EQ(s.kind, c.kind);
    if (c.kind == 0) {
      EXPECT_EQ(bytes, Bytes(4, 0));
      continue;
    }
    const uint32_t f = c.flags;
    EXPECT_EQ(s.reflection, f & 1 ? 1u : 0u);
    if (f & 1) {
      EXPECT_EQ(s.factors[0], 0.25f);
      EXPECT_EQ(s.factors[2], 3.0f);
      EXPECT_EQ(s.reflectionMap, f & 2 ? 1u : 0u);
      // The environment kind is written whenever reflection is present.
      EXPECT_EQ(s.envKind, f & 0x40 ? 2u : f & 0x20 ? 1u : 0u);
    }
    if ((f & 1) && (f & 2)) {
      EXPECT_EQ(s.reflectionMapData.name, "refl");
      // -1 means no frame count was stored; kind 1 maps carry none.
      EXPECT_EQ(s.reflectionMapData.frameCount, c.kind == 2 ? c.reflectionFrames : -1);
    }
    EXPECT_EQ(s.specular, f & 4 ? 1u : 0u);
    if (f & 4) {
      EXPECT_EQ(s.shininess, 7.0f);
    }
    if ((f & 4) && (f & 8)) {
      EXPECT_EQ(s.specularMapData.frameCount, c.kind == 2 ? c.specularFrames : -1);
    }
    EXPECT_EQ(s.bump, f & 0x10 ? 1u : 0u);
    if (f & 0x10) {
      // Bump frames are stored whatever the kind.
      EXPECT_EQ(s.bumpMap.frameCount, c.bumpFrames);
      EXPECT_EQ(s.repetitions, 2.5f);
    }
    // For kind 1 neither word is stored, so ReadShader leaves both at -1.
    EXPECT_EQ(s.emission, c.kind == 2 ? int64_t(f & 0x80 ? 1 : 0) : -1);
    EXPECT_EQ(s.alphaMask, c.kind == 2 ? int64_t(f & 0x100 ? 1 : 0) : -1);
    if (f & 0x80) {
      EXPECT_EQ(s.emissionRgb[0], 0.1f);
      EXPECT_EQ(s.emissionRgb[2], 0.3f);
    }
  }
}

// Pins the byte layout of the smallest non-empty block: 36 bytes, as nine 4-byte words in the
// order named below.
TEST(BitmapWriteShader, FactorsOnlyLayout) {
  ShaderBlock block = {};
  block.flags = kShaderReflectionFactors;
  block.reflectionFactorMin = 1.0f;
  block.reflectionFactorMax = 2.0f;
  block.reflectionFactorExp = 0.5f;
  const Bytes bytes = WriteToBytes([&](OutputFile& f) { BitmapWriteShader(f, &block); });
  // kind 1, reflection 1, three factors, no map, environment kind 0,
  // specular 0, bump 0.
  const Bytes expected = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0x3F,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// The cube blob keeps three colour bytes per pixel and drops the fourth. The 2 x 6 image has 12
// pixels, so the blob holds 36 bytes.
TEST(BitmapWriteShader, EnvironmentBlobHoldsTheSixFacesColours) {
  PixelStore store;
  ShaderBlock block = {};
  block.flags = kShaderReflectionFactors | kShaderEnvMapAdd;
  block.envMapWidth = 2;
  block.envMapHeight = 1;
  block.envMapPixels = store.Image(2, 6, 3);
  const Bytes pixels(block.envMapPixels, block.envMapPixels + 2 * 6 * 4);
  const Bytes bytes = WriteToBytes([&](OutputFile& f) { BitmapWriteShader(f, &block); });
  RecordReader r(bytes);
  const ParsedShader s = ReadShader(r);
  ASSERT_EQ(s.envKind, 2u);
  Bytes rgb;
  // Builds the expected bytes by taking the first three bytes of each four-byte pixel.
  for (size_t p = 0; p < pixels.size(); p += 4) rgb.insert(rgb.end(), pixels.begin() + long(p), pixels.begin() + long(p + 3));
  EXPECT_EQ(s.env.blob.data, rgb);
}

// Builds a bitmap with two frames, an emission-only shader (kind 2) and two layers. Layer 0 has a
// frame but no image and no shader; layer 1 has an image and a specular-only shader (kind 1).
TEST(BitmapWrite, LayersAndFrames) {
  PixelStore store;
  Bitmap b = {};
  std::strcpy(b.name, "car");
  b.width = 4;
  b.height = 4;
  b.pixels = store.Image(4, 4, 1);
  SetDigest(b.digest, Md5Of(Bytes(b.pixels, b.pixels + 64)));
  BitmapFrame frames[2] = {};
  for (int k = 0; k < 2; ++k) {
    frames[k].pixels = store.Image(4, 4, 2 + k);
    SetDigest(frames[k].digest, Md5Of(Bytes(frames[k].pixels, frames[k].pixels + 64)));
  }
  b.frameCount = 2;
  b.frames = frames;
  ShaderBlock shader = {};
  shader.flags = kShaderEmission;
  b.shader = &shader;

  TextureLayer layers[2] = {};
  for (TextureLayer& l : layers) {
    // Both material colours are set to 1, so the expected 56 material bytes can be built by hand
    // below.
    for (int c = 0; c < 3; ++c) l.material.color1[c] = l.material.color2[c] = 1.0f;
    l.flags = kBitmapAlphaBlend;
    l.width = 2;
    l.height = 2;
  }
  // Layer 1 has no image of its own, one frame; layer 2 an image and a
  // shader block.
  BitmapFrame layerFrame = {};
  layerFrame.pixels = store.Image(2, 2, 7);
  SetDigest(layerFrame.digest, Md5Of(Bytes(layerFrame.pixels, layerFrame.pixels + 16)));
  layers[0].frameCount = 1;
  layers[0].frames = &layerFrame;
  layers[1].pixels = store.Image(2, 2, 8);
  SetDigest(layers[1].digest, Md5Of(Bytes(layers[1].pixels, layers[1].pixels + 16)));
  ShaderBlock layerShader = {};
  layerShader.flags = kShaderSpecularShininess;
  layerShader.specularShininess = 4.0f;
  layers[1].shader = &layerShader;
  b.layerCount = 2;
  b.layers = layers;

  const Bytes bytes = WriteToBytes([&](OutputFile& f) { EXPECT_EQ(BitmapWrite(f, b), 0); });
  const ParsedBitmap p = ReadBitmap(bytes);
  ASSERT_TRUE(p.exact);
  EXPECT_EQ(p.frameCount, 2);
  EXPECT_EQ(p.shader.kind, 2u);
  EXPECT_EQ(p.shader.emission, 1);
  ASSERT_EQ(p.layers.size(), 2u);
  // Material: flags 0, colours (1, 1, 1) twice, zeros.
  Bytes material(56, 0);
  // The six colour floats start at byte 4, after the material's flags word. Only their two upper
  // bytes are nonzero.
  for (int k = 0; k < 6; ++k) {
    material[size_t(4 + 4 * k + 2)] = 0x80;
    material[size_t(4 + 4 * k + 3)] = 0x3F;
  }
  for (const ParsedLayer& l : p.layers) {
    EXPECT_EQ(l.material, material);
    EXPECT_EQ(l.name, "");
    EXPECT_EQ(l.flags, kBitmapAlphaBlend);
  }
  EXPECT_EQ(p.layers[0].image.size, 0u);  // the single zero word
  EXPECT_EQ(p.layers[0].frameCount, 1);
  EXPECT_EQ(p.layers[0].shader.kind, 0u);
  EXPECT_NE(p.layers[1].image.size, 0u);
  EXPECT_EQ(p.layers[1].shader.kind, 1u);
  EXPECT_EQ(p.layers[1].shader.shininess, 4.0f);
}

// A bitmap loaded with its side files, written: every blob inflates to its
// size and matches the digest the loader computed.
TEST(BitmapWrite, LoadedBitmapRoundTrip) {
  // Extends the textured fixture with two frames listed in car.txt and a car.shd that has a framed
  // reflection map, a sky environment map, a specular map, a framed bump map, emission and an
  // alpha mask. The loaded bitmap gives kind 2, so the reflection map's frame count is stored.
  ScratchDir dir;
  WriteTexturedBitmap(dir.path());
  WriteTga(dir.File("tex/f1.tga"), MakeImage(8, 4, 21));
  WriteTga(dir.File("tex/f2.tga"), MakeImage(8, 4, 22));
  WriteText(dir.File("tex/car.txt"), "f1.tga f2.tga");
  WriteTga(dir.File("tex/rf.tga"), MakeImage(4, 4, 23));
  // This car.shd replaces the one WriteTexturedBitmap wrote; kFactors leaves the reflection block
  // open for the keys added here.
  WriteText(dir.File("tex/car.shd"), std::string(kFactors) +
                                          " map = refl.tga\n frame1\n {\n  map = rf.tga\n }\n envmap = sky.tga\n}\n"
                                          "specular\n{\n shininess = 5\n map = refl.tga\n}\n"
                                          "bump\n{\n map = refl.tga\n frame1\n {\n  map = rf.tga\n }\n}\n"
                                          "emission\n{\n red = 0.5\n}\nalphamask = 1\n");
  Bitmap b = {};
  ASSERT_EQ(BitmapLoad(&b, dir.File("tex/car.tga").c_str()), 0);
  const Bytes bytes = WriteToBytes([&](OutputFile& f) { BitmapWrite(f, b); });
  const ParsedBitmap p = ReadBitmap(bytes);
  EXPECT_TRUE(p.exact);
  EXPECT_EQ(p.name, "car");
  EXPECT_EQ(p.flags, kBitmapClampU);
  EXPECT_EQ(p.frameCount, 2);
  EXPECT_EQ(p.image.data, Bytes(b.pixels, b.pixels + 8 * 4 * 4));
  EXPECT_EQ(p.shader.kind, 2u);
  EXPECT_EQ(p.shader.reflectionMapData.frameCount, 1);
  EXPECT_EQ(p.shader.envKind, 1u);
  // The stored environment digest is compared with the envMapDigest that BitmapLoad filled in.
  EXPECT_EQ(p.shader.env.digest, DigestBytes(b.shader->envMapDigest));
  EXPECT_EQ(p.shader.specularMapData.frameCount, 0);
  EXPECT_EQ(p.shader.bumpMap.frameCount, 1);
  EXPECT_EQ(p.shader.alphaMask, 1);
  ASSERT_EQ(p.layers.size(), 1u);
  EXPECT_EQ(p.layers[0].frameCount, 1);
  EXPECT_EQ(p.layers[0].shader.kind, 1u);
  EXPECT_EQ(p.layers[0].shader.bump, 1u);
  EXPECT_EQ(WriteToBytes([&](OutputFile& f) { BitmapWrite(f, b); }), bytes);
  // BitmapFree releases what BitmapLoad set up. The hand-built records above use PixelStore
  // instead.
  BitmapFree(&b);
}

}  // namespace
