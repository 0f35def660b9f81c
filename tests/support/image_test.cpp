/*
 * Checks the image loader for TGA, BMP, JPEG and DDS files: decoded pixels against reference RGBA
 * dumps, refusal of headers outside what is read, and behaviour on truncated or randomly damaged
 * input. It also covers the size-limit check, in-place file content, copying into several layouts
 * and row orders, and area resampling. Helpers build small files by hand, write each variant to a
 * fresh scratch file, then open it with ImageOpen, read it with ImageCopy and always release it
 * with ImageFree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "support/file.h"
#include "support/image.h"
#include "support/image_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixtures live in the images folder under the directory named by QVT_TEST_DATA.
std::string DataPath(const std::string& name) { return std::string(QVT_TEST_DATA) + "/images/" + name; }

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector, which the fixture test asserts against.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new scratch file for every call: the folder is this process's own and
// goes at exit. Fresh names, because truncating a file in place forces a disk
// flush on some file systems and the corpus below writes thousands.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  // Both statics are shared by every test in the process, so each name gets a unique numeric
  // prefix, such as "1_upper.TGA" and then "2_mixed.Tga".
  static ScratchDir scratch;
  static int counter = 0;
  return scratch.Write(std::to_string(++counter) + "_" + name, std::string(bytes.begin(), bytes.end()));
}

// Little-endian: for v = 0x1234, b[at] gets 0x34 and b[at + 1] gets 0x12; PutU32 writes the low
// half and then the high half the same way.
void PutU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutU32(Bytes& b, size_t at, uint32_t v) {
  PutU16(b, at, v);
  PutU16(b, at + 2, v >> 16);
}

// Decodes `path` (header only or at once) and returns its R, G, B, A bytes,
// top row first; empty when the open or the copy fails.
Bytes DecodeRgba(const std::string& path, int headerOnly, int* width = nullptr, int* height = nullptr) {
  Image image;
  if (ImageOpen(&image, path.c_str(), headerOnly) != 0) return {};
  // The size is computed in size_t, so width times height times 4 is not done in int.
  Bytes rgba(size_t(image.width) * image.height * 4);
  const int copied = ImageCopy(&image, rgba.data(), 0, kImageLayoutRgba, 0);
  // The size is reported even when the copy fails, which lets the truncated-JPEG test check both.
  if (width) *width = image.width;
  if (height) *height = image.height;
  ImageFree(&image);
  // A failed copy returns an empty vector, so a full-size result means the copy succeeded.
  return copied == 0 ? rgba : Bytes{};
}

int OpenResult(const std::string& path) {
  Image image;
  // Opens with a full decode, and ImageFree runs whether or not the open succeeded.
  const int result = ImageOpen(&image, path.c_str(), 0);
  ImageFree(&image);
  return result;
}

// ---- Hand-made files --------------------------------------------------------

Bytes TgaHeader(int type, int width, int height, int depth, int descriptor) {
  // An 18-byte TGA header: image type at 2, width and height at 12 and 14, depth at 16 and
  // descriptor at 17; the other bytes stay 0, so there is no ID field and no colour map.
  Bytes b(18, 0);
  b[2] = uint8_t(type);
  PutU16(b, 12, uint32_t(width));
  PutU16(b, 14, uint32_t(height));
  b[16] = uint8_t(depth);
  b[17] = uint8_t(descriptor);
  return b;
}

Bytes BmpHeader(int width, int height, int depth, uint32_t pixelOffset = 54) {
  // A 54-byte BMP header with a 40-byte info header: pixel offset at 10, width at 18, a positive
  // height at 22, one plane at 26 and depth at 28; compression at 30 stays 0.
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 10, pixelOffset);
  PutU32(b, 14, 40);
  PutU32(b, 18, uint32_t(width));
  PutU32(b, 22, uint32_t(height));
  PutU16(b, 26, 1);
  PutU16(b, 28, uint32_t(depth));
  return b;
}

Bytes DdsHeader(int width, int height, const char* fourCc, uint32_t formatFlags = 4) {
  // A 128-byte DDS header: magic, header size 124 at 4, height at 12, width at 16, pixel-format
  // flags at 80 (4 by default) and FourCC at 84, so block data follows right after it.
  Bytes b(128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  PutU32(b, 4, 124);
  PutU32(b, 12, uint32_t(height));
  PutU32(b, 16, uint32_t(width));
  PutU32(b, 80, formatFlags);
  std::memcpy(b.data() + 84, fourCc, 4);
  return b;
}

// ---- Fixtures against an independent decoder ----------------------------------

struct FixtureCase {
  const char* file;
  const char* expected;
  uint8_t colourMask;  // 16-bit TGA: the reader keeps 5 bits of each colour, low bits 0
};

TEST(Image, FixturesDecodeLikeAnIndependentDecoder) {
  std::vector<FixtureCase> cases;
  // The cases hold c_str() pointers into these strings, so the vector must outlive them; clearing
  // it keeps a second run of this test body from appending duplicates.
  static std::vector<std::string> names;  // keeps the c_str() pointers alive
  names.clear();
  // All eight TGA variants of one depth, raw or run-length and in each of four orientations,
  // compare against the same tga<depth>.rgba, so neither compression nor orientation may change
  // the decoded result.
  for (int depth : {16, 24, 32})
    for (const char* rle : {"", "rle_"})
      for (const char* orient : {"bl", "tl", "br", "tr"}) {
        names.push_back("tga" + std::to_string(depth) + "_" + rle + orient + ".tga");
        names.push_back("tga" + std::to_string(depth) + ".rgba");
      }
  for (const char* bmp : {"bmp24_w5", "bmp24_w6", "bmp24_w7", "bmp24_w8", "bmp32", "bmp24_v5"}) {
    names.push_back(std::string(bmp) + ".bmp");
    names.push_back(std::string(bmp) + ".rgba");
  }
  for (const char* jpg : {"jpeg_baseline", "jpeg_progressive", "jpeg_grey"}) {
    names.push_back(std::string(jpg) + ".jpg");
    names.push_back(std::string(jpg) + ".rgba");
  }
  for (const char* dds : {"dds_dxt1", "dds_dxt3", "dds_dxt5"}) {
    names.push_back(std::string(dds) + ".dds");
    names.push_back(std::string(dds) + ".rgba");
  }
  // The names alternate between an image file and its expected dump, so each pair sits at i and i
  // + 1.
  for (size_t i = 0; i < names.size(); i += 2) {
    const bool tga16 = names[i].compare(0, 5, "tga16") == 0;
    cases.push_back({names[i].c_str(), names[i + 1].c_str(), uint8_t(tga16 ? 0xF8 : 0xFF)});
  }

  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes expected = ReadBytes(DataPath(c.expected));
    ASSERT_FALSE(expected.empty());
    // Only colour bytes are masked and every fourth byte, alpha, is kept; for 16-bit TGA, 0xFF
    // becomes 0xF8.
    for (size_t i = 0; i < expected.size(); ++i)
      if (i % 4 != 3) expected[i] &= c.colourMask;
    // A header-only open followed by a copy must give the same bytes as a full decode, so the copy
    // must still produce every pixel.
    for (int headerOnly : {0, 1}) {
      const Bytes actual = DecodeRgba(DataPath(c.file), headerOnly);
      ASSERT_EQ(actual.size(), expected.size()) << "header only " << headerOnly;
      EXPECT_TRUE(actual == expected) << "header only " << headerOnly;
    }
  }
}

TEST(Image, OpenSetsSizeAndFormat) {
  const struct {
    const char* file;
    int width, height, format;
  } cases[] = {
      {"tga24_bl.tga", 9, 6, kImageFormatTga},
      {"bmp24_w7.bmp", 7, 3, kImageFormatBmp},
      {"jpeg_progressive.jpg", 19, 13, kImageFormatJpeg},
      {"dds_dxt5.dds", 8, 8, kImageFormatDds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Image image;
    // A header-only open sets the size, format and a non-zero file handle but no pixels; ImageFree
    // then resets the file and format to 0.
    ASSERT_EQ(ImageOpen(&image, DataPath(c.file).c_str(), 1), 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_NE(image.file, 0);
    ImageFree(&image);
    EXPECT_EQ(image.file, 0);
    EXPECT_EQ(image.format, 0);
  }
}

TEST(Image, ExtensionChoosesTheFormatWithoutRegardToCase) {
  const Bytes tga = ReadBytes(DataPath("tga24_bl.tga"));
  // Extension matching ignores case, yet ".jpeg" is refused even for valid JPEG data, as are a
  // missing extension, content that does not match its extension and a path that does not exist.
  EXPECT_EQ(OpenResult(WriteTemp("upper.TGA", tga)), 0);
  EXPECT_EQ(OpenResult(WriteTemp("mixed.Tga", tga)), 0);
  EXPECT_EQ(OpenResult(WriteTemp("long.jpeg", ReadBytes(DataPath("jpeg_baseline.jpg")))), 1);
  EXPECT_EQ(OpenResult(WriteTemp("noextension", tga)), 1);
  EXPECT_EQ(OpenResult(WriteTemp("wrong.bmp", tga)), 1);  // a TGA named .bmp
  EXPECT_EQ(OpenResult(WriteTemp("x.tga", tga) + "_missing.tga"), 1);
}

// ---- TGA ---------------------------------------------------------------------

TEST(Image, Tga16BitPixelKeepsFiveBitsPerColour) {
  // A 2x1 16-bit image, top row first. 0x7FFF sets all 15 colour bits, giving 31 << 3 = 248 per
  // channel; 0x801F is blue 31 with bit 15 set, and alpha still comes out 255.
  Bytes file = TgaHeader(2, 2, 1, 16, 0x20);
  for (uint8_t b : {0xFF, 0x7F, 0x1F, 0x80}) file.push_back(b);  // all colour bits; then blue 31 with bit 15
  const Bytes rgba = DecodeRgba(WriteTemp("white16.tga", file), 0);
  EXPECT_EQ(rgba, (Bytes{248, 248, 248, 255, 0, 0, 248, 255}));
}

TEST(Image, TgaRunsMayCrossRowEndsButNotTheImageEnd) {
  // 3x2, 24 bits, top row first: a run of 4 crosses the end of row 0.
  const uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 9};
  // The raw reference image: pixels a, a, a, a, b, c over two rows of three.
  Bytes raw = TgaHeader(2, 3, 2, 24, 0x20);
  for (const uint8_t* p : {a, a, a, a, b, c}) raw.insert(raw.end(), p, p + 3);
  Bytes rle = TgaHeader(10, 3, 2, 24, 0x20);
  // A packet byte with the high bit set is a run of (low 7 bits + 1) pixels, so 0x83 repeats a
  // four times; 0x01 is a raw packet of two pixels, b then c, completing all 6.
  rle.push_back(0x83);
  rle.insert(rle.end(), a, a + 3);
  rle.push_back(0x01);
  rle.insert(rle.end(), b, b + 3);
  rle.insert(rle.end(), c, c + 3);
  const Bytes expected = DecodeRgba(WriteTemp("twin.tga", raw), 0);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(DecodeRgba(WriteTemp("cross.tga", rle), 0), expected);

  // A run of 7 over 6 pixels would write past the image: refused.
  Bytes overrun = TgaHeader(10, 3, 2, 24, 0x20);
  // 0x86 is a run of 7, one more than the 6 pixels of a 3x2 image.
  overrun.push_back(0x86);
  overrun.insert(overrun.end(), a, a + 3);
  EXPECT_EQ(OpenResult(WriteTemp("overrun.tga", overrun)), 1);
  // A raw packet of 3 after 5 pixels: also past the end.
  Bytes rawOverrun = TgaHeader(10, 3, 2, 24, 0x20);
  // A run of 5 (0x84) followed by a raw packet of 3 (0x02) would write 8 pixels.
  rawOverrun.push_back(0x84);
  rawOverrun.insert(rawOverrun.end(), a, a + 3);
  rawOverrun.push_back(0x02);
  for (int i = 0; i < 3; ++i) rawOverrun.insert(rawOverrun.end(), c, c + 3);
  EXPECT_EQ(OpenResult(WriteTemp("overrun_raw.tga", rawOverrun)), 1);
}

TEST(Image, TgaOutsideWhatIsReadIsRefused) {
  const Bytes good = ReadBytes(DataPath("tga24_bl.tga"));
  struct Patch {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each patch changes one byte of a valid file: a colour map flag, the image types 1, 3 and 9,
  // depths 8 and 15, or a zero width or height.
  const Patch patches[] = {
      {"colour map present", 1, 1}, {"colour-mapped type", 2, 1}, {"greyscale type", 2, 3},
      {"run-length colour-mapped", 2, 9}, {"depth 8", 16, 8},    {"depth 15", 16, 15},
      {"width 0", 12, 0},           {"height 0", 14, 0},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    Bytes bad = good;
    bad[p.at] = p.value;
    // Width and height are 16-bit, so the high byte is cleared as well to make the value 0.
    if (p.at == 12 || p.at == 14) bad[p.at + 1] = 0;
    EXPECT_EQ(OpenResult(WriteTemp("bad.tga", bad)), 1);
  }
  // Giant header over a few bytes: refused before any allocation.
  Bytes giant = TgaHeader(2, 65535, 65535, 32, 0);
  // 65535 x 65535 at 32 bits would need about 17 GB, while the file holds 100 bytes.
  giant.resize(100, 0x55);
  EXPECT_EQ(OpenResult(WriteTemp("giant.tga", giant)), 1);
  // 16384 x 16384 is 2^28 pixels, the count that the ImageCheckSize test below refuses for
  // kImageMaxSide squared.
  Bytes giantRle = TgaHeader(10, 16384, 16384, 32, 0);
  giantRle.resize(100, 0xFF);
  EXPECT_EQ(OpenResult(WriteTemp("giant_rle.tga", giantRle)), 1);
}

// ---- BMP ---------------------------------------------------------------------

TEST(Image, BmpPixelsStartAtTheOffsetInTheHeader) {
  // 1x1 24 bits with 10 unrelated bytes between header and pixels.
  Bytes file = BmpHeader(1, 1, 24, 64);
  // Bytes 54 to 63 are filler, so the pixel starts at the offset 64. The 3-byte row is padded to
  // 4, and B, G, R = 10, 20, 30 comes out as R, G, B = 30, 20, 10.
  file.resize(64, 0xEE);
  for (uint8_t b : {10, 20, 30, 0}) file.push_back(b);  // B, G, R, one padding byte
  EXPECT_EQ(DecodeRgba(WriteTemp("offset.bmp", file), 0), (Bytes{30, 20, 10, 255}));
}

TEST(Image, Bmp32KeepsItsAlphaBytes) {
  Bytes file = BmpHeader(2, 1, 32);
  // 32-bit pixels are stored as B, G, R, A, and an alpha of 0 stays 0 instead of being made
  // opaque.
  for (uint8_t b : {1, 2, 3, 0, 4, 5, 6, 128}) file.push_back(b);
  EXPECT_EQ(DecodeRgba(WriteTemp("alpha.bmp", file), 0), (Bytes{3, 2, 1, 0, 6, 5, 4, 128}));
}

TEST(Image, BmpOutsideWhatIsReadIsRefused) {
  const Bytes good = ReadBytes(DataPath("bmp24_w7.bmp"));
  ASSERT_EQ(OpenResult(WriteTemp("good.bmp", good)), 0);
  struct Patch {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Each patch breaks one field of a valid 7x3 file, covering the magic, the pixel offset, the
  // info-header size, the sign and zero values of the sizes, the depth, compression and a giant
  // width.
  const Patch patches[] = {
      {"magic", 0, 0x4D42 + 1},     {"pixel offset inside the header", 10, 20},
      {"pixel offset past the end", 10, 1000}, {"core info header", 14, 12},
      {"top-down (negative height)", 22, uint32_t(-3)}, {"negative width", 18, uint32_t(-7)},
      {"zero width", 18, 0},        {"zero height", 22, 0},
      {"8 bits", 28, 8},            {"16 bits", 28, 16},
      {"run-length compression", 30, 1}, {"bit-field masks", 30, 3},
      {"giant", 18, 0x7FFFFFFF},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    Bytes bad = good;
    // The magic at 0 and the depth at 28 are 16-bit fields; the others are 32-bit.
    if (p.at == 0 || p.at == 28)
      PutU16(bad, p.at, p.value);
    else
      PutU32(bad, p.at, p.value);
    EXPECT_EQ(OpenResult(WriteTemp("bad.bmp", bad)), 1);
  }
  // ImageMagick's 32-bit files with bit-field masks are refused as well.
  Bytes truncated(good.begin(), good.end() - 1);
  // A file one byte short of its pixel data fails as well.
  EXPECT_EQ(OpenResult(WriteTemp("short.bmp", truncated)), 1);
}

// ---- JPEG --------------------------------------------------------------------

TEST(Image, JpegErrorsReturnFailureAndTheProgramGoesOn) {
  const Bytes good = ReadBytes(DataPath("jpeg_baseline.jpg"));
  Bytes garbage(300);
  // The fixed seed keeps the 300 random bytes the same on every run.
  std::mt19937 random(5);
  for (uint8_t& b : garbage) b = uint8_t(random());
  EXPECT_EQ(OpenResult(WriteTemp("garbage.jpg", garbage)), 1);
  EXPECT_EQ(OpenResult(WriteTemp("empty.jpg", {})), 1);
  // A start-of-image marker followed by nothing.
  EXPECT_EQ(OpenResult(WriteTemp("soi_only.jpg", {0xFF, 0xD8})), 1);

  // Huffman tables: find the first DHT segment and break it.
  size_t dht = 0;
  // Scans for the first 0xFF 0xC4 marker, starting after the start-of-image marker.
  for (size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC4) {
      dht = i;
      break;
    }
  ASSERT_NE(dht, 0u);
  Bytes badCounts = good;  // code counts over what the segment holds
  // After the marker come a 2-byte length, then the class and id byte at +4 and 16 code-length
  // counts at +5; setting every count to 255 claims 4080 symbols.
  for (int i = 0; i < 16; ++i) badCounts[dht + 5 + i] = 0xFF;
  EXPECT_EQ(OpenResult(WriteTemp("huffman_counts.jpg", badCounts)), 1);
  Bytes badClass = good;  // table class 7
  // Sets the class nibble to 7 and keeps the table id in the low nibble.
  badClass[dht + 4] = 0x70 | (badClass[dht + 4] & 0x0F);
  EXPECT_EQ(OpenResult(WriteTemp("huffman_class.jpg", badClass)), 1);
  Bytes overfull = good;  // two codes of length 1 plus more: an impossible code
  // Two codes of length 1 use up both 1-bit codes, so the added code of length 2 cannot fit.
  overfull[dht + 5] = 2;
  overfull[dht + 6] = 1;
  EXPECT_EQ(OpenResult(WriteTemp("huffman_overfull.jpg", overfull)), 1);

  // The program still decodes afterwards.
  EXPECT_FALSE(DecodeRgba(DataPath("jpeg_baseline.jpg"), 0).empty());
}

TEST(Image, JpegWithFourComponentsIsRefused) {
  // A four-component (CMYK) JPEG fixture must fail to open.
  EXPECT_EQ(OpenResult(DataPath("jpeg_cmyk.jpg")), 1);
}

TEST(Image, JpegWithThousandsOfScansIsRefused) {
  // The last scan of the progressive fixture repeated: libjpeg only warns
  // about the odd progression, so without a limit every copy would be decoded.
  const Bytes good = ReadBytes(DataPath("jpeg_progressive.jpg"));
  size_t lastScan = 0;
  // Records the position of the last 0xFF 0xDA marker, the start of the final scan.
  for (size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) lastScan = i;
  ASSERT_NE(lastScan, 0u);
  // Drops the closing 0xFF 0xD9 from both the scan copy and the base, and the marker is put back
  // once at the end.
  const Bytes scan(good.begin() + long(lastScan), good.end() - 2);  // up to the end marker
  Bytes many(good.begin(), good.end() - 2);
  // 1100 extra copies must be refused, while the 3 copies below must still open, so the scan limit
  // lies somewhere between those counts.
  for (int i = 0; i < 1100; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  EXPECT_EQ(OpenResult(WriteTemp("scans.jpg", many)), 1);
  // A few repeats stay within the limit and decode.
  Bytes few(good.begin(), good.end() - 2);
  for (int i = 0; i < 3; ++i) few.insert(few.end(), scan.begin(), scan.end());
  few.insert(few.end(), {0xFF, 0xD9});
  EXPECT_EQ(OpenResult(WriteTemp("few_scans.jpg", few)), 0);
}

TEST(Image, JpegSizeBeyondTheLimitIsRefusedBeforeDecoding) {
  Bytes file = ReadBytes(DataPath("jpeg_progressive.jpg"));
  size_t sof = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  // Height and width are big-endian at 5 and 7 after the marker.
  file[sof + 5] = 0xFF, file[sof + 6] = 0xF0, file[sof + 7] = 0xFF, file[sof + 8] = 0xF0;
  EXPECT_EQ(OpenResult(WriteTemp("giant.jpg", file)), 1);
}

TEST(Image, TruncatedJpegDecodesAsFarAsItGoes) {
  const Bytes good = ReadBytes(DataPath("jpeg_baseline.jpg"));
  // Cut halfway through the entropy-coded data after the scan header.
  size_t sos = 0;
  for (size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
  ASSERT_NE(sos, 0u);
  // Keeps the scan header and half of the bytes that follow it.
  const Bytes cut(good.begin(), good.begin() + long(sos + (good.size() - sos) / 2));
  int width = 0, height = 0;
  const Bytes rgba = DecodeRgba(WriteTemp("cut.jpg", cut), 0, &width, &height);
  EXPECT_EQ(width, 19);
  EXPECT_EQ(height, 13);
  // A full-size buffer means the copy succeeded: 19 x 13 pixels x 4 = 988 bytes.
  EXPECT_EQ(rgba.size(), size_t(19 * 13 * 4));
}

// ---- DDS ---------------------------------------------------------------------

TEST(Image, DdsOneColourDxt1Block) {
  Bytes file = DdsHeader(4, 4, "DXT1");
  // Both end colours pure red (RGB565 0xF800), every index 0.
  for (uint8_t b : {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}) file.push_back(b);
  const Bytes rgba = DecodeRgba(WriteTemp("red.dds", file), 0);
  ASSERT_EQ(rgba.size(), 64u);
  for (size_t i = 0; i < rgba.size(); i += 4) EXPECT_EQ(Bytes(&rgba[i], &rgba[i] + 4), (Bytes{255, 0, 0, 255}));
}

TEST(Image, DdsOutsideWhatIsReadIsRefused) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"width 6", DdsHeader(6, 4, "DXT1")},
      {"height 2", DdsHeader(4, 2, "DXT1")},
      {"width 0", DdsHeader(0, 4, "DXT1")},
      {"DX10 extended header", DdsHeader(4, 4, "DX10")},
      {"other FourCC", DdsHeader(4, 4, "ATI2")},
      {"flags beyond FourCC", DdsHeader(4, 4, "DXT1", 4 | 0x40)},
      {"uncompressed", DdsHeader(4, 4, "\0\0\0\0", 0x41)},
      {"giant", DdsHeader(1 << 30, 1 << 30, "DXT5")},
      {"blocks missing", DdsHeader(8, 8, "DXT5")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.file;
    file.resize(file.size() + 16, 0);  // one block: enough only for 4x4
    EXPECT_EQ(OpenResult(WriteTemp("bad.dds", file)), 1);
  }
  Bytes wrongSize = ReadBytes(DataPath("dds_dxt1.dds"));
  // Changes the header-size field from 124 to 128.
  PutU32(wrongSize, 4, 128);
  EXPECT_EQ(OpenResult(WriteTemp("header_size.dds", wrongSize)), 1);
}

// ---- Hostile corpus: every cut and random damage of every fixture -------------

TEST(Image, EveryTruncationFailsCleanly) {
  for (const char* name : {"tga24_bl.tga", "tga32_rle_tr.tga", "tga16_rle_bl.tga", "bmp24_w7.bmp", "bmp32.bmp",
                           "bmp24_v5.bmp", "dds_dxt1.dds", "dds_dxt5.dds", "jpeg_baseline.jpg",
                           "jpeg_progressive.jpg", "jpeg_grey.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadBytes(DataPath(name));
    const std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    const bool jpeg = extension == ".jpg";
    const bool dds = extension == ".dds";
    // The DDS fixtures carry mip levels after the top level; only cuts into
    // the top level's blocks must fail.
    const size_t needed = dds ? 128 + (std::string(name) == "dds_dxt1.dds" ? 32 : 64) : good.size();
    // Every cut inside the headers, then every fifth byte.
    for (size_t n = 0; n < needed; n += n < 160 ? 1 : 5) {
      const std::string path = WriteTemp("cut" + extension, Bytes(good.begin(), good.begin() + long(n)));
      const int result = OpenResult(path);
      // A cut JPEG still decodes once its header is complete (libjpeg fills
      // the rest); every other format refuses missing data.
      if (!jpeg) {
        // For JPEG only the absence of a crash is checked, not the result.
        EXPECT_EQ(result, 1) << "cut at " << n;
      }
    }
  }
}

TEST(Image, RandomDamageNeverCrashes) {
  std::mt19937 random(1234);
  for (const char* name : {"tga24_rle_bl.tga", "tga16_tr.tga", "bmp24_w5.bmp", "dds_dxt3.dds",
                           "jpeg_baseline.jpg", "jpeg_progressive.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadBytes(DataPath(name));
    const std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    for (int round = 0; round < 100; ++round) {
      Bytes bad = good;
      // Makes 1 to 4 changes, each XOR with a value from 1 to 255, so the chosen byte always
      // changes.
      const int flips = 1 + int(random() % 4);
      for (int i = 0; i < flips; ++i) bad[random() % bad.size()] ^= uint8_t(1 + random() % 255);
      Image image;
      // When a damaged file still opens, it must have pixels and a width within kImageMaxSide.
      if (ImageOpen(&image, WriteTemp("damaged" + extension, bad).c_str(), 0) == 0) {
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_LE(image.width, kImageMaxSide);
      }
      ImageFree(&image);
    }
  }
}

TEST(Image, FailedOpensKeepNoFile) {
  Bytes overrun = TgaHeader(10, 2, 1, 24, 0);
  // 0x85 is a run of 6 pixels into a 2x1 image.
  overrun.insert(overrun.end(), {0x85, 1, 2, 3});
  // The JPEG bytes are a start-of-image marker and a DHT segment of length 3 with class byte 0x70;
  // the DDS width of 6 is refused.
  const std::string paths[] = {
      WriteTemp("leak.jpg", {0xFF, 0xD8, 0xFF, 0xC4, 0, 3, 0x70}),  // fails in the header
      WriteTemp("leak.tga", overrun),                               // fails in the decoder
      WriteTemp("leak.dds", DdsHeader(6, 4, "DXT1")),
  };
  for (const std::string& path : paths) {
    Image image;
    EXPECT_EQ(ImageOpen(&image, path.c_str(), 0), 1);
    // A failed open must leave no file handle and no pixels in the record.
    EXPECT_EQ(image.file, 0);
    EXPECT_EQ(image.pixels, nullptr);
  }
  // No handle was left behind: the next open gets the first handle again.
  Image image;
  ASSERT_EQ(ImageOpen(&image, DataPath("tga24_bl.tga").c_str(), 1), 0);
  // Any handle still held by the loop above would keep this open from getting handle 1.
  EXPECT_EQ(image.file, 1);
  ImageFree(&image);
}

TEST(Image, SizeLimitIsComputedIn64Bits) {
  // ImageCheckSize returns 0 when it accepts the size and 1 when it refuses.
  EXPECT_EQ(ImageCheckSize(1, 1), 0);
  EXPECT_EQ(ImageCheckSize(kImageMaxSide, kImageMaxPixels / kImageMaxSide), 0);
  EXPECT_EQ(ImageCheckSize(8192, 8192), 0);
  EXPECT_EQ(ImageCheckSize(kImageMaxSide, kImageMaxSide), 1);  // 2^28 pixels: over the total
  EXPECT_EQ(ImageCheckSize(kImageMaxSide + 1, 1), 1);
  // 65536 x 65536 = 2^32, which wraps to 0 in 32-bit arithmetic.
  EXPECT_EQ(ImageCheckSize(65536, 65536), 1);  // 2^32 pixels: 0 if counted in 32 bits
  EXPECT_EQ(ImageCheckSize(0, 5), 1);
  // Zero and negative sides are refused.
  EXPECT_EQ(ImageCheckSize(5, -1), 1);
}

TEST(Image, FileContentIsReadInPlace) {
  const std::string path = WriteTemp("content.bin", {1, 2, 3, 4, 5});
  int handle = 0;
  ASSERT_EQ(FileOpen(&handle, path.c_str()), 0);
  uint8_t first[2];
  // FileRead returns the number of bytes it read and moves the position by 2.
  ASSERT_EQ(FileRead(handle, 2, first), 2);
  const unsigned char* data = nullptr;
  int size = 0;
  // The content covers the whole file no matter where the read position is.
  ASSERT_EQ(FileGetContent(handle, &data, &size), 0);
  EXPECT_EQ(Bytes(data, data + size), (Bytes{1, 2, 3, 4, 5}));
  uint8_t next = 0;
  EXPECT_EQ(FileRead(handle, 1, &next), 1);  // the position did not move
  EXPECT_EQ(next, 3);
  FileClose(handle);
  // After FileClose the handle no longer gives content.
  EXPECT_EQ(FileGetContent(handle, &data, &size), 1);
}

// ---- Copies ------------------------------------------------------------------

// A 2x2 image: top-left, top-right, bottom-left, bottom-right.
Image TwoByTwo(uint32_t* pixels) {
  // Each word is 0xAARRGGBB, so 0x11223344 has alpha 0x11, red 0x22, green 0x33 and blue 0x44;
  // pixels[0] and pixels[1] are the top row.
  pixels[0] = 0x11223344;
  pixels[1] = 0x55667788;
  pixels[2] = 0x99AABBCC;
  pixels[3] = 0xDDEEFF00;
  // Value-initialised, so the file and format fields are 0 and no file stands behind the pixels.
  Image image{};
  image.width = 2;
  image.height = 2;
  image.pixels = pixels;
  return image;
}

TEST(Image, CopyLayoutsAndRowOrder) {
  uint32_t pixels[4];
  Image image = TwoByTwo(pixels);
  uint8_t rgba[16];
  // Bottom-up puts the bottom row first: 0x99AABBCC becomes AA BB CC 99 in R, G, B, A order.
  ASSERT_EQ(ImageCopy(&image, rgba, 0, kImageLayoutRgba, kImageCopyBottomUp), 0);
  EXPECT_EQ(Bytes(rgba, rgba + 8), (Bytes{0xAA, 0xBB, 0xCC, 0x99, 0xEE, 0xFF, 0x00, 0xDD}));
  EXPECT_EQ(Bytes(rgba + 8, rgba + 16), (Bytes{0x22, 0x33, 0x44, 0x11, 0x66, 0x77, 0x88, 0x55}));
  uint8_t alpha[4];
  // The alpha layout writes one byte per pixel, top row first: 11, 55, 99 and DD.
  ASSERT_EQ(ImageCopy(&image, alpha, 0, kImageLayoutAlpha, 0), 0);
  EXPECT_EQ(Bytes(alpha, alpha + 4), (Bytes{0x11, 0x55, 0x99, 0xDD}));
  uint8_t red[4];
  // Red bytes in bottom-up order: AA and EE from the bottom row, then 22 and 66.
  ASSERT_EQ(ImageCopy(&image, red, 0, kImageLayoutRed, kImageCopyBottomUp), 0);
  EXPECT_EQ(Bytes(red, red + 4), (Bytes{0xAA, 0xEE, 0x22, 0x66}));
  uint32_t argb[4];
  // The ARGB layout copies the words unchanged.
  ASSERT_EQ(ImageCopy(&image, argb, 0, kImageLayoutArgb, 0), 0);
  EXPECT_EQ(std::memcmp(argb, pixels, sizeof argb), 0);
}

TEST(Image, CopyRectHonoursRowLengthAndRefusesOutsideRectangles) {
  uint32_t pixels[4];
  Image image = TwoByTwo(pixels);
  // The right column into a destination 3 pixels wide, bottom-up.
  uint32_t out[6] = {0, 0, 0, 0, 0, 0};
  // Copies x = 1, y = 0, one pixel wide and two high, into rows 3 pixels long; bottom-up puts the
  // bottom-right pixel at out[0] and the top-right one a row later at out[3].
  ASSERT_EQ(ImageCopyRect(&image, out, 3, 1, 0, 1, 2, kImageLayoutArgb, kImageCopyBottomUp), 0);
  EXPECT_EQ(out[0], 0xDDEEFF00u);
  EXPECT_EQ(out[3], 0x55667788u);
  EXPECT_EQ(out[1] | out[2] | out[4] | out[5], 0u);
  uint8_t scratch[64] = {};
  // Refused: a rectangle running past the right edge, a negative x, and layout 4.
  EXPECT_EQ(ImageCopyRect(&image, scratch, 0, 1, 1, 2, 1, kImageLayoutRed, 0), 1);
  EXPECT_EQ(ImageCopyRect(&image, scratch, 0, -1, 0, 1, 1, kImageLayoutRed, 0), 1);
  EXPECT_EQ(ImageCopyRect(&image, scratch, 0, 0, 0, 1, 1, 4, 0), 1);
  // An image that cannot be decoded (cleared record): 1.
  Image cleared{};
  cleared.width = 1;
  cleared.height = 1;
  // With no pixels and no file, the copy has nothing to decode from and fails.
  EXPECT_EQ(ImageCopy(&cleared, scratch, 0, kImageLayoutRgba, 0), 1);
}

// ---- Resampling --------------------------------------------------------------

TEST(Image, ResampleAreaCases) {
  const struct {
    const char* what;
    int sw, sh, dw, dh, channels;
    Bytes source, expected;
  } cases[] = {
      {"4x4 to 2x2 averages blocks, sum + 0.5 over 4 truncated", 4, 4, 2, 2, 1,
       {255, 255, 0, 0, 255, 255, 0, 1, 10, 20, 7, 7, 30, 41, 7, 8},
       {255, 0, 25, 7}},
      {"1x1 to 2x2 copies the texel", 1, 1, 2, 2, 3, {9, 99, 199}, Bytes{9, 99, 199, 9, 99, 199, 9, 99, 199, 9, 99, 199}},
      {"2x1 to 4x1 interpolates and wraps at both edges", 2, 1, 4, 1, 1, {0, 100}, {25, 25, 75, 75}},
      {"same size copies", 2, 2, 2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"3x1 to 2x1: windows of 1.5 texels", 3, 1, 2, 1, 1, {0, 90, 200}, {30, 163}},
      {"2x2 to 1x1 four channels", 2, 2, 1, 1, 4, {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255},
       {63, 63, 63, 255}},
      {"1x2 to 1x4 vertical wrap", 1, 2, 1, 4, 1, {200, 0}, {150, 150, 50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Output is prefilled with 0xCD, so any byte left unwritten shows up as a mismatch.
    Bytes out(size_t(c.dw) * c.dh * c.channels, 0xCD);
    ImageResampleArea(c.sw, c.sh, c.source.data(), c.dw, c.dh, out.data(), c.channels);
    EXPECT_EQ(out, c.expected);
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  const uint8_t src[1] = {5};
  // Five channels and a zero source width both leave the output untouched.
  ImageResampleArea(1, 1, src, 2, 2, untouched, 5);  // 5 channels: nothing written
  ImageResampleArea(0, 1, src, 2, 2, untouched, 1);
  EXPECT_EQ(Bytes(untouched, untouched + 4), (Bytes{1, 2, 3, 4}));
}

}  // namespace
