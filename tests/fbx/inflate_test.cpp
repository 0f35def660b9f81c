// The reader's inflater against zlib: the same bytes from every stream zlib
// writes, the same verdict on damaged streams, and every compressed array of
// the test files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/fbx_fixture.h"
#include "platform/fbx/document/fbx_inflate.h"
#include "support/thread_pool.h"

namespace {

using fbx::InflateResult;

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy, int windowBits = 15,
                             int memLevel = 8) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy));
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What zlib makes of a stream given `size` bytes of room: the stream ends
// (after `produced` bytes, in `out`), it holds more than `size` bytes, or it
// is damaged or cut off.
struct Verdict {
  enum Kind { kEnds, kLong, kBad } kind = kBad;
  size_t produced = 0;
  std::vector<uint8_t> out;
};

Verdict Zlib(const std::vector<uint8_t>& in, size_t size) {
  Verdict v;
  std::vector<uint8_t> out(size + 1);  // one byte more shows a stream that is too long
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = Z_OK;
  while (r == Z_OK) {
    const uLong before = z.total_in + z.total_out;
    r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_OK && z.total_in + z.total_out == before) break;
  }
  v.produced = z.total_out;
  inflateEnd(&z);
  if (v.produced > size) {
    v.kind = Verdict::kLong;
  } else if (r == Z_STREAM_END) {
    v.kind = Verdict::kEnds;
    out.resize(v.produced);
    v.out = out;
  }
  return v;
}

// Ours and zlib's verdicts on one stream with `size` bytes of room.
void ExpectSameVerdict(const std::vector<uint8_t>& in, size_t size, const std::string& what) {
  const Verdict want = Zlib(in, size);
  std::vector<uint8_t> out(size + 1, 0xEE);
  const InflateResult got = fbx::ZlibInflate(in.data(), in.size(), out.data(), size);
  EXPECT_EQ(out[size], 0xEE) << what << ": wrote past the end";
  switch (want.kind) {
    case Verdict::kEnds:
      ASSERT_TRUE(got.status == InflateResult::kOk || got.status == InflateResult::kShort)
          << what << ": zlib reads it, ours says " << got.status << " (" << got.fault << ")";
      ASSERT_EQ(got.produced, want.produced) << what;
      EXPECT_EQ(got.status == InflateResult::kOk, want.produced == size) << what;
      out.resize(got.produced);
      EXPECT_TRUE(out == want.out) << what;
      break;
    case Verdict::kLong:
      EXPECT_EQ(got.status, InflateResult::kLong) << what << " (" << got.fault << ")";
      break;
    case Verdict::kBad:
      EXPECT_EQ(got.status, InflateResult::kDamaged) << what << ": zlib refuses it";
      break;
  }
}

// Data of the kinds FBX arrays hold and of the kinds that stress a decoder.
std::vector<uint8_t> Sample(int kind, size_t size, std::mt19937& rng) {
  std::vector<uint8_t> data(size);
  switch (kind) {
    case 0:  // noise: nearly all literals, stored blocks at level 0
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      break;
    case 1:  // a small alphabet: short codes, long matches
      for (uint8_t& b : data) b = static_cast<uint8_t>('a' + rng() % 4);
      break;
    case 2:  // doubles of a smooth field, as normals and points are
      for (size_t i = 0; i + 8 <= size; i += 8) {
        const double d = std::sin(static_cast<double>(i) * 1e-3) * 100.0;
        memcpy(&data[i], &d, 8);
      }
      break;
    case 3:  // 32-bit indices counting up with repeats
      for (size_t i = 0; i + 4 <= size; i += 4) {
        const int32_t n = static_cast<int32_t>(i / 12 + (i % 12) / 4) * ((i % 12 == 8) ? -1 : 1);
        memcpy(&data[i], &n, 4);
      }
      break;
    case 5:  // bytes of geometric frequencies: Huffman-only coding gives literal codes from 1
             // to 15 bits (the long ones through second tables), runs of them short and long
      for (uint8_t& b : data) {
        const uint32_t r = static_cast<uint32_t>(rng());
        int zeros = 0;
        while (zeros < 24 && !(r >> zeros & 1)) ++zeros;
        b = static_cast<uint8_t>(zeros * 7 + (rng() % 8 == 0 ? 1 : 0));
      }
      break;
    default:  // long runs of one byte (distance 1) and of short patterns
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i / (1 + rng() % 300)) % 3 * (i % 5));
      break;
  }
  return data;
}

