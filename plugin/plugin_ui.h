// The plug-in's side of the window system: the modal options dialog, the
// modeless log window, the library's string resources and the controls it
// initialises. The Windows build has the real windows (resources of the
// plug-in library, plugin_ids.h; window procedures in plugin_ui_win.h).
// Elsewhere (the Linux test build) there are no windows: no string resource
// exists, no log window opens, and the options dialog is played by a function
// a test installs.
#pragma once

#include "platform/max/max_types.h"

struct PluginState;

// The system's common-controls initialisation (nothing without windows).
void PluginInitCommonControls();

// The window active on this thread, or null.
HWND PluginActiveWindow();

// String resource id of the library loaded into PluginState's string buffer,
// which is returned; null when the module handle is not set or the library
// has no such string (it carries no string table: always null).
const char* PluginLoadString(int id);

// Runs the options dialog, owned by owner, until the user leaves it. "&Ok"
// reads the fields into PluginState's options and append name and leaves the
// ok flag 1; "&Abort" or the close box clear it. Returns 0; 1 when the dialog
// could not be shown (the ok flag is then cleared too).
int PluginShowOptionsDialog(HWND owner);

// Opens a new log window, owned by the window active now, keeps its handle in
// PluginState (replacing the handle of an older one, which stays open but
// gets no more lines) and makes it the sink of PluginLogMessage: every line
// goes to the log window PluginState names, when there is one.
void PluginOpenLogWindow();

#if !defined(_WIN32)
// Without windows: the function that plays the user of the options dialog on
// PluginState (it may change the options and the append name and clear the
// ok flag); null, the default, leaves the dialog as if "&Abort" was pressed.
typedef void (*PluginDialogStandIn)(PluginState& state);
void PluginSetDialogStandIn(PluginDialogStandIn standIn);
#endif
