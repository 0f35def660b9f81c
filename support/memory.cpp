#include "support/memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/size_gate.h"
#include "support/thread_pool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#define QVT_DISCARD_PAGES 1
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#if QVT_DISCARD_PAGES
// A block from this size on has its pages handed back on the pool. Below it
// the system's fixed cost of a call (and of telling the other cores to forget
// the pages) outweighs the pages' own, and many small blocks handed back at
// once only contend for the process's page tables.
constexpr size_t kDiscardFrom = SizeGate<size_t>(size_t{1} << 22, 3 * 4096);
// Pages of one job.
constexpr size_t kDiscardPiece = SizeGate<size_t>(size_t{1} << 21, size_t{1} << 16);

struct PageRange {
  char* first;
  size_t bytes;
};

// The whole pages inside the large blocks, in pieces of kDiscardPiece. The
// first page of a block (with the heap's own record of the block before it)
// and a partial last page are left alone.
std::vector<PageRange> LargeBlockPages(void* const* blocks, int count) {
  std::vector<PageRange> pages;
  const uintptr_t page = MemPageSize();
  for (int i = 0; i < count; ++i) {
    if (blocks[i] == nullptr) continue;
    const size_t usable = malloc_usable_size(blocks[i]);
    if (usable < kDiscardFrom) continue;
    const uintptr_t start = reinterpret_cast<uintptr_t>(blocks[i]);
    const uintptr_t first = (start + page) & ~(page - 1);
    const uintptr_t end = (start + usable) & ~(page - 1);
    for (uintptr_t piece = first; piece < end; piece += kDiscardPiece) {
      const size_t bytes = end - piece < kDiscardPiece ? end - piece : kDiscardPiece;
      pages.push_back(PageRange{reinterpret_cast<char*>(piece), bytes});
    }
  }
  return pages;
}
#endif

}  // namespace

namespace {

std::atomic<uint64_t> g_failures{0};
std::atomic<int64_t> g_allocationsSeen{0};
std::atomic<unsigned> g_failSources{kMemTestAll};
std::atomic<int64_t> g_threadFailFrom{0};
std::atomic<int64_t> g_threadStartsSeen{0};

}  // namespace

namespace memory_detail {

// 0 when the test hook is not armed; the allocation number that fails.
std::atomic<int64_t> g_failAt{0};

bool CountAllocation(unsigned source) {
  const int64_t at = g_failAt.load(std::memory_order_relaxed);
  if (at == 0 || (g_failSources.load(std::memory_order_relaxed) & source) == 0) return false;
  if (g_allocationsSeen.fetch_add(1, std::memory_order_relaxed) + 1 != at) return false;
  MemNoteFailure();
  return true;
}

}  // namespace memory_detail

uint64_t MemFailureCount() { return g_failures.load(std::memory_order_acquire); }

void MemNoteFailure() { g_failures.fetch_add(1, std::memory_order_acq_rel); }

