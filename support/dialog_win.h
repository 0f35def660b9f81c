// Small helpers of the Windows dialogs of both front ends (the converter's
// dialog mode and the plug-in's options dialog; Windows build only): controls
// enabled and ticked, fields shown and read with the dialogs' text limit.
#pragma once

#include <windows.h>

// Texts of the edit fields are read with this limit (99 characters and the
// terminating zero).
constexpr int kDialogFieldTextSize = 100;

void DialogEnable(HWND dialog, int id, bool on);
void DialogCheck(HWND dialog, int id, bool on);
// The field shows value as "%g" (floats) or "%d" (integers).
void DialogSetFloat(HWND dialog, int id, float value);
void DialogSetInt(HWND dialog, int id, int value);
// The field's text, cut to kDialogFieldTextSize - 1 characters.
void DialogReadText(HWND dialog, int id, char (&text)[kDialogFieldTextSize]);
// The number at the start of the field's text ("C" locale; no number is 0).
float DialogReadFloat(HWND dialog, int id);
int DialogReadInt(HWND dialog, int id);
