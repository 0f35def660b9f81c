// Heap blocks for every record and array of the system.
//
// Sizes are signed 32-bit byte counts, widened with their sign: a negative
// size can never be met and gives null. MemAlloc's blocks come uninitialised;
// records and arrays of records are made zero-filled with MemAllocZeroed or
// copied whole with MemDuplicate, the one way to make them.
//
// Empty arrays: a count of 0 (or less) asks for nothing and gives null, in
// both helpers, so an array with count 0 holds no block. A caller tells a
// failure from an empty array by the count: count > 0 and a null result.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A new uninitialised block of size bytes (size 0 gives a valid block, so
// that null always means failure); null when size is negative or memory runs
// out.
void* MemAlloc(int size);
// Resizes block (null allocates anew). On failure returns null and the old
// block stays valid, as with the C library's realloc.
void* MemRealloc(void* block, int size);
// Frees a block of MemAlloc or MemRealloc; null is allowed.
void MemFree(void* block);

// Hands the memory that freed blocks leave inside the heap back to the
// system, where the C library can (a large structure of many small blocks,
// once freed, otherwise stays counted to the process until the heap reuses
// it). Costs about a pass over the free blocks; call it after releasing
// something large. Changes no block in use.
void MemReleaseFree();

// Frees count blocks of MemAlloc or MemRealloc (null entries allowed; each
// block at most once in the list). What the system spends on a large block,
// handing its pages back one by one, is done first on the thread pool, the
// whole pages of every large block side by side; then the blocks are freed on
// the calling thread. Same result as MemFree of each block in turn; for the
// large scene arrays at the end of an export.
void MemFreeBlocks(void* const* blocks, int count);

// Blocks for memory that is written through from start to end (arenas of
// many small records, large arrays as they are read). Where the system
// offers large pages (Linux: transparent huge pages in the "madvise" or
// "always" mode), the block starts on a 2 MB boundary and its whole 2 MB
// spans ask for them: a page of 4 KB costs a fault of its own when it is
// first touched, and on virtual machines that fault can cost more than
// filling the page, while a large page costs one fault. A span that is only
// partly inside the block keeps small pages, so the block holds no large
// page beyond its end. Elsewhere, and under AddressSanitizer (which watches
// heap blocks only), a plain heap block. Uninitialised; null when memory
// runs out. Free with MemFreeLargePages, giving the same size.
constexpr size_t kMemLargePage = size_t{1} << 21;  // bytes of one large page's span
void* MemAllocLargePages(size_t bytes);
void MemFreeLargePages(void* block, size_t bytes);
// A program that counts the memory it holds (a test of a reader's memory
// rule, which counts operator new) learns here of large-page blocks, which
// do not come from operator new: counter(+bytes) when one is taken,
// counter(-bytes) when it is given back. Set it before any block is taken;
// null: none.
void MemSetLargePageCounter(void (*counter)(std::ptrdiff_t bytes));

// The bytes of count records of T when count is positive and they fit
// MemAlloc's signed 32-bit size; -1 otherwise. Checked before anything is
// multiplied, so no product can wrap.
template <typename T>
int MemArrayBytes(int64_t count) {
  if (count <= 0 || static_cast<uint64_t>(count) > static_cast<uint64_t>(INT_MAX) / sizeof(T)) return -1;
  return static_cast<int>(static_cast<uint64_t>(count) * sizeof(T));
}

// A zero-filled array of count records of T; null when count is not positive
// (nothing to hold), when the bytes do not fit (MemArrayBytes) or when memory
// runs out. Free it with MemFree.
template <typename T>
T* MemAllocZeroed(int64_t count) {
  const int bytes = MemArrayBytes<T>(count);
  if (bytes < 0) return nullptr;
  T* block = static_cast<T*>(MemAlloc(bytes));
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, static_cast<size_t>(bytes));
  return block;
}

// A new block holding a byte copy of count records of T from source; null
// when source is null, count is not positive, the bytes do not fit
// (MemArrayBytes) or memory runs out. Free it with MemFree.
template <typename T>
T* MemDuplicate(const T* source, int64_t count) {
  const int bytes = source != nullptr ? MemArrayBytes<T>(count) : -1;
  if (bytes < 0) return nullptr;
  T* block = static_cast<T*>(MemAlloc(bytes));
  if (block != nullptr) std::memcpy(static_cast<void*>(block), source, static_cast<size_t>(bytes));
  return block;
}
