// The window side of fbx2qvt's dialog mode (Windows build only): the dialog
// procedure, the common file dialogs and the enable rules of the controls.
// The dialog template is resource IDD_CONV_DIALOG of fbx2qvt.rc.
#pragma once

#include <windows.h>

// The dialog procedure of the modeless dialog that ConvRunDialog shows.
INT_PTR CALLBACK ConvDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The open-file dialog for the input FBX file, starting in the last input
// folder ("." when there is none). path: a buffer of kPathSize characters,
// which also gives the dialog's initial file name. 0 when a file was chosen
// (path and the last input folder updated), 1 when the dialog was cancelled
// or the chosen path was refused as too long (a message box says so).
int ConvChooseInputFile(HWND owner, char* path);
// The same with the save-file dialog, for the output file and the last
// output folder; the dialog asks before an existing file is chosen.
int ConvChooseOutputFile(HWND owner, char* path);

// Enabled states of "Flat shading" (1023), "Recalculate" (1035) and the
// smoothing controls 1040, 1037, 1026: flat set enables only 1023;
// recalculate set (flat not) enables all but 1023; neither enables 1023 and
// 1035 only.
void ConvEnableNormalControls(HWND window, int flat, int recalculate);
// on 1: ConvEnableNormalControls with the options' flat and "use source
// normals is 0"; otherwise all five normal controls disabled.
void ConvEnableNormalGroup(HWND window, int on);
// Enables the light direction, shadow volume and shadow map controls (1031,
// 1032, 1033, 1045, 1038, 1044, 1028, 1030) when on is 1, else disables them.
void ConvEnableLightingControls(HWND window, int on);
