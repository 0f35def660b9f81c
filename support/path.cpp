#include "support/path.h"

#include <cstring>

namespace {

char g_folder[kPathMax];
char g_baseName[kPathMax];
const char g_empty[1] = "";

// Copies at most kPathMax - 1 characters and always terminates; the system
// never forms longer paths, so a longer one is cut rather than overflowing.
void CopyBounded(char* dst, const char* src) {
  size_t n = std::strlen(src);
  if (n > static_cast<size_t>(kPathMax - 1)) n = kPathMax - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

const char* LastSeparator(const char* s) {
  const char* last = nullptr;
  for (const char* p = s; *p; ++p)
    if (*p == '/' || *p == '\\') last = p;
  return last;
}

}  // namespace

const char* PathGetFolder(const char* path) {
  CopyBounded(g_folder, path);
  if (char* sep = const_cast<char*>(LastSeparator(g_folder))) {
    sep[1] = '\0';
    return g_folder;
  }
  if (char* colon = std::strrchr(g_folder, ':')) {
    // 'c:car.fbx' gives 'c:\'. The colon is at most at index 258, so the
    // separator and terminator still fit the buffer.
    if (colon - g_folder + 2 < kPathMax) {
      colon[1] = '\\';
      colon[2] = '\0';
    } else {
      colon[1] = '\0';
    }
    return g_folder;
  }
  g_folder[0] = '\0';
  return g_folder;
}

const char* PathGetBaseName(const char* path) {
  const char* start = LastSeparator(path);
  if (!start) start = std::strrchr(path, ':');
  start = start ? start + 1 : path;
  CopyBounded(g_baseName, start);
  if (char* dot = std::strchr(g_baseName, '.')) *dot = '\0';
  return g_baseName;
}

const char* PathGetExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot ? dot + 1 : g_empty;
}
