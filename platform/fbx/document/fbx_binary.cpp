// Binary FBX: "Kaydara FBX Binary  \0", 0x1A, an endian byte (0 little,
// 1 big), a u32 version, then node records:
//   end offset, value count, value bytes (u32 each below 7500, u64 from
//   7500), u8 name length, name, values, child records, and a record of all
//   zeros closing a child list (and the top level).
// A value is a type byte and its data: Y i16, C u8, I i32, F f32, D f64,
// L i64, S/R u32 length + bytes, and arrays f d l i b c as u32 count, u32
// encoding (0 raw, 1 zlib), u32 stored bytes, data ('b' and 'c' one byte per
// element). An array of another lower-case type is skipped by its stored
// length with a warning; any other unknown type ends the read, as its length
// is not known.
// Every length is checked against the bytes that hold it before use; a
// record must end inside its parent; an array must fill exactly what it
// declares, raw or inflated.
#include "platform/fbx/document/fbx_read.h"

#include "platform/fbx/document/fbx_inflate.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fbx {

static const char kMagic[] = "Kaydara FBX Binary  ";  // followed by 0, 0x1A
static constexpr size_t kHeaderSize = 27;

bool IsBinary(const uint8_t* data, size_t size) {
  return size >= 18 && memcmp(data, kMagic, 18) == 0;
}

