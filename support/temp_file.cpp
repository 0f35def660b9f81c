#include "support/temp_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/memory.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Exclusive creation: fails with EEXIST for any existing entry of the name,
// links included, so the writes can never land in a file that is not ours.
std::FILE* CreateExclusive(const char* path) {
#ifdef _WIN32
  int fd = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    if (errno == ENOMEM) MemNoteFailure();
    return nullptr;
  }
  // Lack of memory for the stream is counted there (MemOpenStream).
  std::FILE* stream = MemOpenStream(fd, "wb");
  if (stream == nullptr) {
    // The file was made by this call and is still empty: it goes again.
    int saved = errno;
#ifdef _WIN32
    _close(fd);
    DeleteFileA(path);
#else
    close(fd);
    unlink(path);
#endif
    errno = saved;
  }
  return stream;
}

unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(_getpid());
#else
  return static_cast<unsigned>(getpid());
#endif
}

// A number that differs between the names one process tries and, through
// the process id and the clock, between processes.
unsigned NextTag() {
  static unsigned serial = 0;
  static const unsigned base =
      ProcessId() * 2654435761u ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  ++serial;
  return base + serial * 0x9E3779B9u;
}

}  // namespace

std::FILE* TempFileCreate(const char* target, char* name, size_t nameSize) {
  if (nameSize > 0) name[0] = '\0';
  const size_t length = std::strlen(target);
  if (nameSize < length + kTempFileSuffixLength + 1) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // The folder part of the target, for the short form: up to its last
  // separator (or the drive's ':').
  size_t folder = 0;
  for (size_t i = 0; i < length; ++i) {
    if (target[i] == '/' || target[i] == '\\' || (i == 1 && target[i] == ':')) folder = i + 1;
  }
  const bool shortForm = length + kTempFileSuffixLength > kTempFileLongestName;
  // Names already taken are passed over; any other failure (no such folder,
  // no permission) would not change with the name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (shortForm) {
      std::snprintf(name, nameSize, "%.*s~%08x.tmp", static_cast<int>(folder), target, NextTag());
    } else {
      std::snprintf(name, nameSize, "%s.%08x.tmp", target, NextTag());
    }
    errno = 0;
    std::FILE* stream = CreateExclusive(name);
    if (stream != nullptr) return stream;
    if (errno != EEXIST) break;
  }
  int saved = errno;
  name[0] = '\0';
  errno = saved;
  return nullptr;
}

void TempFileRemove(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
#ifdef _WIN32
  DeleteFileA(name);
#else
  unlink(name);
#endif
}
