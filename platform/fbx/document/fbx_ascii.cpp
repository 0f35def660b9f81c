// ASCII FBX, 6.x and 7.x:
//   ; comment to the end of the line
//   Key: value, value, ... { child nodes }
// Values are numbers (read in the "C" locale; "1.#INF" and "-1.#IND" style
// specials accepted), "quoted text" (no escapes; the writers put &quot; for a
// quote, which is kept as written, as the binary files do), bare words
// (Y, T, ...), and 7.x arrays "*N { a: v, v, ... }". A value list may go on
// over several lines when a comma ends or starts the next line (6.x lists).
#include "platform/fbx/document/fbx_read.h"

#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fbx {
namespace {

// Numbers lists longer than this are stored as one array value, as a binary
// file would, so that a 6.x mesh does not cost a Value per number.
constexpr size_t kPackAbove = 16;

// Character classes, looked up once per character of the file.
enum : uint8_t { kDelimiter = 1, kBlank = 2 };

struct CharTable {
  uint8_t bits[256] = {};
  constexpr CharTable() {
    for (char c : {',', ' ', '\t', '\r', '\n', '{', '}', ';', '"', ':'})
      bits[static_cast<unsigned char>(c)] |= kDelimiter;
    for (char c : {' ', '\t', '\r'}) bits[static_cast<unsigned char>(c)] |= kBlank;
  }
};
constexpr CharTable kChars;

bool IsDelimiter(char c) { return kChars.bits[static_cast<unsigned char>(c)] & kDelimiter; }
bool IsBlank(char c) { return kChars.bits[static_cast<unsigned char>(c)] & kBlank; }

bool StartsValue(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == '"' || c == '*';
}

// The numbers of a list as they are read: integers while every number is
// one, then all of them as reals. The storage becomes an array value's.
struct NumberRun {
  ArrayBuffer ints;   // kInt64
  ArrayBuffer reals;  // kFloat64; once a real appears, every number lives here
  bool allInt = true;
  size_t size() const { return allInt ? ints.size() : reals.size(); }
  int64_t Int(size_t k) const { return static_cast<const int64_t*>(ints.data())[k]; }
  double Real(size_t k) const { return static_cast<const double*>(reals.data())[k]; }
  // Empties the run but keeps its storage for the next list.
  void Clear() {
    ints.Resize(ArrayBuffer::kInt64, 0);
    reals.Resize(ArrayBuffer::kFloat64, 0);
    allInt = true;
  }
  // Room for n numbers of the list the first number picks.
  bool Reserve(bool isInt, size_t n) {
    ArrayBuffer& to = isInt ? ints : reals;
    const size_t had = to.size();
    if (n <= had) return true;
    if (!to.Resize(isInt ? ArrayBuffer::kInt64 : ArrayBuffer::kFloat64, n)) return false;
    return to.Resize(isInt ? ArrayBuffer::kInt64 : ArrayBuffer::kFloat64, had);
  }
  // False when memory runs out.
  bool Add(bool isInt, int64_t i, double d) {
    if (allInt && isInt) return ints.Append(ArrayBuffer::kInt64, i);
    if (allInt) {
      // An array's integers were reserved at its declared count: keep that.
      const size_t n = ints.size();
      if (!reals.Resize(ArrayBuffer::kFloat64, std::max(ints.capacity(), n + 16))) return false;
      double* to = static_cast<double*>(reals.data());
      for (size_t k = 0; k < n; ++k) to[k] = static_cast<double>(Int(k));
      reals.Resize(ArrayBuffer::kFloat64, n);
      if (ints.capacity() > 4096) {
        ints.Release();  // a big array's integers go now
      } else {
        ints.Resize(ArrayBuffer::kInt64, 0);
      }
      allInt = false;
    }
    return reals.Append(ArrayBuffer::kFloat64, isInt ? static_cast<double>(i) : d);
  }
  // Moves the numbers into v as one array value ('l' or 'd').
  void MoveInto(Value& v) {
    if (allInt) {
      v.type = 'l';
      v.array = std::move(ints);
    } else {
      v.type = 'd';
      v.array = std::move(reals);
    }
    Clear();
  }
};

// Embedded files ("Content") are base64 text in ASCII files, possibly cut
// into several strings, and raw bytes ('R') in binary ones: decode to 'R'.
void DecodeContent(Node& node) {
  std::string text;
  for (const Value& v : node.values) {
    if (v.type != 'S') return;
    text += v.text;
  }
  if (node.values.empty()) return;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    else return;  // not base64: keep the text as it is
    bits = (bits << 6) | static_cast<uint32_t>(d);
    if (++count == 4) {
      bytes += static_cast<char>(bits >> 16);
      bytes += static_cast<char>(bits >> 8);
      bytes += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) bytes += static_cast<char>(bits >> 4);
  if (count == 3) {
    bytes += static_cast<char>(bits >> 10);
    bytes += static_cast<char>(bits >> 2);
  }
  node.values.assign(1, Value());
  node.values[0].type = 'R';
  node.values[0].text = std::move(bytes);
}

// Eight bytes of text from p, the first in the lowest byte.
inline uint64_t LoadText8(const char* p) {
  uint64_t x;
  memcpy(&x, p, sizeof x);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;
}

// Bit 7 of each byte of x set where that byte is no digit '0'..'9'. The
// bytes minus '0' (as xor: digits become 0..9) are above 9 exactly when
// their low seven bits plus 118 reach 128 or their top bit is set; no sum
// carries into the next byte.
inline uint64_t NonDigits(uint64_t x) {
  const uint64_t v = x ^ 0x3030303030303030ull;
  return (((v & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | v) & 0x8080808080808080ull;
}

// The number written by eight digit values (0..9, the first in the lowest
// byte and the most significant): pairs, then fours, then all eight, each
// step one multiplication that no lane overflows.
inline uint32_t EightDigits(uint64_t v) {
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;      // 10 a + b in the even bytes
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;    // 100 ab + cd in the even half-words
  return static_cast<uint32_t>(v * 10000 + (v >> 32));  // 10^4 abcd + efgh
}

// Reads the run of digits at q into mantissa (times ten per digit), its
// count into `count` and its significant digits (from the first nonzero
// digit of the whole number on) into `digits`. False when the number
// would pass 18 significant digits. Eight digits at a time where the text
// has eight bytes left.
inline bool ReadDigits(const char*& q, const char* end, uint64_t& mantissa, int& digits, int& count) {
  static constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  count = 0;
  while (end - q >= 8) {
    const uint64_t x = LoadText8(q);
    const uint64_t other = NonDigits(x);
    const int n = other ? __builtin_ctzll(other) >> 3 : 8;
    if (n == 0) return true;
    // The n digits to the top bytes, zeros (leading zero digits) below.
    const uint64_t values = (x ^ 0x3030303030303030ull) << (8 * (8 - n));
    const uint32_t value = EightDigits(values);
    if (mantissa) {
      digits += n;
    } else {
      // Significant from the first nonzero digit on.
      digits = values ? 8 - (__builtin_ctzll(values) >> 3) : 0;
    }
    if (digits > 18) return false;
    mantissa = mantissa * kTens[n] + value;
    q += n;
    count += n;
    if (n < 8) return true;
  }
  while (q < end && static_cast<unsigned>(*q - '0') < 10) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    digits += mantissa != 0;
    ++count;
    if (digits > 18) return false;
  }
  return true;
}

// Reads "[-]digits[.digits][(e|E)[+-]digits]" ending at a delimiter when
// its value is exact without rounding error: at most 15 significant digits
// and a power of ten up to 1e22, so that one multiplication or division of
// two exactly held doubles gives the correctly rounded result -- the same
// double from_chars gives. Anything else returns false and is left to
// from_chars. Plain integers (no '.', no exponent) come back as integers.
inline bool FastNumber(const char*& p, const char* end, bool& isInt, int64_t& i, double& d) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* q = p;
  const bool negative = q < end && *q == '-';
  q += negative;
  uint64_t mantissa = 0;
  int digits = 0;  // significant digits in mantissa
  int scale = 0;   // decimal exponent of mantissa's last digit
  int count = 0;
  if (!ReadDigits(q, end, mantissa, digits, count) || count == 0) return false;
  bool integer = true;
  if (q < end && *q == '.') {
    integer = false;
    ++q;
    if (!ReadDigits(q, end, mantissa, digits, count) || count == 0) return false;  // "1." is rare
    scale = -count;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    const bool down = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    int exponent = 0;
    const char* from = q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10 && q - from < 4)
      exponent = exponent * 10 + (*q++ - '0');
    if (q == from) return false;
    scale += down ? -exponent : exponent;
  }
  if (q < end && !IsDelimiter(*q)) return false;
  if (integer) {
    isInt = true;
    i = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
  } else {
    if (digits > 15 || scale < -22 || scale > 22) return false;
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
    isInt = false;
    d = negative ? -value : value;
  }
  p = q;
  return true;
}

