// The host's heap and its assertion report.
//
// From 3ds Max 9 on, plug-in objects that the host deletes are made on the
// host's heap: their classes derive from MaxHeapOperators, whose new and
// delete go to HostHeapAlloc and HostHeapFree. The 3ds Max 8 build has no
// such base, and its objects come from the C runtime heap (max_version.h).
#pragma once

#include <cstddef>
#include <new>

#include "platform/max/max_version.h"

// Blocks of the host's heap. HostHeapAlloc gives null when memory runs out;
// HostHeapFree accepts null.
void* HostHeapAlloc(size_t size);
void HostHeapFree(void* block);
// Blocks of the host heap not freed yet (the in-memory host counts them).
int HostHeapLiveBlocks();

#if QVT_MAX_HOST_HEAP
class MaxHeapOperators {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
};
#endif

// Frees a block of the C runtime heap (malloc); null is fine.
void zfree(void* block);

// The host's report of a failed assertion: the line and the source file.
// The in-memory host counts the reports and keeps the last one; it does not
// stop the caller.
void assert1(int line, const char* file);
int HostAssertCount();
int HostLastAssertLine();
const char* HostLastAssertFile();