constexpr int kSampleKinds = 7;
const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

TEST(Inflate, ReadsWhatZlibWrites) {
  std::mt19937 rng(29);
  const size_t sizes[] = {0, 1, 2, 7, 100, 259, 290, 291, 300, 4096, 70000, 150000};
  for (int kind = 0; kind < kSampleKinds; ++kind) {
    for (size_t size : sizes) {
      const std::vector<uint8_t> data = Sample(kind, size, rng);
      for (int level : {0, 1, 6, 9}) {
        if (size > 5000 && level != 1 && level != 6) continue;  // the big ones: fewer levels
        for (int strategy : kStrategies) {
          // Small windows (header CINFO below 7) and small memory levels too.
          const int windowBits = 9 + static_cast<int>(rng() % 7);
          const int memLevel = 1 + static_cast<int>(rng() % 9);
          for (int window : {15, windowBits}) {
            if (size > 5000 && window == 15) continue;
            const std::vector<uint8_t> packed = Deflate(data, level, strategy, window, memLevel);
            const std::string what = "kind " + std::to_string(kind) + " size " + std::to_string(size) + " level " +
                                     std::to_string(level) + " strategy " + std::to_string(strategy) + " window " +
                                     std::to_string(window);
            std::vector<uint8_t> out(size + 1);
            InflateResult r = fbx::ZlibInflate(packed.data(), packed.size(), out.data(), size);
            ASSERT_EQ(r.status, InflateResult::kOk) << what << ": " << r.fault;
            ASSERT_EQ(r.produced, size) << what;
            ASSERT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << what;
            // One byte less room: too long; one more: short by one.
            if (size > 0) {
              EXPECT_EQ(fbx::ZlibInflate(packed.data(), packed.size(), out.data(), size - 1).status,
                        InflateResult::kLong)
                  << what;
            }
            r = fbx::ZlibInflate(packed.data(), packed.size(), out.data(), size + 1);
            EXPECT_EQ(r.status, InflateResult::kShort) << what;
            EXPECT_EQ(r.produced, size) << what;
          }
        }
      }
    }
  }
}

// Damaged streams: a flipped bit, a byte overwritten, a cut, bytes added --
// zlib and ours read the same ones, to the same bytes, and refuse the same
// ones.
TEST(Inflate, JudgesDamagedStreamsAsZlibDoes) {
  std::mt19937 rng(1950);
  for (int round = 0; round < 300; ++round) {
    const int kind = round % kSampleKinds;
    const size_t size = 1 + rng() % (round % 3 == 0 ? 20000 : 600);
    const std::vector<uint8_t> data = Sample(kind, size, rng);
    const std::vector<uint8_t> packed =
        Deflate(data, static_cast<int>(rng() % 10), kStrategies[rng() % 5], 9 + static_cast<int>(rng() % 7));
    for (int damage = 0; damage < 12; ++damage) {
      std::vector<uint8_t> bad = packed;
      std::string what = "round " + std::to_string(round) + " damage " + std::to_string(damage);
      const size_t at = rng() % bad.size();
      switch (damage % 4) {
        case 0:
          bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          bad[at] = static_cast<uint8_t>(rng());
          break;
        case 2:
          bad.resize(at);
          break;
        default:
          bad.insert(bad.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng()));
          break;
      }
      what += " at " + std::to_string(at);
      // Room for the data, and room a little off it either way.
      for (size_t room : {size, size / 2, size + 3}) ExpectSameVerdict(bad, room, what + " room " + std::to_string(room));
    }
  }
}