// What lies between a list's first number and its '}': the '}' (null when
// there is none before `limit`), the commas and line breaks before it, and
// whether a comment starts there.
struct ListText {
  const char* close = nullptr;
  size_t commas = 0;
  size_t breaks = 0;
  bool comment = false;
};

class AsciiReader {
 public:
  // With `defer`, the numbers of short "a:" lists are read after the nodes
  // (ReadDeferred), many lists at once on the thread pool.
  AsciiReader(const char* data, size_t size, ReadContext& ctx, NodeArena* memory, bool defer)
      : p_(data), end_(data + size), ctx_(ctx), memory_(memory), levels_(kMaxDepth + 1), defer_(defer) {}

  bool ReadNodes(Node& parent, int depth);
  // Reads the lists left for later into their values. False when any of
  // them is not what the reading in order would accept as it stands (the
  // caller then reads the file again in order, which reports the fault).
  bool ReadDeferred();
  bool deferredAny() const { return !deferred_.empty() || partsRead_; }
  // Adds to each node's line the line breaks of the lists read later that
  // come before it (after ReadDeferred).
  void FixLines(Node& root);

 private:
  void SkipSpace() {
    while (p_ < end_) {
      char c = *p_;
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (IsBlank(c)) {
        ++p_;
      } else if (c == ';') {
        const void* eol = memchr(p_, '\n', static_cast<size_t>(end_ - p_));
        p_ = eol ? static_cast<const char*>(eol) : end_;
      } else {
        break;
      }
    }
  }
  void SkipBlanks() {
    while (p_ < end_ && IsBlank(*p_)) ++p_;
  }
  bool ReadValues(Node& node);
  // Reads the children of `node` (p_ at its '{', at depth 0) in parts on the
  // thread pool, each part by a reader of its own into an arena of its own.
  // True, with p_ past the closing '}', when every part was read and the
  // parts together are what the reading in order gives: the same nodes,
  // lines and charges. False, with nothing changed, when the block is small,
  // cannot be cut or anything in a part differs from a plain reading (the
  // caller then reads the block in order, which reports any fault).
  bool ReadInParts(Node& node);
  // A reader of one part: ends its depth-1 nodes at `stop` (null: at the
  // block's '}'), starting at `from` on `line`.
  void StartPart(const char* from, const char* stop, uint32_t line) {
    p_ = from;
    stop_ = stop;
    line_ = line;
    part_ = true;
  }
  // Line breaks of the lists read later that are not counted in line_.
  uint64_t LinesLeft() const;
  // A number at p_: the plain forms here, the rest by ReadSlowNumber.
  bool ReadNumber(bool& isInt, int64_t& i, double& d) {
    return FastNumber(p_, end_, isInt, i, d) || ReadSlowNumber(isInt, i, d);
  }
  bool ReadSlowNumber(bool& isInt, int64_t& i, double& d);
  // Reads the numbers of an "a:" list up to its '}' on the thread pool into
  // run; false (nothing read, p_ unchanged) when the list is short or
  // anything about it is unusual.
  bool ReadArrayInParallel(uint64_t declared, const ListText& list, NumberRun& run);
  // Leaves the numbers of a short "a:" list (its first number at p_, its
  // '}' at close) for ReadDeferred: true, with p_ at the '}' and the numbers
  // charged, unless the list is too short to gain by it or would pass the
  // memory allowance (then the caller reads it in order).
  bool DeferArray(uint64_t declared, const char* close);
  void FixLines(Node& parent, size_t& next, uint64_t& lines, uint32_t& ordinal);
  bool ReadArray(Node& node);
  bool OutOfMemory(const Node& node) {
    return ctx_.Fail("line %u: the numbers of '%s' need more memory than there is", line_, node.name.c_str());
  }
  // Skips to the end of a bare token; returns its start.
  const char* SkipToken() {
    const char* start = p_;
    while (p_ < end_ && !IsDelimiter(*p_)) ++p_;
    return start;
  }

  // One value of the list being read, before it becomes a `Value`: the list
  // is read first, so that the node's values are built in place in a list of
  // their final size. Texts stay views of the file until then.
  struct Item {
    char type;          // 'L' 'D' 'S' 'C', or 0: arrays_[integer]
    int64_t integer;
    double real;
    const char* text;
    size_t length;
  };
  // Every value is charged as it is read: the Value it becomes and its text
  // (and items_ as it grows). On a refusal the item is not added and ctx_
  // has failed.
  void AddItem(char type, int64_t integer, double real, const char* text = nullptr,
               size_t length = 0) {
    if (!ctx_.Charge(kValueCharge + length) || !ctx_.GrowScratch(items_)) return;
    items_.push_back(Item{type, integer, real, text, length});
  }
  // A number of a list: kept as 8 bytes (in a list that may grow to twice its
  // length) and then as an array the scene copies, or as a scalar Value
  // (charged again then, by AddItem).
  static constexpr uint64_t kChargePerNumber = 8 * (kArrayCopies + 1);
  bool ChargeNumber() { return ctx_.Charge(kChargePerNumber); }

