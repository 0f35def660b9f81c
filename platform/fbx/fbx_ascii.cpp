// ASCII FBX, 6.x and 7.x:
//   ; comment to the end of the line
//   Key: value, value, ... { child nodes }
// Values are numbers (read in the "C" locale; "1.#INF" and "-1.#IND" style
// specials accepted), "quoted text" (no escapes; the writers put &quot; for a
// quote, which is kept as written, as the binary files do), bare words
// (Y, T, ...), and 7.x arrays "*N { a: v, v, ... }". A value list may go on
// over several lines when a comma ends or starts the next line (6.x lists).
#include "platform/fbx/fbx_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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

struct NumberRun {
  std::vector<int64_t> ints;
  std::vector<double> reals;  // once a real appears, every number lives here
  bool allInt = true;
  size_t size() const { return allInt ? ints.size() : reals.size(); }
  // Empties the run but keeps its storage for the next list.
  void Clear() {
    ints.clear();
    reals.clear();
    allInt = true;
  }
  void Add(bool isInt, int64_t i, double d) {
    if (allInt && isInt) {
      ints.push_back(i);
      return;
    }
    if (allInt) {
      // An array's integers were reserved at its declared count: keep that.
      reals.reserve(std::max(ints.capacity(), ints.size() + 16));
      for (int64_t x : ints) reals.push_back(static_cast<double>(x));
      ints.clear();
      if (ints.capacity() > 4096) ints.shrink_to_fit();  // a big array's integers go now
      allInt = false;
    }
    reals.push_back(isInt ? static_cast<double>(i) : d);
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

class AsciiReader {
 public:
  AsciiReader(const char* data, size_t size, ReadContext& ctx)
      : p_(data), end_(data + size), ctx_(ctx), levels_(kMaxDepth + 1) {}

  bool ReadNodes(Node& parent, int depth);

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
  bool ReadNumber(bool& isInt, int64_t& i, double& d);
  bool ReadArray(Node& node);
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
    if (!ctx_.Charge(sizeof(Value) + length) || !ctx_.GrowScratch(items_)) return;
    items_.push_back(Item{type, integer, real, text, length});
  }
  // A number of a list: kept as 8 bytes (in a list that may grow to twice its
  // length) and then as an array the scene copies, or as a scalar Value
  // (charged again then, by AddItem).
  bool ChargeNumber() { return ctx_.Charge(8 * (kArrayCopies + 1)); }

  const char* p_;
  const char* end_;
  ReadContext& ctx_;
  uint32_t line_ = 1;
  // Scratch kept across nodes, so that reading a node costs no allocation
  // beyond the exact-size lists it ends up with: the numbers of the value
  // list being read, its values, and per depth the children read so far.
  NumberRun run_;
  std::vector<Item> items_;
  std::vector<Value> arrays_;  // "*N { a: ... }" values of the list being read
  std::vector<std::vector<Node>> levels_;
};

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
    if (*p_ == '}') {
      if (depth == 0) return ctx_.Fail("line %u: '}' without an open '{'", line_);
      ++p_;
      finish();
      return true;
    }
    // The node, in the scratch list and then in its parent's list.
    if (!ctx_.Charge(sizeof(Node)) || !ctx_.GrowScratch(children)) return false;
    children.emplace_back();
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
      ++p_;
      if (!ReadNodes(node, depth + 1)) return false;
    }
  }
}

