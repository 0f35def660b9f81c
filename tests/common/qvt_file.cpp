/*
 * Parses a .qvt byte buffer in file order with one ByteCursor: the magic, body part 0, the bitmap
 * records, then, when bytes remain, the bodies that a trailer describes. It finally checks
 * references within every body against the bitmap count. Each reader in the anonymous namespace
 * consumes one record and reports faults by failing the shared cursor, so loops also stop on
 * !c.ok() and QvtRead returns the cursor's problem text. Records keep their offset and size so
 * tests can find them in the bytes.
 */
#include "common/qvt_file.h"

#include <zlib.h>

#include <cstring>

#include "common/byte_cursor.h"
#include "common/scratch_dir.h"
#include "core/scene.h"

namespace {

using Cursor = ByteCursor;

// A blob field: u32 byte count, then the blob. Returns the unpacked pixels
// (4 bytes each); faces 6 for codes 4 and 5.
std::vector<unsigned char> Blob(Cursor& c, int32_t width, int32_t height, int expectedCode, bool* present = nullptr) {
  // A count of 0 means no blob: present reports it, and the result is empty with no fault. A
  // nonzero count must cover at least the 8-byte header of code and zero word.
  const uint32_t size = c.U32();
  if (present != nullptr) *present = size != 0;
  if (!c.ok() || size == 0) return {};
  if (size < 8 || !c.Has(size)) {
    c.Fail("bad blob size " + std::to_string(size));
    return {};
  }
  const unsigned char* blob = c.bytes.data() + c.at;
  // The first four bytes hold the code, little-endian. The code decides the face count and the
  // bytes per pixel below.
  const int code = static_cast<int>(blob[0] | blob[1] << 8 | blob[2] << 16 | static_cast<uint32_t>(blob[3]) << 24);
  if (code != expectedCode) {
    c.Fail("blob code " + std::to_string(code) + " where " + std::to_string(expectedCode) + " belongs");
    return {};
  }
  if (blob[4] | blob[5] | blob[6] | blob[7]) c.Fail("blob header word not zero");
  const size_t faces = (code == 4 || code == 5) ? 6 : 1;
  // Codes 0 and 4 hold 4 bytes a pixel, 1 and 5 hold 3, and any other code holds 1. Codes 4 and 5
  // carry six faces, so a 2x2 code 5 blob inflates to 2*2*6*3 = 72 bytes.
  const size_t bpp = (code == 0 || code == 4) ? 4 : (code == 1 || code == 5) ? 3 : 1;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height) * faces;
  // The spare byte keeps the buffer non-empty when there are zero pixels. It also lets an overlong
  // stream show as total_out above the expected count.
  std::vector<unsigned char> packed(pixels * bpp + 1);
  z_stream z{};
  // A negative window size asks zlib for raw deflate data, with no zlib header or checksum.
  inflateInit2(&z, -15);
  z.next_in = const_cast<unsigned char*>(blob + 8);
  z.avail_in = size - 8;
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  const int result = inflate(&z, Z_FINISH);
  const uLong out = z.total_out;
  const uInt left = z.avail_in;
  inflateEnd(&z);
  // All three must hold: the stream ends, fills exactly pixels*bpp bytes, and consumes every input
  // byte, so extra bytes inside the counted blob are a fault.
  if (result != Z_STREAM_END || out != pixels * bpp || left != 0) {
    c.Fail("blob does not inflate to " + std::to_string(pixels * bpp) + " bytes");
    return {};
  }
  // The cursor moves past the blob only once it has inflated cleanly.
  c.at += size;
  // Every result is 4 bytes a pixel: 3-byte data gets alpha 255, and 1-byte data becomes white
  // with that byte as its alpha.
  std::vector<unsigned char> rgba(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* p = rgba.data() + 4 * i;
    if (bpp == 4) {
      std::memcpy(p, packed.data() + 4 * i, 4);
    } else if (bpp == 3) {
      std::memcpy(p, packed.data() + 3 * i, 3);
      p[3] = 255;
    } else {
      p[0] = p[1] = p[2] = 255;
      p[3] = packed[i];
    }
  }
  return rgba;
}

// Skips n 16-byte digests when that many bytes remain; the digests are not kept.
void Digests(Cursor& c, int32_t n) { c.Has(16 * static_cast<uint64_t>(n)) ? (void)(c.at += 16 * n) : (void)0; }

