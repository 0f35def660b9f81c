// Internal to the FBX reader: the one path every failure and warning takes.
#pragma once

#include "platform/fbx/document/fbx_document.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// mingw-w64 builds format with its own C99 printf (C++ turns on
// __USE_MINGW_ANSI_STDIO), so the checks must follow GNU rules (%zu, %lld)
// rather than the Microsoft runtime's.
#if defined(__MINGW32__)
#define FBX_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define FBX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace fbx {

// What one node and one value of the document are charged (ReadContext::
// Charge): a node as a name, a value list and a child list, a value as two
// numbers, a text and two element lists, laid out as a 64-bit build lays out
// such plain records. Fixed numbers, not the size of `Node` and `Value`, so
// that which files are refused does not depend on the build or on how the
// records are kept.
constexpr uint64_t kNodeCharge = 88;
constexpr uint64_t kValueCharge = 104;

// Collects the first failure of a read as "<file>: <what>" and any warnings
// in the same form. Fail() returns false so that callers can write
// `return ctx.Fail(...)`.
class ReadContext {
 public:
  ReadContext(const std::string& fileName, std::vector<std::string>* warnings)
      : fileName_(fileName), warnings_(warnings) {}

  bool Fail(const char* format, ...) FBX_PRINTF_FORMAT(2, 3);
  void Warn(const char* format, ...) FBX_PRINTF_FORMAT(2, 3);

  // Counts bytes the reader is about to hold (kMemoryPerByte). false, with
  // the failure set, once the total would pass the file's allowance.
  void SetMemoryLimit(uint64_t limit) { memoryLimit_ = limit; }
  bool Charge(uint64_t bytes) {
    if (bytes <= memoryLimit_ - memoryUsed_) {
      memoryUsed_ += bytes;
      return true;
    }
    return FailMemory();
  }
  uint64_t memoryUsed() const { return memoryUsed_; }
  // What may still be charged before Charge fails.
  uint64_t memoryLeft() const { return memoryLimit_ - memoryUsed_; }
  // Makes room for one more element in a list that is kept for the whole
  // read (the readers' scratch lists): each larger block is charged when it
  // is made, so the charges add up to twice the largest block, more than the
  // old and the new block take together while the list moves. `each`: the
  // charge of one element (kNodeCharge, kValueCharge for nodes and values).
  template <class T>
  bool GrowScratch(std::vector<T>& list, uint64_t each = sizeof(T)) {
    if (list.size() < list.capacity()) return true;
    size_t room = list.capacity();
    const uint64_t charge = ScratchGrowth(room, list.size() + 1, each);
    if (!Charge(charge)) return false;
    scratchCharged_ += charge;
    list.reserve(room);
    return true;
  }
  // What a scratch list costs to grow, as GrowScratch grows it, from
  // `room` elements to room for `count`; room becomes its new room.
  static uint64_t ScratchGrowth(size_t& room, size_t count, uint64_t each) {
    uint64_t charge = 0;
    while (room < count) {
      room = room ? room * 2 : 16;
      charge += uint64_t(room) * each;
    }
    return charge;
  }
  // What GrowScratch has charged so far.
  uint64_t scratchCharged() const { return scratchCharged_; }

  // Forgets the failure recorded so far (a reader that finds an earlier
  // fault afterwards reports that one instead).
  void ClearFailure() {
    failed_ = false;
    message_.clear();
  }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  const std::string& fileName() const { return fileName_; }

 private:
  std::string Format(const char* format, va_list args);

  bool FailMemory();

  std::string fileName_;
  std::vector<std::string>* warnings_;
  uint64_t memoryLimit_ = UINT64_MAX;
  uint64_t memoryUsed_ = 0;
  uint64_t scratchCharged_ = 0;
  std::string message_;
  bool failed_ = false;
};

// The two encodings; each fills doc.root, doc.version and the flags. With
// `scratch` the bytes are the reader's own: the binary reader gives the
// pages of each compressed array back to the system once it is inflated
// (they read as zeros afterwards).
bool ParseBinary(const uint8_t* data, size_t size, ReadContext& ctx, Document& doc, bool scratch = false);
bool ParseAscii(const char* data, size_t size, ReadContext& ctx, Document& doc);
// True when the data starts with the binary magic.
bool IsBinary(const uint8_t* data, size_t size);
// Gives the whole pages inside [begin, end) back to the system: they read
// as zeros afterwards. Does nothing where the system offers no such call.
void ReleasePages(const void* begin, const void* end);

// Has the system map the whole pages inside [begin, begin + bytes) ready
// for writing, without changing what they hold, in pieces on the thread
// pool: memory that is written first right after it is allocated otherwise
// stops the writing thread once per page. Does nothing for a range below a
// few MB (the writing thread takes those faults itself), on one thread, or
// where the system offers no such call.
void MapForWriting(void* begin, size_t bytes);
// Makes an empty list's room for `count` elements (as reserve) and maps it
// (MapForWriting), so that filling it takes no page faults.
template <class T>
void ReserveMapped(std::vector<T>& list, size_t count) {
  list.reserve(count);
  if (list.capacity() > list.size())
    MapForWriting(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(T));
}

// A value shown briefly for messages: "Model::Cube", 12, ...
std::string DescribeValue(const Value& v);

}  // namespace fbx
