// Dialog mode of fbx2qvt: the program started without arguments on Windows
// shows a dialog in which the user picks the input FBX file, the output file
// and the options and converts as often as wanted. Returns the program's exit
// code (0 when the dialog is closed).
//
// Only the Windows build has it: that build compiles its implementation and
// defines QVT_CONV_DIALOG=1 (fbx2qvt/CMakeLists.txt). The window procedures
// and file dialogs are declared in conv_dialog_win.h.
#pragma once

int ConvRunDialog();

// --- Pieces of the dialog mode that need no window (every build) ------------

// The settings file of the dialog mode, in the current folder: the last input
// folder under [input] path=..., the last output folder under [output] path=...
constexpr const char* kConvDialogIniName = "fbx2qvt.ini";

// Reads both folders from the settings file at iniPath into buffers of
// kPathSize characters. A missing file or key leaves that folder empty.
void ConvReadDialogFolders(const char* iniPath, char* inputFolder, char* outputFolder);
// Writes both folders (empty ones too) to the settings file at iniPath:
// 0, or 1 when the file could not be written (it is then left as it was).
int ConvWriteDialogFolders(const char* iniPath, const char* inputFolder, const char* outputFolder);

// Takes a path chosen in a file dialog. fileOffset is the offset of the file
// name within chosen, as the file dialog reports it. On success (0) path
// receives chosen and folder its first fileOffset characters (the folder with
// its final separator); both are buffers of kPathSize characters. Returns 1
// and changes nothing when chosen does not fit a path buffer (kPathSize
// characters or more) or fileOffset lies outside it.
int ConvTakeChosenPath(const char* chosen, int fileOffset, char* path, char* folder);
