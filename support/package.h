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

#include "support/stream.h"

// Looks for path ('/' separators) in the packages of its folders, innermost
// first: for data/tracks/t1/tex/a.tga it tries data/tracks/t1/tex.pkz with
// member tex/a.tga, then data/tracks/t1.pkz with t1/tex/a.tga, and so on out
// to data.pkz with data/tracks/t1/tex/a.tga; a path without a folder, or a
// folder named ".", ".." or empty, ends the search. Returns 0 with the first
// member found in stream (position 0), or 1 (stream untouched).
int FileFindInPackages(MemoryStream* stream, const char* path);

// Reads member (a '\' reads as '/') of the package at packagePath into a new
// buffer of stream (position 0). Returns 1, stream untouched, when the package
// is missing or unreadable, the member is missing or empty, its method is not
// 0 or 8, its data does not fit the package or its declared size, or its
// CRC-32 does not match.
int FileReadPackageMember(MemoryStream* stream, const char* packagePath, const char* member);
