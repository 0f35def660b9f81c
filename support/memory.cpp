#include "support/memory.h"

#include <atomic>
#include <cstdlib>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/thread_pool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#define QVT_DISCARD_PAGES 1
#endif

namespace {

#if QVT_DISCARD_PAGES
// A block from this size on has its pages handed back on the pool. Below it
// the system's fixed cost of a call (and of telling the other cores to forget
// the pages) outweighs the pages' own, and many small blocks handed back at
// once only contend for the process's page tables.
constexpr size_t kDiscardFrom = size_t{1} << 22;
// Pages of one job.
constexpr size_t kDiscardPiece = size_t{1} << 21;

struct PageRange {
  char* first;
  size_t bytes;
};

// The whole pages inside the large blocks, in pieces of kDiscardPiece. The
// first page of a block (with the heap's own record of the block before it)
// and a partial last page are left alone.
std::vector<PageRange> LargeBlockPages(void* const* blocks, int count) {
  std::vector<PageRange> pages;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return pages;
  const uintptr_t page = static_cast<uintptr_t>(pageSize);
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

}  // namespace

namespace memory_detail {

// 0 when the test hook is not armed; the allocation number that fails.
std::atomic<int64_t> g_failAt{0};

bool CountAllocation() {
  const int64_t at = g_failAt.load(std::memory_order_relaxed);
  if (at == 0) return false;
  if (g_allocationsSeen.fetch_add(1, std::memory_order_relaxed) + 1 != at) return false;
  MemNoteFailure();
  return true;
}

}  // namespace memory_detail

uint64_t MemFailureCount() { return g_failures.load(std::memory_order_acquire); }

void MemNoteFailure() { g_failures.fetch_add(1, std::memory_order_acq_rel); }

void MemTestFailAllocation(int64_t n) {
  memory_detail::g_failAt.store(0, std::memory_order_relaxed);
  g_allocationsSeen.store(0, std::memory_order_relaxed);
  memory_detail::g_failAt.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

int64_t MemTestAllocationsSeen() { return g_allocationsSeen.load(std::memory_order_relaxed); }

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

// The heap on large pages (MemHeapOnLargePages).
#define QVT_HEAP_LARGE_PAGES 1
std::mutex g_heapMutex;
// The first whole span of the heap's address space that asks for large
// pages; 0 while the heap keeps small pages. Under g_heapMutex.
uintptr_t g_heapFrom = 0;

// The kernel keeps a request for large pages per mapping, and every time the
// C library moves the heap's end on it makes a new mapping without one. So
// the heap is made to grow here, by a block larger than its free room is
// after a trim (the end moves kMemHeapRoom on; nothing is touched), and the
// request is made for everything from g_heapFrom to the new end. A block
// below the mapping limit comes from the heap; volatile, so that the
// compiler keeps the pair. Under g_heapMutex.
void AdviseHeap() {
  void* volatile probe = std::malloc(kMemHeapBlockLimit - 4096);
  std::free(probe);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~uintptr_t{kMemLargePage - 1};
  if (end > g_heapFrom) madvise(reinterpret_cast<void*>(g_heapFrom), end - g_heapFrom, MADV_HUGEPAGE);
}

// Each thread that allocates gets a heap of its own from the C library
// (glibc's arenas): one mapping of kThreadHeapBytes at a boundary of that
// size, writable as far as the heap has grown and reserved (no access) after
// that. It grows a page at a time, so its pages are small pages, each a
// fault of its own: on the pool's threads, thousands per import of a large
// scene. Large pages need the whole span writable and asked for, so the
// reserve is made writable here (address space only: nothing is touched;
// the library's own later calls to make it writable change nothing), and
// the first span, whose first pages the library has written already, is
// gathered into a large page where the system can.
constexpr uintptr_t kThreadHeapBytes = uintptr_t{64} << 20;  // glibc's HEAP_MAX_SIZE on 64-bit systems

// Whether [heap, heap + kThreadHeapBytes) is wholly private anonymous
// memory, readable at its start, as a thread's heap is; anything else (the
// main heap, a mapping of a file, another allocator's memory) is left alone.
bool IsAnonymousRange(uintptr_t heap) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  char line[512];
  uintptr_t covered = heap;
  bool ok = true;
  while (ok && covered < heap + kThreadHeapBytes && std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0, inode = 0;
    char perms[8] = {}, path[2] = {};
    const int got = std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %1s", &start, &end, perms, &inode, path);
    if (got < 4 || end <= covered) continue;
    ok = start <= covered && inode == 0 && got == 4 &&
         (std::strcmp(perms, "rw-p") == 0 || (std::strcmp(perms, "---p") == 0 && covered > heap));
    covered = end;
  }
  std::fclose(maps);
  return ok && covered >= heap + kThreadHeapBytes;
}

void ThreadHeapOnLargePages() {
  void* probe = std::malloc(1);
  const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  const uintptr_t heap = at & ~(kThreadHeapBytes - 1);
  if (probe == nullptr || heap == 0 || !IsAnonymousRange(heap)) return;
  // A thread heap's first record points at the heap's own state, just after
  // it (the first heap of the thread's arena; a later one is left alone).
  const uintptr_t* record = reinterpret_cast<const uintptr_t*>(heap);
  if (record[0] <= heap || record[0] >= heap + 4096 || record[2] > kThreadHeapBytes) return;
  void* start = reinterpret_cast<void*>(heap);
  if (mprotect(start, kThreadHeapBytes, PROT_READ | PROT_WRITE) != 0) return;
  madvise(start, kThreadHeapBytes, MADV_HUGEPAGE);
  // Linux's MADV_COLLAPSE (25), which this C library's headers predate;
  // kernels before 6.1 refuse it, and the span keeps small pages.
  const int collapse = 25;
  madvise(start, kMemLargePage, collapse);
}
#else
#define QVT_HEAP_LARGE_PAGES 0
void* AllocLargePages(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void FreeLargePages(void* block, size_t) { std::free(block); }
#endif

}  // namespace

void MemHeapOnLargePages() {
#if QVT_HEAP_LARGE_PAGES
  std::lock_guard<std::mutex> lock(g_heapMutex);
  if (g_heapFrom != 0) return;
  // The heap's end before it grows: what lies below it is the little the
  // program has allocated so far.
  const uintptr_t start = reinterpret_cast<uintptr_t>(sbrk(0));
  if (mallopt(M_TOP_PAD, static_cast<int>(kMemHeapRoom)) != 1 ||
      mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMemHeapBlockLimit)) != 1) {
    return;
  }
  g_heapFrom = (start + kMemLargePage - 1) & ~uintptr_t{kMemLargePage - 1};
  AdviseHeap();
#endif
}

void MemWorkerHeapsOnLargePages() {
#if QVT_HEAP_LARGE_PAGES
  if (sizeof(void*) == 8) ThreadPoolSetWorkerSetup(ThreadHeapOnLargePages);
#endif
}

void MemReleaseFree() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
#if QVT_HEAP_LARGE_PAGES
  // The trim moved the heap's end back; the room it grows into next asks
  // for large pages again.
  std::lock_guard<std::mutex> lock(g_heapMutex);
  if (g_heapFrom != 0) AdviseHeap();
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
  const std::vector<PageRange> pages = LargeBlockPages(blocks, count);
  ParallelFor(static_cast<int>(pages.size()), 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const PageRange& range = pages[static_cast<size_t>(i)];
      madvise(range.first, range.bytes, MADV_DONTNEED);
    }
  });
#endif
  for (int i = 0; i < count; ++i) MemFree(blocks[i]);
}