  const char* p_;
  const char* end_;
  ReadContext& ctx_;
  NodeArena* memory_;  // the document's node arena, or a part's
  uint32_t line_ = 1;
  bool part_ = false;            // reads one part of a block (StartPart)
  const char* stop_ = nullptr;   // a part's end, where its next part starts
  bool partsRead_ = false;       // a block was read in parts
  // Scratch kept across nodes, so that reading a node costs no allocation
  // beyond the exact-size lists it ends up with: the numbers of the value
  // list being read, its values, and per depth the children read so far.
  NumberRun run_;
  std::vector<Item> items_;
  std::vector<Value> arrays_;  // "*N { a: ... }" values of the list being read
  std::vector<std::vector<Node>> levels_;
  // A list whose numbers are read later, and the value they go to. The
  // value stands in its node's final list once the node's values are read
  // (nodes move, their value lists do not).
  struct Deferred {
    const char* begin;  // the first number
    const char* close;  // the list's '}'
    uint32_t count;
    uint32_t owner;     // the node's place in file order
    uint32_t lines;     // line breaks in the text
    bool linesCounted;  // already in the lines of the nodes after it
    Value* target;
  };
  // Lists of less text than this have their line breaks counted as the
  // nodes are read; longer ones when their numbers are.
  static constexpr size_t kCountLinesBelow = SizeGate<size_t>(1024, 64);
  // Lists of less text than this are read as they come.
  static constexpr size_t kDeferFrom = SizeGate<size_t>(256, 32);
  bool linesLeft_ = false;  // a list's line breaks are still to be added
  uint32_t nodes_ = 0;  // nodes read so far
  bool defer_;
  std::vector<Deferred> deferred_;
};

// An array value whose numbers are still to be read: `integer` is the
// index of its entry in deferred_.
constexpr char kDeferredArray = '*';

// Nodes and their value lists move as a node's children are gathered; a
// moved list keeps its elements where they are.
static_assert(std::is_nothrow_move_constructible<Node>::value, "nodes must move without copying their values");

bool AsciiReader::ReadNodes(Node& parent, int depth) {
  // depth < kMaxDepth here (checked before going deeper), so levels_ holds it.
  std::vector<Node>& children = levels_[static_cast<size_t>(depth)];
  children.clear();
  auto finish = [&]() {
    parent.children.reserve(parent.children.size() + children.size());
    for (Node& child : children) parent.children.push_back(std::move(child));
    children.clear();
  };
  for (;;) {
    SkipSpace();
    if (p_ >= end_) {
      if (depth == 0) {
        finish();
        return true;
      }
      return ctx_.Fail("line %u: file ends inside '%s' (opened on line %u)", line_,
                       parent.name.c_str(), parent.line);
    }
    if (part_ && depth == 1) {
      // A part ends where the next one starts, after whole nodes; only the
      // last part meets the block's '}'. What is not so fails the parts.
      if (stop_ && p_ >= stop_) {
        if (p_ != stop_) return ctx_.Fail("line %u: a part runs past its end", line_);
        finish();
        return true;
      }
      if (stop_ && *p_ == '}') return ctx_.Fail("line %u: a part ends early", line_);
    }
    if (*p_ == '}') {
      if (depth == 0) return ctx_.Fail("line %u: '}' without an open '{'", line_);
      ++p_;
      finish();
      return true;
    }
    // The node, in the scratch list and then in its parent's list.
    if (!ctx_.Charge(kNodeCharge) || !ctx_.GrowScratch(children, kNodeCharge)) return false;
    children.emplace_back(memory_);
    ++nodes_;
    Node& node = children.back();
    node.line = line_;
    const char* key = SkipToken();
    if (!ctx_.Charge(static_cast<size_t>(p_ - key))) return false;
    node.name.append(key, static_cast<size_t>(p_ - key));
    if (node.name.empty() || p_ >= end_ || *p_ != ':') {
      char c = p_ < end_ ? *p_ : ' ';
      return ctx_.Fail("line %u: expected 'Key:' but found '%s%c'", line_,
                       node.name.substr(0, 40).c_str(), c >= 32 && c < 127 ? c : '?');
    }
    ++p_;
    if (!ReadValues(node)) return false;
    if (node.name.size() == 7 && node.name.compare("Content") == 0) DecodeContent(node);
    SkipSpace();
    if (p_ < end_ && *p_ == '{') {
      if (depth + 1 >= kMaxDepth)
        return ctx_.Fail("line %u: nodes nested deeper than %d", line_, kMaxDepth);
      if (depth == 0 && defer_ && !part_ && ReadInParts(node)) continue;
      ++p_;
      if (!ReadNodes(node, depth + 1)) return false;
    }
  }
}

// The forms FastNumber leaves: long or inexact decimals, "1.", ".5", "+5",
// out-of-range values and the "1.#INF" family. Reads the token at p (to the
// next delimiter); kEmpty or kBad when it is no number.
enum class SlowNumberResult { kOk, kEmpty, kBad };
SlowNumberResult SlowNumber(const char*& p, const char* end, bool& isInt, int64_t& i, double& d) {
  const char* start = p;
  while (p < end && !IsDelimiter(*p)) ++p;
  const char* first = start;
  if (first < p && *first == '+') ++first;
  if (first == p) return SlowNumberResult::kEmpty;
  if (memchr(first, '#', static_cast<size_t>(p - first))) {  // "1.#INF", "-1.#IND", "1.#QNAN", "-0.#INF"
    isInt = false;
    bool negative = *first == '-';
    bool infinite = false;
    for (const char* q = first; q + 3 <= p; ++q)
      if (q[0] == 'I' && q[1] == 'N' && q[2] == 'F') infinite = true;
    d = infinite ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (negative) d = -d;
    return SlowNumberResult::kOk;
  }
  auto r = std::from_chars(first, p, i);
  if (r.ec == std::errc() && r.ptr == p) {
    isInt = true;
    return SlowNumberResult::kOk;
  }
  isInt = false;
  auto f = std::from_chars(first, p, d);
  if (f.ptr != p || (f.ec != std::errc() && f.ec != std::errc::result_out_of_range)) return SlowNumberResult::kBad;
  if (f.ec == std::errc::result_out_of_range) {
    // from_chars leaves d alone here: overflow gives infinity, underflow 0.
    bool negative = *first == '-';
    const char* e = first;
    while (e < p && *e != 'e' && *e != 'E') ++e;
    bool tiny = e + 1 < p && e[1] == '-';
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) d = -d;
  }
  return SlowNumberResult::kOk;
}

