// Inflating zlib streams (RFC 1950 around RFC 1951 deflate data).
//
// Why lookup tables: a Huffman code is decoded by one lookup of the next
// kLitRoot input bits. Codes arrive first bit lowest, so the table is indexed
// by the bit-reversed code, and a code of length L fills every entry whose
// low L bits are its own. Codes longer than the root share a root entry that
// links to a small second table for their remaining bits; a table entry
// holds the symbol's meaning ready to use (literal byte, length or distance
// base and its extra bits) beside the bits to drop.
//
// Why a 64-bit bit buffer refilled eight bytes at a time: one refill holds
// at least 56 bits, enough for the longest length/distance pair (15 + 5 + 15
// + 13 = 48 bits), so the inner loop refills once per symbol without
// counting input bytes one by one. The refill loads whole bytes past the ones
// it keeps; those bits are the next byte's own and are loaded again, to the
// same place, by the next refill.
//
// Why over-long copies: in the fast loop a match is copied 16 or 8 bytes at a
// time and may write up to 15 bytes past its end. The loop only runs while
// kFastRoom bytes are left in the buffer, and the bytes written past a match
// are written again by the symbols that follow it.
//
// Near the ends (the last bytes of input, the last bytes of output) a
// careful loop takes over that checks every byte. Input that ends early is
// read as zero bytes, counted: a stream that needs any of them is cut off.
#include "platform/fbx/document/fbx_inflate.h"

#include "support/size_gate.h"
#include "support/thread_pool.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fbx {
namespace {

constexpr int kMaxBits = 15;     // longest code
constexpr int kLitRoot = 11;     // literal/length lookup bits
constexpr int kDistRoot = 8;     // distance lookup bits
constexpr int kLengthsRoot = 7;  // the code-length code's codes are at most 7 bits

// Second tables: a table of b bits belongs to a complete code with at least
// b + 1 codes in it, so it costs at most 16/5 entries per literal/length
// code (b = 4) and 128/8 per distance code (b = 7).
constexpr size_t kLitCapacity = (size_t(1) << kLitRoot) + 1024;
constexpr size_t kDistCapacity = (size_t(1) << kDistRoot) + 512;
constexpr size_t kLengthsCapacity = size_t(1) << kLengthsRoot;

// Table entries: bits 0-3 the bits to drop (bits 4 and 5 stay clear, so
// the low six bits are a shift count as they stand), 6, 7, 12 and 13 what
// the entry is, 8-11 the extra bits of a length or distance (the second
// table's bits for a link), 16-31 the value (literal byte, code-length
// symbol, length or distance base, the second table's offset). An entry with
// none of the kind bits is no code: a bit pattern no symbol uses, or a
// symbol the format forbids.
constexpr uint32_t kSymbol = 0x80;   // a literal byte / a code-length symbol
constexpr uint32_t kLink = 0x40;
constexpr uint32_t kBase = 0x1000;   // a length or a distance
constexpr uint32_t kEnd = 0x2000;    // end of block
constexpr uint32_t kDropMask = 63;   // the bits to drop, as a shift count

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which a dynamic block lists the code-length code's lengths.
constexpr uint8_t kLengthsOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { kLiteralLength, kDistance, kCodeLength };

uint32_t SymbolEntry(CodeKind kind, int symbol) {
  switch (kind) {
    case CodeKind::kLiteralLength:
      if (symbol < 256) return kSymbol | static_cast<uint32_t>(symbol) << 16;
      if (symbol == 256) return kEnd;
      if (symbol <= 285) {
        const int i = symbol - 257;
        return kBase | static_cast<uint32_t>(kLengthExtra[i]) << 8 | static_cast<uint32_t>(kLengthBase[i]) << 16;
      }
      return 0;  // 286 and 287 take part in the code but never occur
    case CodeKind::kDistance:
      if (symbol < 30) return kBase | static_cast<uint32_t>(kDistExtra[symbol]) << 8 | static_cast<uint32_t>(kDistBase[symbol]) << 16;
      return 0;  // 30 and 31 likewise
    case CodeKind::kCodeLength:
      return kSymbol | static_cast<uint32_t>(symbol) << 16;
  }
  return 0;
}

// The low `length` bits of code in reverse order (length up to 15).
uint32_t Reverse(uint32_t code, int length) {
  struct Bytes {
    uint8_t reversed[256];
    constexpr Bytes() : reversed() {
      for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        reversed[b] = static_cast<uint8_t>(r);
      }
    }
  };
  static constexpr Bytes kBytes;
  const uint32_t r16 = static_cast<uint32_t>(kBytes.reversed[code & 0xFF]) << 8 | kBytes.reversed[(code >> 8) & 0xFF];
  return r16 >> (16 - length);
}

