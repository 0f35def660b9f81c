// Typed arrays on the MemAlloc heap whose byte size is checked against the
// allocator's signed 32-bit size.
#pragma once

#include <climits>
#include <cstring>

#include "support/memory.h"

// count zero-filled records; null when count is not positive, when the byte
// size does not fit in an int, or when memory runs out.
template <typename T>
T* MemAllocArray(long long count) {
  if (count <= 0 || count > INT_MAX / static_cast<long long>(sizeof(T))) return nullptr;
  int bytes = static_cast<int>(count * static_cast<long long>(sizeof(T)));
  T* block = static_cast<T*>(MemAlloc(bytes));
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, static_cast<size_t>(bytes));
  return block;
}
