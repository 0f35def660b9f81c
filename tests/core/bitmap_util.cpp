/*
 * Helpers for the bitmap tests: writing files with their folders created, MD5 digests over whole
 * RGBA buffers or over alpha bytes only, inflating raw deflate data to an exact size, a folder
 * holding a fully textured bitmap, and a little-endian RecordReader whose failure sticks once a
 * read runs past its bytes.
 */
#include "bitmap_util.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/md5.h"

namespace bitmap_test {
namespace {

void MakeParent(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // create_directories makes nested paths such as t/sub/g.tga writable.
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  MakeParent(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, Bytes(text.begin(), text.end()));
}

Bytes Md5Of(const Bytes& bytes) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
  Bytes digest(16);
  Md5Final(digest.data(), &context);
  return digest;
}

Bytes Md5OfAlpha(const Bytes& rgba) {
  Bytes alpha;
  // Every fourth byte from index 3 on: the alpha of each RGBA pixel.
  for (size_t p = 3; p < rgba.size(); p += 4) alpha.push_back(rgba[p]);
  return Md5Of(alpha);
}

Bytes DigestBytes(const uint8_t* digest) { return Bytes(digest, digest + 16); }

bool InflateExact(const uint8_t* data, size_t length, size_t size, Bytes* out) {
  // One spare byte lets output longer than size show up as produced > size.
  out->assign(size + 1, 0);
  z_stream z = {};
  // -15 window bits means raw deflate with no zlib or gzip header.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int result = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  const bool consumed = z.avail_in == 0;
  inflateEnd(&z);
  out->resize(produced);
  // True only for a complete stream with all input used and exactly size bytes out.
  return result == Z_STREAM_END && consumed && produced == size;
}

const char* const kFactors = "reflection\n{\n factormin = 0.25\n factormax = 0.75\n factorexp = 2\n";

void WriteTexturedBitmap(const std::string& root) {
  WriteTga(root + "tex/car.tga", MakeImage(8, 4, 1));
  WriteTga(root + "tex/refl.tga", MakeImage(4, 4, 2));
  static const char* const kFaces[6] = {"_right", "_left", "_top", "_bottom", "_front", "_back"};
  for (int f = 0; f < 6; ++f) WriteTga(root + "tex/sky" + kFaces[f] + ".tga", MakeImage(2, 2, 10 + f));
  WriteTga(root + "tex/layer.tga", MakeImage(4, 4, 3));
  WriteTga(root + "tex/layerf.tga", MakeImage(4, 4, 4));
  WriteText(root + "tex/car.shd", std::string(kFactors) + " map = refl.tga\n envmap = sky.tga\n}\nalphamask = 1\n");
  WriteText(root + "tex/car.lyr",
            "numlayers = 1\nlayer1\n{\n map = layer.tga\n numframes = 1\n frame0 = layerf.tga\n}\n");
  WriteText(root + "tex/layer.shd", "bump\n{\n map = refl.tga\n}\n");
  WriteText(root + "tex/car.flg", "clampu = 1\n");
}

uint32_t RecordReader::U32() {
  Bytes b = Take(4);
  // A short read gives 0; Take has already set failed.
  if (b.size() != 4) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float RecordReader::F32() {
  uint32_t bits = U32();
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

Bytes RecordReader::Take(size_t count) {
  // Written as a subtraction so a huge count cannot overflow; once failed, every later Take
  // returns empty.
  if (failed || bytes.size() - position < count) {
    failed = true;
    return {};
  }
  Bytes out(bytes.begin() + long(position), bytes.begin() + long(position + count));
  position += count;
  return out;
}

std::string RecordReader::Name() {
  Bytes field = Take(100);
  if (field.size() != 100) return {};
  size_t end = 0;
  while (end < field.size() && field[end] != 0) ++end;
  // Any nonzero byte after the terminator clears paddingClean.
  for (size_t k = end; k < field.size(); ++k)
    if (field[k] != 0) paddingClean = false;
  return std::string(field.begin(), field.begin() + long(end));
}

StoredBlob ReadBlob(RecordReader& reader, int width, int height) {
  StoredBlob blob;
  blob.size = reader.U32();
  if (blob.size == 0 || reader.failed) return blob;
  Bytes raw = reader.Take(blob.size);
  // The first 8 raw bytes are a header whose first little-endian word is the format code; deflate
  // data follows.
  if (raw.size() < 8) return blob;
  blob.code = int(raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24);
  const int bytesPerPixel[] = {4, 3, 1, 1, 4, 3};
  if (blob.code < 0 || blob.code > 5) return blob;
  // Codes 4 and 5 hold six faces, so a 2x2 image with code 4 expects 2*2*6*4 = 96 bytes.
  const size_t faces = blob.code >= 4 ? 6 : 1;
  const size_t size = size_t(width) * size_t(height) * faces * size_t(bytesPerPixel[blob.code]);
  blob.inflated = InflateExact(raw.data() + 8, raw.size() - 8, size, &blob.data);
  return blob;
}

}  // namespace bitmap_test
