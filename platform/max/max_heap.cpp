/*
 * Backs the host heap with malloc and free, keeping an atomic count of live blocks, and keeps
 * failed-assertion reports in file-level state read back through the Host* queries.
 */
#include "platform/max/max_heap.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<int> gLiveBlocks{0};
int gAssertCount = 0;
int gAssertLine = 0;
std::string gAssertFile;

}  // namespace

void* HostHeapAlloc(size_t size) {
  // A 0-byte request asks for 1, so null only means the allocation failed and every success is one
  // counted block.
  void* block = std::malloc(size ? size : 1);
  if (block) ++gLiveBlocks;
  return block;
}

void HostHeapFree(void* block) {
  if (!block) return;
  --gLiveBlocks;
  std::free(block);
}

int HostHeapLiveBlocks() { return gLiveBlocks.load(); }

#if QVT_MAX_HOST_HEAP
void* MaxHeapOperators::operator new(size_t size) {
  void* block = HostHeapAlloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* MaxHeapOperators::operator new(size_t size, const std::nothrow_t&) noexcept { return HostHeapAlloc(size); }

void MaxHeapOperators::operator delete(void* block) noexcept { HostHeapFree(block); }

void MaxHeapOperators::operator delete(void* block, const std::nothrow_t&) noexcept { HostHeapFree(block); }
#endif

void zfree(void* block) { std::free(block); }

void assert1(int line, const char* file) {
  ++gAssertCount;
  gAssertLine = line;
  // The file name is copied so the report outlives the caller's string; null becomes empty.
  gAssertFile = file ? file : "";
}

int HostAssertCount() { return gAssertCount; }
int HostLastAssertLine() { return gAssertLine; }
const char* HostLastAssertFile() { return gAssertFile.c_str(); }