// Builds the lookup table of the canonical code whose symbol s is
// lengths[s] bits long (0: not used). False when the lengths are not a code
// the format allows: over-subscribed, or incomplete -- except a code of one
// symbol of one bit, and a distance code with no symbols at all (a block
// without matches). A bit pattern no symbol uses reads as no code.
bool BuildTable(const uint8_t* lengths, int count, CodeKind kind, int root, uint32_t* table, size_t capacity) {
  int perLength[kMaxBits + 1] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  int codes = 0;
  int left = 1;  // unused codes at the current length
  for (int length = 1; length <= kMaxBits; ++length) {
    codes += perLength[length];
    left = (left << 1) - perLength[length];
    if (left < 0) return false;  // over-subscribed
  }
  if (left > 0) {
    const bool single = codes == 1 && perLength[1] == 1 && kind != CodeKind::kCodeLength;
    const bool none = codes == 0 && kind == CodeKind::kDistance;
    if (!single && !none) return false;
  }
  // Symbols in canonical order: by length, then by symbol.
  int first[kMaxBits + 2];
  first[1] = 0;
  for (int length = 1; length <= kMaxBits; ++length) first[length + 1] = first[length] + perLength[length];
  uint16_t sorted[288];
  for (int s = 0; s < count; ++s) {
    if (lengths[s]) sorted[first[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  const uint32_t rootSize = 1u << root;
  // The root table is built by doubling: while the codes of length L go in,
  // the table is 2^L entries long and each code takes its one entry; before
  // longer codes come, the table is copied after itself (a code of length L
  // owns every entry whose low L bits are its own). So each code is one
  // store and the rest is wide copies. Entries no code reaches stay no code
  // (an incomplete code).
  uint32_t period = 1;
  table[0] = 0;
  auto grow = [&](uint32_t to) {
    for (; period < to; period *= 2) memcpy(table + period, table, period * sizeof *table);
  };
  size_t next = rootSize;  // where the next second table goes
  int remaining[kMaxBits + 1];
  memcpy(remaining, perLength, sizeof remaining);
  uint32_t prefix = rootSize;  // root bits of the current second table (none yet)
  uint32_t subOffset = 0;
  int subBits = 0;
  uint32_t code = 0;
  int previous = 0;
  for (int i = 0; i < codes; ++i) {
    const int symbol = sorted[i];
    const int length = lengths[symbol];
    if (i > 0) code = (code + 1) << (length - previous);
    previous = length;
    const uint32_t reversed = Reverse(code, length);
    const uint32_t entry = SymbolEntry(kind, symbol);
    if (length <= root) {
      grow(1u << length);
      table[reversed] = entry | static_cast<uint32_t>(length);
    } else {
      grow(rootSize);
      if ((reversed & (rootSize - 1)) != prefix) {
        // A new second table: the codes that share these root bits come
        // next in canonical order; it is as deep as the longest of them.
        prefix = reversed & (rootSize - 1);
        int bits = length - root;
        int room = 1 << bits;
        for (;;) {
          room -= remaining[root + bits];
          if (room <= 0 || root + bits >= kMaxBits) break;
          ++bits;
          room <<= 1;
        }
        if (next + (size_t(1) << bits) > capacity) return false;
        subOffset = static_cast<uint32_t>(next);
        subBits = bits;
        memset(table + next, 0, (size_t(1) << bits) * sizeof *table);
        next += size_t(1) << bits;
        table[prefix] = kLink | static_cast<uint32_t>(bits) << 8 | subOffset << 16 | static_cast<uint32_t>(root);
      }
      const int rest = length - root;
      for (uint32_t k = reversed >> root; k < (1u << subBits); k += 1u << rest)
        table[subOffset + k] = entry | static_cast<uint32_t>(rest);
    }
    --remaining[length];
  }
  grow(rootSize);
  return true;
}

// The fixed codes of block type 1, built once.
struct FixedTables {
  uint32_t lit[kLitCapacity];
  uint32_t dist[kDistCapacity];
  FixedTables() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths, 288, CodeKind::kLiteralLength, kLitRoot, lit, kLitCapacity);
    for (int s = 0; s < 32; ++s) lengths[s] = 5;
    BuildTable(lengths, 32, CodeKind::kDistance, kDistRoot, dist, kDistCapacity);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Copies a match of `length` bytes from `distance` bytes back, writing up to
// 15 bytes past its end.
inline void CopyMatchFast(uint8_t* out, size_t distance, size_t length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance >= 8) {
    do {
      memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    const uint64_t pattern = from[0] * 0x0101010101010101ull;
    do {
      memcpy(out, &pattern, 8);
      out += 8;
    } while (out < end);
  } else {
    // A short repeating pattern: byte by byte, each byte read after it is
    // written.
    for (size_t i = 0; i < length; ++i) out[i] = from[i];
  }
}

// The Adler-32 of a whole output. A large one is summed in pieces on the
// thread pool, and the pieces' sums are joined: over a piece of m bytes
// whose own sum (from 1) is (a_p, b_p), the sum (a, b) goes on to
//   a + a_p - 1,  b + m a + b_p - m   (mod 65521).
uint32_t OutputAdler32(const uint8_t* data, size_t size) {
  constexpr size_t kPiece = SizeGate<size_t>(size_t(1) << 20, 64);
  if (size < 4 * kPiece) return Adler32(1, data, size);
  const int pieces = static_cast<int>((size + kPiece - 1) / kPiece);
  std::vector<uint32_t> sums(static_cast<size_t>(pieces));
  ParallelFor(pieces, 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const size_t at = static_cast<size_t>(i) * kPiece;
      sums[static_cast<size_t>(i)] = Adler32(1, data + at, std::min(kPiece, size - at));
    }
  });
  constexpr uint64_t kModulus = 65521;
  uint64_t a = 1, b = 0;
  for (int i = 0; i < pieces; ++i) {
    const size_t at = static_cast<size_t>(i) * kPiece;
    const uint64_t m = std::min(kPiece, size - at) % kModulus;
    const uint64_t ap = sums[static_cast<size_t>(i)] & 0xFFFF, bp = sums[static_cast<size_t>(i)] >> 16;
    b = (b + m * a + bp + kModulus - m) % kModulus;
    a = (a + ap + kModulus - 1) % kModulus;
  }
  return static_cast<uint32_t>(b << 16 | a);
}

class Decoder {
 public:
  Decoder(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
      : in_(in), inEnd_(in + inSize), outBegin_(out), out_(out), outEnd_(out + outSize) {}

  InflateResult Run();

 private:
  // Bytes of output the fast loop keeps in hand: the longest match plus
  // what its last wide copy may write past it.
  static constexpr ptrdiff_t kFastRoom = 258 + 32;
  // Input the fast loop keeps in hand: two refills.
  static constexpr ptrdiff_t kFastInput = 16;

  bool Fail(const char* fault) {
    if (status_ == InflateResult::kOk) {
      status_ = InflateResult::kDamaged;
      fault_ = CutOff() ? "the stream is cut off" : fault;
    }
    return false;
  }
  bool TooLong() {
    if (status_ == InflateResult::kOk) status_ = InflateResult::kLong;
    return false;
  }
  // Whether bits past the end of the input have been taken.
  bool CutOff() const { return count_ < 8 * padded_; }

  void RefillFast() {
    bits_ |= Load64(in_) << count_;
    in_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  void Refill() {
    if (inEnd_ - in_ >= 8) {
      RefillFast();
      return;
    }
    while (count_ <= 56) {
      if (in_ < inEnd_) {
        bits_ |= static_cast<uint64_t>(*in_++) << count_;
      } else {
        ++padded_;  // a zero byte past the end
      }
      count_ += 8;
    }
  }
  void Need(unsigned n) {
    if (count_ < n) Refill();
  }
  uint32_t Bits(unsigned n) const { return static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1)); }
  void Drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  // The entry of the next code (the bits of a link dropped, the code's own
  // not yet). Needs kMaxBits bits in the buffer.
  uint32_t Peek(const uint32_t* table, int root) {
    uint32_t e = table[bits_ & ((1u << root) - 1)];
    if (e & kLink) {
      Drop(static_cast<unsigned>(root));
      e = table[(e >> 16) + Bits((e >> 8) & 15)];
    }
    return e;
  }

  // Drops the bits to the next byte boundary and gives the whole bytes the
  // buffer still holds back to the input (false when the stream is cut off).
  bool ToByteBoundary();
  bool Header();
  bool Stored();
  bool Dynamic();
  bool Codes(const uint32_t* lit, const uint32_t* dist);
  bool FastCodes(const uint32_t* lit, const uint32_t* dist, bool& ended);
  bool Trailer();

  const uint8_t* in_;
  const uint8_t* const inEnd_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;   // bits held in bits_
  unsigned padded_ = 0;  // zero bytes put in past the end of the input
  uint8_t* const outBegin_;
  uint8_t* out_;
  uint8_t* const outEnd_;
  InflateResult::Status status_ = InflateResult::kOk;
  const char* fault_ = "";
  uint32_t lit_[kLitCapacity];
  uint32_t dist_[kDistCapacity];
};

bool Decoder::Header() {
  if (inEnd_ - in_ < 2) return Fail("the zlib header is cut off");
  const unsigned method = in_[0], flags = in_[1];
  in_ += 2;
  if ((method * 256 + flags) % 31 != 0) return Fail("the zlib header check fails");
  if ((method & 15) != 8) return Fail("unknown compression method");
  if ((method >> 4) > 7) return Fail("invalid window size");
  if (flags & 0x20) return Fail("the stream needs a preset dictionary");
  return true;
}

bool Decoder::ToByteBoundary() {
  Drop(count_ & 7);
  if (CutOff()) return Fail("cut off");
  // Whole bytes still in the buffer go back to the input.
  in_ -= count_ / 8 - padded_;
  bits_ = 0;
  count_ = 0;
  padded_ = 0;
  return true;
}

bool Decoder::Stored() {
  if (!ToByteBoundary()) return false;
  if (inEnd_ - in_ < 4) return Fail("the stream is cut off");
  const unsigned length = in_[0] | in_[1] << 8;
  const unsigned check = in_[2] | in_[3] << 8;
  in_ += 4;
  if (length != (~check & 0xFFFFu)) return Fail("stored block length does not match its complement");
  // Too long when the bytes at hand already overflow the buffer, else cut
  // off when they do not all arrive.
  const size_t room = static_cast<size_t>(outEnd_ - out_);
  const size_t have = static_cast<size_t>(inEnd_ - in_);
  if (length > room && have > room) return TooLong();
  if (length > have) return Fail("the stream is cut off");
  memcpy(out_, in_, length);
  out_ += length;
  in_ += length;
  return true;
}

bool Decoder::Dynamic() {
  Need(14);
  const int literals = static_cast<int>(Bits(5)) + 257;
  const int distances = static_cast<int>(Bits(10) >> 5) + 1;
  const int lengthCodes = static_cast<int>(Bits(14) >> 10) + 4;
  Drop(14);
  if (literals > 286 || distances > 30) return Fail("too many length or distance codes");
  uint8_t lengths[288 + 32] = {};
  for (int i = 0; i < lengthCodes; ++i) {
    Need(3);
    lengths[kLengthsOrder[i]] = static_cast<uint8_t>(Bits(3));
    Drop(3);
  }
  uint32_t lengthsTable[kLengthsCapacity];
  if (!BuildTable(lengths, 19, CodeKind::kCodeLength, kLengthsRoot, lengthsTable, kLengthsCapacity))
    return Fail("invalid code-length code");
  memset(lengths, 0, sizeof lengths);
  const int total = literals + distances;
  for (int i = 0; i < total;) {
    Need(kLengthsRoot + 7);
    const uint32_t e = lengthsTable[Bits(kLengthsRoot)];
    if (!(e & kSymbol)) return Fail("invalid code-length code");
    Drop(e & 15);
    const unsigned symbol = e >> 16;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      if (i == 0) return Fail("a length repeat with no length before it");
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(Bits(2));
      Drop(2);
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(Bits(3));
      Drop(3);
    } else {
      repeat = 11 + static_cast<int>(Bits(7));
      Drop(7);
    }
    if (i + repeat > total) return Fail("code lengths repeat past their end");
    memset(lengths + i, value, static_cast<size_t>(repeat));
    i += repeat;
  }
  if (CutOff()) return Fail("cut off");
  if (lengths[256] == 0) return Fail("no end-of-block code");
  if (!BuildTable(lengths, literals, CodeKind::kLiteralLength, kLitRoot, lit_, kLitCapacity))
    return Fail("invalid literal/length code lengths");
  if (!BuildTable(lengths + literals, distances, CodeKind::kDistance, kDistRoot, dist_, kDistCapacity))
    return Fail("invalid distance code lengths");
  return Codes(lit_, dist_);
}

