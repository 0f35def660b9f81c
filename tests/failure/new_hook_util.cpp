// The program's own operator new and delete: every allocation of the C++
// library passes the allocation-failure hook (MemTestAllocationFails), so
// that a container failing anywhere is part of the sweep. Also the plug-in's
// log kept without allocating (new_hook_util.h).
#include "failure/new_hook_util.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/memory.h"

namespace {

void* Allocate(std::size_t size) {
  if (MemTestAllocationFails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

char g_pluginLog[1 << 16];
size_t g_pluginLogLength = 0;

}  // namespace

void ResetPluginLog() {
  g_pluginLogLength = 0;
  g_pluginLog[0] = '\0';
}

// A line that does not fit is dropped: the sink may not allocate.
void KeepPluginLine(const char* line) {
  const size_t length = std::strlen(line);
  if (g_pluginLogLength + length + 2 > sizeof g_pluginLog) return;
  std::memcpy(g_pluginLog + g_pluginLogLength, line, length);
  g_pluginLogLength += length;
  g_pluginLog[g_pluginLogLength++] = '\n';
  g_pluginLog[g_pluginLogLength] = '\0';
}

std::string KeptPluginLog() { return std::string(g_pluginLog, g_pluginLogLength); }

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
