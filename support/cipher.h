// Cipher trailer: a loaded file may end with 12 bytes, three little-endian
// u32: the magic 0x43525950 (the bytes "PYRC" in file order), a discard count
// and the plain length (file size - 12). The bytes before the trailer are the
// RC4 cipher text of the content, under the cipher key with 256 + discard
// count keystream bytes dropped first.
//
// The key comes from the environment variable QVT_CIPHER_KEY, read once on
// first use; when it is unset or empty the system's standard key applies.
#pragma once

#include "support/stream.h"

struct Rc4State {
  int i;
  int j;
  unsigned char s[256];
};

// RC4 key schedule over keyLength (1 or more) key bytes, then discard
// generator steps without output (a negative discard runs none).
void Rc4Init(Rc4State* state, const unsigned char* key, int keyLength, int discard);
// XORs length bytes of buffer in place with the keystream; the state carries
// on between calls.
void Rc4Apply(Rc4State* state, unsigned char* buffer, int length);

// The largest discard count that is honoured. A trailer asking for more is
// not a trailer of ours: the file is used unchanged rather than running
// billions of generator steps.
constexpr unsigned kCipherMaxDiscard = 1u << 24;

// The key bytes in use and their count (read once from QVT_CIPHER_KEY).
const unsigned char* CipherKey(int* length);

// When the stream's last 12 bytes form a valid trailer (magic, plain length =
// size - 12, discard count within kCipherMaxDiscard), deciphers the content
// in place and drops the trailer from the size; returns 1 then, else 0 with
// the data unchanged. The position ends at 0 in both cases.
int FileDecipherTrailer(MemoryStream* stream);
