// Enciphered files for tests, made with a reference RC4 of the tests' own.
#pragma once

#include <cstdint>
#include <string>

// Plain text enciphered with key, 256 + discardCount keystream bytes
// dropped, followed by the 12-byte trailer "PYRC", discardCount and
// plainLength (the real length unless given).
std::string EncipherWithTrailer(const std::string& plain, const std::string& key, std::uint32_t discardCount,
                                long long plainLength = -1);
// The first n keystream bytes of RC4 under key, nothing dropped.
std::string ReferenceKeystream(const std::string& key, size_t n);
