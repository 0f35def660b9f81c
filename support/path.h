// Pieces of a path. Separators are '/' and '\'; a drive ends at ':'.
//
// PathGetFolder and PathGetBaseName return their own static 260-character
// buffers, valid until the next call of the same function. A path too long
// for the buffer is cut to its first 259 characters before it is split.
// PathGetExtension returns a pointer into the caller's path (after the last
// '.' anywhere in it, separators not considered) or one static empty string.
#pragma once

constexpr int kPathMax = 260;

const char* PathGetFolder(const char* path);
// The file name from the last separator (or ':') on, cut at its FIRST '.':
// 'grass.old.grs' gives 'grass'.
const char* PathGetBaseName(const char* path);
const char* PathGetExtension(const char* path);
