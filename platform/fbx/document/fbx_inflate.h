// zlib streams: the compressed arrays of binary FBX files are zlib streams
// (a two-byte header, deflate blocks, the Adler-32 of the data), each
// inflating to an array whose size the file states beforehand.
//
// ZlibInflate decodes a whole stream into a buffer of that size in one call:
// no state outlives the call, so any number of threads may inflate at once.
// The checksum of a large output (4 MB and more) is summed on the thread
// pool (support/thread_pool.h), which the call then shares.
// Every input is safe: a damaged, cut-off or hostile stream gives a result
// naming the fault, never a read outside `in` or a write outside `out`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fbx {

struct InflateResult {
  enum Status {
    kOk,       // the stream ended, its checksum matched and it filled out exactly
    kShort,    // the stream ended (checksum matched) after `produced` < outSize bytes
    kLong,     // the stream holds more than outSize bytes
    kDamaged,  // not a valid stream: `fault` says why
  };
  Status status = kDamaged;
  size_t produced = 0;        // bytes written to out
  const char* fault = "";     // kDamaged: what is wrong ("invalid block type", ...)
};

// Inflates the zlib stream in[0, inSize) into out[0, outSize). Bytes after
// the end of the stream are ignored. out may be null when outSize is 0.
InflateResult ZlibInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

// Adler-32 of data[0, size) continued from `adler` (1 for a fresh sum).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace fbx
