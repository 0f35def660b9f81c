#include "common/locale_util.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool TrySet() {
  // POSIX names first, then the Windows C runtime's.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "deu"}) {
    if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return true;
  }
  return false;
}

#ifdef _WIN32
// Windows has its locales built in; there is nothing to compile.
bool MakeLocale() { return false; }
#else
// Compiles de_DE.UTF-8 once into a folder of the system's temporary folder
// (never into the current folder, which may be a source tree) and points
// LOCPATH at it; a compiled copy is built under a temporary name and renamed
// into place, so tests running at the same time never see half of it.
bool MakeLocale() {
  std::error_code ec;
  std::filesystem::path folder =
      std::filesystem::temp_directory_path(ec) / ("qvt-locales-" + std::to_string(getuid()));
  if (ec) return false;
  std::filesystem::path target = folder / "de_DE.UTF-8";
  if (!std::filesystem::exists(target)) {
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path temp = folder / ("tmp" + std::to_string(getpid()));
    std::string command = "localedef -i de_DE -f UTF-8 '" + temp.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::filesystem::remove_all(temp, ec);
      return false;
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) std::filesystem::remove_all(temp, ec);
  }
  setenv("LOCPATH", folder.c_str(), 1);
  return true;
}
#endif

}  // namespace

ScopedCommaLocale::ScopedCommaLocale() { active_ = TrySet() || (MakeLocale() && TrySet()); }

ScopedCommaLocale::~ScopedCommaLocale() { std::setlocale(LC_ALL, "C"); }