bool AsciiReader::ReadSlowNumber(bool& isInt, int64_t& i, double& d) {
  const char* start = p_;
  switch (SlowNumber(p_, end_, isInt, i, d)) {
    case SlowNumberResult::kOk:
      return true;
    case SlowNumberResult::kEmpty:
      return ctx_.Fail("line %u: empty number", line_);
    default:
      return ctx_.Fail("line %u: bad number '%.*s'", line_, static_cast<int>(std::min<ptrdiff_t>(p_ - start, 40)), start);
  }
}

// One stretch of an array's text, read on its own: `count` numbers, each
// followed by a comma except (in the last stretch) the last one, blanks and
// line breaks around them. Writes the numbers as T (int64_t: integers
// only) to out. kMixed: a real in an array read as integers; then, with
// `mixed`, mixed->first is where that real starts and mixed->second how
// many integers came before it. `lines` counts the line breaks passed.
enum class StretchResult { kOk, kMixed, kBad };
template <class T>
StretchResult ReadStretch(const char* p, const char* end, size_t count, T* out, size_t& lines,
                          std::pair<const char*, size_t>* mixed = nullptr) {
  size_t k = 0;
  auto blanks = [&]() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) lines += *p++ == '\n';
  };
  for (;;) {
    blanks();
    if (p == end) break;
    bool isInt = false;
    int64_t i = 0;
    double d = 0.0;
    const char* start = p;
    if (!FastNumber(p, end, isInt, i, d) && SlowNumber(p, end, isInt, i, d) != SlowNumberResult::kOk)
      return StretchResult::kBad;
    if (k == count) return StretchResult::kBad;
    if constexpr (std::is_same<T, int64_t>::value) {
      if (!isInt) {
        if (mixed) *mixed = {start, k};
        return StretchResult::kMixed;
      }
      out[k++] = i;
    } else {
      out[k++] = isInt ? static_cast<double>(i) : d;
    }
    blanks();
    if (p < end && *p == ',') {
      ++p;
    } else if (p != end) {
      return StretchResult::kBad;
    }
  }
  return k == count ? StretchResult::kOk : StretchResult::kBad;
}

// Lists of this much text and more are read in stretches on the pool as
// they come; shorter ones are left for ReadDeferred.
constexpr size_t kLongListBytes = SizeGate<size_t>(size_t(1) << 20, 256);

// Reads the number at begin (before close) only to learn its kind: isInt
// when it is an integer. False when no number stands there.
bool FirstNumberIsInt(const char* begin, const char* close, bool& isInt) {
  int64_t i = 0;
  double d = 0.0;
  const char* probe = begin;
  return FastNumber(probe, close, isInt, i, d) || SlowNumber(probe, close, isInt, i, d) == SlowNumberResult::kOk;
}

// Reads the `count` numbers of a list (from its first number to its '}')
// into v as ReadArray would: 'l' while all are integers, else 'd', and
// its line breaks into `lines`. False when the text is not such a list or
// memory runs out.
bool ReadListInto(const char* begin, const char* close, size_t count, Value& v, size_t& lines) {
  // The first number says which list to start with.
  bool isInt = false;
  if (!FirstNumberIsInt(begin, close, isInt)) return false;
  size_t done = 0;
  if (isInt) {
    ArrayBuffer ints;
    if (!ints.Resize(ArrayBuffer::kInt64, count)) return false;
    std::pair<const char*, size_t> mixed(nullptr, 0);
    const StretchResult r = ReadStretch(begin, close, count, static_cast<int64_t*>(ints.data()), lines, &mixed);
    if (r == StretchResult::kOk) {
      v.type = 'l';
      v.array = std::move(ints);
      return true;
    }
    if (r != StretchResult::kMixed) return false;
    // Integers, then a real: the integers so far become reals, the rest is
    // read as reals from that real on.
    if (!v.array.Resize(ArrayBuffer::kFloat64, count)) return false;
    double* to = static_cast<double*>(v.array.data());
    const int64_t* from = static_cast<const int64_t*>(ints.data());
    for (size_t k = 0; k < mixed.second; ++k) to[k] = static_cast<double>(from[k]);
    begin = mixed.first;
    done = mixed.second;
  } else if (!v.array.Resize(ArrayBuffer::kFloat64, count)) {
    return false;
  }
  if (ReadStretch(begin, close, count - done, static_cast<double*>(v.array.data()) + done, lines) != StretchResult::kOk)
    return false;
  v.type = 'd';
  return true;
}

// One pass over [p, limit) up to the first '}', sixteen bytes at a time
// where the machine has the instructions for it.
ListText ScanList(const char* p, const char* limit) {
  ListText list;
  const char* stop = limit;  // the '}' once found
  bool found = false;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), lineBreak = _mm_set1_epi8('\n');
  const __m128i semicolon = _mm_set1_epi8(';'), brace = _mm_set1_epi8('}');
  const __m128i zero = _mm_setzero_si128();
  while (!found && limit - p >= 16) {
    // Counts per byte lane, summed before a lane can pass 255.
    __m128i commas = zero, breaks = zero, comments = zero;
    for (int blocks = 0; blocks < 255 && limit - p >= 16; ++blocks, p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int closing = _mm_movemask_epi8(_mm_cmpeq_epi8(x, brace));
      if (closing) {  // the bytes before it are counted one by one below
        stop = p + __builtin_ctz(static_cast<unsigned>(closing));
        found = true;
        break;
      }
      commas = _mm_sub_epi8(commas, _mm_cmpeq_epi8(x, comma));
      breaks = _mm_sub_epi8(breaks, _mm_cmpeq_epi8(x, lineBreak));
      comments = _mm_or_si128(comments, _mm_cmpeq_epi8(x, semicolon));
    }
    const __m128i commaSums = _mm_sad_epu8(commas, zero), breakSums = _mm_sad_epu8(breaks, zero);
    list.commas += static_cast<size_t>(_mm_cvtsi128_si32(commaSums) + _mm_extract_epi16(commaSums, 4));
    list.breaks += static_cast<size_t>(_mm_cvtsi128_si32(breakSums) + _mm_extract_epi16(breakSums, 4));
    list.comment = list.comment || _mm_movemask_epi8(comments) != 0;
  }
#endif
  for (; p < stop; ++p) {
    const char c = *p;
    if (c == '}') {
      list.close = p;
      return list;
    }
    list.commas += c == ',';
    list.breaks += c == '\n';
    list.comment = list.comment || c == ';';
  }
  if (found) list.close = stop;
  return list;
}

