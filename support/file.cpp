#include "support/file.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "support/cipher.h"
#include "support/handle.h"
#include "support/package.h"
#include "support/path.h"

namespace {

HandleTable g_files = nullptr;

MemoryStream* FindStream(int handle) {
  MemoryFile* file = static_cast<MemoryFile*>(HandleFind(g_files, handle));
  return file ? &file->stream : nullptr;
}

}  // namespace

int FileLoadDisk(MemoryStream* stream, const char* path) {
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp) return 1;
  int result = 2;
  long long length = -1;
#ifdef _WIN32
  if (_fseeki64(fp, 0, SEEK_END) == 0) length = _ftelli64(fp);
  bool rewound = _fseeki64(fp, 0, SEEK_SET) == 0;
#else
  if (fseeko(fp, 0, SEEK_END) == 0) length = ftello(fp);
  bool rewound = fseeko(fp, 0, SEEK_SET) == 0;
#endif
  // Sizes are signed 32-bit throughout the system: 2 GB or more is refused
  // before anything is allocated.
  if (rewound && length >= 0 && length <= INT_MAX &&
      StreamAlloc(stream, static_cast<int>(length)) == 0) {
    size_t want = static_cast<size_t>(length);
    if (std::fread(stream->data, 1, want, fp) == want && !std::ferror(fp)) {
      result = 0;
    } else {
      StreamFree(stream);
    }
  }
  std::fclose(fp);
  return result;
}

int PathToForwardSlashes(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  return 0;
}

int FileOpen(int* handle, const char* path) {
  *handle = 0;
  // A longer path is refused rather than cut: a cut path would name another file.
  size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kPathMax)) return 1;
  char local[kPathMax];
  std::memcpy(local, path, length + 1);
  PathToForwardSlashes(local);

  MemoryStream stream = {};
  int loaded = FileLoadDisk(&stream, local);
  if (loaded == 2) return 1;
  // Disk wins: the packages are only looked at when the disk file cannot be opened.
  if (loaded == 1 && FileFindInPackages(&stream, local) != 0) return 1;

  int id = 0;
  MemoryFile* file = static_cast<MemoryFile*>(HandleAdd(&g_files, &id, sizeof(MemoryFile)));
  if (!file) {
    StreamFree(&stream);
    return 1;
  }
  FileDecipherTrailer(&stream);
  stream.position = 0;
  file->stream = stream;
  *handle = id;
  return 0;
}

int FileClose(int handle) {
  MemoryStream* stream = FindStream(handle);
  if (!stream) return 1;
  StreamFree(stream);
  HandleRemove(&g_files, handle);
  return 0;
}

int FileRead(int handle, int count, void* buffer) {
  MemoryStream* stream = FindStream(handle);
  // An unknown handle copies nothing, so it reports 0 bytes.
  return stream ? StreamRead(stream, count, buffer) : 0;
}

int FileReadLine(int handle, int max, char* buffer) {
  MemoryStream* stream = FindStream(handle);
  return stream ? StreamReadLine(stream, max, buffer) : 1;
}

int FileSeek(int handle, int offset, int whence) {
  MemoryStream* stream = FindStream(handle);
  return stream ? StreamSeek(stream, offset, whence) : 1;
}

int FileAtEnd(int handle) {
  MemoryStream* stream = FindStream(handle);
  return stream ? StreamAtEnd(stream) : 1;
}

int FileGetContent(int handle, const unsigned char** data, int* size) {
  const MemoryStream* stream = FindStream(handle);
  if (!stream) return 1;
  *data = stream->data;
  *size = stream->size;
  return 0;
}
