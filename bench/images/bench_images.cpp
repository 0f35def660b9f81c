// Decode speed of the image reader on 2048 x 2048 images of every format,
// with djpeg (the command-line decoder of the same libjpeg) on the same JPEG
// files in the same run, and a memcpy of the decoded pixels as the yardstick
// of memory speed.
//
// The inputs are made here: a smooth picture with fine noise (a texture-like
// mix for the JPEG encoder), written as TGA (32-bit, 24-bit run-length,
// 16-bit), BMP (24-bit, 32-bit), JPEG (baseline 4:2:0 and progressive,
// quality 90, through libjpeg) and DDS (DXT1, DXT5, through libsquish) into a
// scratch folder that is removed at the end. Every figure is the best of
// `rounds` runs after one untimed pass. Columns: open (ImageOpen header
// only: file load and header), decode (ImageDecode: pixel allocation and
// decoder) and decoder (the format's decoder alone into a buffer already in
// use, so without the page faults of a fresh allocation). djpeg runs as its
// own process, writing its PPM to /dev/null; its start-up cost, measured on
// an 8 x 8 JPEG, is subtracted.
//   bench_images [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squish.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/image.h"

extern char** environ;

namespace {

constexpr int kSide = 2048;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// R, G, B, A bytes, top row first.
Bytes MakePicture(int side) {
  Bytes rgba(size_t(side) * side * 4);
  std::mt19937 random(42);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
      const double u = x / 97.0, v = y / 131.0;
      const int noise = int(random() % 17) - 8;
      const double base[3] = {128 + 100 * std::sin(u) * std::cos(v), 128 + 90 * std::sin(u * 0.7 + v),
                              128 + 80 * std::cos(u * 1.3 - v * 0.4)};
      for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::fmin(255.0, std::fmax(0.0, base[k] + noise)));
      p[3] = uint8_t((x ^ y) & 255);
    }
  return rgba;
}

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Bottom row first (TGA default), B, G, R(, A) or 16-bit 1-5-5-5.
Bytes MakeTga(const Bytes& rgba, int side, int depth, bool rle) {
  Bytes b = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, side);
  Put16(b, side);
  b.push_back(uint8_t(depth));
  b.push_back(depth == 32 ? 8 : 0);
  auto pixel = [&](int x, int y, Bytes& out) {
    const uint8_t* p = &rgba[(size_t(side - 1 - y) * side + x) * 4];
    if (depth == 16) {
      Put16(out, uint32_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)));
      return;
    }
    out.insert(out.end(), {p[2], p[1], p[0]});
    if (depth == 32) out.push_back(p[3]);
  };
  for (int y = 0; y < side; ++y) {
    if (!rle) {
      for (int x = 0; x < side; ++x) pixel(x, y, b);
      continue;
    }
    // Repeat packets for equal neighbours, raw packets of up to 128 pixels
    // for the rest, each packet within its row.
    std::vector<Bytes> row(static_cast<size_t>(side), Bytes());
    for (int x = 0; x < side; ++x) pixel(x, y, row[size_t(x)]);
    for (int x = 0; x < side;) {
      int run = 1;
      while (x + run < side && run < 128 && row[size_t(x + run)] == row[size_t(x)]) ++run;
      if (run > 1) {
        b.push_back(uint8_t(0x80 | (run - 1)));
        b.insert(b.end(), row[size_t(x)].begin(), row[size_t(x)].end());
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < side && raw < 128 && row[size_t(x + raw)] != row[size_t(x + raw - 1)]) ++raw;
      b.push_back(uint8_t(raw - 1));
      for (int i = 0; i < raw; ++i) b.insert(b.end(), row[size_t(x + i)].begin(), row[size_t(x + i)].end());
      x += raw;
    }
  }
  return b;
}

Bytes MakeBmp(const Bytes& rgba, int side, int depth) {
  const int rowBytes = side * depth / 8 + (depth == 24 ? side % 4 : 0);
  Bytes b = {'B', 'M'};
  Put32(b, uint32_t(54 + rowBytes * side));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(side));
  Put32(b, uint32_t(side));
  Put16(b, 1);
  Put16(b, uint32_t(depth));
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
      b.insert(b.end(), {p[2], p[1], p[0]});
      if (depth == 32) b.push_back(p[3]);
    }
    for (int i = 0; depth == 24 && i < side % 4; ++i) b.push_back(0);
  }
  return b;
}

Bytes MakeJpeg(const Bytes& rgba, int side, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(side);
  c.image_height = JDIMENSION(side);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(side) * 3);
  while (c.next_scanline < c.image_height) {
    const uint8_t* p = &rgba[size_t(c.next_scanline) * side * 4];
    for (int x = 0; x < side; ++x)
      for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = p[x * 4 + k];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  Bytes b(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return b;
}

Bytes MakeDds(const Bytes& rgba, int side, int flags) {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, 0x1007);
  Put32(b, uint32_t(side));
  Put32(b, uint32_t(side));
  for (int i = 0; i < 14; ++i) Put32(b, 0);
  Put32(b, 32);
  Put32(b, 4);
  b.insert(b.end(), {'D', 'X', 'T', uint8_t(flags & squish::kDxt1 ? '1' : '5')});
  for (int i = 0; i < 10; ++i) Put32(b, 0);
  const size_t header = b.size();
  b.resize(header + size_t(squish::GetStorageRequirements(side, side, flags)));
  squish::CompressImage(rgba.data(), side, side, &b[header], flags | squish::kColourRangeFit);
  return b;
}

