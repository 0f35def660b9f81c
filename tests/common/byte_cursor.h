// A little-endian reader over a file's bytes for the file readers of the
// tests: the first problem is recorded with its offset, and every read after
// it gives zeros, so a reader can run to its end and report one problem.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads bytes[at .. end); problem holds the first fault found.
struct ByteCursor {
  const std::vector<unsigned char>& bytes;
  uint64_t at = 0;
  uint64_t end;
  std::string problem;

  ByteCursor(const std::vector<unsigned char>& b, uint64_t limit) : bytes(b), end(limit) {}

  bool ok() const { return problem.empty(); }
  void Fail(const std::string& what) {
    if (problem.empty()) problem = what + " at offset " + std::to_string(at);
  }
  bool Has(uint64_t n) {
    if (!ok()) return false;
    if (n > end - at) {
      Fail("file ends early (" + std::to_string(n) + " bytes wanted)");
      return false;
    }
    return true;
  }
  uint32_t U32() {
    if (!Has(4)) return 0;
    const unsigned char* p = bytes.data() + at;
    at += 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  void F32s(float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = F32();
  }
  std::vector<float> F32Vector(uint64_t n) {
    if (!Has(n * 4)) return {};
    std::vector<float> v(static_cast<size_t>(n));
    F32s(v.data(), v.size());
    return v;
  }
  std::vector<int32_t> I32Vector(uint64_t n) {
    if (!Has(n * 4)) return {};
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t& x : v) x = I32();
    return v;
  }
  void Bytes(void* out, uint64_t n) {
    if (n == 0) return;
    if (!Has(n)) {
      std::memset(out, 0, static_cast<size_t>(n));
      return;
    }
    std::memcpy(out, bytes.data() + at, static_cast<size_t>(n));
    at += n;
  }
  std::string Name() {
    char field[100];
    Bytes(field, 100);
    if (!ok()) return {};
    if (std::memchr(field, 0, 100) == nullptr) Fail("name without terminator");
    for (size_t i = std::strlen(field); i < 100; ++i)
      if (field[i] != 0) Fail("name field not zero-padded");
    return std::string(field);
  }
  // A count followed by n records of at least each bytes.
  int32_t Count(uint64_t each, const char* what) {
    int32_t n = I32();
    if (!ok()) return 0;
    if (n < 0 || (each != 0 && static_cast<uint64_t>(n) > (end - at) / each)) {
      Fail(std::string("impossible ") + what + " " + std::to_string(n));
      return 0;
    }
    return n;
  }
};