void MemTestFailAllocation(int64_t n, unsigned sources) {
  memory_detail::g_failAt.store(0, std::memory_order_relaxed);
  g_allocationsSeen.store(0, std::memory_order_relaxed);
  g_failSources.store(sources, std::memory_order_relaxed);
  memory_detail::g_failAt.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

int64_t MemTestAllocationsSeen() { return g_allocationsSeen.load(std::memory_order_relaxed); }

void MemTestFailThreadStarts(int64_t n) {
  g_threadFailFrom.store(0, std::memory_order_relaxed);
  g_threadStartsSeen.store(0, std::memory_order_relaxed);
  g_threadFailFrom.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

int64_t MemTestThreadStartsSeen() { return g_threadStartsSeen.load(std::memory_order_relaxed); }

bool MemTestThreadStartFails() {
  const int64_t from = g_threadFailFrom.load(std::memory_order_relaxed);
  if (from == 0) return false;
  return g_threadStartsSeen.fetch_add(1, std::memory_order_relaxed) + 1 >= from;
}

void* MemZlibAlloc(void*, unsigned items, unsigned size) {
  // Products of two 32-bit counts fit 64 bits; a size_t of 32 bits refuses
  // what does not fit it.
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > SIZE_MAX) return nullptr;
  if (MemTestAllocationFails(kMemTestZlib)) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
  if (block == nullptr) MemNoteFailure();
  return block;
}

void MemZlibFree(void*, void* block) { std::free(block); }

std::FILE* MemOpenStream(int fd, const char* mode) {
  if (MemTestAllocationFails(kMemTestStream)) {
    errno = ENOMEM;
    return nullptr;
  }
  errno = 0;
#ifdef _WIN32
  std::FILE* stream = _fdopen(fd, mode);
#else
  std::FILE* stream = fdopen(fd, mode);
#endif
  // The C library takes a record (and later a buffer) for the stream; a
  // runtime that does not say why it failed is taken at its word only for
  // ENOMEM.
  if (stream == nullptr && errno == ENOMEM) MemNoteFailure();
  return stream;
}

size_t MemPageSize() {
  static const size_t page = [] {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const long long asked = static_cast<long long>(info.dwPageSize);
#elif defined(_SC_PAGESIZE)
    const long long asked = sysconf(_SC_PAGESIZE);
#else
    const long long asked = 0;
#endif
    // A page is a power of two; anything else is not believed.
    return asked > 0 && (asked & (asked - 1)) == 0 ? static_cast<size_t>(asked) : size_t{4096};
  }();
  return page;
}

void* MemAlloc(int size) {
  if (size < 0) return nullptr;
  if (MemTestAllocationFails()) return nullptr;
  // malloc(0) may return null or a unique pointer; ask for one byte so that a
  // successful zero-size request is always distinguishable from a failure.
  void* block = std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
  if (block == nullptr) MemNoteFailure();
  return block;
}

void* MemRealloc(void* block, int size) {
  if (size < 0) return nullptr;
  if (MemTestAllocationFails()) return nullptr;
  void* moved = std::realloc(block, size == 0 ? 1 : static_cast<size_t>(size));
  if (moved == nullptr) MemNoteFailure();
  return moved;
}

void MemFree(void* block) { std::free(block); }

// Under AddressSanitizer large-page blocks are heap blocks, so that reads and
// writes past their ends are still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QVT_LARGE_PAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVT_LARGE_PAGES 0
#endif
#endif
#ifndef QVT_LARGE_PAGES
#define QVT_LARGE_PAGES 1
#endif

namespace {

void (*g_largePageCounter)(std::ptrdiff_t) = nullptr;

#if QVT_LARGE_PAGES && QVT_DISCARD_PAGES && defined(MADV_HUGEPAGE)
size_t WholeSpans(size_t bytes) { return (bytes + kMemLargePage - 1) & ~(kMemLargePage - 1); }

void* AllocLargePages(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kMemLargePage) return nullptr;
  // Map a span's more, then cut the mapping down to the aligned block.
  const size_t length = WholeSpans(bytes);
  void* raw = mmap(nullptr, length + kMemLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t rawStart = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (rawStart + kMemLargePage - 1) & ~uintptr_t{kMemLargePage - 1};
  const uintptr_t rawEnd = rawStart + length + kMemLargePage;
  if (start > rawStart) munmap(raw, start - rawStart);
  if (rawEnd > start + length) munmap(reinterpret_cast<void*>(start + length), rawEnd - start - length);
  const size_t whole = bytes & ~(kMemLargePage - 1);
  if (whole > 0) madvise(reinterpret_cast<void*>(start), whole, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void FreeLargePages(void* block, size_t bytes) { munmap(block, WholeSpans(bytes)); }

#else
void* AllocLargePages(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void FreeLargePages(void* block, size_t) { std::free(block); }
#endif

}  // namespace

void MemReleaseFree() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void MemSetLargePageCounter(void (*counter)(std::ptrdiff_t bytes)) { g_largePageCounter = counter; }

void* MemAllocLargePages(size_t bytes) {
  if (MemTestAllocationFails()) return nullptr;
  void* block = AllocLargePages(bytes);
  if (block == nullptr && bytes > 0) MemNoteFailure();
  if (block && g_largePageCounter) g_largePageCounter(static_cast<std::ptrdiff_t>(bytes));
  return block;
}

void MemFreeLargePages(void* block, size_t bytes) {
  if (!block) return;
  FreeLargePages(block, bytes);
  if (g_largePageCounter) g_largePageCounter(-static_cast<std::ptrdiff_t>(bytes));
}

void MemFreeBlocks(void* const* blocks, int count) {
  if (blocks == nullptr || count <= 0) return;
#if QVT_DISCARD_PAGES
  // The block's contents are not wanted any more: its pages go back to the
  // system now (they would read as zeros), in parallel, so that the frees
  // below find little left to do. A failed discard only leaves the work to
  // the free.
  // The list of pages takes memory: when there is none (a release after
  // memory ran out), the frees do without the discard.
  try {
    const std::vector<PageRange> pages = LargeBlockPages(blocks, count);
    ParallelFor(static_cast<int>(pages.size()), 1, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        const PageRange& range = pages[static_cast<size_t>(i)];
        madvise(range.first, range.bytes, MADV_DONTNEED);
      }
    });
  } catch (...) {
    // Whatever the list or the pool could not have (memory, a lock of the
    // system): the frees below need neither.
  }
#endif
  for (int i = 0; i < count; ++i) MemFree(blocks[i]);
}
