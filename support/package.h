// Package files (.pkz): a game data folder shipped as one ZIP archive, named
// after the folder and stored where the folder would be. Read-only; members
// are read straight into memory, nothing is extracted to disk.
#pragma once

#include "support/stream.h"

// Looks for path ('/' separators) in the packages of its folders, innermost
// first: for data/tracks/t1/tex/a.tga it tries data/tracks/t1/tex.pkz with
// member tex/a.tga, then data/tracks/t1.pkz with t1/tex/a.tga, and so on out
// to data.pkz with data/tracks/t1/tex/a.tga; a path without a folder, or a
// folder named ".", ".." or empty, ends the search. Returns 0 with the first
// member found in stream (position 0), or 1 (stream untouched).
int FileFindInPackages(MemoryStream* stream, const char* path);
