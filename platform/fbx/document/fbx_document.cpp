// Loading of FBX documents and the value helpers. The two encodings live in
// fbx_binary.cpp and fbx_ascii.cpp; this file picks one and reports.
#include "platform/fbx/document/fbx_document.h"

#include "platform/fbx/document/fbx_read.h"
#include "support/file.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fbx {

// --- documents ---

namespace {

// Top-level nodes of this many children (an "Objects" block of thousands of
// objects) are taken apart on the thread pool.
constexpr size_t kClearInPartsFrom = SizeGate<size_t>(1024, 8);

// Empties the children of every large top-level node, many at once. Taking
// apart a document of hundreds of thousands of nodes is a walk over all of
// them, most of it waiting for memory; the walks of many children go side
// by side. What is left is a few empty nodes.
void ClearLargeNodes(Node& root) {
  for (Node& top : root.children) {
    if (top.children.size() < kClearInPartsFrom) continue;
    std::pmr::vector<Node>& children = top.children;
    ParallelFor(static_cast<int>(std::min<size_t>(children.size(), INT32_MAX)), 256, [&](int from, int to) {
      for (int k = from; k < to; ++k) {
        Node& child = children[static_cast<size_t>(k)];
        child.values.clear();
        child.children.clear();
      }
    });
  }
}

}  // namespace

Document& Document::operator=(const Document& other) {
  if (this != &other) *this = Document(other);
  return *this;
}

Document& Document::operator=(Document&& other) noexcept {
  if (this == &other) return *this;
  // The old nodes go while their arena is still there.
  std::shared_ptr<NodeArena> old = std::move(arena);
  ClearLargeNodes(root);
  root = Node();
  arena = std::move(other.arena);
  fileName = std::move(other.fileName);
  version = other.version;
  binary = other.binary;
  bigEndian = other.bigEndian;
  root = std::move(other.root);
  warnings = std::move(other.warnings);
  return *this;
}

Document::~Document() {
  ClearLargeNodes(root);
  root = Node();  // before the arena
}

// --- node arena ---

namespace {

// Room for one more block record, made before the block is taken: a list
// that cannot grow then throws with no block in hand.
template <typename List>
void ReserveBlockRecord(List& blocks) {
  if (blocks.size() == blocks.capacity()) blocks.reserve(blocks.size() * 2 + 8);
}

}  // namespace

// Large-page blocks are whole large pages, so that no large page is only
// partly in a block; with the small thresholds (fuzzing, tests) a tiny
// document's blocks stay tiny.
constexpr size_t kBlockUnit = SizeGate<size_t>(kMemLargePage, 64);

// The large-page blocks that the parts of one block share, handed out in
// pieces under a lock (a part takes a piece every kPartPiece bytes of
// nodes, so the lock is rarely wanted).
struct NodeArena::Shared {
  Shared(size_t blockBytes, size_t mark) : blockBytes(blockBytes), mark(mark) {}
  ~Shared() {
    for (const Block& block : blocks) MemFreeLargePages(block.start, block.bytes);
  }
  void* Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (bytes > left) {
      // What the last block leaves is never touched. (do_allocate has
      // refused sizes that could overflow here.)
      const size_t want = (std::max(blockBytes, bytes) + kBlockUnit - 1) & ~(kBlockUnit - 1);
      ReserveBlockRecord(blocks);
      void* block = MemAllocLargePages(want);
      if (!block) throw std::bad_alloc();
      blocks.push_back(Block{block, want, true});
      next = static_cast<char*>(block);
      left = want;
    }
    void* at = next;
    next += bytes;
    left -= bytes;
    return at;
  }

  std::mutex mutex;
  std::vector<Block> blocks;
  char* next = nullptr;
  size_t left = 0;
  const size_t blockBytes;
  const size_t mark;  // partCount() when the parts started
};

NodeArena::NodeArena(size_t firstBlock) : nextBlock_(std::max<size_t>(firstBlock, 1024)) {}

NodeArena::NodeArena(Shared* shared) : shared_(shared) {}

size_t NodeArena::StartParts(size_t bytes) {
  sharedBlocks_.push_back(std::unique_ptr<Shared>(new Shared(std::max<size_t>(bytes, kBlockUnit), parts_.size())));
  return parts_.size();
}

