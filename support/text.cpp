/*
 * Compares lowered bytes pairwise; the final check rejects unequal lengths.
 */
#include "support/text.h"

int TextEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (TextLowerAscii(*a) != TextLowerAscii(*b)) return 0;
  }
  return *a == *b ? 1 : 0;
}