namespace {

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanMapPages = true;
#else
constexpr bool kCanMapPages = false;
#endif

// Has the system map the whole pages inside [begin, end) ready for writing,
// without changing what they hold (so another thread may write them at the
// same time). Does nothing where the system offers no such call.
void MapPagesForWriting(void* begin, void* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t page = MemPageSize();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

class BinaryReader {
 public:
  BinaryReader(const uint8_t* data, size_t size, bool bigEndian, bool wide, ReadContext& ctx,
               std::pmr::memory_resource* memory, bool scratch)
      : memory_(memory),
        scratch_(scratch),
        data_(data),
        size_(size),
        swap_(bigEndian != kHostBigEndian),
        wide_(wide),
        ctx_(ctx),
        slots_(kMaxDepth + 1) {}

  bool ReadTopLevel(Node& root);

 private:
  template <typename T>
  T Load(size_t at) const {
    T value;
    memcpy(&value, data_ + at, sizeof value);
    if (swap_) value = Swap(value);
    return value;
  }
  template <typename T>
  static T Swap(T value) {
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof value);
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    memcpy(&value, bytes, sizeof value);
    return value;
  }
  uint64_t LoadOffset(size_t at) const {
    return wide_ ? Load<uint64_t>(at) : Load<uint32_t>(at);
  }
  size_t RecordHeaderSize() const { return wide_ ? 25 : 13; }

  // Reads the record at pos, which must end by limit. Sets isEnd for the
  // all-zero record that closes a list.
  bool ReadRecord(size_t& pos, size_t limit, Node& node, bool& isEnd, int depth);
  bool ReadValue(size_t& pos, size_t end, const std::pmr::string& owner, Value& value);
  bool ReadArray(size_t& pos, size_t end, const std::pmr::string& owner, Value& value);
  bool SkipArray(size_t& pos, size_t end, const std::pmr::string& owner, Value& value);
  // A compressed array waiting to be inflated into its value's storage.
  struct InflateJob {
    size_t start = 0;  // offset of the value, for messages
    std::string owner;
    const uint8_t* raw = nullptr;
    uint32_t stored = 0;
    uint8_t* out = nullptr;  // the value's storage
    uint64_t bytes = 0;      // after inflating
    size_t element = 1;      // bytes per element
    bool failed = false;
    std::string message;
  };
  // Arrays below this many bytes inflate where they are read.
  static constexpr uint64_t kInflateHere = SizeGate<uint64_t>(4096, 64);
  // The pages of neighbouring compressed arrays go back to the system in
  // runs of about this many bytes; an array that stores as many goes alone.
  static constexpr uint32_t kReleaseRun = SizeGate<uint32_t>(128 * 1024, 256);
  void Inflate(InflateJob& job) const;
  // Puts elements of `element` bytes in the file's byte order into the
  // host's, in place.
  void ToHostOrder(uint8_t* bytes, size_t count, size_t element) const;

 public:
  // Inflates the arrays left waiting; false (with the first fault in the
  // file reported) when one of them is damaged.
  bool FinishArrays();

 private:
  std::vector<InflateJob> jobs_;

  std::pmr::memory_resource* memory_;  // the document's node arena
  bool scratch_;  // the bytes of inflated arrays may be given back

  const uint8_t* data_;
  size_t size_;
  bool swap_;
  bool wide_;
  ReadContext& ctx_;
  // Per depth, the memory charged for a list of child records: the charges
  // are those of one scratch list per depth kept across records (growing
  // by doubling, each record's children plus its closing record), although
  // the children are made in their parent's list directly.
  struct ScratchSlots {
    size_t used = 0;
    size_t capacity = 0;
  };
  std::vector<ScratchSlots> slots_;
  bool Charge(ScratchSlots& slots) {
    if (slots.used == slots.capacity) {
      const size_t next = slots.capacity ? slots.capacity * 2 : 16;
      if (!ctx_.Charge(uint64_t(next) * kNodeCharge)) return false;
      slots.capacity = next;
    }
    ++slots.used;
    return true;
  }
  // True when the record at `at` is the all-zero record closing a list.
  bool IsEndRecord(size_t at, size_t limit) const {
    const size_t header = RecordHeaderSize();
    if (limit - at < header) return false;
    for (size_t i = 0; i < header; ++i)
      if (data_[at + i] != 0) return false;
    return true;
  }
  // The number of child records from `at` to the closing record or `end`,
  // following their end offsets.
  size_t CountChildren(size_t at, size_t end) const;
  std::vector<Node> top_;  // the top-level records while they are read
};

bool BinaryReader::ReadTopLevel(Node& root) {
  size_t pos = kHeaderSize;
  std::vector<Node>& top = top_;
  top.clear();
  for (;;) {
    if (pos == size_) break;  // no closing record: everything read is whole
    if (!ctx_.GrowScratch(top, kNodeCharge)) return false;
    top.emplace_back(memory_);
    bool isEnd = false;
    if (!ReadRecord(pos, size_, top.back(), isEnd, 1)) return false;
    if (isEnd) {  // a footer may follow; it holds nothing we use
      top.pop_back();
      break;
    }
  }
  root.children.reserve(root.children.size() + top.size());
  for (Node& child : top) root.children.push_back(std::move(child));
  top.clear();
  return true;
}

bool BinaryReader::ReadRecord(size_t& pos, size_t limit, Node& node, bool& isEnd, int depth) {
  const size_t header = RecordHeaderSize();
  if (limit - pos < header)
    return ctx_.Fail("offset %zu: node record header cut off (%zu of %zu bytes)", pos,
                     limit - pos, header);
  uint64_t end = LoadOffset(pos);
  uint64_t count = LoadOffset(pos + (wide_ ? 8 : 4));
  uint64_t valueBytes = LoadOffset(pos + (wide_ ? 16 : 8));
  size_t nameLength = data_[pos + header - 1];
  if (end == 0 && count == 0 && valueBytes == 0 && nameLength == 0) {
    isEnd = true;
    pos += header;
    return true;
  }
  if (depth > kMaxDepth)
    return ctx_.Fail("offset %zu: nodes nested deeper than %d", pos, kMaxDepth);
  size_t nameAt = pos + header;
  if (end < nameAt + nameLength || end > limit)
    return ctx_.Fail("offset %zu: node record ends at %llu, outside %zu..%zu", pos,
                     static_cast<unsigned long long>(end), nameAt + nameLength, limit);
  // The node (in a scratch list, then in its parent's list) and its name.
  if (!ctx_.Charge(kNodeCharge + nameLength)) return false;
  // The node and its values are fresh: append is the cheap way to fill them.
  node.name.append(reinterpret_cast<const char*>(data_ + nameAt), nameLength);
  size_t valuesAt = nameAt + nameLength;
  if (valueBytes > end - valuesAt)
    return ctx_.Fail("offset %zu: node '%s' declares %llu bytes of values, only %llu fit",
                     pos, node.name.c_str(), static_cast<unsigned long long>(valueBytes),
                     static_cast<unsigned long long>(end - valuesAt));
  size_t valuesEnd = valuesAt + static_cast<size_t>(valueBytes);
  if (count > valueBytes / 2)  // every value takes its type byte and at least one more
    return ctx_.Fail("offset %zu: node '%s' declares %llu values in %llu bytes", pos,
                     node.name.c_str(), static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(valueBytes));
  // The count is bounded by the bytes that are there: the list is made at
  // its size once its memory is allowed.
  if (!ctx_.Charge(count * kValueCharge)) return false;
  node.values.reserve(static_cast<size_t>(count));
  size_t at = valuesAt;
  for (uint64_t i = 0; i < count; ++i) {
    node.values.emplace_back();
    if (!ReadValue(at, valuesEnd, node.name, node.values.back())) return false;
  }
  if (at != valuesEnd)
    return ctx_.Fail("offset %zu: values of node '%s' take %zu bytes, %llu declared", pos,
                     node.name.c_str(), at - valuesAt,
                     static_cast<unsigned long long>(valueBytes));
  // The children are made in their final list, which is allocated once:
  // the chain of their end offsets gives their number before any is read.
  if (at < end) node.children.reserve(CountChildren(at, static_cast<size_t>(end)));
  // depth <= kMaxDepth here, so slots_ holds it.
  ScratchSlots& slots = slots_[static_cast<size_t>(depth)];
  slots.used = 0;
  while (at < end) {
    if (!Charge(slots)) return false;
    if (IsEndRecord(at, static_cast<size_t>(end))) {
      at += header;
      break;
    }
    node.children.emplace_back(memory_);
    bool childEnd = false;
    if (!ReadRecord(at, static_cast<size_t>(end), node.children.back(), childEnd, depth + 1))
      return false;
  }
  pos = static_cast<size_t>(end);
  return true;
}

size_t BinaryReader::CountChildren(size_t at, size_t end) const {
  const size_t header = RecordHeaderSize();
  size_t count = 0;
  while (end - at >= header && !IsEndRecord(at, end)) {
    const uint64_t next = LoadOffset(at);
    // A record that does not move forward inside its parent is a fault
    // the reading reports; the count stops there.
    if (next <= at || next > end) break;
    ++count;
    at = static_cast<size_t>(next);
  }
  return count;
}

bool BinaryReader::ReadValue(size_t& pos, size_t end, const std::pmr::string& owner, Value& value) {
  if (pos >= end) return ctx_.Fail("offset %zu: value of '%s' cut off", pos, owner.c_str());
  char type = static_cast<char>(data_[pos]);
  size_t at = pos + 1;
  size_t need = 0;
  switch (type) {
    case 'Y': need = 2; break;
    case 'C': need = 1; break;
    case 'I': case 'F': need = 4; break;
    case 'D': case 'L': need = 8; break;
    case 'S': case 'R': need = 4; break;
    case 'f': case 'd': case 'l': case 'i': case 'b': case 'c':
      value.type = type;
      pos = at;
      return ReadArray(pos, end, owner, value);
    default:
      if (type >= 'a' && type <= 'z') return SkipArray(pos, end, owner, value);
      return ctx_.Fail("offset %zu: value of '%s' has unknown type 0x%02x", pos,
                       owner.c_str(), static_cast<unsigned>(data_[pos]));
  }
  if (end - at < need)
    return ctx_.Fail("offset %zu: '%c' value of '%s' cut off", pos, type, owner.c_str());
  value.type = type;
  switch (type) {
    case 'Y': value.integer = Load<int16_t>(at); break;
    case 'C': value.integer = data_[at]; break;
    case 'I': value.integer = Load<int32_t>(at); break;
    case 'L': value.integer = Load<int64_t>(at); break;
    case 'F': value.real = Load<float>(at); break;
    case 'D': value.real = Load<double>(at); break;
    default: {  // S R
      uint32_t length = Load<uint32_t>(at);
      at += 4;
      if (end - at < length)
        return ctx_.Fail("offset %zu: text of '%s' declares %u bytes, only %zu left", pos,
                         owner.c_str(), length, end - at);
      if (!ctx_.Charge(length)) return false;
      value.text.append(reinterpret_cast<const char*>(data_ + at), length);
      need = length;
      break;
    }
  }
  pos = at + need;
  return true;
}

// An array of a type we do not know: its header gives its stored length, so
// the value is passed over (kept with its type and no elements) and the rest
// of the file is read.
bool BinaryReader::SkipArray(size_t& pos, size_t end, const std::pmr::string& owner, Value& value) {
  const size_t start = pos;
  const unsigned type = data_[pos];
  if (end - pos < 13)
    return ctx_.Fail("offset %zu: array header of '%s' cut off", start, owner.c_str());
  const uint32_t count = Load<uint32_t>(pos + 1);
  const uint32_t stored = Load<uint32_t>(pos + 9);
  if (end - pos - 13 < stored)
    return ctx_.Fail("offset %zu: array of '%s' stores %u bytes, only %zu left", start,
                     owner.c_str(), stored, end - pos - 13);
  ctx_.Warn("offset %zu: array of '%s' has unknown type '%c' (%u elements, %u bytes); it is skipped",
            start, owner.c_str(), static_cast<char>(type), count, stored);
  value.type = static_cast<char>(type);
  pos += 13 + stored;
  return true;
}

bool BinaryReader::ReadArray(size_t& pos, size_t end, const std::pmr::string& owner, Value& value) {
  const size_t start = pos - 1;
  if (end - pos < 12)
    return ctx_.Fail("offset %zu: array header of '%s' cut off", start, owner.c_str());
  uint32_t count = Load<uint32_t>(pos);
  uint32_t encoding = Load<uint32_t>(pos + 4);
  uint32_t stored = Load<uint32_t>(pos + 8);
  pos += 12;
  if (end - pos < stored)
    return ctx_.Fail("offset %zu: array of '%s' stores %u bytes, only %zu left", start,
                     owner.c_str(), stored, end - pos);
  // The elements stay as the file stores them.
  const char type = value.type;
  const ArrayBuffer::Kind kind = type == 'f'   ? ArrayBuffer::kFloat32
                                 : type == 'd' ? ArrayBuffer::kFloat64
                                 : type == 'i' ? ArrayBuffer::kInt32
                                 : type == 'l' ? ArrayBuffer::kInt64
                                               : ArrayBuffer::kUint8;  // b c
  const size_t element = ArrayBuffer::ElementBytes(kind);
  const uint64_t bytes = uint64_t(count) * element;
  const uint8_t* raw = data_ + pos;
  // Every element is counted as 8 bytes (the widest element held), whatever
  // its type: which files are refused does not depend on how arrays are kept.
  const uint64_t held = uint64_t(count) * 8 * kArrayCopies;
  if (encoding == 0) {
    if (bytes != stored)
      return ctx_.Fail("offset %zu: array of '%s' has %u elements (%llu bytes) but holds %u bytes",
                       start, owner.c_str(), count, static_cast<unsigned long long>(bytes),
                       stored);
    if (!ctx_.Charge(held)) return false;
    pos += stored;
    if (!value.array.Resize(kind, count))
      return ctx_.Fail("offset %zu: array of '%s' needs %u bytes, more than memory allows", start,
                       owner.c_str(), stored);
    if (count) {
      memcpy(value.array.data(), raw, stored);
      ToHostOrder(static_cast<uint8_t*>(value.array.data()), count, element);
    }
    return true;
  }
  if (encoding != 1)
    return ctx_.Fail("offset %zu: array of '%s' has unknown encoding %u", start, owner.c_str(),
                     encoding);
  // Deflate cannot expand data more than about 1032:1; a larger claim is a
  // lie, and it must not make us allocate.
  if (bytes > kMaxArrayBytes || bytes > uint64_t(stored) * 1032 + 64)
    return ctx_.Fail("offset %zu: compressed array of '%s' claims %llu bytes from %u", start,
                     owner.c_str(), static_cast<unsigned long long>(bytes), stored);
  if (!ctx_.Charge(held)) return false;
  if (!value.array.Resize(kind, count))
    return ctx_.Fail("offset %zu: array of '%s' needs %llu bytes, more than memory allows", start,
                     owner.c_str(), static_cast<unsigned long long>(bytes));
  // The storage gets its final size now; the inflating waits for the end
  // of the file, when every array inflates at once on the thread pool
  // (small ones right here, where a job would cost more than it saves).
  InflateJob job;
  job.start = start;
  job.owner.assign(owner.data(), owner.size());
  job.raw = raw;
  job.stored = stored;
  job.out = static_cast<uint8_t*>(value.array.data());
  job.bytes = bytes;
  job.element = element;
  pos += stored;
  if (bytes < kInflateHere) {
    Inflate(job);
    if (job.failed) return ctx_.Fail("%s", job.message.c_str());
    return true;
  }
  // The job waits in a list kept for the whole read, with its owner's name
  // and its place in the order of inflating. (The zlib streams, one per
  // inflating thread, are not charged: what they hold is small and fixed,
  // and a refusal must not depend on the number of threads.)
  if (!ctx_.GrowScratch(jobs_) || !ctx_.Charge(owner.size() + sizeof(InflateJob*))) return false;
  jobs_.push_back(std::move(job));
  return true;
}

// Inflates one array into its storage; on failure sets the job's message.
void BinaryReader::Inflate(InflateJob& job) const {
  const InflateResult r = ZlibInflate(job.raw, job.stored, job.out, static_cast<size_t>(job.bytes));
  char text[512];
  switch (r.status) {
    case InflateResult::kOk:
      ToHostOrder(job.out, static_cast<size_t>(job.bytes / job.element), job.element);
      return;
    case InflateResult::kShort:
      snprintf(text, sizeof text, "offset %zu: compressed array of '%s' inflates to %llu bytes, %llu declared",
               job.start, job.owner.c_str(), static_cast<unsigned long long>(r.produced),
               static_cast<unsigned long long>(job.bytes));
      break;
    case InflateResult::kLong:
      snprintf(text, sizeof text, "offset %zu: compressed array of '%s' inflates to more than its %llu bytes",
               job.start, job.owner.c_str(), static_cast<unsigned long long>(job.bytes));
      break;
    default:
      snprintf(text, sizeof text, "offset %zu: compressed array of '%s' is damaged (%s after %llu of %llu bytes)",
               job.start, job.owner.c_str(), r.fault, static_cast<unsigned long long>(r.produced),
               static_cast<unsigned long long>(job.bytes));
      break;
  }
  job.failed = true;
  job.message = text;
}

bool BinaryReader::FinishArrays() {
  // The compressed bytes are read no more once their array is inflated:
  // their pages go back to the system, so that the file and the arrays do
  // not fill memory together. Pages go in runs of neighbouring arrays (with
  // the node records between them, read by then), each run once all its
  // arrays are done: giving pages back stops every thread of the process
  // for a moment, too often when a file holds thousands of small arrays.
  const size_t jobCount = jobs_.size();
  std::vector<uint32_t> runOf(jobCount, 0);
  struct Run {
    const uint8_t* begin;
    const uint8_t* end;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < jobCount; ++i) {
    const InflateJob& job = jobs_[i];
    const uint8_t* end = job.raw + job.stored;
    if (runs.empty() || end - runs.back().begin > static_cast<ptrdiff_t>(kReleaseRun) ||
        job.stored >= kReleaseRun) {
      runs.push_back({job.raw, end});
    } else {
      runs.back().end = end;
    }
    runOf[i] = static_cast<uint32_t>(runs.size() - 1);
  }
  std::unique_ptr<std::atomic<uint32_t>[]> left(new std::atomic<uint32_t>[runs.size()]);
  for (size_t r = 0; r < runs.size(); ++r) left[r].store(0, std::memory_order_relaxed);
  for (uint32_t r : runOf) left[r].fetch_add(1, std::memory_order_relaxed);
  // The large arrays first (those that go alone or inflate to much more),
  // largest first, so that the long ones do not start last; then the small
  // ones in file order, so that their runs end one after the other. Each
  // job writes only its own storage, so the result is the same on any
  // number of threads.
  std::vector<size_t> order(jobCount);
  for (size_t i = 0; i < jobCount; ++i) order[i] = i;
  auto large = [&](size_t i) { return jobs_[i].stored >= kReleaseRun || jobs_[i].bytes >= 4 * kReleaseRun; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (large(a) != large(b)) return large(a);
    return large(a) && jobs_[a].bytes > jobs_[b].bytes;
  });
  // The largest array usually takes longest by far, and its first writes
  // to fresh memory would each stop it for the system to map the page:
  // while it inflates, the other threads have its pages mapped first, a
  // piece each, taken right after it (pieces handed out after the first).
  constexpr size_t kMapPiece = SizeGate<size_t>(size_t(1) << 20, 4096);
  const InflateJob* longest = jobCount ? &jobs_[order[0]] : nullptr;
  const int pieces = kCanMapPages && longest && longest->bytes >= 8 * kMapPiece && ThreadPoolThreadCount() > 1
                         ? static_cast<int>((longest->bytes + kMapPiece - 1) / kMapPiece)
                         : 0;
  ParallelFor(static_cast<int>(jobCount) + pieces, 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      if (i >= 1 && i <= pieces) {
        const size_t at = static_cast<size_t>(i - 1) * kMapPiece;
        MapPagesForWriting(longest->out + at, longest->out + std::min<uint64_t>(longest->bytes, at + kMapPiece));
        continue;
      }
      const size_t j = order[static_cast<size_t>(i > pieces ? i - pieces : i)];
      Inflate(jobs_[j]);
      const uint32_t r = runOf[j];
      if (left[r].fetch_sub(1, std::memory_order_acq_rel) == 1 && scratch_) ReleasePages(runs[r].begin, runs[r].end);
    }
  });
  // The fault reported is the first in the file, as if read in order.
  for (const InflateJob& job : jobs_) {
    if (!job.failed) continue;
    ctx_.ClearFailure();
    ctx_.Fail("%s", job.message.c_str());
    jobs_.clear();
    return false;
  }
  jobs_.clear();
  return !ctx_.failed();
}