NodeArena* NodeArena::AddPart() {
  parts_.push_back(std::unique_ptr<NodeArena>(new NodeArena(sharedBlocks_.back().get())));
  return parts_.back().get();
}

void NodeArena::DropParts(size_t count) {
  if (count < parts_.size()) parts_.resize(count);
  while (!sharedBlocks_.empty() && sharedBlocks_.back()->mark >= count) sharedBlocks_.pop_back();
}

NodeArena::~NodeArena() {
  parts_.clear();
  sharedBlocks_.clear();
  for (const Block& block : blocks_) {
    if (block.large) {
      MemFreeLargePages(block.start, block.bytes);
    } else {
      ::operator delete(block.start);
    }
  }
}

void* NodeArena::do_allocate(size_t bytes, size_t alignment) {
  // Room for the record at its alignment in the current block...
  const size_t skip = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
  if (next_ && skip <= left_ && bytes <= left_ - skip) {
    void* at = next_ + skip;
    next_ += skip + bytes;
    left_ -= skip + bytes;
    return at;
  }
  if (bytes > SIZE_MAX / 4 - alignment - kMemLargePage) throw std::bad_alloc();
  // A new piece or block: where the allocation-failure test makes one fail.
  if (MemTestAllocationFails()) throw std::bad_alloc();
  if (shared_) {
    // ... or, in a part, a new piece of the shared blocks (a record larger
    // than a piece gets a piece of its own size).
    const size_t want = (std::max(kPartPiece, bytes + alignment) + 63) & ~size_t{63};
    next_ = static_cast<char*>(shared_->Take(want));
    left_ = want;
    return do_allocate(bytes, alignment);
  }
  // ... or a new block that holds it, twice the last. Large-page blocks are
  // whole spans, so that no span is only partly in a block; what a block
  // leaves unused at its end is never touched.
  size_t want = std::max(nextBlock_, bytes + alignment);
  ReserveBlockRecord(blocks_);
  const bool large = !blocks_.empty() && want >= kLargeBlockBytes;
  void* block = nullptr;
  if (large) {
    want = (want + kBlockUnit - 1) & ~(kBlockUnit - 1);
    block = MemAllocLargePages(want);
  } else {
    block = ::operator new(want, std::nothrow);
  }
  if (!block) throw std::bad_alloc();
  blocks_.push_back(Block{block, want, large});
  nextBlock_ = want > SIZE_MAX / 4 ? want : 2 * want;
  next_ = static_cast<char*>(block);
  left_ = want;
  return do_allocate(bytes, alignment);
}

// --- array storage ---

size_t ArrayBuffer::ElementBytes(Kind kind) {
  switch (kind) {
    case kFloat32: case kInt32: return 4;
    case kFloat64: case kInt64: return 8;
    case kUint8: return 1;
    default: return 0;
  }
}

ArrayBuffer::ArrayBuffer(const ArrayBuffer& other) { *this = other; }

ArrayBuffer::ArrayBuffer(ArrayBuffer&& other) noexcept
    : data_(other.data_), count_(other.count_), capacity_(other.capacity_), kind_(other.kind_), large_(other.large_) {
  other.data_ = nullptr;
  other.count_ = other.capacity_ = 0;
  other.kind_ = kNone;
  other.large_ = false;
}

ArrayBuffer& ArrayBuffer::operator=(const ArrayBuffer& other) {
  if (this == &other) return *this;
  Release();
  if (other.count_ && Resize(other.kind_, other.count_)) memcpy(data_, other.data_, count_ * ElementBytes(kind_));
  kind_ = other.kind_;
  return *this;
}

ArrayBuffer& ArrayBuffer::operator=(ArrayBuffer&& other) noexcept {
  if (this == &other) return *this;
  FreeData();
  data_ = other.data_;
  count_ = other.count_;
  capacity_ = other.capacity_;
  kind_ = other.kind_;
  large_ = other.large_;
  other.data_ = nullptr;
  other.count_ = other.capacity_ = 0;
  other.kind_ = kNone;
  other.large_ = false;
  return *this;
}

ArrayBuffer::~ArrayBuffer() { FreeData(); }

