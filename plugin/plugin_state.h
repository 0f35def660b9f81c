// The plug-in library's own variables, alive from load to unload: the library
// entry, the export driver, the options dialog and the log window share them.
#pragma once

#include "core/scene.h"
#include "platform/max/max_types.h"

// Size of the string buffer of PluginLoadString and of the append name.
constexpr int kPluginStringSize = 256;
constexpr int kPluginAppendNameSize = 100;

struct PluginState {
  HINSTANCE module;                         // this library, stored by every call of its entry
  int controlsInitialised;                  // set by the first call of the entry
  char stringBuffer[kPluginStringSize];     // result of PluginLoadString
  unsigned char ok;                         // 1 at the start of an export; 0 when the dialog was left
  char appendName[kPluginAppendNameSize];   // part to append to an existing mesh file; "" for none
  ExportOptions options;                    // the current export's; some fields carry over
  HWND logWindow;                           // the log window last opened, or null
};

// The one record of the library (zero-filled at load).
PluginState& PluginGetState();