// Streams made by hand: the faults a writer could make, each refused, and
// the rare forms a writer may use, each read.
TEST(Inflate, HandMadeStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    InflateResult::Status status;
    size_t room;
  };
  const std::vector<uint8_t> empty = Deflate({}, 6, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> dictionary = empty;
  dictionary[1] |= 0x20;  // FDICT, with the check bits redone
  dictionary[1] = static_cast<uint8_t>(dictionary[1] - (dictionary[0] * 256 + dictionary[1]) % 31);
  std::vector<uint8_t> wrongMethod = {0x79, 0x9c};  // method 9
  std::vector<uint8_t> badCheck = {0x78, 0x9d, 0x03, 0x00};
  // A stored block of 3 bytes, final, then the checksum of "abc".
  std::vector<uint8_t> stored = {0x78, 0x01, 0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c', 0x02, 0x4d, 0x01, 0x27};
  std::vector<uint8_t> storedBadLength = stored;
  storedBadLength[5] = 0xfd;
  std::vector<uint8_t> badChecksum = stored;
  badChecksum[13] ^= 1;
  // Block type 3.
  std::vector<uint8_t> typeThree = {0x78, 0x01, 0x07, 0x00};
  // A fixed block whose first symbol is a match (distance 1 with nothing
  // before it): bits 1 (final), 01 (fixed), then length code 257 = 0000001
  // and distance code 0 = 00000.
  std::vector<uint8_t> tooFarBack = {0x78, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00};
  const Case cases[] = {
      {"empty stream", empty, InflateResult::kOk, 0},
      {"empty stream, room for one", empty, InflateResult::kShort, 1},
      {"preset dictionary", dictionary, InflateResult::kDamaged, 0},
      {"unknown method", wrongMethod, InflateResult::kDamaged, 0},
      {"header check", badCheck, InflateResult::kDamaged, 0},
      {"stored block", stored, InflateResult::kOk, 3},
      {"stored block in too little room", stored, InflateResult::kLong, 2},
      {"stored length against its complement", storedBadLength, InflateResult::kDamaged, 3},
      {"checksum", badChecksum, InflateResult::kDamaged, 3},
      {"block type 3", typeThree, InflateResult::kDamaged, 10},
      {"distance before the start", tooFarBack, InflateResult::kDamaged, 10},
      {"nothing", {}, InflateResult::kDamaged, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.room + 1);
    const InflateResult r = fbx::ZlibInflate(c.stream.data(), c.stream.size(), out.data(), c.room);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.fault;
    if (r.status == InflateResult::kDamaged) {
      EXPECT_STRNE(r.fault, "") << c.what;
    }
    ExpectSameVerdict(c.stream, c.room, c.what);
  }
  std::vector<uint8_t> out(3);
  ASSERT_EQ(fbx::ZlibInflate(stored.data(), stored.size(), out.data(), 3).status, InflateResult::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  EXPECT_EQ(fbx::ZlibInflate(nullptr, 0, nullptr, 0).status, InflateResult::kDamaged);
}

TEST(Inflate, Adler32IsZlibs) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(200000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < 5000; ++i) data[i] = 0xff;  // the largest sums
  for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(5552), size_t(5553),
                      size_t(65536), data.size()}) {
    for (uint32_t start : {1u, 0xfff0fff0u, 0x12345678u}) {
      EXPECT_EQ(fbx::Adler32(start % 65521 | (start >> 16) % 65521 << 16, data.data(), size),
                adler32(start % 65521 | (start >> 16) % 65521 << 16, data.data(), static_cast<uInt>(size)))
          << size;
    }
  }
}

