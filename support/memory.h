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
//
// Running out of memory: the one failure model of the system.
// - Product code takes its records and arrays through the checked path here
//   (MemAlloc, MemRealloc, MemAllocLargePages and the helpers below): a null
//   result is handled where it happens, logged as "ERROR: ... out of memory
//   ..." by the stage, and unwinds by return values.
// - The C++ library's containers (std::vector, std::string, the FBX reader's
//   node arena as a memory resource) throw std::bad_alloc instead. That
//   exception is caught at a small, named set of boundaries only: each
//   export of a front end (fbx2qvt's conversion, the plug-in's export,
//   CoreRunExport), the FBX import, and each thread-pool range (ParallelFor
//   hands it to its caller once the job is done). There it becomes the
//   stage's "ERROR: ... out of memory ..." line and a failed result. Code in
//   between holds what it owns in containers or owning records, or
//   releases its plain records with OnExit (support/on_exit.h), so the
//   unwinding frees it.
// - Either way the failure is counted (MemFailureCount), and an output file
//   is put in place only when the count has not moved since its export
//   began (core/output_file.h): running out of memory never gives a file
//   with parts left out. The export fails; the older file stays.
// Why this model: the containers are used in about a hundred files, where
// counting every size first would be a rewrite of each stage; the checked
// path stays where it is today, and the catch sites are few enough to read.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

// A new uninitialised block of size bytes (size 0 gives a valid block, so
// that null always means failure); null when size is negative or memory runs
// out.
void* MemAlloc(int size);
// Resizes block (null allocates anew). On failure returns null and the old
// block stays valid, as with the C library's realloc.
void* MemRealloc(void* block, int size);
// Frees a block of MemAlloc or MemRealloc; null is allowed.
void MemFree(void* block);

// Allocation failures since the process began: the null results of the
// checked path for a size that could be met (a negative size is a limit of
// the caller's, not a failure), the failures the test hook makes, and every
// std::bad_alloc caught at a boundary (MemNoteFailure). Only its changes
// mean anything: an export compares it before and after. Any thread.
uint64_t MemFailureCount();
// Counts a failure that did not come through the checked path (a caught
// std::bad_alloc). Any thread.
void MemNoteFailure();

// A boundary of the failure model: runs work() and returns true; false when
// it threw std::bad_alloc or std::length_error (a container asked for more
// than it can hold), or std::system_error (the C++ library could not have a
// resource of the system: a thread, a lock), which is counted
// (MemNoteFailure). The caller logs its stage's "ERROR: ... out of memory
// ..." line and fails.
template <typename F>
bool MemRunCatching(F&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::system_error&) {
  }
  MemNoteFailure();
  return false;
}

// Where the allocations that the test hook sees come from (a bit each).
enum MemTestSource : unsigned {
  // The checked path, the FBX reader's node arena and a test program's own
  // operator new.
  kMemTestOurs = 1u,
  // zlib's working memory (MemZlibAlloc).
  kMemTestZlib = 2u,
  // libjpeg's working memory (its memory manager's allocating methods,
  // support/image_jpeg.cpp).
  kMemTestJpeg = 4u,
  // A C library stream opened on a file (MemOpenStream) and a folder opened
  // for listing: the C library's record of it.
  kMemTestStream = 8u,
  kMemTestAll = 15u,
};

// Test hook: the allocation that is the nth one from this call on fails
// (n >= 1), counting only the allocations of the sources given (a
// MemTestSource bit each; all by default). Each place that allocates asks
// MemTestAllocationFails once per allocation, with its source; 0 disarms it.
// Unarmed, the cost of an allocation is one relaxed load. Returns nothing;
// see MemTestAllocationsSeen.
void MemTestFailAllocation(int64_t n, unsigned sources = kMemTestAll);
// Allocations counted since the last MemTestFailAllocation (of its sources
// only): a run that needs fewer than n allocations leaves it below n.
int64_t MemTestAllocationsSeen();
// Whether this allocation must fail (always false unless armed). A failure
// counts as one (MemFailureCount).
namespace memory_detail {
extern std::atomic<int64_t> g_failAt;
bool CountAllocation(unsigned source);
}  // namespace memory_detail
inline bool MemTestAllocationFails(unsigned source = kMemTestOurs) {
  return memory_detail::g_failAt.load(std::memory_order_relaxed) != 0 && memory_detail::CountAllocation(source);
}

// Test hook: the pool's thread starts from the nth one counted from this
// call on (n >= 1) fail, as the system's does when it has no room for one
// more thread (std::system_error); 0 disarms it. Not a memory failure (the
// count does not move): the pool goes on with the threads it has.
void MemTestFailThreadStarts(int64_t n);
// Thread starts counted since the last MemTestFailThreadStarts.
int64_t MemTestThreadStartsSeen();
// Whether this thread start must fail (always false unless armed).
bool MemTestThreadStartFails();

// The C libraries' own memory. zlib, libjpeg and the C library's streams
// take memory of their own and report running out as a code of theirs
// (Z_MEM_ERROR, JERR_OUT_OF_MEMORY, a null stream with ENOMEM). Every such
// failure is counted as the checked path's are (MemFailureCount), so that it
// fails the export instead of passing for damaged or missing input, and
// each of these allocations passes the test hook above.
//
// zlib's allocation functions, for the zalloc and zfree of every z_stream
// (opaque unused): each block passes the hook (kMemTestZlib) and a null
// result is counted.
void* MemZlibAlloc(void* opaque, unsigned items, unsigned size);
void MemZlibFree(void* opaque, void* block);
// The C library's stream on the open descriptor fd (fdopen; _fdopen on
// Windows), mode as fdopen's. Null with errno set when it cannot be made;
// lack of memory (ENOMEM, or the hook with kMemTestStream, which sets
// ENOMEM) is counted. The descriptor stays open then; the caller closes it.
std::FILE* MemOpenStream(int fd, const char* mode);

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
// large scene arrays at the end of an export. Throws nothing: without memory
// for its list of pages (or a thread for the pool), the blocks are freed
// without the discard.
void MemFreeBlocks(void* const* blocks, int count);

// The system's page size in bytes: what a range handed back to the system
// (madvise) is rounded to. Asked of the system once; 4096 where it does not
// say. Any thread.
size_t MemPageSize();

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
