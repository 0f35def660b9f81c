// Temporary files beside a target, for writers that put a file in place by
// writing a temporary file and renaming it over the target.
//
// Each temporary file gets a fresh name of its own, "<target>.<8 hex
// digits>.tmp", and is created exclusively: a file, folder or link that
// already has the name is never opened, truncated, followed or removed (it
// is not ours), another name is tried instead. Two writers of one target
// never share a temporary file.
//
// Windows refuses names longer than kTempFileLongestName characters in the
// functions we use, so where "<target>.<8 hex digits>.tmp" would be longer,
// the temporary file is "<target's folder>~<8 hex digits>.tmp" (the same
// rule on every platform, so that every build behaves alike).
#pragma once

#include <cstddef>
#include <cstdio>

// Characters the temporary name adds to the target's name, at the most.
constexpr size_t kTempFileSuffixLength = 13;  // ".%08x.tmp"
// The longest temporary name made in the first form.
constexpr size_t kTempFileLongestName = 259;

// Creates a new temporary file for binary writing beside target and stores
// its name in name (nameSize >= strlen(target) + kTempFileSuffixLength + 1).
// Returns the open stream; null when no file could be made (name too small,
// or the folder refuses: errno tells the last reason), with name empty and
// nothing left behind. Lack of memory (ENOMEM) is counted as a failure
// (support/memory.h).
std::FILE* TempFileCreate(const char* target, char* name, size_t nameSize);

// Removes a file that TempFileCreate made (never a folder); a failure is
// ignored.
void TempFileRemove(const char* name);