// A large stream's checksum is summed in pieces on the thread pool: the
// same verdict and bytes on one thread as on several, for a stream whose
// size is not a whole number of pieces, and a wrong checksum still found.
TEST(Inflate, LargeStreamTheSameOnAnyThreadCount) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data((size_t(9) << 20) + 12345);
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 5 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i >> 9);
  for (size_t i = 0; i < 70000; ++i) data[data.size() - 1 - i] = 0xff;  // the largest sums in the last piece
  const std::vector<uint8_t> stream = Deflate(data, 1, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> damaged = stream;
  damaged[damaged.size() - 1] ^= 1;  // the checksum's low byte
  for (int threads : {1, 3, 8}) {
    ThreadPoolSetThreadCount(threads);
    std::vector<uint8_t> out(data.size());
    const InflateResult r = fbx::ZlibInflate(stream.data(), stream.size(), out.data(), out.size());
    EXPECT_EQ(r.status, InflateResult::kOk) << threads << " threads";
    EXPECT_TRUE(out == data) << threads << " threads";
    const InflateResult d = fbx::ZlibInflate(damaged.data(), damaged.size(), out.data(), out.size());
    EXPECT_EQ(d.status, InflateResult::kDamaged) << threads << " threads";
    EXPECT_STREQ(d.fault, "the checksum does not match") << threads << " threads";
  }
  ThreadPoolSetThreadCount(0);
}

// Every compressed array of the binary test files inflates to zlib's bytes.
TEST(Inflate, EveryArrayOfTheTestFiles) {
  int arrays = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FbxTestPath(""))) {
    const std::string path = entry.path().string();
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".fbx") != 0) continue;
    const std::vector<uint8_t> file = FbxReadBytes(path);
    if (file.size() < 27 || memcmp(file.data(), "Kaydara FBX Binary", 18) != 0 || file[22] != 0) continue;
    uint32_t version;
    memcpy(&version, &file[23], 4);
    const bool wide = version >= 7500;
    auto load = [&](size_t at, bool eight) -> uint64_t {
      uint64_t v = 0;
      if (at + (eight ? 8 : 4) > file.size()) return 0;
      memcpy(&v, &file[at], eight ? 8 : 4);
      return v;
    };
    // Walks the records from pos to end, inflating every compressed array.
    std::vector<std::pair<size_t, size_t>> spans = {{27, file.size()}};
    while (!spans.empty()) {
      auto [pos, end] = spans.back();
      spans.pop_back();
      while (pos + (wide ? 25 : 13) <= end) {
        const uint64_t recordEnd = load(pos, wide);
        const uint64_t count = load(pos + (wide ? 8 : 4), wide);
        if (recordEnd == 0 || recordEnd > end || recordEnd <= pos) break;
        size_t at = pos + (wide ? 25 : 13) + file[pos + (wide ? 24 : 12)];
        for (uint64_t i = 0; i < count && at < recordEnd; ++i) {
          const char type = static_cast<char>(file[at++]);
          switch (type) {
            case 'Y': at += 2; break;
            case 'C': at += 1; break;
            case 'I': case 'F': at += 4; break;
            case 'D': case 'L': at += 8; break;
            case 'S': case 'R': at += 4 + load(at, false); break;
            default: {
              const uint64_t n = load(at, false), encoding = load(at + 4, false), stored = load(at + 8, false);
              const size_t element = (type == 'b' || type == 'c') ? 1 : (type == 'f' || type == 'i') ? 4 : 8;
              if (encoding == 1 && at + 12 + stored <= recordEnd) {
                const std::vector<uint8_t> packed(file.begin() + static_cast<ptrdiff_t>(at + 12),
                                                  file.begin() + static_cast<ptrdiff_t>(at + 12 + stored));
                const size_t size = static_cast<size_t>(n * element);
                std::vector<uint8_t> want(size), got(size);
                uLongf wantSize = static_cast<uLongf>(size);
                ASSERT_EQ(Z_OK, uncompress(want.data(), &wantSize, packed.data(), static_cast<uLong>(stored))) << path;
                const InflateResult r = fbx::ZlibInflate(packed.data(), packed.size(), got.data(), size);
                ASSERT_EQ(r.status, InflateResult::kOk) << path << " offset " << at << ": " << r.fault;
                ASSERT_TRUE(got == want) << path << " offset " << at;
                ++arrays;
              }
              at += 12 + stored;
              break;
            }
          }
        }
        if (at < recordEnd) spans.push_back({at, static_cast<size_t>(recordEnd)});
        pos = static_cast<size_t>(recordEnd);
      }
    }
  }
  EXPECT_GE(arrays, 25);  // the test files hold 25
}

}  // namespace