// Gives the storage back, leaving data_ and large_ cleared (capacity_ and
// kind_ to the caller).
void ArrayBuffer::FreeData() {
  if (large_) {
    MemFreeLargePages(data_, capacityBytes());
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  large_ = false;
}

bool ArrayBuffer::Resize(Kind kind, size_t count, bool grow) {
  const size_t element = ElementBytes(kind);
  if (kind != kind_) {
    // Another kind: nothing to keep.
    FreeData();
    count_ = capacity_ = 0;
    kind_ = kind;
  }
  if (count > UINT32_MAX) {
    Release();
    return false;
  }
  if (count > capacity_) {
    size_t want = count;
    if (grow && capacity_ > 0 && want < 2 * size_t(capacity_)) want = std::min<size_t>(2 * size_t(capacity_), UINT32_MAX);
    if (element == 0 || want > SIZE_MAX / element) {
      Release();
      return false;
    }
    if (want * element >= kLargeBlockBytes) {
      // A large block keeps what the old storage held, as realloc would.
      void* bigger = MemAllocLargePages(want * element);
      if (!bigger) {
        Release();
        return false;
      }
      if (data_) memcpy(bigger, data_, capacityBytes());
      FreeData();
      data_ = bigger;
      large_ = true;
    } else {
      void* bigger = MemTestAllocationFails() ? nullptr : std::realloc(data_, want * element);
      if (!bigger) {
        MemNoteFailure();
        Release();
        return false;
      }
      data_ = bigger;
    }
    capacity_ = static_cast<uint32_t>(want);
  }
  count_ = static_cast<uint32_t>(count);
  return true;
}

void ArrayBuffer::Release() {
  FreeData();
  count_ = capacity_ = 0;
}

std::string ReadContext::Format(const char* format, va_list args) {
  char buffer[512];
  vsnprintf(buffer, sizeof buffer, format, args);
  return fileName_ + ": " + buffer;
}

bool ReadContext::Fail(const char* format, ...) {
  if (failed_) return false;  // the first failure is the one that explains
  va_list args;
  va_start(args, format);
  message_ = Format(format, args);
  va_end(args);
  failed_ = true;
  return false;
}

bool ReadContext::FailMemory() {
  memoryUsed_ = memoryLimit_;  // whatever comes later fails too
  return Fail("the file would take more than %llu MB of memory to read, over %llu times its size: "
              "refused as damaged",
              static_cast<unsigned long long>((memoryLimit_ + (1u << 20) - 1) >> 20),
              static_cast<unsigned long long>(kMemoryPerByte));
}

void ReadContext::Warn(const char* format, ...) {
  if (!warnings_ || warnings_->size() >= 1000) return;  // bounded: hostile files warn a lot
  va_list args;
  va_start(args, format);
  warnings_->push_back(Format(format, args));
  va_end(args);
}

std::string DescribeValue(const Value& v) {
  char buffer[64];
  switch (v.type) {
    case 'S': case 'R': {
      std::string s = v.text.substr(0, 60);
      for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = '?';
      return "\"" + s + "\"";
    }
    case 'F': case 'D': snprintf(buffer, sizeof buffer, "%g", v.real); return buffer;
    default:
      if (ValueIsArray(v)) {
        snprintf(buffer, sizeof buffer, "array of %zu", ValueArrayCount(v));
        return buffer;
      }
      snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.integer));
      return buffer;
  }
}

namespace {

// DocumentParse; with `scratch` the bytes are the reader's to give back as
// it goes (ParseBinary).
int Parse(const void* data, size_t size, const char* fileName, Document& doc, std::string& error, bool scratch) {
  doc = Document();
  doc.fileName = fileName ? fileName : "";
  error.clear();
  ReadContext ctx(doc.fileName, &doc.warnings);
  // The nodes' lists take about a fifth of the file's size in binary files
  // of many small records; the arena grows by doubling from there.
  doc.arena = std::make_shared<NodeArena>(std::max<size_t>(size / 4, 4096));
  const uint64_t perByteLimit = UINT64_MAX / kMemoryPerByte - kMemoryAllowance;
  ctx.SetMemoryLimit(kMemoryPerByte * std::min<uint64_t>(size, perByteLimit) + kMemoryAllowance);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  bool ok = IsBinary(bytes, size)
                ? ParseBinary(bytes, size, ctx, doc, scratch)
                : ParseAscii(static_cast<const char*>(data), size, ctx, doc);
  if (!ok) {
    error = ctx.failed() ? ctx.message() : doc.fileName + ": unreadable";
    return 1;
  }
  return 0;
}

}  // namespace

