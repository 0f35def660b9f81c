#include "fbx2qvt/conv_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

int gQuiet = 0;

}  // namespace

void ConvLogMessage(const char* format, ...) {
  if (gQuiet || !format) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  // Flushed per line: a run that ends abnormally still shows how far it got,
  // and lines printed around the log keep their order.
  std::fflush(stdout);
}

void ConvSetQuiet(int quiet) { gQuiet = quiet ? 1 : 0; }

int ConvIsQuiet() { return gQuiet; }
