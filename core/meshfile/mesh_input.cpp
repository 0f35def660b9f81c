/*
 * Reads little-endian values out of a byte buffer already in memory, checking each read against
 * the bytes that remain. Every reader asks MeshInputRemaining first and on a shortfall goes
 * through MeshInputFail, which sets the sticky failed flag and keeps only the first problem. Once
 * failed, Remaining reports 0, so every later read also fails and zeroes its output; a caller can
 * read a whole record and test input.failed once. MeshInputCount checks a count against the bytes
 * that follow before the caller allocates anything for it.
 */
#include "core/meshfile/mesh_input.h"

#include <cstring>

namespace {

// Bytes are combined lowest first, so the result does not depend on the host's byte order; for
// example, the bytes 01 02 00 00 give 0x0201 = 513.
uint32_t LittleEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void MeshInputInit(MeshInput& input, const unsigned char* data, uint64_t size) {
  input.data = data;
  // A null data pointer counts as an empty buffer, so every read fails without touching it.
  input.size = data != nullptr ? size : 0;
  input.position = 0;
  input.failed = 0;
  input.problem = nullptr;
}

int MeshInputFail(MeshInput& input, const char* problem) {
  // Only the first problem is kept, because the reads that fail after it would otherwise replace
  // the real cause with "the file ends inside a field".
  if (!input.failed) {
    input.failed = 1;
    input.problem = problem;
  }
  return 1;
}

uint64_t MeshInputRemaining(const MeshInput& input) {
  // Returning 0 after a failure is what makes every later read of a non-zero size fail.
  return input.failed || input.position > input.size ? 0 : input.size - input.position;
}

int MeshInputBytes(MeshInput& input, void* out, uint64_t size) {
  if (input.failed || size > MeshInputRemaining(input)) {
    // The output is zeroed so that a caller reading on after a failure sees zeros, not stale
    // bytes.
    if (size != 0) std::memset(out, 0, static_cast<size_t>(size));
    return MeshInputFail(input, "the file ends inside a field");
  }
  if (size != 0) std::memcpy(out, input.data + input.position, static_cast<size_t>(size));
  input.position += size;
  return 0;
}

int MeshInputSkip(MeshInput& input, uint64_t size) {
  if (input.failed || size > MeshInputRemaining(input)) return MeshInputFail(input, "the file ends inside a field");
  input.position += size;
  return 0;
}

int MeshInputU32(MeshInput& input, uint32_t& value) {
  value = 0;
  // The value is set to 0 first, so a failed read leaves 0.
  if (input.failed || MeshInputRemaining(input) < 4) return MeshInputFail(input, "the file ends inside a field");
  value = LittleEndian(input.data + input.position);
  input.position += 4;
  return 0;
}

int MeshInputI32(MeshInput& input, int32_t& value) {
  uint32_t bits = 0;
  int result = MeshInputU32(input, bits);
  // The bits are reinterpreted as two's complement, so 0xFFFFFFFF gives -1.
  value = static_cast<int32_t>(bits);
  return result;
}

int MeshInputF32(MeshInput& input, float& value) {
  uint32_t bits = 0;
  int result = MeshInputU32(input, bits);
  std::memcpy(&value, &bits, sizeof value);
  return result;
}

int MeshInputI32s(MeshInput& input, int32_t* values, int64_t count) {
  // A count of zero or less reads nothing and leaves values untouched, so values may be null. It
  // reports only whether the reader had already failed.
  if (count <= 0) return input.failed;
  // Dividing the remaining bytes avoids the overflow that count * 4 could cause; for example, 10
  // remaining bytes allow 2 values, and 3 fail.
  if (input.failed || static_cast<uint64_t>(count) > MeshInputRemaining(input) / 4) {
    std::memset(values, 0, static_cast<size_t>(count) * 4);
    return MeshInputFail(input, "the file ends inside a field");
  }
  const unsigned char* p = input.data + input.position;
  for (int64_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(LittleEndian(p + 4 * i));
  input.position += static_cast<uint64_t>(count) * 4;
  return 0;
}

int MeshInputF32s(MeshInput& input, float* values, int64_t count) {
  if (count <= 0) return input.failed;
  if (input.failed || static_cast<uint64_t>(count) > MeshInputRemaining(input) / 4) {
    std::memset(values, 0, static_cast<size_t>(count) * 4);
    return MeshInputFail(input, "the file ends inside a field");
  }
  const unsigned char* p = input.data + input.position;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t bits = LittleEndian(p + 4 * i);
    std::memcpy(values + i, &bits, 4);
  }
  input.position += static_cast<uint64_t>(count) * 4;
  return 0;
}

int MeshInputName(MeshInput& input, char* name, int fieldSize) {
  // The whole fixed-size field is consumed, so the position moves by fieldSize however short the
  // name is.
  if (MeshInputBytes(input, name, static_cast<uint64_t>(fieldSize)) != 0) return 1;
  const void* end = std::memchr(name, '\0', static_cast<size_t>(fieldSize));
  if (end == nullptr) {
    std::memset(name, 0, static_cast<size_t>(fieldSize));
    return MeshInputFail(input, "a name without its terminating zero");
  }
  // Whatever followed the terminator is not part of the name.
  char* after = static_cast<char*>(const_cast<void*>(end));
  // For example, with a 100-byte field holding "ab" and its NUL at index 2, the 98 bytes from
  // index 2 to the end are zeroed.
  std::memset(after, 0, static_cast<size_t>(name + fieldSize - after));
  return 0;
}

int MeshInputCount(MeshInput& input, int32_t& count, uint64_t bytesEach, int32_t maximum) {
  if (MeshInputI32(input, count) != 0) return 1;
  if (count < 0 || count > maximum) {
    count = 0;
    return MeshInputFail(input, "a count out of range");
  }
  // Division instead of multiplication: no product can overflow.
  if (bytesEach != 0 && static_cast<uint64_t>(count) > MeshInputRemaining(input) / bytesEach) {
    count = 0;
    return MeshInputFail(input, "a count larger than the bytes that follow");
  }
  return 0;
}

int MeshInputSeek(MeshInput& input, uint64_t position) {
  if (input.failed) return 1;
  // A position equal to the size is allowed, which places the reader at the end with nothing left
  // to read. A seek never clears a failure.
  if (position > input.size) return MeshInputFail(input, "a position outside the file");
  input.position = position;
  return 0;
}
