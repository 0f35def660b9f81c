// Dialog mode of fbx2qvt: the program started without arguments on Windows
// shows a dialog in which the user picks the input FBX file, the output file
// and the options and converts as often as wanted. Returns the program's exit
// code (0 when the dialog is closed).
//
// Only the Windows build has it: that build compiles its implementation and
// defines QVT_CONV_DIALOG=1 (fbx2qvt/CMakeLists.txt).
#pragma once

int ConvRunDialog();
