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

  std::string fileName_;
  std::vector<std::string>* warnings_;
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
