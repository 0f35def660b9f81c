// The entry of the plug-in library QvtExp (Windows build; compiled into the
// library itself, not into the static library the tests link).
#include <windows.h>

#include "plugin/plugin_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD /*reason*/, LPVOID /*reserved*/) {
  PluginLibraryEntry(module);
  return TRUE;
}
