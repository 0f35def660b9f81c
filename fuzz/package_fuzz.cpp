// Package files (.pkz) and the cipher trailer: the input is a package that
// the file layer searches for members of its folder, and it is also opened
// as an ordinary file, which may end with a cipher trailer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "support/file.h"
#include "support/package.h"

namespace {

// Opens path through the file layer and reads it whole, line by line too.
void ReadThrough(const std::string& path) {
  int handle = 0;
  if (FileOpen(&handle, path.c_str()) != 0) return;
  const unsigned char* content = nullptr;
  int size = 0;
  FileGetContent(handle, &content, &size);
  std::vector<unsigned char> copy(size > 0 ? size_t(size) : 1);
  if (FileRead(handle, size, copy.data()) != size) FuzzFail("a loaded file of %d bytes did not read whole", size);
  FileSeek(handle, 0, 0);
  char line[64];
  while (!FileAtEnd(handle)) FileReadLine(handle, sizeof line, line);
  FileClose(handle);
}

// The package search through an index finds what the scan finds, byte for
// byte (and the same refusal under a size limit), also on a second look-up.
void CompareIndexed(const std::string& path, PackageIndex& index) {
  for (const int64_t limit : {int64_t(INT64_MAX), int64_t(16)}) {
    MemoryStream scanned = {}, indexed = {};
    const int a = FileFindInPackages(&scanned, path.c_str(), nullptr, limit);
    for (int round = 0; round < 2; ++round) {
      const int b = FileFindInPackages(&indexed, path.c_str(), &index, limit);
      const bool same = a == b && scanned.size == indexed.size &&
                        (a != 0 || std::equal(scanned.data, scanned.data + scanned.size, indexed.data));
      if (!same) FuzzFail("%s: the scan gives %d (%d bytes), the index %d (%d bytes)", path.c_str(), a, scanned.size, b,
                          indexed.size);
      StreamFree(&indexed);
    }
    StreamFree(&scanned);
  }
}

}  // namespace

QVT_FUZZ_TARGET(FuzzPackage) {
  FuzzWriteFile("pack.pkz", data, size);
  const std::string folder = FuzzScratchFolder();
  // Not on disk: found in pack.pkz as members "pack/a.txt" and "pack/sub/b.tga"
  // (the second after sub.pkz, which does not exist, has been tried).
  ReadThrough(folder + "pack/a.txt");
  ReadThrough(folder + "pack\\sub\\b.tga");
  PackageIndex index;
  CompareIndexed(folder + "pack/a.txt", index);
  CompareIndexed(folder + "pack/sub/b.tga", index);
  // The package itself as a file on disk: the cipher trailer check.
  ReadThrough(folder + "pack.pkz");
  FuzzClearScratch();
  return 0;
}