// Reads a 0/1 field. Any other value fails the cursor but is still returned, so the caller still
// reads the optional block behind a nonzero value.
uint32_t Flag(Cursor& c, const char* what) {
  uint32_t v = c.U32();
  if (v > 1) c.Fail(std::string(what) + " flag " + std::to_string(v));
  return v;
}

// A reflection or specular map (codes 2).
void AlphaMap(Cursor& c, uint32_t kind) {
  c.Name();
  const int32_t w = c.I32(), h = c.I32();
  c.Has(16) ? (void)(c.at += 16) : (void)0;
  int32_t frames = 0;
  // Only kind 2 shaders give their maps extra frames, each with a digest here and a further
  // single-channel blob after the first.
  if (kind == 2) {
    frames = c.Count(20, "map frame count");
    Digests(c, frames);
  }
  Blob(c, w, h, 2);
  for (int32_t k = 0; k < frames && c.ok(); ++k) Blob(c, w, h, 2);
}

// A shader block; returns its kind and sets the flags it stands for.
uint32_t Shader(Cursor& c, uint32_t& flags) {
  // Flags are cleared first, so a kind 0 block, which has no further fields, yields none.
  flags = 0;
  const uint32_t kind = c.U32();
  if (kind > 2) c.Fail("shader kind " + std::to_string(kind));
  if (!c.ok() || kind == 0) return kind;
  // Reflection holds three factors, an optional map, then an environment kind. Kinds 1 and 2 set
  // different flags, and both carry a six-face, 3-byte-per-pixel blob.
  if (Flag(c, "reflection")) {
    flags |= kShaderReflectionFactors;
    c.F32();
    c.F32();
    c.F32();
    if (Flag(c, "reflection map")) {
      flags |= kShaderReflectionMap;
      AlphaMap(c, kind);
    }
    const uint32_t env = c.U32();
    if (env > 2) c.Fail("environment kind " + std::to_string(env));
    if (env != 0) {
      flags |= env == 2 ? kShaderEnvMapAdd : kShaderEnvMap;
      c.Name();
      const int32_t w = c.I32(), h = c.I32();
      c.Has(16) ? (void)(c.at += 16) : (void)0;
      Blob(c, w, h, 5);
    }
  }
  if (Flag(c, "specular")) {
    flags |= kShaderSpecularShininess;
    c.F32();
    if (Flag(c, "specular map")) {
      flags |= kShaderSpecularMap;
      AlphaMap(c, kind);
    }
  }
  // The bump map has frames for either shader kind, unlike AlphaMap, and its blobs are 4 bytes a
  // pixel.
  if (Flag(c, "bump")) {
    flags |= kShaderBumpMap;
    c.F32();
    c.Name();
    const int32_t w = c.I32(), h = c.I32();
    c.Has(16) ? (void)(c.at += 16) : (void)0;
    const int32_t frames = c.Count(20, "bump frame count");
    Digests(c, frames);
    Blob(c, w, h, 0);
    for (int32_t k = 0; k < frames && c.ok(); ++k) Blob(c, w, h, 0);
  }
  // Emission and the alpha-mask flag exist only in kind 2 blocks, so a kind 1 block ends after the
  // bump map.
  if (kind == 2) {
    if (Flag(c, "emission")) {
      flags |= kShaderEmission;
      c.F32();
      c.F32();
      c.F32();
    }
    if (Flag(c, "alpha mask")) flags |= kShaderAlphaMask;
  }
  return kind;
}

// The material record is 56 bytes: flags 4, two colours of 12 each, four reserved words 16, and
// three bitmap references 12.
void Material(Cursor& c, QvtMaterial& m) {
  m.flags = c.U32();
  c.F32s(m.color1, 3);
  c.F32s(m.color2, 3);
  for (uint32_t& r : m.reserved) r = c.U32();
  m.diffuse = c.I32();
  m.opacity = c.I32();
  m.specular = c.I32();
}

// The record under a name the functions outside this namespace can call.
void MaterialRecord(Cursor& c, QvtMaterial& m) { Material(c, m); }

