// The window procedures of the plug-in (Windows build only) and the enable
// rules of the options dialog's controls. The templates are resources
// IDD_PLUGIN_OPTIONS and IDD_PLUGIN_LOG of QvtExp.rc.
#pragma once

#include <windows.h>

// The options dialog: initialisation (centred on its owner, the options and
// their enable rules shown), type radios, check boxes, "&Ok", "&Abort" and
// the close box.
INT_PTR CALLBACK PluginOptionsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The log window: centred on its owner when it opens; its OK button destroys
// it.
INT_PTR CALLBACK PluginLogDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Each enables its controls when on is 1 and disables them otherwise;
// disabling leaves values and check states alone.
// "Merge vertices" (1014) and the merge distance (1029).
void PluginEnableMergeControls(HWND window, int on);
// "Smoothing Groups" (1035), "Angle" (1037) and the angle (1026).
void PluginEnableSmoothingControls(HWND window, int on);
// on: "Flat shading" (1023) enabled, the smoothing controls exactly when flat
// is off; otherwise all four disabled.
void PluginEnableNormalControls(HWND window, int on);
// Lights file (1043), light direction (1031, 1032, 1033), shadow volumes
// (1045, 1038) and shadow maps (1044, 1028, 1030).
void PluginEnableLightingControls(HWND window, int on);
