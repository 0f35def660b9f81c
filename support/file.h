// Memory files: a whole file loaded into memory in one go and read by handle.
//
// FileOpen loads the file from disk or, when it cannot be opened from disk,
// from a .pkz package (package.h); a file of either origin that ends with a
// valid cipher trailer is deciphered while it loads and loses the trailer
// (cipher.h). The data is read once and never written back.
//
// A handle is an int of 1 or more: the smallest number not in use, so a
// handle number comes back as soon as its file is closed. 0 never names a
// file. Files of 2 GB or more are refused (sizes are signed 32-bit).
//
// Threads: files may be opened and closed on several threads at once (the
// process-wide handle table is used under a lock). Reading moves a file's
// position, so each handle is used by one thread at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "support/stream.h"

class PackageIndex;

// The object behind a file handle: the complete (deciphered) content.
struct MemoryFile {
  MemoryStream stream;
};

// Stores 0 in *handle, then loads path ('\' and '/' both separate folders;
// at most 259 characters). Returns 0 and the new handle, or 1 when the file
// is found neither on disk nor in a package or cannot be read whole (nothing
// stays allocated).
int FileOpen(int* handle, const char* path);
// How FileOpen finds a file and what it takes.
struct FileLookup {
  // The packages of the running export (package.h), each read once; null:
  // every look-up reads the packages it tries anew.
  PackageIndex* packages = nullptr;
  // A file larger than this (on disk or as a package member) is refused
  // before it is read.
  int64_t maxBytes = INT_MAX;
};
// FileOpen with lookup: also 2 (handle 0, nothing read) when the file that
// would be loaded is larger than lookup.maxBytes (a file of 2 GB or more is
// always too large).
int FileOpen(int* handle, const char* path, const FileLookup& lookup);
// 0; 1 for a handle that is not open.
int FileClose(int handle);
// Copies up to count bytes from the position into buffer (at least count
// bytes) and returns how many were copied; 0 at the end and 0 for a handle
// that is not open.
int FileRead(int handle, int count, void* buffer);
// One line into buffer (at least max bytes): see StreamReadLine. A line read
// at the end succeeds with an empty line, so callers test FileAtEnd first.
// 1 for max < 1 or a handle that is not open.
int FileReadLine(int handle, int max, char* buffer);
// See StreamSeek (whence 0 start, 1 position, 2 end; clamped). 1 for a handle
// that is not open or a whence other than 0, 1, 2.
int FileSeek(int handle, int offset, int whence);
// 1 at the end of the data, else 0; 1 for a handle that is not open.
int FileAtEnd(int handle);
// The whole loaded content of an open file, for readers that decode straight
// from memory (the image reader): *data and *size, valid until FileClose.
// The position is neither used nor changed. 1 for a handle that is not open.
int FileGetContent(int handle, const unsigned char** data, int* size);
// Opens the disk file at path for binary reading when it is a regular file.
// Folders, pipes, devices and sockets are refused without waiting: opening
// never waits for a pipe's writer or a device, and the type checked is that
// of the file opened. Returns the open stream with *kind null; or null with
// *kind null when nothing can be opened at path (missing, no access), or
// with *kind naming what is there: "a folder", "a pipe", "a device",
// "a socket" or "not a regular file" (kind may be null). Lack of memory for
// the stream (or the system's for the open) gives null with *kind null and
// is counted (MemFailureCount, support/memory.h): the export fails with it.
std::FILE* FileOpenRegular(const char* path, const char** kind);
// Loads the whole disk file at path into a new buffer of stream (position
// 0), with no package search and no cipher trailer check: 0; 1 when the file
// cannot be opened; 2 when something is there that cannot be loaded whole
// (2 GB or more, a folder, pipe or device, a read error), with nothing
// allocated. Only a regular file is read (FileOpenRegular).
int FileLoadDisk(MemoryStream* stream, const char* path);
// The same, and 3 (nothing read) when the file is larger than maxBytes.
int FileLoadDisk(MemoryStream* stream, const char* path, int64_t maxBytes);
// Turns every '\' of path into '/' in place. Returns 0.
int PathToForwardSlashes(char* path);