// Seconds of one djpeg run writing its output to /dev/null; negative when
// djpeg cannot be run.
double RunDjpeg(const std::string& path) {
  const char* args[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start, Clock::now());
}

double BestDjpeg(const std::string& path, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const double s = RunDjpeg(path);
    if (s < 0) return -1;
    best = std::fmin(best, s);
  }
  return best;
}

struct Timing {
  double open;     // ImageOpen header only: file load and header
  double decode;   // ImageDecode: pixel allocation and decoder
  double decoder;  // the format's decoder alone, into a buffer used before
};

using Decoder = int (*)(Image*, uint32_t*, int);
Decoder DecoderOf(int format) {
  switch (format) {
    case kImageFormatTga: return ImageDecodeTga;
    case kImageFormatBmp: return ImageDecodeBmp;
    case kImageFormatJpeg: return ImageDecodeJpeg;
    default: return ImageDecodeDds;
  }
}

bool TimeImage(const std::string& path, int rounds, Timing* t) {
  t->open = t->decode = t->decoder = 1e9;
  static std::vector<uint32_t> reused(size_t(kSide) * kSide, 0);
  for (int i = 0; i < rounds; ++i) {
    Image image;
    const Clock::time_point a = Clock::now();
    if (ImageOpen(&image, path.c_str(), 1) != 0) return false;
    const Clock::time_point b = Clock::now();
    if (ImageDecode(&image) != 0) return false;
    const Clock::time_point c = Clock::now();
    if (DecoderOf(image.format)(&image, reused.data(), image.width) != 0) return false;
    const Clock::time_point d = Clock::now();
    ImageFree(&image);
    t->open = std::fmin(t->open, Seconds(a, b));
    t->decode = std::fmin(t->decode, Seconds(b, c));
    t->decoder = std::fmin(t->decoder, Seconds(c, d));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  char folderTemplate[] = "/tmp/bench_images_XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (!folder) return 1;
  const Bytes picture = MakePicture(kSide);
  struct Input {
    const char* name;
    Bytes bytes;
  };
  std::vector<Input> inputs;
  inputs.push_back({"tga24_rle.tga", MakeTga(picture, kSide, 24, true)});
  inputs.push_back({"tga16.tga", MakeTga(picture, kSide, 16, false)});
  inputs.push_back({"bmp24.bmp", MakeBmp(picture, kSide, 24)});
  inputs.push_back({"bmp32.bmp", MakeBmp(picture, kSide, 32)});
  inputs.push_back({"tga32.tga", MakeTga(picture, kSide, 32, false)});
  inputs.push_back({"baseline.jpg", MakeJpeg(picture, kSide, false)});
  inputs.push_back({"progressive.jpg", MakeJpeg(picture, kSide, true)});
  inputs.push_back({"dxt1.dds", MakeDds(picture, kSide, squish::kDxt1)});
  inputs.push_back({"dxt5.dds", MakeDds(picture, kSide, squish::kDxt5)});
  const Bytes tiny = MakeJpeg(MakePicture(8), 8, false);
  const std::string tinyPath = std::string(folder) + "/tiny.jpg";
  int status = WriteFile(tinyPath, tiny) ? 0 : 1;
  for (const Input& in : inputs)
    if (!WriteFile(std::string(folder) + "/" + in.name, in.bytes)) status = 1;

  // One untimed pass first: the allocator's first blocks of this size are
  // fresh mappings whose page faults would land on whichever file came first.
  for (const Input& in : inputs) {
    Timing t;
    TimeImage(std::string(folder) + "/" + in.name, 1, &t);
  }
  const double megapixels = double(kSide) * kSide / 1e6;
  std::vector<uint32_t> from(size_t(kSide) * kSide, 1), to(size_t(kSide) * kSide);
  double copy = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point a = Clock::now();
    std::memcpy(to.data(), from.data(), to.size() * 4);
    copy = std::fmin(copy, Seconds(a, Clock::now()));
  }
  std::printf("%d x %d pixels, best of %d runs; memcpy of the 16 MiB pixel buffer: %.2f ms/MP\n", kSide,
              kSide, rounds, copy * 1e3 / megapixels);
  std::printf("%-16s %8s %9s %13s %14s\n", "file", "KiB", "open ms", "decode ms/MP", "decoder ms/MP");
  const double djpegStart = BestDjpeg(tinyPath, rounds);
  for (const Input& in : inputs) {
    const std::string path = std::string(folder) + "/" + in.name;
    Timing t;
    if (!TimeImage(path, rounds, &t)) {
      std::printf("%-16s failed to decode\n", in.name);
      status = 1;
      continue;
    }
    std::printf("%-16s %8zu %9.2f %13.2f %14.2f", in.name, in.bytes.size() / 1024, t.open * 1e3,
                t.decode * 1e3 / megapixels, t.decoder * 1e3 / megapixels);
    if (std::strstr(in.name, ".jpg")) {
      const double djpeg = BestDjpeg(path, rounds);
      if (djpeg < 0 || djpegStart < 0) {
        std::printf("   djpeg could not run");
      } else {
        const double net = djpeg - djpegStart;
        std::printf("   djpeg %.2f ms/MP (%.2f ms/MP less its %.2f ms start-up); reader / djpeg %.2f",
                    djpeg * 1e3 / megapixels, net * 1e3 / megapixels, djpegStart * 1e3,
                    (t.open + t.decode) / net);
      }
    }
    std::printf("\n");
  }
  for (const Input& in : inputs) std::remove((std::string(folder) + "/" + in.name).c_str());
  std::remove(tinyPath.c_str());
  rmdir(folder);
  return status;
}
