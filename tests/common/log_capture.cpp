/*
 * Keeps every formatted message in one function-local static vector, shared by all callers, until
 * LogCaptureClear empties it.
 */
#include "common/log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void LogCaptureMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf on a copy of the arguments only measures; the second writes into a string
  // of that length, passing size + 1 for the terminator. A format error leaves an empty line.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&line[0], line.size() + 1, format, args);
  va_end(args);
  Lines().push_back(line);
}

const std::vector<std::string>& LogCaptureLines() { return Lines(); }

void LogCaptureClear() { Lines().clear(); }

int LogCaptureCount(const char* prefix) {
  int count = 0;
  for (const std::string& line : Lines()) {
    if (line.compare(0, std::strlen(prefix), prefix) == 0) ++count;
  }
  return count;
}