int DocumentParse(const void* data, size_t size, const char* fileName, Document& doc,
                  std::string& error) {
  return Parse(data, size, fileName, doc, error, false);
}

void ReleasePages(const void* begin, const void* end) {
#if defined(__linux__)
  const uintptr_t page = MemPageSize();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

namespace {

// Opens path for binary reading when it is a regular file (FileOpenRegular:
// folders, pipes and devices are refused before any byte is read, without
// waiting for a pipe's writer).
FILE* OpenRegularFile(const char* path, std::string& error) {
  const char* kind = nullptr;
  FILE* file = FileOpenRegular(path, &kind);
  if (!file) {
    error = kind ? std::string(path) + ": cannot read " + kind + " as an FBX file"
                 : std::string(path) + ": cannot open the file";
  }
  return file;
}

// Reads the file's `size` bytes into `to`. A large file is read in parts
// on the thread pool where the system reads at an offset: the copies out
// of the system's cache, and the first touch of each fresh page, then run
// side by side.
bool ReadWhole(FILE* file, uint8_t* to, size_t size) {
#ifndef _WIN32
  constexpr size_t kPartBytes = SizeGate<size_t>(size_t(4) << 20, 256);
  if (size >= 2 * kPartBytes && ThreadPoolThreadCount() > 1) {
    const int fd = fileno(file);
    const int parts = static_cast<int>((size + kPartBytes - 1) / kPartBytes);
    std::vector<uint8_t> done(static_cast<size_t>(parts), 0);
    ParallelFor(parts, 1, [&](int from, int until) {
      for (int part = from; part < until; ++part) {
        size_t at = static_cast<size_t>(part) * kPartBytes;
        const size_t end = std::min(size, at + kPartBytes);
        while (at < end) {
          const ssize_t got = pread(fd, to + at, end - at, static_cast<off_t>(at));
          if (got <= 0) break;
          at += static_cast<size_t>(got);
        }
        done[static_cast<size_t>(part)] = at == end;
      }
    });
    return std::all_of(done.begin(), done.end(), [](uint8_t d) { return d != 0; });
  }
#endif
  return fread(to, 1, size, file) == size;
}

}  // namespace

int DocumentLoadFile(const char* path, Document& doc, std::string& error) {
  doc = Document();
  FILE* file = OpenRegularFile(path, error);
  if (!file) return 1;
  // One read of the whole file: no stdio buffer is needed, and the bytes
  // need no zero fill before fread overwrites them.
  setvbuf(file, nullptr, _IONBF, 0);
  // A large file's bytes are a large-page block: every page is written.
  size_t size = 0;
  auto give = [&size](uint8_t* bytes) {
    if (size >= kLargeBlockBytes) {
      MemFreeLargePages(bytes, size);
    } else {
      delete[] bytes;
    }
  };
  std::unique_ptr<uint8_t[], decltype(give)> data(nullptr, give);
  bool ok = fseek(file, 0, SEEK_END) == 0;
  long length = ok ? ftell(file) : -1;
  ok = ok && length >= 0 && fseek(file, 0, SEEK_SET) == 0;
  bool outOfMemory = false;
  if (ok) {
    size = static_cast<size_t>(length);
    data.reset(size >= kLargeBlockBytes ? static_cast<uint8_t*>(MemAllocLargePages(size))
                                        : new (std::nothrow) uint8_t[size ? size : 1]);
    // Without memory for the bytes the import fails for that, counted as a
    // failure of the run (the large-page path counts its own).
    outOfMemory = !data;
    if (outOfMemory && size < kLargeBlockBytes) MemNoteFailure();
    ok = data && (size == 0 || ReadWhole(file, data.get(), size));
  }
  fclose(file);
  if (!ok) {
    error = std::string(path) + (outOfMemory ? ": out of memory while reading the file" : ": cannot read the file");
    return 1;
  }
  // The buffer is ours and read by nothing after the reader: the pages of a
  // large one (a large-page block) may go back to the system as the reader
  // finishes with them; a small one's stay until it is freed.
  return Parse(data.get(), size, path, doc, error, size >= kLargeBlockBytes);
}

bool ValueIsNumber(const Value& v) {
  return v.type == 'Y' || v.type == 'C' || v.type == 'I' || v.type == 'L' || v.type == 'F' ||
         v.type == 'D';
}

bool ValueIsArray(const Value& v) {
  return v.type == 'f' || v.type == 'd' || v.type == 'l' || v.type == 'i' || v.type == 'b' ||
         v.type == 'c';
}

static int64_t RealToInt(double d, int64_t fallback) {
  if (std::isnan(d)) return fallback;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

double ValueGetDouble(const Value& v, double fallback) {
  if (v.type == 'F' || v.type == 'D') return v.real;
  if (ValueIsNumber(v)) return static_cast<double>(v.integer);
  return fallback;
}

int64_t ValueGetInt(const Value& v, int64_t fallback) {
  if (v.type == 'F' || v.type == 'D') return RealToInt(v.real, fallback);
  if (ValueIsNumber(v)) return v.integer;
  return fallback;
}

const std::string& ValueGetString(const Value& v) {
  static const std::string empty;
  return (v.type == 'S' || v.type == 'R') ? v.text : empty;
}

const Node* NodeFindChild(const Node& node, const char* name) {
  // Lengths first: most names differ in length, and the comparison then
  // needs neither strlen per child nor a byte compare.
  const size_t length = strlen(name);
  for (const Node& child : node.children)
    if (child.name.size() == length && memcmp(child.name.data(), name, length) == 0) return &child;
  return nullptr;
}

const Node* NodeFindPath(const Node& node, const char* path) {
  const Node* at = &node;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == 0) {
      at = NodeFindChild(*at, part.c_str());
      if (!at || *p == 0) return at;
      part.clear();
    } else {
      part += *p;
    }
  }
}

