// The FBX reader's memory rule, checked by both FBX targets: reading a file
// of n bytes may hold at most kFbxMemoryPerByte x n + kFbxMemoryConstant
// bytes of heap at any moment (the file's own bytes included).
#pragma once

#include <cstddef>

#include "fuzz/fuzz_support.h"

constexpr size_t kFbxMemoryPerByte = 64;
constexpr size_t kFbxMemoryConstant = size_t(1) << 20;

inline void FuzzCheckFbxMemory(size_t peak, size_t fileSize, const char* stage) {
  const size_t limit = kFbxMemoryPerByte * fileSize + kFbxMemoryConstant;
  if (peak > limit)
    FuzzFail("%s of a %zu-byte file held %zu bytes of heap, above the limit of %zu", stage, fileSize, peak,
             limit);
}
