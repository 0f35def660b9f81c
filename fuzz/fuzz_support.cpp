#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// Heap use is counted in the libFuzzer build with AddressSanitizer, whose
// allocator calls hooks on every allocation and knows every block's size.
#if defined(QVT_LIBFUZZER) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVT_FUZZ_COUNT_MEMORY 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#if defined(_WIN32)
#include <process.h>
#define QVT_GETPID _getpid
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#define QVT_GETPID getpid
#endif

namespace fs = std::filesystem;

namespace {

std::string* g_scratch = nullptr;

void RemoveScratch() {
  if (!g_scratch) return;
  std::error_code ec;
  fs::remove_all(fs::u8path(*g_scratch), ec);
}

// Scratch folders of earlier runs that ended without cleaning up (a finding
// stops the program at once): those whose process is gone are removed.
void RemoveStaleScratch(const fs::path& base) {
#if !defined(_WIN32)
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, 9, "qvt-fuzz-") != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + 9, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
#else
  (void)base;
#endif
}

}  // namespace

const std::string& FuzzScratchFolder() {
  if (!g_scratch) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
    RemoveStaleScratch(base);
    fs::path folder = base / ("qvt-fuzz-" + std::to_string(QVT_GETPID()));
    fs::create_directories(folder, ec);
    g_scratch = new std::string(folder.generic_u8string() + "/");
    std::atexit(RemoveScratch);
  }
  return *g_scratch;
}

std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = FuzzScratchFolder() + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail("cannot write the scratch file %s", path.c_str());
  if (size != 0 && std::fwrite(data, 1, size, file) != size) FuzzFail("cannot write %s", path.c_str());
  if (std::fclose(file) != 0) FuzzFail("cannot close %s", path.c_str());
  return path;
}

void FuzzClearScratch() {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(FuzzScratchFolder()), ec)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void FuzzFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "FUZZ FINDING: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

#if defined(QVT_FUZZ_COUNT_MEMORY)

namespace {

// Counted only while a target measures; the hooks run on every allocation of
// the process, so they stay cheap.
bool g_counting = false;
size_t g_current = 0;
size_t g_peak = 0;

void OnMalloc(const volatile void*, size_t size) {
  if (!g_counting) return;
  g_current += size;
  if (g_current > g_peak) g_peak = g_current;
}

void OnFree(const volatile void* pointer) {
  if (!g_counting || !pointer) return;
  // Blocks allocated before counting began may be freed now: never below 0.
  size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(pointer));
  g_current = size < g_current ? g_current - size : 0;
}

}  // namespace

void FuzzMemoryBegin() {
  static bool installed = false;
  if (!installed) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    installed = true;
  }
  g_current = 0;
  g_peak = 0;
  g_counting = true;
}

size_t FuzzMemoryEnd() {
  g_counting = false;
  return g_peak;
}

#else

void FuzzMemoryBegin() {}
size_t FuzzMemoryEnd() { return 0; }

#endif
