#include "support/cipher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kTrailerMagic = 0x43525950;  // "PYRC"
constexpr int kTrailerSize = 12;
// The key the system's files are enciphered with unless the environment says
// otherwise; a setting, so that it is not wired into every build.
constexpr char kDefaultKey[] = "Tq9&Hm#Wz!Ke4pBv";
constexpr int kMaxKeyLength = 256;  // RC4 never uses more key bytes

std::uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Rc4Step(Rc4State* state) {
  state->i = (state->i + 1) & 255;
  state->j = (state->j + state->s[state->i]) & 255;
  unsigned char t = state->s[state->i];
  state->s[state->i] = state->s[state->j];
  state->s[state->j] = t;
}

}  // namespace

void Rc4Init(Rc4State* state, const unsigned char* key, int keyLength, int discard) {
  state->i = 0;
  state->j = 0;
  for (int k = 0; k < 256; ++k) state->s[k] = static_cast<unsigned char>(k);
  int index = 0;
  for (int k = 0; k < 256; ++k) {
    index = (index + state->s[k] + key[k % keyLength]) & 255;
    unsigned char t = state->s[k];
    state->s[k] = state->s[index];
    state->s[index] = t;
  }
  for (int k = 0; k < discard; ++k) Rc4Step(state);
}

void Rc4Apply(Rc4State* state, unsigned char* buffer, int length) {
  for (int k = 0; k < length; ++k) {
    Rc4Step(state);
    buffer[k] ^= state->s[(state->s[state->i] + state->s[state->j]) & 255];
  }
}

namespace {

struct Key {
  unsigned char bytes[kMaxKeyLength];
  int length;
};

Key ReadKey() {
  Key key{};
  const char* text = std::getenv("QVT_CIPHER_KEY");
  if (!text || !*text) text = kDefaultKey;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(kMaxKeyLength)) n = kMaxKeyLength;
  std::memcpy(key.bytes, text, n);
  key.length = static_cast<int>(n);
  return key;
}

}  // namespace

const unsigned char* CipherKey(int* length) {
  // Files are read side by side on the pool's threads: the initialiser of a
  // function's static runs once, and every other first caller waits for it.
  static const Key key = ReadKey();
  *length = key.length;
  return key.bytes;
}

int FileDecipherTrailer(MemoryStream* stream) {
  stream->position = 0;
  if (stream->size < kTrailerSize) return 0;
  const unsigned char* trailer = stream->data + stream->size - kTrailerSize;
  std::uint32_t magic = ReadLe32(trailer);
  std::uint32_t discard = ReadLe32(trailer + 4);
  std::uint32_t plainLength = ReadLe32(trailer + 8);
  if (magic != kTrailerMagic || plainLength != static_cast<std::uint32_t>(stream->size - kTrailerSize) ||
      discard > kCipherMaxDiscard)
    return 0;
  int keyLength = 0;
  const unsigned char* key = CipherKey(&keyLength);
  Rc4State state;
  Rc4Init(&state, key, keyLength, static_cast<int>(discard) + 256);
  Rc4Apply(&state, stream->data, static_cast<int>(plainLength));
  stream->size -= kTrailerSize;
  return 1;
}