size_t ValueArrayCount(const Value& v) { return ValueIsArray(v) ? v.array.size() : 0; }

bool ValueArrayIsReal(const Value& v) {
  return v.array.kind() == ArrayBuffer::kFloat32 || v.array.kind() == ArrayBuffer::kFloat64;
}

namespace {

// Calls fn(elements, count) with the array's elements where they stand,
// typed as they are held.
template <class Fn>
void WithElements(const ArrayBuffer& a, Fn fn) {
  const void* p = a.data();
  switch (a.kind()) {
    case ArrayBuffer::kFloat32: fn(static_cast<const float*>(p), a.size()); break;
    case ArrayBuffer::kFloat64: fn(static_cast<const double*>(p), a.size()); break;
    case ArrayBuffer::kInt32: fn(static_cast<const int32_t*>(p), a.size()); break;
    case ArrayBuffer::kInt64: fn(static_cast<const int64_t*>(p), a.size()); break;
    case ArrayBuffer::kUint8: fn(static_cast<const uint8_t*>(p), a.size()); break;
    default: break;
  }
}

template <class T>
int64_t ElementAsInt(T x) {
  if constexpr (std::is_floating_point<T>::value) {
    return RealToInt(static_cast<double>(x), 0);
  } else {
    return static_cast<int64_t>(x);
  }
}

template <class T>
const T* Elements(const Value& v, ArrayBuffer::Kind kind) {
  return ValueIsArray(v) && v.array.kind() == kind ? static_cast<const T*>(v.array.data()) : nullptr;
}

}  // namespace

double ValueArrayReal(const Value& v, size_t i) {
  double out = 0.0;
  if (i < ValueArrayCount(v)) WithElements(v.array, [&](const auto* e, size_t) { out = static_cast<double>(e[i]); });
  return out;
}

int64_t ValueArrayInteger(const Value& v, size_t i) {
  int64_t out = 0;
  if (i < ValueArrayCount(v)) WithElements(v.array, [&](const auto* e, size_t) { out = ElementAsInt(e[i]); });
  return out;
}

