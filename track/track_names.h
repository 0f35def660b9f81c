// Object-name markers of the track builder. Artists mark what an object is by
// substrings of its name ("TRKASPH", "WLLCONC", "DECAL_", "INVISIBLE"...),
// compared without regard to case: the name is upper-cased (ASCII letters
// only) and each marker, written in upper case, is looked for as a substring.
#pragma once

#include <string>

// The upper-cased copy of an object name, made once and asked about several
// markers. Reads at most kObjectNameSize characters (core/scene.h) of name.
class TrackName {
 public:
  explicit TrackName(const char* name);
  // True when the upper-cased name holds marker (given in upper case).
  bool Has(const char* marker) const;
  // True when it holds any of the count markers.
  bool HasAny(const char* const* markers, int count) const;
  template <int N>
  bool HasAny(const char* const (&markers)[N]) const {
    return HasAny(markers, N);
  }

 private:
  std::string upper_;
};