// The start offset is recorded so that size can be taken as the byte span once the record is read.
void BitmapRecord(Cursor& c, QvtBitmap& b) {
  b.offset = c.at;
  b.name = c.Name();
  b.flags = c.U32();
  b.width = c.I32();
  b.height = c.I32();
  if (b.width < 0 || b.height < 0) c.Fail("negative bitmap size");
  c.Bytes(b.digest, 16);
  b.frameCount = c.Count(20, "frame count");
  Digests(c, b.frameCount);
  b.pixels = Blob(c, b.width, b.height, 0);
  for (int32_t k = 0; k < b.frameCount && c.ok(); ++k) Blob(c, b.width, b.height, 0);
  b.shaderKind = Shader(c, b.shaderFlags);
  const int32_t layers = c.Count(196, "layer count");
  for (int32_t k = 0; k < layers && c.ok(); ++k) {
    // Each layer holds a material record and its own shader block. Both are read to move the
    // cursor, but only the shader kind is kept.
    QvtLayer layer;
    QvtMaterial material;
    Material(c, material);
    layer.name = c.Name();
    layer.flags = c.U32();
    layer.width = c.I32();
    layer.height = c.I32();
    c.Has(16) ? (void)(c.at += 16) : (void)0;
    layer.frameCount = c.Count(20, "layer frame count");
    Digests(c, layer.frameCount);
    // hasImage records whether the first blob's count was nonzero.
    Blob(c, layer.width, layer.height, 0, &layer.hasImage);
    for (int32_t j = 0; j < layer.frameCount && c.ok(); ++j) Blob(c, layer.width, layer.height, 0);
    uint32_t flags = 0;
    layer.shaderKind = Shader(c, flags);
    b.layers.push_back(layer);
  }
  b.size = c.at - b.offset;
}

void Object(Cursor& c, QvtObject& o) {
  o.offset = c.at;
  o.name = c.Name();
  o.flags = c.U32();
  c.F32s(o.local, 16);
  c.F32s(o.inverseBind, 16);
  o.parent = c.I32();
  const int32_t children = c.Count(4, "child count");
  for (int32_t k = 0; k < children && c.ok(); ++k) o.children.push_back(c.I32());
  const int32_t batches = c.Count(24, "batch count");
  for (int32_t k = 0; k < batches && c.ok(); ++k) {
    QvtBatch b;
    b.flags = c.U32();
    b.material = c.I32();
    b.firstTriangle = c.I32();
    b.triangleCount = c.I32();
    b.firstVertex = c.I32();
    b.vertexCount = c.I32();
    o.batches.push_back(b);
  }
  o.vertexCount = c.I32();
  o.firstVertex = c.I32();
  if (o.vertexCount < 0) c.Fail("negative object vertex count");
  // Skin data is 124 bytes a vertex: three 3-float vectors, a sign, a count, 10 bones and 10
  // weights. It is read only when the skinned flag is set and the cursor holds that many bytes.
  if ((o.flags & kObjectSkinned) && c.ok() && c.Has(124 * static_cast<uint64_t>(o.vertexCount))) {
    o.skins.resize(static_cast<size_t>(o.vertexCount));
    for (QvtSkin& s : o.skins) {
      c.F32s(s.bindPosition, 3);
      c.F32s(s.bindNormal, 3);
      c.F32s(s.bindTangent, 3);
      s.bindTangentSign = c.F32();
      s.count = c.I32();
      for (int32_t& bone : s.bones) bone = c.I32();
      c.F32s(s.weights, 10);
      // count says how many of the 10 bone and weight slots are used. CheckBody indexes bones up
      // to count, so this range matters.
      if (s.count < 0 || s.count > 10) c.Fail("influence count " + std::to_string(s.count));
    }
  }
  // Each shape set stores frameCount frames of every vertex as 3 position, 3 normal and 4 tangent
  // floats, then one key time per frame. For example, 2 frames of 100 vertices give 600, 600 and
  // 800 floats.
  if ((o.flags & kObjectShapeAnimated) && c.ok()) {
    const int32_t sets = c.Count(4, "shape set count");
    if (sets > 5) c.Fail("more than 5 shape sets");
    for (int32_t k = 0; k < sets && c.ok(); ++k) {
      QvtShapeSet s;
      s.frameCount = c.Count(4, "shape frame count");
      const uint64_t values = static_cast<uint64_t>(s.frameCount) * static_cast<uint64_t>(o.vertexCount);
      s.positions = c.F32Vector(3 * values);
      s.normals = c.F32Vector(3 * values);
      s.tangents = c.F32Vector(4 * values);
      s.keyTimes = c.F32Vector(static_cast<uint64_t>(s.frameCount));
      o.shapeSets.push_back(std::move(s));
    }
  }
  // The bounds come last, after the optional skin and shape blocks.
  c.F32s(o.boundsMin, 3);
  c.F32s(o.boundsMax, 3);
  o.size = c.at - o.offset;
}