// ScanList over [p, limit) in parts of a megabyte on the thread pool, in
// rounds of a few parts per thread (growing), until a part holds the '}'.
ListText ScanListInParallel(const char* p, const char* limit) {
  constexpr size_t kPartBytes = SizeGate<size_t>(size_t(1) << 20, 64);
  const size_t threads = static_cast<size_t>(ThreadPoolThreadCount());
  ListText total;
  size_t round = threads;
  std::vector<ListText> parts;
  while (p < limit) {
    const size_t bytes = static_cast<size_t>(limit - p);
    const size_t count = std::min(round, (bytes + kPartBytes - 1) / kPartBytes);
    parts.assign(count, ListText());
    ParallelFor(static_cast<int>(count), 1, [&](int from, int to) {
      for (int k = from; k < to; ++k) {
        const size_t at = static_cast<size_t>(k) * kPartBytes;
        parts[static_cast<size_t>(k)] = ScanList(p + at, p + std::min(bytes, at + kPartBytes));
      }
    });
    for (const ListText& part : parts) {
      total.commas += part.commas;
      total.breaks += part.breaks;
      total.comment = total.comment || part.comment;
      if (part.close) {
        total.close = part.close;
        return total;
      }
    }
    p += std::min(bytes, count * kPartBytes);
    round = std::min(round * 2, threads * 16);
  }
  return total;
}

bool AsciiReader::DeferArray(uint64_t declared, const char* close) {
  // Whether the text holds `declared` numbers, and no comment, is seen as
  // it is read; its line breaks are added to the lines of the nodes after
  // it then (FixLines).
  // A list of a few numbers is read at once: it costs less than keeping it.
  if (declared < 2 || static_cast<size_t>(close - p_) < kDeferFrom) return false;
  // Charged as the reading in order charges the numbers; a list that would
  // pass the allowance is read in order, which reports it.
  if (declared > ctx_.memoryLeft() / kChargePerNumber) return false;
  ctx_.Charge(declared * kChargePerNumber);
  // The line breaks of a short list are counted now (its text is at hand);
  // a file of many small nodes then needs no walk over them afterwards.
  const bool countNow = static_cast<size_t>(close - p_) < kCountLinesBelow;
  if (countNow) {
    for (const char* q = p_; (q = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(close - q)))); ++q)
      ++line_;
  } else {
    linesLeft_ = true;
  }
  deferred_.push_back(Deferred{p_, close, static_cast<uint32_t>(declared), nodes_ - 1, 0, countNow, nullptr});
  p_ = close;
  return true;
}

void AsciiReader::FixLines(Node& parent, size_t& next, uint64_t& lines, uint32_t& ordinal) {
  for (Node& node : parent.children) {
    // The lists of the nodes before this one are behind its key.
    for (; next < deferred_.size() && deferred_[next].owner < ordinal; ++next)
      if (!deferred_[next].linesCounted) lines += deferred_[next].lines;
    node.line += static_cast<uint32_t>(lines);
    ++ordinal;
    FixLines(node, next, lines, ordinal);
  }
}

bool AsciiReader::ReadDeferred() {
  // Lists are taken in batches of about kBatchBytes of text, in file order.
  constexpr size_t kBatchBytes = SizeGate<size_t>(size_t(1) << 16, 128);
  std::vector<size_t> batches = {0};
  size_t bytes = 0;
  for (size_t k = 0; k < deferred_.size(); ++k) {
    bytes += static_cast<size_t>(deferred_[k].close - deferred_[k].begin) + 64;
    if (bytes >= kBatchBytes) {
      batches.push_back(k + 1);
      bytes = 0;
    }
  }
  if (batches.back() != deferred_.size()) batches.push_back(deferred_.size());
  const int count = static_cast<int>(batches.size()) - 1;
  std::vector<uint8_t> ok(static_cast<size_t>(count), 0);
  ParallelFor(count, 1, [&](int from, int to) {
    for (int b = from; b < to; ++b) {
      bool good = true;
      for (size_t k = batches[static_cast<size_t>(b)]; good && k < batches[static_cast<size_t>(b) + 1]; ++k) {
        Deferred& list = deferred_[k];
        size_t lines = 0;
        good = list.target && ReadListInto(list.begin, list.close, list.count, *list.target, lines);
        list.lines = static_cast<uint32_t>(lines);
      }
      ok[static_cast<size_t>(b)] = good;
    }
  });
  return std::all_of(ok.begin(), ok.end(), [](uint8_t good) { return good != 0; });
}

void AsciiReader::FixLines(Node& root) {
  size_t next = 0;
  uint64_t lines = 0;
  uint32_t ordinal = 0;
  if (linesLeft_) FixLines(root, next, lines, ordinal);
}

uint64_t AsciiReader::LinesLeft() const {
  uint64_t lines = 0;
  for (const Deferred& list : deferred_)
    if (!list.linesCounted) lines += list.lines;
  return lines;
}

// Blocks of this much text and more are read in parts, each of about
// kPartBytes or more.
constexpr size_t kPartsFromBytes = SizeGate<size_t>(size_t(1) << 20, 512);
constexpr size_t kPartBytes = SizeGate<size_t>(size_t(256) << 10, 128);

// The '}' that closes a top-level block whose text starts at p: the first
// '}' at the start of a line, as the writers indent. A guess that the
// reading in parts checks (null when there is none).
const char* FindBlockEnd(const char* p, const char* end) {
  if (p == end) return nullptr;
  const char* q = p + 1;  // a '}' with a byte before it
#if defined(__SSE2__)
  const __m128i brace = _mm_set1_epi8('}');
  for (; end - q >= 16; q += 16) {
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), brace)));
    for (; hits; hits &= hits - 1) {
      const char* at = q + __builtin_ctz(hits);
      if (at[-1] == '\n') return at;
    }
  }
#endif
  for (; q < end; ++q)
    if (*q == '}' && q[-1] == '\n') return q;
  return nullptr;
}

// The key of the first node at or after `at` that starts a line indented by
// one tab (a child of a top-level node, as the writers lay it out), before
// `limit`; null when there is none.
const char* NextNodeStart(const char* at, const char* limit) {
  while (at < limit) {
    const char* q = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(limit - at)));
    if (!q || limit - q < 3) return nullptr;
    const char c = q[2];
    if (q[1] == '\t' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return q + 2;
    at = q + 1;
  }
  return nullptr;
}

size_t CountLineBreaks(const char* p, const char* end) {
  size_t lines = 0;
#if defined(__SSE2__)
  const __m128i lineBreak = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16)
    lines += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lineBreak)))));
#endif
  for (; p < end; ++p) lines += *p == '\n';
  return lines;
}

