/*
 * Implements the stream calls over the caller's record, keeping position within 0..size after each
 * call.
 */
#include "support/stream.h"

#include <cstring>

#include "support/memory.h"

int StreamAlloc(MemoryStream* stream, int size) {
  if (size < 0) return 1;
  void* data = MemAlloc(size);
  if (!data) return 1;
  stream->data = static_cast<unsigned char*>(data);
  stream->size = size;
  stream->position = 0;
  return 0;
}

int StreamAtEnd(const MemoryStream* stream) { return stream->position == stream->size ? 1 : 0; }

int StreamSeek(MemoryStream* stream, int offset, int whence) {
  // 64-bit arithmetic: offset + size must not wrap before it is clamped.
  long long target;
  switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<long long>(offset) + stream->position; break;
    case 2: target = static_cast<long long>(offset) + stream->size; break;
    default: return 1;
  }
  // Clamps the high end first, then the low: offset -5 from position 3 gives -2, then 0; offset 10
  // from the end of size 8 gives 18, then 8.
  if (target > stream->size) target = stream->size;
  if (target < 0) target = 0;
  stream->position = static_cast<int>(target);
  return 0;
}

int StreamReadLine(MemoryStream* stream, int max, char* buffer) {
  if (max < 1) return 1;
  int pos = stream->position;
  int n = 0;
  // Stops after max - 1 bytes so the terminator fits; the rest of a longer line stays for the next
  // call.
  while (pos < stream->size && n < max - 1) {
    unsigned char c = stream->data[pos++];
    if (c == '\n') break;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  stream->position = pos;
  return 0;
}

int StreamRead(MemoryStream* stream, int count, void* buffer) {
  if (count <= 0) return 0;
  // With count 10, size 8 and position 5, left is 3: three bytes are copied and position reaches
  // 8.
  int left = stream->size - stream->position;
  int n = count < left ? count : left;
  if (n > 0) std::memcpy(buffer, stream->data + stream->position, static_cast<size_t>(n));
  stream->position += n;
  return n;
}

void StreamFree(MemoryStream* stream) {
  MemFree(stream->data);
  stream->data = nullptr;
  stream->size = 0;
  stream->position = 0;
}
