#include "support/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "support/cipher.h"
#include "support/handle.h"
#include "support/memory.h"
#include "support/package.h"
#include "support/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The open files. FileOpen and FileClose may be called from several threads
// at once, and adding or removing an entry moves the table's block: every use
// of the table holds the lock. A file's own record does not move, so its
// stream is used without it.
HandleTable g_files = nullptr;
std::mutex g_filesLock;

MemoryStream* FindStream(int handle) {
  std::lock_guard<std::mutex> lock(g_filesLock);
  MemoryFile* file = static_cast<MemoryFile*>(HandleFind(g_files, handle));
  return file ? &file->stream : nullptr;
}

// What a file that is not a regular file is, for the callers' messages.
const char* KindOfFile(unsigned mode) {
  if ((mode & S_IFMT) == S_IFDIR) return "a folder";
  if ((mode & S_IFMT) == S_IFCHR) return "a device";
#ifndef _WIN32
  if ((mode & S_IFMT) == S_IFIFO) return "a pipe";
  if ((mode & S_IFMT) == S_IFBLK) return "a device";
  if ((mode & S_IFMT) == S_IFSOCK) return "a socket";
#endif
  return "not a regular file";
}

}  // namespace

std::FILE* FileOpenRegular(const char* path, const char** kind) {
  const char* what = nullptr;
  std::FILE* file = nullptr;
#ifdef _WIN32
  // The runtime opens no folder; a pipe or device opens without waiting and
  // is refused by its type.
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0 && errno == ENOMEM) MemNoteFailure();
  if (fd < 0) {
    // A folder cannot be opened: say so. (The runtime's _stat refuses a
    // folder name that ends with a separator.)
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') && name[name.size() - 2] != ':') {
      name.pop_back();
    }
    struct _stat info = {};
    if (_stat(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) what = KindOfFile(info.st_mode);
  } else {
    struct _stat info = {};
    if (_fstat(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
      what = KindOfFile(info.st_mode);
      _close(fd);
    } else {
      file = MemOpenStream(fd, "rb");
      if (!file) _close(fd);
    }
  }
#else
  // Non-blocking: opening a pipe does not wait for its writer, nor a device
  // for its line; the type is then that of what was opened, not of whatever
  // the name pointed to a moment before.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOMEM) MemNoteFailure();
  if (fd >= 0) {
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      what = KindOfFile(info.st_mode);
      close(fd);
    } else {
      file = MemOpenStream(fd, "rb");
      if (!file) close(fd);
    }
  }
#endif
  if (kind) *kind = what;
  return file;
}

int FileLoadDisk(MemoryStream* stream, const char* path) {
  const char* kind = nullptr;
  std::FILE* fp = FileOpenRegular(path, &kind);
  if (!fp) return kind ? 2 : 1;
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
  MemoryFile* file = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_filesLock);
    file = static_cast<MemoryFile*>(HandleAdd(&g_files, &id, sizeof(MemoryFile)));
  }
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
  MemoryStream stream = {};
  {
    std::lock_guard<std::mutex> lock(g_filesLock);
    MemoryFile* file = static_cast<MemoryFile*>(HandleFind(g_files, handle));
    if (!file) return 1;
    stream = file->stream;
    HandleRemove(&g_files, handle);
  }
  StreamFree(&stream);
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