bool AsciiReader::ReadInParts(Node& node) {
  // Why: a file of thousands of small objects is one "Objects" block of
  // hundreds of thousands of short nodes, and reading them one after
  // another is most of its load. Its children are cut into parts at the
  // starts of lines that look like a child's key; each part is read as the
  // reading in order would read it from there. Where the cut was wrong (a
  // text over several lines, a writer that indents otherwise) a part does
  // not end exactly where the next one starts, and the block is read in
  // order instead.
  const int threads = ThreadPoolThreadCount();
  if (threads < 2 || !memory_) return false;
  const char* begin = p_ + 1;  // after the '{'
  const char* close = FindBlockEnd(begin, end_);
  if (!close || static_cast<size_t>(close - begin) < kPartsFromBytes) return false;
  const size_t bytes = static_cast<size_t>(close - begin);
  const size_t wanted = std::min(static_cast<size_t>(threads) * 2, bytes / kPartBytes);
  std::vector<const char*> starts = {begin};
  for (size_t k = 1; k < wanted; ++k) {
    const char* at = std::max(begin + bytes / wanted * k, starts.back() + 1);
    const char* start = NextNodeStart(at - 1, close);
    if (!start) break;
    if (start > starts.back()) starts.push_back(start);
  }
  starts.push_back(close);
  const size_t parts = starts.size() - 1;
  // A block that is mostly one node (a mesh of a million triangles) gains
  // nothing: its long lists are read on the pool anyway.
  for (size_t k = 0; k < parts; ++k)
    if (static_cast<size_t>(starts[k + 1] - starts[k]) > bytes / 4 * 3) return false;
  // Each part's first line.
  std::vector<uint32_t> lines(parts + 1, 0);
  ParallelFor(static_cast<int>(parts), 1, [&](int from, int to) {
    for (int k = from; k < to; ++k)
      lines[static_cast<size_t>(k) + 1] = static_cast<uint32_t>(CountLineBreaks(starts[static_cast<size_t>(k)], starts[static_cast<size_t>(k) + 1]));
  });
  lines[0] = line_;
  for (size_t k = 0; k < parts; ++k) {
    if (uint64_t(lines[k]) + lines[k + 1] > UINT32_MAX) return false;
    lines[k + 1] += lines[k];
  }
  // Each part may charge its share of what is left, so that a hostile block
  // holds no more memory on many threads than on one.
  struct PartReading {
    PartReading(const AsciiReader& whole, NodeArena* arena, uint64_t memory)
        : ctx(whole.ctx_.fileName(), &warnings), reader(whole.p_, static_cast<size_t>(whole.end_ - whole.p_), ctx, arena, true), root(arena) {
      ctx.SetMemoryLimit(memory);
    }
    std::vector<std::string> warnings;
    ReadContext ctx;
    AsciiReader reader;
    Node root;  // its children are the part's nodes
    bool ok = false;
  };
  // The parts' nodes take some four times their text.
  const size_t firstPart = memory_->StartParts(bytes * 4);
  std::vector<std::unique_ptr<PartReading>> read;
  const uint64_t left = ctx_.memoryLeft();
  for (size_t k = 0; k < parts; ++k) {
    const size_t partBytes = static_cast<size_t>(starts[k + 1] - starts[k]);
    const double share = static_cast<double>(partBytes) / static_cast<double>(bytes);
    read.emplace_back(new PartReading(*this, memory_->AddPart(), static_cast<uint64_t>(static_cast<double>(left) * share)));
    read.back()->reader.StartPart(starts[k], k + 1 < parts ? starts[k + 1] : nullptr, lines[k]);
  }
  ParallelFor(static_cast<int>(parts), 1, [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      PartReading& part = *read[static_cast<size_t>(k)];
      AsciiReader& reader = part.reader;
      if (!reader.ReadNodes(part.root, 1) || !reader.ReadDeferred()) continue;
      reader.FixLines(part.root);
      // It ends where the next part starts (the last one past the '}'),
      // on the line where that one starts.
      const bool last = static_cast<size_t>(k) + 1 == parts;
      const char* ends = last ? close + 1 : starts[static_cast<size_t>(k) + 1];
      part.ok = reader.p_ == ends && reader.line_ + reader.LinesLeft() == lines[static_cast<size_t>(k) + 1] &&
                part.warnings.empty();
    }
  });
  // The charges: every record as read, and the reader's scratch lists grown
  // as the reading in order grows them (to the most that a part needed; the
  // list of the block's children to all of them).
  bool ok = std::all_of(read.begin(), read.end(), [](const std::unique_ptr<PartReading>& part) { return part->ok; });
  uint64_t charge = 0;
  size_t children = 0;
  size_t itemRoom = items_.capacity(), arrayRoom = arrays_.capacity();
  std::vector<size_t> levelRoom(levels_.size());
  for (size_t d = 0; d < levels_.size(); ++d) levelRoom[d] = levels_[d].capacity();
  if (ok) {
    for (const std::unique_ptr<PartReading>& part : read) {
      charge += part->ctx.memoryUsed() - part->ctx.scratchCharged();
      children += part->root.children.size();
      charge += ReadContext::ScratchGrowth(itemRoom, part->reader.items_.capacity(), sizeof(Item));
      charge += ReadContext::ScratchGrowth(arrayRoom, part->reader.arrays_.capacity(), kValueCharge);
      for (size_t d = 2; d < levels_.size(); ++d)
        charge += ReadContext::ScratchGrowth(levelRoom[d], part->reader.levels_[d].capacity(), kNodeCharge);
    }
    charge += ReadContext::ScratchGrowth(levelRoom[1], children, kNodeCharge);
    ok = charge <= ctx_.memoryLeft();
  }
  if (!ok) {
    read.clear();  // the parts' nodes before their arenas
    memory_->DropParts(firstPart);
    return false;
  }
  ctx_.Charge(charge);
  items_.reserve(itemRoom);
  arrays_.reserve(arrayRoom);
  for (size_t d = 1; d < levels_.size(); ++d) levels_[d].reserve(levelRoom[d]);
  node.children.reserve(node.children.size() + children);
  for (std::unique_ptr<PartReading>& part : read) {
    for (Node& child : part->root.children) node.children.push_back(std::move(child));
    nodes_ += part->reader.nodes_;
  }
  p_ = close + 1;
  line_ = lines[parts];
  partsRead_ = true;
  return true;
}

