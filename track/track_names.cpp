/*
 * Builds the upper-cased copy of a name one character at a time and answers marker queries by
 * substring search over that copy.
 */
#include "track/track_names.h"

#include "core/scene.h"

TrackName::TrackName(const char* name) {
  if (name == nullptr) return;
  // Stops at the terminator or after kObjectNameSize characters, so a name without a terminator is
  // cut off there.
  for (int i = 0; i < kObjectNameSize && name[i] != '\0'; ++i) {
    char c = name[i];
    upper_.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

bool TrackName::Has(const char* marker) const { return upper_.find(marker) != std::string::npos; }

bool TrackName::HasAny(const char* const* markers, int count) const {
  for (int i = 0; i < count; ++i)
    if (Has(markers[i])) return true;
  return false;
}