void Body(Cursor& c, QvtBody& b) {
  b.offset = c.at;
  c.F32s(b.boundsMin, 3);
  c.F32s(b.boundsMax, 3);
  // Materials come first. A vertex costs 72 bytes across the six streams (3+2+2+4+3+4 floats), and
  // each stream is stored whole before the next.
  b.materials.resize(static_cast<size_t>(c.Count(56, "material count")));
  for (QvtMaterial& m : b.materials) Material(c, m);
  b.vertexCount = c.Count(72, "vertex count");
  const uint64_t v = static_cast<uint64_t>(b.vertexCount);
  b.positions = c.F32Vector(3 * v);
  b.uv1 = c.F32Vector(2 * v);
  b.uv2 = c.F32Vector(2 * v);
  b.colors = c.F32Vector(4 * v);
  b.normals = c.F32Vector(3 * v);
  b.tangents = c.F32Vector(4 * v);
  const int32_t triangles = c.Count(12, "triangle count");
  // The loop bound is counted in int64, so 3 times a large triangle count cannot overflow int32.
  for (int64_t k = 0; k < 3 * int64_t{triangles} && c.ok(); ++k) b.indices.push_back(c.I32());
  const int32_t objects = c.Count(276, "object count");
  for (int32_t k = 0; k < objects && c.ok(); ++k) {
    b.objects.emplace_back();
    Object(c, b.objects.back());
  }
  b.size = c.at - b.offset;
}

// Ranges and references within one body.
std::string CheckBody(const QvtBody& b, size_t bitmapCount, const std::string& where) {
  // Checks stop at the first problem and return it prefixed by where. An empty string means the
  // body holds together.
  const int64_t triangles = static_cast<int64_t>(b.indices.size() / 3);
  for (size_t k = 0; k < b.indices.size(); ++k)
    if (b.indices[k] < 0 || b.indices[k] >= b.vertexCount)
      return where + ": index " + std::to_string(k) + " outside the vertices";
  for (size_t m = 0; m < b.materials.size(); ++m) {
    const QvtMaterial& mat = b.materials[m];
    // References are 1-based, with 0 meaning none, so bitmapCount itself is a valid reference.
    for (int32_t ref : {mat.diffuse, mat.opacity, mat.specular})
      if (ref < 0 || static_cast<size_t>(ref) > bitmapCount)
        return where + ": material " + std::to_string(m) + " names bitmap " + std::to_string(ref);
  }
  const int32_t objects = static_cast<int32_t>(b.objects.size());
  for (size_t i = 0; i < b.objects.size(); ++i) {
    const QvtObject& o = b.objects[i];
    const std::string at = where + ": object " + std::to_string(i) + " (" + o.name + ")";
    if (o.parent < 0 || o.parent > objects) return at + ": parent out of range";
    for (int32_t child : o.children)
      if (child < 0 || child >= objects) return at + ": child out of range";
    // Computed in int64, so firstVertex + vertexCount cannot overflow.
    if (int64_t{o.firstVertex} < 0 || int64_t{o.firstVertex} + o.vertexCount > b.vertexCount)
      return at + ": vertex range outside the streams";
    int64_t vertexSum = 0;
    // Batches must tile the object's vertex range in order. For example, firstVertex 10 with
    // batches of 4 and 6 vertices means the batches start at 10 and 14 and sum to the object's 10.
    int64_t nextVertex = o.firstVertex;
    for (const QvtBatch& batch : o.batches) {
      if (batch.material < 0 || static_cast<size_t>(batch.material) >= b.materials.size())
        return at + ": batch material out of range";
      if (batch.firstTriangle < 0 || batch.triangleCount < 0 ||
          int64_t{batch.firstTriangle} + batch.triangleCount > triangles)
        return at + ": batch triangles outside the index triples";
      if (batch.firstVertex != nextVertex || batch.vertexCount < 0)
        return at + ": batch vertices do not follow each other";
      nextVertex += batch.vertexCount;
      vertexSum += batch.vertexCount;
      // Every corner of each batch triangle must name a vertex inside that batch's own range.
      for (int64_t t = batch.firstTriangle; t < int64_t{batch.firstTriangle} + batch.triangleCount; ++t)
        for (int j = 0; j < 3; ++j) {
          const int32_t index = b.indices[static_cast<size_t>(3 * t + j)];
          if (index < batch.firstVertex || index >= batch.firstVertex + batch.vertexCount)
            return at + ": a triangle of a batch names a vertex outside it";
        }
    }
    if (vertexSum != o.vertexCount) return at + ": vertex count is not the sum of its batches";
    // Only the first count bone slots of each skin are checked.
    for (const QvtSkin& s : o.skins)
      for (int32_t j = 0; j < s.count; ++j)
        if (s.bones[j] < 0 || s.bones[j] >= objects) return at + ": influence names no object";
  }
  return "";
}

}  // namespace

