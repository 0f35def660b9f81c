// A LogCallback for tests: every message is formatted and kept in order.
#pragma once

#include <string>
#include <vector>

// Pass this where a LogCallback is wanted.
void LogCaptureMessage(const char* format, ...);
// The messages since the last LogCaptureClear.
const std::vector<std::string>& LogCaptureLines();
void LogCaptureClear();
// Number of kept messages that begin with prefix.
int LogCaptureCount(const char* prefix);
