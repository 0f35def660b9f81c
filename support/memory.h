// Heap blocks for every record and array of the system.
//
// Sizes are signed 32-bit byte counts, widened with their sign: a negative
// size can never be met and gives null. Blocks come uninitialised; callers
// that need zero-filled records clear them.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

void* MemAlloc(int size);
// Resizes block (null allocates anew). On failure returns null and the old
// block stays valid, as with the C library's realloc.
void* MemRealloc(void* block, int size);
void MemFree(void* block);

// A zero-filled array of count records of T, or null when count is not
// positive, the bytes do not fit MemAlloc's signed 32-bit size, or memory
// runs out. The size check is made before anything is multiplied.
template <typename T>
T* MemAllocZeroed(int64_t count) {
  if (count <= 0 || static_cast<uint64_t>(count) > static_cast<uint64_t>(INT_MAX) / sizeof(T)) return nullptr;
  const int bytes = static_cast<int>(static_cast<uint64_t>(count) * sizeof(T));
  T* block = static_cast<T*>(MemAlloc(bytes));
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, static_cast<size_t>(bytes));
  return block;
}
