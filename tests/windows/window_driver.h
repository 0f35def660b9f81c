// Driving the windows of a program from outside, as a user would, for the
// test drivers of fbx2qvt's dialog and of the plug-in's windows (Windows
// build, run under wine): finding a dialog by its caption, clicking its
// buttons, filling and reading its fields, checking control states, and
// keeping a picture of a window. Every failed check prints one line
// "FAIL: <what>: <detail>" and is counted.
#pragma once

#include <windows.h>

#include <string>

namespace windrv {

// Failed checks so far.
int Failures();
void Fail(const std::string& what, const std::string& detail);

// A visible top-level dialog with exactly this caption, waiting up to seconds
// for it; null when none appeared. ownProcess: only a window of this process
// (several test programs may show dialogs of the same caption at once).
HWND WaitForDialog(const char* caption, int seconds, bool ownProcess = false);
// Waits up to seconds for window to be gone; true when it is.
bool WaitGone(HWND window, int seconds);

// The text of a window or of a dialog's control (WM_GETTEXT, so it works for
// windows of other threads and processes).
std::string Text(HWND window);
std::string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const char* text);

// A click on a button, handled by the dialog's own thread: an automatic radio
// or check box changes its state and the dialog gets BN_CLICKED. Waits until
// the dialog has handled it (up to timeoutMs).
void Click(HWND dialog, int id, UINT timeoutMs = 10000);
// The same posted, for a click whose handling opens a modal window or ends
// the dialog: the caller goes on at once.
void PostClick(HWND dialog, int id);

bool Checked(HWND dialog, int id);
void ExpectChecked(HWND dialog, int id, bool checked, const std::string& when);
void ExpectEnabled(HWND dialog, int id, bool enabled, const std::string& when);
void ExpectText(HWND dialog, int id, const std::string& expected, const std::string& when);

// Saves what the screen shows of window (frame included) as a 24-bit BMP
// file; false when it could not.
bool SaveWindowPicture(HWND window, const char* path);

}  // namespace windrv