std::string QvtRead(const std::vector<unsigned char>& bytes, QvtFile& file) {
  // file is reset first, so after any early return it holds only what was parsed.
  file = QvtFile();
  Cursor c(bytes, bytes.size());
  unsigned char magic[4];
  c.Bytes(magic, 4);
  // The comparison covers four bytes: the three letters plus the terminating zero.
  if (c.ok() && std::memcmp(magic, "QVT", 4) != 0) return "no QVT magic";
  Body(c, file.part0);
  // The offset is kept for the trailer, whose first word must point back at the bitmap count.
  file.bitmapOffset = c.at;
  const int32_t bitmaps = c.Count(144, "bitmap count");
  for (int32_t k = 0; k < bitmaps && c.ok(); ++k) {
    file.bitmaps.emplace_back();
    BitmapRecord(c, file.bitmaps.back());
  }
  if (!c.ok()) return c.problem;
  if (c.at != bytes.size()) {
    // Appended parts: the trailer must account for every byte.
    const uint64_t size = bytes.size();
    // The trailer ends with the 4-byte tag at size - 8 and its own length in the last 4 bytes.
    if (size - c.at < 16 || std::memcmp(bytes.data() + size - 8, "EXT", 4) != 0)
      return "bytes after the bitmaps without an EXT trailer";
    file.appended = true;
    Cursor t(bytes, size);
    t.at = size - 4;
    file.trailerSize = t.U32();
    // trailerSize counts from the start of the part table to the end of the file. It must fit in
    // the bytes left after the bitmaps.
    if (file.trailerSize < 16 || file.trailerSize > size - c.at) return "trailer size out of range";
    t.at = size - file.trailerSize;
    const uint64_t tableBegin = t.at;
    if (t.U32() != file.bitmapOffset) return "bitmap offset does not point at the bitmap count";
    const uint32_t count = t.U32();
    // The 16 bytes are the table's two leading words plus the tag and the length. Each part entry
    // is 104 bytes, so 2 parts give 224.
    if (uint64_t{count} * 104 + 16 != file.trailerSize) return "trailer size is not N x 104 + 16";
    // Parts must follow one another from the end of the bitmaps: each position must equal where
    // the previous body ended.
    uint64_t expected = c.at;
    for (uint32_t k = 0; k < count && t.ok(); ++k) {
      QvtPart part;
      part.name = t.Name();
      part.position = t.U32();
      if (part.position != expected) return "part " + std::to_string(k + 1) + " is not where the one before ends";
      // The part cursor ends at tableBegin, so a body cannot read into the part table.
      Cursor p(bytes, tableBegin);
      p.at = part.position;
      Body(p, part.body);
      if (!p.ok()) return "part " + std::to_string(k + 1) + ": " + p.problem;
      expected = p.at;
      file.parts.push_back(std::move(part));
    }
    if (!t.ok()) return t.problem;
    // The last body must end exactly where the table begins.
    if (expected != tableBegin) return "bytes between the last part and the part table";
  }
  // Structure checks run only after every byte has parsed, part 0 first, and they stop at the
  // first problem.
  std::string problem = CheckBody(file.part0, file.bitmaps.size(), "part 0");
  for (size_t k = 0; k < file.parts.size() && problem.empty(); ++k)
    problem = CheckBody(file.parts[k].body, file.bitmaps.size(), "part " + std::to_string(k + 1));
  return problem;
}

// Tells a missing file apart from an empty one; an empty file instead fails in QvtRead for lack of
// the magic.
std::string QvtReadFile(const std::string& path, QvtFile& file) {
  bool exists = false;
  std::vector<unsigned char> bytes = ReadFileBytes(path, &exists);
  if (!exists) {
    file = QvtFile();
    return "cannot open " + path;
  }
  return QvtRead(bytes, file);
}

// These wrappers let other file readers parse shared records with the same code as the mesh
// reader.
void QvtReadMaterial(ByteCursor& cursor, QvtMaterial& material) { MaterialRecord(cursor, material); }

void QvtReadBitmap(ByteCursor& cursor, QvtBitmap& bitmap) { BitmapRecord(cursor, bitmap); }

std::vector<unsigned char> QvtReadBlob(ByteCursor& cursor, int32_t width, int32_t height, int code, bool* present) {
  return Blob(cursor, width, height, code, present);
}