void BinaryReader::ToHostOrder(uint8_t* bytes, size_t count, size_t element) const {
  if (!swap_ || element == 1) return;
  if (element == 4) {
    for (size_t i = 0; i < count; ++i) {
      uint32_t x;
      memcpy(&x, bytes + 4 * i, 4);
      x = Swap(x);
      memcpy(bytes + 4 * i, &x, 4);
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      uint64_t x;
      memcpy(&x, bytes + 8 * i, 8);
      x = Swap(x);
      memcpy(bytes + 8 * i, &x, 8);
    }
  }
}

}  // namespace

void MapForWriting(void* begin, size_t bytes) {
  constexpr size_t kPiece = SizeGate<size_t>(size_t(1) << 20, 4096);
  uint8_t* const at = static_cast<uint8_t*>(begin);
  if (!kCanMapPages) return;
  // Below a few pieces, or on one thread, the writing thread may as well
  // take its page faults itself.
  if (bytes < 4 * kPiece || ThreadPoolThreadCount() < 2) return;
  ParallelFor(static_cast<int>((bytes + kPiece - 1) / kPiece), 1, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const size_t from = static_cast<size_t>(i) * kPiece;
      MapPagesForWriting(at + from, at + std::min(bytes, from + kPiece));
    }
  });
}