// Reads "[-]digits[.digits][(e|E)[+-]digits]" ending at a delimiter when
// its value is exact without rounding error: at most 15 significant digits
// and a power of ten up to 1e22, so that one multiplication or division of
// two exactly held doubles gives the correctly rounded result -- the same
// double from_chars gives. Anything else returns false and is left to
// from_chars. Plain integers (no '.', no exponent) come back as integers.
bool FastNumber(const char*& p, const char* end, bool& isInt, int64_t& i, double& d) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* q = p;
  const bool negative = q < end && *q == '-';
  q += negative;
  uint64_t mantissa = 0;
  int digits = 0;       // significant digits in mantissa
  int scale = 0;        // decimal exponent of mantissa's last digit
  bool any = false;
  while (q < end && static_cast<unsigned>(*q - '0') < 10) {
    if (digits >= 18) return false;
    mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    digits += mantissa != 0;
    any = true;
  }
  if (!any) return false;
  bool integer = true;
  if (q < end && *q == '.') {
    integer = false;
    ++q;
    if (q == end || static_cast<unsigned>(*q - '0') >= 10) return false;  // "1." is rare
    while (q < end && static_cast<unsigned>(*q - '0') < 10) {
      if (digits >= 18) return false;
      mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
      digits += mantissa != 0;
      --scale;
    }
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

bool AsciiReader::ReadNumber(bool& isInt, int64_t& i, double& d) {
  const char* start = p_;
  // Most numbers are plain integers or short decimals: read those while
  // finding the token's end.
  if (FastNumber(p_, end_, isInt, i, d)) return true;
  while (p_ < end_ && !IsDelimiter(*p_)) ++p_;
  const char* first = start;
  if (first < p_ && *first == '+') ++first;
  if (first == p_) return ctx_.Fail("line %u: empty number", line_);
  if (memchr(first, '#', p_ - first)) {  // "1.#INF", "-1.#IND", "1.#QNAN", "-0.#INF"
    isInt = false;
    bool negative = *first == '-';
    bool infinite = false;
    for (const char* q = first; q + 3 <= p_; ++q)
      if (q[0] == 'I' && q[1] == 'N' && q[2] == 'F') infinite = true;
    d = infinite ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (negative) d = -d;
    return true;
  }
  auto r = std::from_chars(first, p_, i);
  if (r.ec == std::errc() && r.ptr == p_) {
    isInt = true;
    return true;
  }
  isInt = false;
  auto f = std::from_chars(first, p_, d);
  if (f.ptr != p_ || (f.ec != std::errc() && f.ec != std::errc::result_out_of_range))
    return ctx_.Fail("line %u: bad number '%.*s'", line_, static_cast<int>(std::min<ptrdiff_t>(p_ - start, 40)), start);
  if (f.ec == std::errc::result_out_of_range) {
    // from_chars leaves d alone here: overflow gives infinity, underflow 0.
    bool negative = *first == '-';
    const char* e = first;
    while (e < p_ && *e != 'e' && *e != 'E') ++e;
    bool tiny = e + 1 < p_ && e[1] == '-';
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) d = -d;
  }
  return true;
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
    while (p_ < end_ && *p_ != '}') {
      bool isInt = false;
      int64_t i = 0;
      double d = 0;
      if (!ReadNumber(isInt, i, d) || !ChargeNumber()) return false;
      if (run.size() == 0) {
        if (isInt) run.ints.reserve(expect);
        else run.reals.reserve(std::max<size_t>(expect, 16));
      }
      run.Add(isInt, i, d);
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
  if (p_ >= end_)
    return ctx_.Fail("line %u: file ends inside the array of '%s'", line_, node.name.c_str());
  ++p_;  // '}'
  if (run.size() != declared)
    return ctx_.Fail("line %u: array of '%s' declares %llu values but holds %zu", line_,
                     node.name.c_str(), static_cast<unsigned long long>(declared), run.size());
  Value value;
  if (run.allInt) {
    value.type = 'l';
    value.ints = std::move(run.ints);
  } else {
    value.type = 'd';
    value.reals = std::move(run.reals);
  }
  AddItem(0, static_cast<int64_t>(arrays_.size()), 0.0);
  if (!ctx_.GrowScratch(arrays_)) return false;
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
      if (run.allInt) AddItem('L', run.ints[k], 0.0);
      else AddItem('D', 0, run.reals[k]);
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
      run.Add(isInt, i, d);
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
    if (run.allInt) {
      v.type = 'l';
      v.ints = std::move(run.ints);
    } else {
      v.type = 'd';
      v.reals = std::move(run.reals);
    }
    run.Clear();
    node.values.push_back(std::move(v));
    return true;
  }
  flush();
  if (ctx_.failed()) return false;
  node.values.reserve(node.values.size() + items_.size());
  for (const Item& item : items_) {
    if (item.type == 0) {
      node.values.push_back(std::move(arrays_[static_cast<size_t>(item.integer)]));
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
  AsciiReader reader(data, size, ctx);
  if (!reader.ReadNodes(doc.root, 0)) return false;
  const Node* version = NodeFindPath(doc.root, "FBXHeaderExtension/FBXVersion");
  doc.version = version ? static_cast<int>(NodeGetInteger(*version, 0)) : 0;
  if (doc.version <= 0 || doc.version > 100000) doc.version = VersionFromComment(data, size);
  if (doc.root.children.empty()) return ctx.Fail("no FBX nodes in the file");
  return true;
}

}  // namespace fbx
