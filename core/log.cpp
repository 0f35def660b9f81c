#include "core/log.h"

namespace {

// One export runs at a time on the caller's thread, so a plain variable does.
LogCallback g_logFunction = nullptr;

}  // namespace

void CoreSetLogFunction(LogCallback log) { g_logFunction = log; }

LogCallback CoreLogFunction() { return g_logFunction; }