bool AsciiReader::ReadArrayInParallel(uint64_t declared, const ListText& list, NumberRun& run) {
  // Arrays of a megabyte of text and more, without comments; anything
  // unusual is left to the reading in order, which reports it exactly.
  constexpr size_t kStretchBytes = SizeGate<size_t>(size_t(1) << 18, 64);
  const char* begin = p_;
  const char* close = list.close;
  if (static_cast<size_t>(close - begin) < kLongListBytes || list.comment || list.commas + 1 != declared) return false;
  // Stretches start after a comma, about kStretchBytes apart.
  std::vector<const char*> starts = {begin};
  for (const char* at = begin + kStretchBytes; at < close; at += kStretchBytes) {
    const char* comma = static_cast<const char*>(memchr(at, ',', static_cast<size_t>(close - at)));
    if (!comma) break;
    starts.push_back(comma + 1);
    at = comma + 1;
  }
  starts.push_back(close);
  const int stretches = static_cast<int>(starts.size()) - 1;
  // Numbers: commas, and one more in the last stretch (no '}' before
  // `close`).
  std::vector<size_t> first(static_cast<size_t>(stretches) + 1, 0);
  ParallelFor(stretches, 1, [&](int from, int to) {
    for (int s = from; s < to; ++s) {
      const ListText part = ScanList(starts[static_cast<size_t>(s)], starts[static_cast<size_t>(s) + 1]);
      first[static_cast<size_t>(s) + 1] = part.commas + (s + 1 == stretches ? 1 : 0);
    }
  });
  for (int s = 0; s < stretches; ++s) first[static_cast<size_t>(s) + 1] += first[static_cast<size_t>(s)];
  if (first.back() != declared) return false;
  // The numbers are charged as the reading in order charges them; a list
  // that would pass the allowance is left to that reading, which reports
  // what comes first (a bad number or the memory).
  const uint64_t charge = declared * kChargePerNumber;
  if (declared > ctx_.memoryLeft() / kChargePerNumber) return false;
  // Integers until a real shows up; then all of it again as reals.
  bool isInt = false;
  if (!FirstNumberIsInt(begin, close, isInt)) return false;
  for (int pass = isInt ? 0 : 1; pass < 2; ++pass) {
    ArrayBuffer& to = pass == 0 ? run.ints : run.reals;
    if (!to.Resize(pass == 0 ? ArrayBuffer::kInt64 : ArrayBuffer::kFloat64, static_cast<size_t>(declared))) {
      to.Release();
      return false;
    }
    std::vector<StretchResult> results(static_cast<size_t>(stretches), StretchResult::kOk);
    ParallelFor(stretches, 1, [&](int from, int to2) {
      for (int s = from; s < to2; ++s) {
        const size_t at = first[static_cast<size_t>(s)], n = first[static_cast<size_t>(s) + 1] - at;
        const char* a = starts[static_cast<size_t>(s)];
        const char* b = starts[static_cast<size_t>(s) + 1];
        size_t lines = 0;  // counted before
        results[static_cast<size_t>(s)] = pass == 0 ? ReadStretch(a, b, n, static_cast<int64_t*>(to.data()) + at, lines)
                                                    : ReadStretch(a, b, n, static_cast<double*>(to.data()) + at, lines);
      }
    });
    bool mixed = false, bad = false;
    for (StretchResult r : results) {
      mixed = mixed || r == StretchResult::kMixed;
      bad = bad || r == StretchResult::kBad;
    }
    if (bad) {
      to.Release();
      return false;
    }
    if (mixed) {
      to.Release();
      continue;
    }
    run.allInt = pass == 0;
    ctx_.Charge(charge);  // within what is left (checked above)
    line_ += static_cast<uint32_t>(list.breaks);
    p_ = close;
    return true;
  }
  return false;
}

bool AsciiReader::ReadArray(Node& node) {
  ++p_;  // '*'
  uint64_t declared = 0;
  auto r = std::from_chars(p_, end_, declared);
  if (r.ec != std::errc() || r.ptr == p_)
    return ctx_.Fail("line %u: bad array count after '*' in '%s'", line_, node.name.c_str());
  p_ = r.ptr;
  SkipSpace();
  if (p_ >= end_ || *p_ != '{')
    return ctx_.Fail("line %u: array of '%s' misses its '{'", line_, node.name.c_str());
  ++p_;
  SkipSpace();
  NumberRun run;  // its lists become the value's: not the shared scratch
  bool deferred = false;
  // Reserve no more than the text can hold (two characters a number), in
  // the list that the first number says the array will use.
  const size_t room = static_cast<size_t>(end_ - p_) / 2 + 1;
  const size_t expect = static_cast<size_t>(std::min<uint64_t>(declared, room));
  if (!ctx_.Charge(uint64_t(expect) * 8)) return false;
  if (p_ < end_ && *p_ != '}') {
    const char* key = SkipToken();
    if (p_ - key != 1 || *key != 'a' || p_ >= end_ || *p_ != ':')
      return ctx_.Fail("line %u: array of '%s' should start with 'a:'", line_, node.name.c_str());
    ++p_;
    SkipSpace();
    // Long lists are read on the thread pool, short ones left for
    // ReadDeferred; p_ then stands at the '}'.
    const char* limit = p_ + std::min<size_t>(static_cast<size_t>(end_ - p_), kLongListBytes);
    const char* close = static_cast<const char*>(memchr(p_, '}', static_cast<size_t>(limit - p_)));
    deferred = close && defer_ && DeferArray(declared, close);
    bool read = deferred;
    if (!close && limit < end_) {
      ListText list = ScanList(p_, limit);
      const ListText rest = ScanListInParallel(limit, end_);
      list.close = rest.close;
      list.commas += rest.commas;
      list.breaks += rest.breaks;
      list.comment = list.comment || rest.comment;
      read = list.close && ReadArrayInParallel(declared, list, run);
    }
    if (!read) {
      while (p_ < end_ && *p_ != '}') {
        bool isInt = false;
        int64_t i = 0;
        double d = 0;
        if (!ReadNumber(isInt, i, d) || !ChargeNumber()) return false;
        if (run.size() == 0 && !run.Reserve(isInt, isInt ? expect : std::max<size_t>(expect, 16)))
          return OutOfMemory(node);
        if (!run.Add(isInt, i, d)) return OutOfMemory(node);
        // Most often "," and the next number right after it.
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          if (p_ < end_ && (static_cast<unsigned>(*p_ - '0') < 10 || *p_ == '-')) continue;
          SkipSpace();
          continue;
        }
        SkipSpace();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          SkipSpace();
        } else if (p_ < end_ && *p_ != '}') {
          return ctx_.Fail("line %u: expected ',' or '}' in the array of '%s'", line_,
                           node.name.c_str());
        }
      }
    }
  }
  if (p_ >= end_)
    return ctx_.Fail("line %u: file ends inside the array of '%s'", line_, node.name.c_str());
  ++p_;  // '}'
  Value value;
  if (deferred) {
    value.type = kDeferredArray;
    value.integer = static_cast<int64_t>(deferred_.size() - 1);
  } else {
    if (run.size() != declared)
      return ctx_.Fail("line %u: array of '%s' declares %llu values but holds %zu", line_,
                       node.name.c_str(), static_cast<unsigned long long>(declared), run.size());
    run.MoveInto(value);
  }
  AddItem(0, static_cast<int64_t>(arrays_.size()), 0.0);
  if (!ctx_.GrowScratch(arrays_, kValueCharge)) return false;
  arrays_.push_back(std::move(value));
  return true;
}

