/*
 * Formats each message into a stack buffer and passes it to the single global sink, which
 * PluginSetLogSink swaps, returning the previous sink so it can be restored.
 */
#include "plugin/plugin_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

PluginLogSink gSink = nullptr;

}  // namespace

void PluginLogMessage(const char* format, ...) {
  if (!gSink || !format) return;
  char line[kPluginLogLineSize];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (written < 0) return;
  gSink(line);
}

PluginLogSink PluginSetLogSink(PluginLogSink sink) {
  PluginLogSink before = gSink;
  gSink = sink;
  return before;
}
