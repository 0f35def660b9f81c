// Package files (.pkz): a game data folder shipped as one ZIP archive, named
// after the folder and stored where the folder would be. Read-only; members
// are read straight into memory, nothing is extracted to disk.
//
// The ZIP subset read: the end of central directory record must be exactly
// the last 22 bytes (an archive with a comment is no package); the central
// directory ends where that record begins; members are stored (method 0) or
// deflated (method 8), with sizes and CRC-32 in the local header (no data
// descriptor, no encryption, no ZIP64). Member names are compared without
// regard to case (ASCII letters); the first entry whose name matches decides.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "support/stream.h"

// The packages one export has looked into, each read once: the first look-up
// in a package reads its central directory into a table of member names
// (lower case) and local header offsets; every later look-up there is one
// table lookup and, when the member is there, one read of its data. A path
// that names no package, or a file that is no readable package, is
// remembered as such too.
//
// Owned by what runs one export (the front end's state for it) and emptied
// at its end (Clear), so an export sees packages as they are when it runs:
// nothing of one export's packages reaches the next. Look-ups through one
// index may come from several threads (a lock guards the table).
class PackageIndex {
 public:
  PackageIndex();
  ~PackageIndex();
  PackageIndex(const PackageIndex&) = delete;
  PackageIndex& operator=(const PackageIndex&) = delete;

  // Forgets every package read so far.
  void Clear();
  // Packages read so far (usable or not).
  int PackageCount();

  // FileReadPackageMember through the index, and with a limit: 2 (stream
  // untouched) when the member is larger than maxBytes, which is then not
  // read.
  int ReadMember(MemoryStream* stream, const char* packagePath, const char* member, int64_t maxBytes);

 private:
  struct Package;
  const Package& Find(const std::string& packagePath);
  std::mutex lock_;
  std::unordered_map<std::string, std::unique_ptr<Package>> packages_;
};

// Looks for path ('/' separators) in the packages of its folders, innermost
// first: for data/tracks/t1/tex/a.tga it tries data/tracks/t1/tex.pkz with
// member tex/a.tga, then data/tracks/t1.pkz with t1/tex/a.tga, and so on out
// to data.pkz with data/tracks/t1/tex/a.tga; a path without a folder, or a
// folder named ".", ".." or empty, ends the search. Returns 0 with the first
// member found in stream (position 0), or 1 (stream untouched).
int FileFindInPackages(MemoryStream* stream, const char* path);
// The same through index (null: every package is read anew), with a limit:
// the first member found that is larger than maxBytes ends the search with 2
// (stream untouched, the member not read).
int FileFindInPackages(MemoryStream* stream, const char* path, PackageIndex* index, int64_t maxBytes);

// Reads member (a '\' reads as '/') of the package at packagePath into a new
// buffer of stream (position 0). Returns 1, stream untouched, when the package
// is missing or unreadable, the member is missing or empty, its method is not
// 0 or 8, its data does not fit the package or its declared size, or its
// CRC-32 does not match.
int FileReadPackageMember(MemoryStream* stream, const char* packagePath, const char* member);