bool ParseBinary(const uint8_t* data, size_t size, ReadContext& ctx, Document& doc, bool scratch) {
  if (size < kHeaderSize) return ctx.Fail("binary header cut off (%zu of 27 bytes)", size);
  if (data[18] != ' ' || data[19] != ' ' || data[20] != 0 || data[21] != 0x1A)
    return ctx.Fail("damaged binary header");
  if (data[22] > 1) return ctx.Fail("unknown byte order mark %u in the binary header", data[22]);
  doc.binary = true;
  doc.bigEndian = data[22] == 1;
  uint32_t version;
  memcpy(&version, data + 23, 4);
  if (doc.bigEndian != kHostBigEndian)
    version = (version >> 24) | ((version >> 8) & 0xFF00) | ((version << 8) & 0xFF0000) |
              (version << 24);
  if (version < 2000 || version > 20000)
    return ctx.Fail("binary header gives an implausible version %u", version);
  doc.version = static_cast<int>(version);
  BinaryReader reader(data, size, doc.bigEndian, version >= 7500, ctx, doc.arena.get(), scratch);
  // The arrays read before a fault are inflated too: a damaged one among
  // them is the fault to report.
  const bool read = reader.ReadTopLevel(doc.root);
  if (!reader.FinishArrays() || !read) return false;
  // 5.x files carry 3000 in the header; the header extension tells the truth.
  if (const Node* v = NodeFindPath(doc.root, "FBXHeaderExtension/FBXVersion")) {
    int64_t told = NodeGetInteger(*v, 0);
    if (told >= 2000 && told <= 20000) doc.version = static_cast<int>(told);
  }
  return true;
}

}  // namespace fbx