// The fast loop: symbols while both ends are far away. The state lives in
// locals here: the compiler cannot keep members in registers across the
// byte stores (they might alias). Sets `ended` at the end of the block;
// returns false on a fault, true when it stops near an end.
//
// Literals are the common case (the data of a float array is mostly
// literals), and each one's lookup waits on the bits the one before it
// dropped, so that chain is kept short: a literal from the root table is
// one lookup, one store and a shift by the entry itself; links, lengths and
// the block's end leave the chain. A root code is at most kLitRoot bits, so
// one refill (56 bits or more) holds five of them.
bool Decoder::FastCodes(const uint32_t* lit, const uint32_t* dist, bool& ended) {
  static_assert(5 * kLitRoot <= 56, "five root codes must fit in one refill");
  uint64_t bits = bits_;
  unsigned count = count_;
  const uint8_t* in = in_;
  uint8_t* out = out_;
  const char* fault = nullptr;
  const uint8_t* const inLimit = inEnd_ - kFastInput;
  uint8_t* const outLimit = outEnd_ - kFastRoom;
  auto refill = [&]() {
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
  };
  auto drop = [&](uint32_t e) {
    bits >>= (e & kDropMask);
    count -= e & kDropMask;
  };
  auto take = [&](unsigned n) { return static_cast<uint32_t>(bits & ((uint64_t(1) << n) - 1)); };
  auto root = [&]() { return lit[bits & ((1u << kLitRoot) - 1)]; };
  auto literal = [&](uint32_t e) {
    drop(e);
    *out++ = static_cast<uint8_t>(e >> 16);
  };
  while (in <= inLimit && out <= outLimit) {
    refill();
    uint32_t e = root();
    if (e & kSymbol) {
      literal(e);
      e = root();
      if (e & kSymbol) {
        literal(e);
        e = root();
        if (e & kSymbol) {
          literal(e);
          e = root();
          if (e & kSymbol) {
            literal(e);
            e = root();
            if (e & kSymbol) {
              literal(e);
              continue;
            }
          }
        }
      }
      refill();  // what follows may be a link, or a length and distance (48 bits)
    }
    if (e & kLink) {
      drop(kLitRoot);
      e = lit[(e >> 16) + take((e >> 8) & 15)];
      if (e & kSymbol) {
        literal(e);
        continue;
      }
    }
    if (e & kBase) {
      drop(e);
      const unsigned extra = (e >> 8) & 15;
      const size_t length = (e >> 16) + take(extra);
      drop(extra);
      uint32_t d = dist[bits & ((1u << kDistRoot) - 1)];
      if (d & kLink) {
        drop(kDistRoot);
        d = dist[(d >> 16) + take((d >> 8) & 15)];
      }
      if (!(d & kBase)) {
        fault = "invalid distance code";
        break;
      }
      drop(d);
      const unsigned dExtra = (d >> 8) & 15;
      const size_t distance = (d >> 16) + take(dExtra);
      drop(dExtra);
      if (distance > static_cast<size_t>(out - outBegin_)) {
        fault = "a distance reaches back before the start";
        break;
      }
      CopyMatchFast(out, distance, length);
      out += length;
      continue;
    }
    if (e & kEnd) {
      drop(e);
      ended = true;
      break;
    }
    fault = "invalid literal/length code";
    break;
  }
  bits_ = bits;
  count_ = count;
  in_ = in;
  out_ = out;
  return fault ? Fail(fault) : true;
}