bool AsciiReader::ReadValues(Node& node) {
  // Values usually start on the key's line; some writers start them on the
  // next line ("Key:" then "1924423250,0,L") or with a lone comma
  // ("Content: ," then the text). A key never starts like a value does.
  const char* save = p_;
  uint32_t saveLine = line_;
  SkipSpace();
  if (p_ < end_ && *p_ == ',') {
    ++p_;
    SkipSpace();
  }
  if (p_ >= end_ || !StartsValue(*p_)) {
    p_ = save;
    line_ = saveLine;
    SkipBlanks();
    if (p_ >= end_ || *p_ == '\n' || *p_ == ';' || *p_ == '{' || *p_ == '}') return true;
  }
  NumberRun& run = run_;
  run.Clear();
  items_.clear();
  arrays_.clear();
  bool onlyNumbers = true;
  auto flush = [&]() {  // numbers read so far become scalar values
    for (size_t k = 0; k < run.size(); ++k) {
      if (run.allInt) AddItem('L', run.Int(k), 0.0);
      else AddItem('D', 0, run.Real(k));
    }
    run.Clear();
  };
  for (;;) {
    char c = *p_;
    if (c == '"') {
      const char* start = ++p_;
      const char* close = static_cast<const char*>(memchr(p_, '"', end_ - p_));
      if (!close) return ctx_.Fail("line %u: text of '%s' never closes", line_, node.name.c_str());
      if (memchr(start, '\n', static_cast<size_t>(close - start)))
        for (const char* q = start; q < close; ++q) line_ += *q == '\n';
      onlyNumbers = false;
      flush();
      AddItem('S', 0, 0.0, start, static_cast<size_t>(close - start));
      p_ = close + 1;
    } else if (c == '*') {
      onlyNumbers = false;
      flush();
      if (!ReadArray(node)) return false;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      bool isInt = false;
      int64_t i = 0;
      double d = 0;
      if (!ReadNumber(isInt, i, d) || !ChargeNumber()) return false;
      if (!run.Add(isInt, i, d)) return OutOfMemory(node);
    } else if (!IsDelimiter(c)) {
      const char* word = SkipToken();
      const size_t length = static_cast<size_t>(p_ - word);
      onlyNumbers = false;
      flush();
      auto is = [&](const char* name) { return length == 3 && memcmp(word, name, 3) == 0; };
      if (is("nan") || is("NaN")) {
        AddItem('D', 0, std::numeric_limits<double>::quiet_NaN());
      } else if (is("inf") || is("Inf")) {
        AddItem('D', 0, std::numeric_limits<double>::infinity());
      } else if (length == 1) {
        AddItem('C', static_cast<unsigned char>(word[0]), 0.0);
      } else {
        AddItem('S', 0, 0.0, word, length);
      }
    } else {
      return ctx_.Fail("line %u: unexpected '%c' in the values of '%s'", line_, c,
                       node.name.c_str());
    }
    if (ctx_.failed()) return false;  // a value beyond the memory allowance
    // A comma, possibly after a line break, continues the list.
    save = p_;
    saveLine = line_;
    SkipSpace();
    if (p_ < end_ && *p_ == ',') {
      ++p_;
      SkipSpace();
      if (p_ >= end_ || *p_ == '}' || *p_ == '{') break;
      continue;
    }
    p_ = save;
    line_ = saveLine;
    break;
  }
  if (onlyNumbers && run.size() > kPackAbove) {
    Value v;
    run.MoveInto(v);
    node.values.push_back(std::move(v));
    return true;
  }
  flush();
  if (ctx_.failed()) return false;
  node.values.reserve(node.values.size() + items_.size());
  for (const Item& item : items_) {
    if (item.type == 0) {
      node.values.push_back(std::move(arrays_[static_cast<size_t>(item.integer)]));
      Value& v = node.values.back();
      if (v.type == kDeferredArray) {
        deferred_[static_cast<size_t>(v.integer)].target = &v;
        v.type = 'l';
        v.integer = 0;
      }
      continue;
    }
    node.values.emplace_back();
    Value& v = node.values.back();
    v.type = item.type;
    v.integer = item.integer;
    v.real = item.real;
    if (item.text) v.text.append(item.text, item.length);
  }
  return true;
}

// "; FBX 6.1.0 project file" -> 6100.
int VersionFromComment(const char* data, size_t size) {
  const char kLead[] = "; FBX ";
  if (size < sizeof kLead || memcmp(data, kLead, sizeof kLead - 1) != 0) return 0;
  int parts[3] = {0, 0, 0};
  size_t at = sizeof kLead - 1;
  for (int k = 0; k < 3 && at < size; ++k) {
    int n = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9' && n < 100) n = n * 10 + (data[at++] - '0');
    parts[k] = n;
    if (at < size && data[at] == '.') ++at;
    else break;
  }
  return parts[0] * 1000 + parts[1] * 100 + parts[2] * 10;
}

}  // namespace

bool ParseAscii(const char* data, size_t size, ReadContext& ctx, Document& doc) {
  if (size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {  // UTF-8 byte order mark
    data += 3;
    size -= 3;
  }
  doc.binary = false;
  // First with the numbers of short lists read after the nodes. Any fault,
  // or a list that is not plain, and the file is read again in order, which
  // finds the first fault and reports it as it stands.
  ReadContext first = ctx;
  bool ok;
  {
    AsciiReader reader(data, size, first, doc.arena.get(), true);
    ok = reader.ReadNodes(doc.root, 0) && reader.ReadDeferred();
    if (ok) reader.FixLines(doc.root);
    if (!ok && reader.deferredAny()) {
      doc.root.children.clear();
      doc.root.values.clear();
      AsciiReader inOrder(data, size, ctx, doc.arena.get(), false);
      ok = inOrder.ReadNodes(doc.root, 0);
    } else {
      ctx = first;
    }
  }
  if (!ok) return false;
  const Node* version = NodeFindPath(doc.root, "FBXHeaderExtension/FBXVersion");
  doc.version = version ? static_cast<int>(NodeGetInteger(*version, 0)) : 0;
  if (doc.version <= 0 || doc.version > 100000) doc.version = VersionFromComment(data, size);
  if (doc.root.children.empty()) return ctx.Fail("no FBX nodes in the file");
  return true;
}

}  // namespace fbx
