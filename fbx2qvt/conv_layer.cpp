/*
 * Moves file vectors into scene space and compares texts without regard to ASCII case.
 */
#include "fbx2qvt/conv_layer.h"

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void ConvVectorToScene(Vec3& v, const Mat44& g) {
  Mat44TransformVector(v, g, v);
  Vec3Normalize(v, v);
}

bool ConvSameTextIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = AsciiLower(*a);
    if (ca != AsciiLower(*b)) return false;
    // Both strings end here together, since the mismatch test came first.
    if (ca == '\0') return true;
  }
}