bool Decoder::Codes(const uint32_t* lit, const uint32_t* dist) {
  for (;;) {
    bool ended = false;
    if (!FastCodes(lit, dist, ended)) return false;
    if (ended) return true;
    // One symbol, every byte checked.
    Need(kMaxBits);
    const uint32_t e = Peek(lit, kLitRoot);
    Drop(e & 15);
    if (CutOff()) return Fail("cut off");
    if (e & kSymbol) {
      if (out_ == outEnd_) return TooLong();
      *out_++ = static_cast<uint8_t>(e >> 16);
      continue;
    }
    if (e & kEnd) return true;
    if (!(e & kBase)) return Fail("invalid literal/length code");
    Need(5);
    const unsigned extra = (e >> 8) & 15;
    const size_t length = (e >> 16) + Bits(extra);
    Drop(extra);
    Need(kMaxBits);
    const uint32_t d = Peek(dist, kDistRoot);
    Drop(d & 15);
    if (!(d & kBase)) return Fail("invalid distance code");
    Need(13);
    const unsigned dExtra = (d >> 8) & 15;
    const size_t distance = (d >> 16) + Bits(dExtra);
    Drop(dExtra);
    if (CutOff()) return Fail("cut off");
    if (distance > static_cast<size_t>(out_ - outBegin_)) return Fail("a distance reaches back before the start");
    if (length > static_cast<size_t>(outEnd_ - out_)) return TooLong();
    const uint8_t* from = out_ - distance;
    for (size_t i = 0; i < length; ++i) out_[i] = from[i];
    out_ += length;
  }
}

