// Internal to the FBX reader: the one path every failure and warning takes.
#pragma once

#include "platform/fbx/fbx_document.h"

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
  // Makes room for one more element in a list that is kept for the whole
  // read (the readers' scratch lists): each larger block is charged when it
  // is made, so the charges add up to twice the largest block, more than the
  // old and the new block take together while the list moves.
  template <class T>
  bool GrowScratch(std::vector<T>& list) {
    if (list.size() < list.capacity()) return true;
    const size_t next = list.capacity() ? list.capacity() * 2 : 16;
    if (!Charge(uint64_t(next) * sizeof(T))) return false;
    list.reserve(next);
    return true;
  }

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
  std::string message_;
  bool failed_ = false;
};

// The two encodings; each fills doc.root, doc.version and the flags.
bool ParseBinary(const uint8_t* data, size_t size, ReadContext& ctx, Document& doc);
bool ParseAscii(const char* data, size_t size, ReadContext& ctx, Document& doc);
// True when the data starts with the binary magic.
bool IsBinary(const uint8_t* data, size_t size);

// A value shown briefly for messages: "Model::Cube", 12, ...
std::string DescribeValue(const Value& v);

}  // namespace fbx
