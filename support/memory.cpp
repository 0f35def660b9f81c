#include "support/memory.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void* MemAlloc(int size) {
  if (size < 0) return nullptr;
  // malloc(0) may return null or a unique pointer; ask for one byte so that a
  // successful zero-size request is always distinguishable from a failure.
  return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

void* MemRealloc(void* block, int size) {
  if (size < 0) return nullptr;
  return std::realloc(block, size == 0 ? 1 : static_cast<size_t>(size));
}

void MemFree(void* block) { std::free(block); }

void MemReleaseFree() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