bool Decoder::Trailer() {
  if (!ToByteBoundary()) return false;
  if (inEnd_ - in_ < 4) return Fail("the checksum is cut off");
  const uint32_t stated = static_cast<uint32_t>(in_[0]) << 24 | static_cast<uint32_t>(in_[1]) << 16 |
                          static_cast<uint32_t>(in_[2]) << 8 | in_[3];
  in_ += 4;
  const size_t produced = static_cast<size_t>(out_ - outBegin_);
  if (OutputAdler32(outBegin_, produced) != stated) return Fail("the checksum does not match");
  return true;
}

InflateResult Decoder::Run() {
  InflateResult result;
  bool ok = Header();
  for (bool last = false; ok && !last;) {
    Need(3);
    last = Bits(1) != 0;
    const uint32_t type = Bits(3) >> 1;
    Drop(3);
    if (CutOff()) {
      ok = Fail("cut off");
    } else if (type == 0) {
      ok = Stored();
    } else if (type == 1) {
      ok = Codes(Fixed().lit, Fixed().dist);
    } else if (type == 2) {
      ok = Dynamic();
    } else {
      ok = Fail("invalid block type");
    }
  }
  if (ok) ok = Trailer();
  result.produced = static_cast<size_t>(out_ - outBegin_);
  if (ok) {
    result.status = out_ == outEnd_ ? InflateResult::kOk : InflateResult::kShort;
  } else {
    result.status = status_;
    result.fault = fault_;
  }
  return result;
}

}  // namespace

