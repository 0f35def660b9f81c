// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A folder of this process's own under the temporary folder (made on first
// use, removed with everything in it when the process ends); ends with '/'.
const std::string& FuzzScratchFolder();

// Writes size bytes to FuzzScratchFolder() + name and returns that path.
std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Removes everything inside the scratch folder but the folder itself.
void FuzzClearScratch();

// Peak heap use between FuzzMemoryBegin() and FuzzMemoryEnd(): bytes
// allocated and not yet freed at the worst moment, counted from the start.
// Only the libFuzzer build counts (through the sanitizer's allocation hooks);
// elsewhere FuzzMemoryEnd() returns 0.
void FuzzMemoryBegin();
size_t FuzzMemoryEnd();

// Stops the program with a message on standard error (a finding) when a
// reader broke a rule the target checks, such as a memory limit.
[[noreturn]] void FuzzFail(const char* format, ...)
#if defined(__MINGW32__)
    // mingw-w64's C++ builds format with its own C99 printf (GNU rules).
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// FNV-1a over bytes: a digest of what a reader gave, to compare two reads.
struct FuzzDigest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void AddNumber(T v) {
    Add(&v, sizeof v);
  }
};
