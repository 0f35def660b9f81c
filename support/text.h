// Small text helpers shared by the readers of names and paths.
#pragma once

// The ASCII letter lowered; every other byte as it is.
inline char TextLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 1 when a and b are the same text without regard to the case of ASCII
// letters (as names and paths are matched on Windows file systems), else 0.
int TextEqualNoCase(const char* a, const char* b);
