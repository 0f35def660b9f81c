// A bounded reader over the bytes of a mesh file already held in memory: the
// input side of the append mode, which reads back a file that may be damaged,
// cut short or made by someone else.
//
// Every read is checked against the bytes that remain; a count is checked,
// before anything is allocated for it, in 64-bit arithmetic against the
// smallest number of bytes its records take on file. The first failed check
// marks the reader failed and keeps a short description of what was wrong;
// every later read then fails too and returns zeros, so a caller may test once
// at the end of a record. Values are little-endian whatever the host.
#pragma once

#include <cstdint>

struct MeshInput {
  const unsigned char* data;
  uint64_t size;
  uint64_t position;
  int failed;
  const char* problem;     // what the first failed check found; null while none
};

void MeshInputInit(MeshInput& input, const unsigned char* data, uint64_t size);

// Marks the reader failed with the problem (the first one is kept). Returns 1.
int MeshInputFail(MeshInput& input, const char* problem);

// Bytes left from the current position (0 after a failure).
uint64_t MeshInputRemaining(const MeshInput& input);

// Each returns 0, or 1 (and fails the reader) when the bytes are not there.
int MeshInputBytes(MeshInput& input, void* out, uint64_t size);
int MeshInputSkip(MeshInput& input, uint64_t size);
int MeshInputU32(MeshInput& input, uint32_t& value);
int MeshInputI32(MeshInput& input, int32_t& value);
int MeshInputF32(MeshInput& input, float& value);
// count 4-byte values (count >= 0), bits kept exactly (a NaN stays the NaN it was).
int MeshInputF32s(MeshInput& input, float* values, int64_t count);
int MeshInputI32s(MeshInput& input, int32_t* values, int64_t count);

// A name field of fieldSize bytes that must hold a NUL; the string goes to
// name (fieldSize bytes), the bytes after the NUL are zeroed.
int MeshInputName(MeshInput& input, char* name, int fieldSize);

// Reads an i32 count and checks it: 0 <= count <= maximum, and count records of
// at least bytesEach bytes (bytesEach >= 1) fit in what remains after the count.
int MeshInputCount(MeshInput& input, int32_t& count, uint64_t bytesEach, int32_t maximum = INT32_MAX);

// Seeks to an absolute position (at most the size).
int MeshInputSeek(MeshInput& input, uint64_t position);
