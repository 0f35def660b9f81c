// Block configuration files: the lights file, the animation configuration
// file, the bitmap side files (.shd, .lyr, .flg) and the grass files (.grs).
//
// Syntax, line by line (lines of up to 1023 characters; the rest of a longer
// line reads as a line of its own):
//   - a line is cut at its first ';' (comment) and stripped of blanks
//     (space, tab, carriage return, line feed) at both ends;
//   - "{" alone opens a block, "}" alone closes the innermost one (a "}"
//     with no block open is ignored);
//   - a line with '=' is a key line: key = the text before the first '='
//     (trailing blanks cut), value = the text after it (leading blanks cut;
//     further '=' stay in the value);
//   - any other line, empty ones included, is a name line: a block's name is
//     the last name line before its "{".
//
//   num_lights = 2
//   light0
//   {
//     type = 1          ; key path light0/type
//     spot
//     {
//       innerangle = 30 ; key path light0/spot/innerangle
//     }
//   }
//
// A key path names the blocks from the outermost inward, then the key, with
// '/' between (at most 8 parts of at most 99 characters, 111 characters in
// all); it is built printf-style by the getters. Names and keys are compared
// without regard to case (ASCII letters). A value is found only when every
// enclosing block matches its part and the key stands directly in the
// innermost one; the first occurrence in the file wins. CfgOpen reads the
// file once into an index of its key paths; a lookup then costs about one
// hash per part of its path, whatever the size of the file.
//
// Files load through FileOpen (disk, .pkz packages, cipher trailer). At most
// 10 files are open at once; a handle is 1..10. Single-threaded.
#pragma once

#include <string>
#include <unordered_map>

#if defined(__MINGW32__)
// mingw-w64's C++ builds use its C99 printf, which follows GNU rules.
#define QVT_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define QVT_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QVT_PRINTF_FORMAT(fmt, args)
#endif

constexpr int kCfgSlots = 10;

struct ConfigSlot {
  int inUse = 0;  // 0 free, 1 open
  // Blocks that a key path can reach: "<parent block>/<name in lower case>"
  // gives the block's number (the file itself is block 0). Blocks of the
  // same name in the same block are one: a lookup sees only names.
  std::unordered_map<std::string, int> blocks;
  // "<block>/<key in lower case>": the value of the key's first line there.
  std::unordered_map<std::string, std::string> keys;
};

struct FileLookup;

// 0 and a handle 1..10; 1 and handle 0 when all slots are in use or the
// file cannot be loaded.
int CfgOpen(int* handle, const char* path);
// The same with FileOpen's lookup (file.h): also 2 and handle 0 when the
// file is larger than lookup.maxBytes (nothing read).
int CfgOpen(int* handle, const char* path, const FileLookup& lookup);
// The value of the key path into out (at most outSize - 1 characters, always
// terminated). 1 for a bad handle (out untouched) or a missing key (out
// empty).
int CfgGetString(int handle, char* out, int outSize, const char* format, ...) QVT_PRINTF_FORMAT(4, 5);
// The value read as a base-10 integer (the leading number; none gives 0).
// 1 with *out = 0 for a bad handle or a missing key. A list "5,7" gives 5.
int CfgGetInt(int handle, int* out, const char* format, ...) QVT_PRINTF_FORMAT(3, 4);
// The value read as a float with '.' as the decimal point whatever the
// process locale. 1 with *out = 0 for a bad handle or a missing key. "0,5"
// gives 0: the comma separates list items.
int CfgGetFloat(int handle, float* out, const char* format, ...) QVT_PRINTF_FORMAT(3, 4);
// Up to count comma-separated numbers of the value at path (no formatting);
// numbers without an item stay 0, items beyond count are ignored. 1 for
// count < 1, a bad handle or a missing key (the count numbers are 0).
int CfgGetIntList(int handle, int* out, int count, const char* path);
int CfgGetFloatList(int handle, float* out, int count, const char* path);
// 0; 1 for a bad handle.
int CfgClose(int handle);

// The lookup behind every getter: 0 and the value (bounded by outSize), or 1
// and an empty out.
int CfgLookup(const ConfigSlot* slot, char* out, int outSize, const char* path);
// First character that is not a space, tab, carriage return or line feed
// (null for null).
char* CfgSkipBlanks(char* text);
// Start of the trailing run of blanks, where a caller writes the terminator
// (null for null).
char* CfgTrimEnd(char* text);
