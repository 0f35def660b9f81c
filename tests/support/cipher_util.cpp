/*
 * Builds expected data for the cipher tests with a plain RC4. ReferenceKeystream runs the key
 * schedule and emits keystream bytes. EncipherWithTrailer XORs plain text with a later slice of
 * that stream and appends a three-field trailer.
 */
#include "cipher_util.h"

#include <utility>

std::string ReferenceKeystream(const std::string& key, size_t n) {
  unsigned char s[256];
  for (int k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
  for (int k = 0, j = 0; k < 256; ++k) {
    // key must not be empty: its bytes repeat cyclically through the 256 schedule steps.
    j = (j + s[k] + static_cast<unsigned char>(key[k % key.size()])) % 256;
    std::swap(s[k], s[j]);
  }
  std::string out;
  for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    std::swap(s[i], s[j]);
    out += static_cast<char>(s[(s[i] + s[j]) % 256]);
  }
  return out;
}

std::string EncipherWithTrailer(const std::string& plain, const std::string& key, std::uint32_t discardCount,
                                long long plainLength) {
  // For discard 1000 and 5 bytes of plain text, 1261 keystream bytes are made and only the last 5
  // are kept.
  std::string stream = ReferenceKeystream(key, 256 + discardCount + plain.size()).substr(256 + discardCount);
  std::string out = plain;
  for (size_t k = 0; k < out.size(); ++k) out[k] = static_cast<char>(out[k] ^ stream[k]);
  std::uint32_t fields[3] = {0x43525950, discardCount,
                             static_cast<std::uint32_t>(plainLength < 0 ? static_cast<long long>(plain.size())
                                                                        : plainLength)};
  // Each field goes out low byte first, so a 3-byte plain text gives a 15-byte file.
  for (std::uint32_t v : fields)
    for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 255);
  return out;
}
