// A new, empty folder under the system's temporary folder, on POSIX systems
// and on Windows alike.
#pragma once

#include <string>

// Makes a folder named prefix + a random suffix and returns its path (no
// trailing separator), or an empty string when none could be made.
std::string MakeTempFolder(const char* prefix);