const float* ValueFloats(const Value& v) { return Elements<float>(v, ArrayBuffer::kFloat32); }
const double* ValueDoubles(const Value& v) { return Elements<double>(v, ArrayBuffer::kFloat64); }
const int32_t* ValueInt32s(const Value& v) { return Elements<int32_t>(v, ArrayBuffer::kInt32); }
const int64_t* ValueInt64s(const Value& v) { return Elements<int64_t>(v, ArrayBuffer::kInt64); }
const uint8_t* ValueBytes(const Value& v) { return Elements<uint8_t>(v, ArrayBuffer::kUint8); }

std::vector<double> ValueArrayReals(const Value& v) {
  std::vector<double> out;
  if (ValueArrayIsReal(v)) {
    WithElements(v.array, [&](const auto* e, size_t n) { out.assign(e, e + n); });
  }
  return out;
}

std::vector<int64_t> ValueArrayInts(const Value& v) {
  std::vector<int64_t> out;
  if (!ValueArrayIsReal(v)) {
    WithElements(v.array, [&](const auto* e, size_t n) { out.assign(e, e + n); });
  }
  return out;
}

void ValueSetReals(Value& v, char type, const std::vector<double>& values) {
  v.type = type;
  if (type == 'f') {
    if (v.array.Resize(ArrayBuffer::kFloat32, values.size())) {
      float* to = static_cast<float*>(v.array.data());
      for (size_t i = 0; i < values.size(); ++i) to[i] = static_cast<float>(values[i]);
    }
  } else if (v.array.Resize(ArrayBuffer::kFloat64, values.size()) && !values.empty()) {
    memcpy(v.array.data(), values.data(), values.size() * sizeof(double));
  }
}

void ValueSetInts(Value& v, char type, const std::vector<int64_t>& values) {
  v.type = type;
  const ArrayBuffer::Kind kind = type == 'i' ? ArrayBuffer::kInt32
                                 : (type == 'b' || type == 'c') ? ArrayBuffer::kUint8
                                                                : ArrayBuffer::kInt64;
  if (!v.array.Resize(kind, values.size())) return;
  void* to = v.array.data();
  for (size_t i = 0; i < values.size(); ++i) {
    if (kind == ArrayBuffer::kInt32) static_cast<int32_t*>(to)[i] = static_cast<int32_t>(values[i]);
    else if (kind == ArrayBuffer::kUint8) static_cast<uint8_t*>(to)[i] = static_cast<uint8_t>(values[i]);
    else static_cast<int64_t*>(to)[i] = values[i];
  }
}

void NodeGetDoubles(const Node& node, std::vector<double>& out) {
  out.clear();
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) out.push_back(ValueGetDouble(v));
    if (ValueIsArray(v)) WithElements(v.array, [&](const auto* e, size_t n) { out.insert(out.end(), e, e + n); });
  }
}

void NodeGetInts(const Node& node, std::vector<int64_t>& out) {
  out.clear();
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) out.push_back(ValueGetInt(v));
    if (ValueIsArray(v)) {
      WithElements(v.array, [&](const auto* e, size_t n) {
        const size_t at = out.size();
        out.resize(at + n);
        for (size_t i = 0; i < n; ++i) out[at + i] = ElementAsInt(e[i]);
      });
    }
  }
}

double NodeGetNumber(const Node& node, size_t i, double fallback) {
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) {
      if (i == 0) return ValueGetDouble(v);
      --i;
    } else if (ValueIsArray(v)) {
      if (i < v.array.size()) return ValueArrayReal(v, i);
      i -= v.array.size();
    }
  }
  return fallback;
}

int64_t NodeGetInteger(const Node& node, size_t i, int64_t fallback) {
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) {
      if (i == 0) return ValueGetInt(v, fallback);
      --i;
    } else if (ValueIsArray(v)) {
      if (i < v.array.size()) {
        if (ValueArrayIsReal(v)) return RealToInt(ValueArrayReal(v, i), fallback);
        return ValueArrayInteger(v, i);
      }
      i -= v.array.size();
    }
  }
  return fallback;
}

const std::string& NodeGetString(const Node& node, size_t i) {
  static const std::string empty;
  return i < node.values.size() ? ValueGetString(node.values[i]) : empty;
}

}  // namespace fbx