InflateResult ZlibInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  static uint8_t none;
  Decoder decoder(in ? in : &none, in ? inSize : 0, out ? out : &none, out ? outSize : 0);
  return decoder.Run();
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  constexpr uint32_t kModulus = 65521;
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
#if defined(__SSE2__)
  // Sixteen bytes a step: for bytes x_0 .. x_{n-1} the sums grow by
  //   a' = a + sum x_i
  //   b' = b + n a + sum (n - i) x_i
  // and with n = 16 N, i = 16 c + j, (n - i) = 16 (N - 1 - c) + (16 - j):
  // the first part is 16 times the sum, over the steps, of the byte sum of
  // the steps before (kept in `before`), the second the byte sums weighted
  // 16 .. 1 within each step (kept in `weighted`). The lanes cannot
  // overflow within kBlock bytes; the sums are reduced after each block.
  constexpr size_t kBlock = SizeGate<size_t>(size_t(1) << 20, 256);
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 16) {
    const size_t n = (size < kBlock ? size : kBlock) & ~size_t(15);
    __m128i sum = zero, before = zero, weighted = zero;
    for (size_t at = 0; at < n; at += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      before = _mm_add_epi64(before, sum);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(x, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh));
    }
    uint64_t lanes64[2];
    uint32_t lanes32[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), sum);
    const uint64_t bytes = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), before);
    const uint64_t prefix = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes32), weighted);
    const uint64_t inner = uint64_t(lanes32[0]) + lanes32[1] + lanes32[2] + lanes32[3];
    b = (b + n * a + 16 * prefix + inner) % kModulus;
    a = (a + bytes) % kModulus;
    data += n;
    size -= n;
  }
#endif
  // Byte by byte, reduced before the sums could pass 2^32 (5552 bytes).
  while (size > 0) {
    size_t n = size < 5552 ? size : 5552;
    size -= n;
    while (n--) {
      a += *data++;
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
  }
  return static_cast<uint32_t>(b << 16 | a);
}

}  // namespace fbx
