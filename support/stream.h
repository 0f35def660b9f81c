// MemoryStream: a byte buffer with a read position. Every loaded file is one
// (see file.h); the package reader and the ini writer use streams directly.
//
// Sizes and positions are signed 32-bit byte counts; the position always lies
// within 0..size. A stream is a plain record embedded by value in its owner
// and starts zero-filled (no buffer, size 0).
#pragma once

struct MemoryStream {
  unsigned char* data;  // owned; allocated by StreamAlloc through MemAlloc
  int size;             // valid bytes in data
  int position;         // read position, 0..size
};

// New buffer of size bytes (uninitialised), size set, position 0. Any old
// buffer is not freed. Returns 1 (stream unchanged) for a negative size or a
// failed allocation.
int StreamAlloc(MemoryStream* stream, int size);
// 1 when the position equals the size, else 0.
int StreamAtEnd(const MemoryStream* stream);
// whence 0: from the start, 1: from the position, 2: from the end (offset
// added to size). Targets outside 0..size are clamped, not reported. Returns
// 1 for any other whence (position unchanged).
int StreamSeek(MemoryStream* stream, int offset, int whence);
// Copies bytes from the position into buffer until the end of the data, max-1
// bytes, or a line feed; the line feed is consumed and not stored, a carriage
// return is kept. The buffer (at least max bytes) is always terminated. At the
// end of the data the call succeeds with an empty line. Returns 1 for max < 1
// (buffer untouched).
int StreamReadLine(MemoryStream* stream, int max, char* buffer);
// Copies min(count, size - position) bytes into buffer (at least count bytes)
// and returns that number; 0 at the end or for count <= 0.
int StreamRead(MemoryStream* stream, int count, void* buffer);
// Frees the buffer; size and position become 0.
void StreamFree(MemoryStream* stream);
