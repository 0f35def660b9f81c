#include "fbx2qvt/conv_texture.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#include "core/bitmap/bitmap_load.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_layer.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"
#include "support/on_exit.h"

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The bitmap name a path gets: the file name without its folder and its last
// extension, cut as the Bitmap name field cuts it.
std::string StoredBaseName(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  if (base.size() > static_cast<size_t>(kNameSize - 1)) base.resize(kNameSize - 1);
  return base;
}

// Clears the record at the table's count after a load that did not count it:
// a result of 2 leaves the name behind, which must not be mistaken later.
void ClearUncountedRecord(ConvTables& tables) {
  Bitmap& record = tables.bitmaps[tables.bitmapCount];
  BitmapFree(&record);
  std::memset(&record, 0, sizeof(record));
}

// Loads path into the record at the table's count; on success keeps the
// source path and UV-set name, counts the record and returns 0.
int LoadIntoNextRecord(ConvTables& tables, FbxFileTexture* texture, const std::string& path) {
  if (path.size() >= static_cast<size_t>(kPathSize)) return 1;
  Bitmap& record = tables.bitmaps[tables.bitmapCount];
  int result = BitmapLoad(&record, path.c_str());
  if (result != 0) {
    ClearUncountedRecord(tables);
    return result;
  }
  // Counted before the UV set's name is asked for (a string that may run out
  // of memory): the tables' release then frees the image.
  ++tables.bitmapCount;
  SceneCopyName(record.sourcePath, path.c_str());
  SceneCopyName(record.uvSetName, texture->UVSet.Get().Buffer());
  return 0;
}

// One level of the search; depth counts the folders entered below the first.
int SearchFolder(ConvTables& tables, FbxFileTexture* texture, const std::string& folder, const char* fileName,
                 int depth) {
#if defined(_WIN32)
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // A folder that cannot be listed for lack of memory fails the export.
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) MemNoteFailure();
    return 1;
  }
  // Closed however the search ends, also when memory runs out in a string
  // (std::bad_alloc unwinds through here).
  OnExit close([&] { FindClose(find); });
  int result = 1;
  do {
    const char* name = entry.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Junctions and symbolic links could lead anywhere, also back up the tree.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth >= kTextureSearchMaxDepth) continue;
      std::string sub = folder + name + kSeparator;
      if (sub.size() >= static_cast<size_t>(kPathSize)) continue;
      if (SearchFolder(tables, texture, sub, fileName, depth + 1) == 0) {
        result = 0;
        break;
      }
    } else if (ConvSameTextIgnoringCase(name, fileName)) {
      if (LoadIntoNextRecord(tables, texture, folder + fileName) == 0) {
        result = 0;
        break;
      }
    }
  } while (FindNextFileA(find, &entry));
  return result;
#else
  // The C library takes a record for the listing: lack of memory for it is
  // counted (it fails the export) and passes the test hook as a stream's.
  DIR* dir = nullptr;
  if (MemTestAllocationFails(kMemTestStream)) {
    errno = ENOMEM;
  } else {
    dir = opendir(folder.empty() ? "." : folder.c_str());
  }
  if (!dir) {
    if (errno == ENOMEM) MemNoteFailure();
    return 1;
  }
  // Closed however the search ends, also when memory runs out in a string
  // (std::bad_alloc unwinds through here).
  OnExit close([&] { closedir(dir); });
  int result = 1;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    std::string path = folder + name;
    if (path.size() >= static_cast<size_t>(kPathSize)) continue;
    // lstat: a symbolic link is seen as the link itself and passed over, so
    // the search never leaves the folder tree nor runs in a loop.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth >= kTextureSearchMaxDepth) continue;
      if (SearchFolder(tables, texture, path + kSeparator, fileName, depth + 1) == 0) {
        result = 0;
        break;
      }
    } else if (S_ISREG(info.st_mode) && ConvSameTextIgnoringCase(name, fileName)) {
      // Loaded under the name as the disk spells it: on a case-sensitive
      // file system the name as asked would not open. The bitmap keeps the
      // name as asked, as on Windows, so that the output is the same and
      // the next texture of that name finds this bitmap.
      if (LoadIntoNextRecord(tables, texture, path) == 0) {
        Bitmap& found = tables.bitmaps[tables.bitmapCount - 1];
        SceneCopyName(found.name, StoredBaseName(fileName).c_str());
        result = 0;
        break;
      }
    }
  }
  return result;
#endif
}

}  // namespace

int ConvFindTextureFile(ConvTables& tables, FbxFileTexture* texture, const char* folder, const char* fileName) {
  if (!texture || !folder || !fileName || !*fileName) return 1;
  return SearchFolder(tables, texture, folder, fileName, 0);
}

int ConvAddBitmapFromTexture(ConvSceneState& state, FbxFileTexture* texture, int avoid) {
  ConvTables& tables = state.tables;
  if (!texture) return 0;
  std::string path = texture->GetFileName();
  if (path.empty()) path = std::string(state.inputFolder) + texture->GetRelativeFileName();

  size_t cut = path.find_last_of("/\\:");
  std::string fileName = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string base = StoredBaseName(fileName);

  if (avoid > 0 && avoid <= tables.bitmapCount && base == tables.bitmaps[avoid - 1].name) return 0;
  for (int i = 0; i < tables.bitmapCount; ++i) {
    if (base == tables.bitmaps[i].name) return i + 1;
  }
  if (SceneGrowTable(tables.bitmaps, tables.bitmapCapacity, tables.bitmapCount) != 0) {
    ConvLogMessage("ERROR: out of memory while loading bitmap %s", path.c_str());
    return 0;
  }
  // Memory that runs out while the texture is read or searched for is
  // counted where it happens (support/memory.h) and fails the export; the
  // line says so rather than blaming the file.
  const uint64_t failuresBefore = MemFailureCount();
  int result = LoadIntoNextRecord(tables, texture, path);
  if (result == 0) return tables.bitmapCount;
  if (result == 2) {
    ConvLogMessage("ERROR: bitmap %s is not power of 2.", path.c_str());
    return 0;
  }
  if (result != 3 && ConvFindTextureFile(tables, texture, state.inputFolder, fileName.c_str()) == 0) {
    return tables.bitmapCount;
  }
  if (MemFailureCount() != failuresBefore) {
    ConvLogMessage("ERROR: out of memory while reading bitmap %s", path.c_str());
    return 0;
  }
  ConvLogMessage("ERROR: bitmap %s is invalid or non-existent.", path.c_str());
  return 0;
}
