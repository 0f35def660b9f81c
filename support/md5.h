// MD5 message digests (RFC 1321), used for the digest of a bitmap's pixels.
//
// Md5Init, then Md5Update any number of times, then Md5Final, which writes
// the 16-byte digest and zero-fills the context. A context belongs to its
// caller; there is no shared state.
#pragma once

#include <cstdint>

struct Md5Context {
  std::uint32_t state[4];     // A, B, C, D
  std::uint32_t count[2];     // message length in bits, low word first
  unsigned char buffer[64];   // bytes of an incomplete block
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, std::uint32_t length);
// Pads, appends the bit length and writes the four state words little-endian.
void Md5Final(unsigned char digest[16], Md5Context* context);

// The internal steps of RFC 1321: one 64-byte block into the state, and the
// conversions between u32 words and little-endian bytes (length in bytes, a
// multiple of 4).
void Md5Transform(std::uint32_t state[4], const unsigned char block[64]);
void Md5Encode(unsigned char* out, const std::uint32_t* in, std::uint32_t length);
void Md5Decode(std::uint32_t* out, const unsigned char* in, std::uint32_t length);
