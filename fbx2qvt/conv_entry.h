// The command line of fbx2qvt:
//   fbx2qvt <input> <output> [<params_file>] [-q]
//
// Arguments after the program name, and what the program does with them:
//   none         dialog mode (ConvRunDialog) on a build with the dialog; a
//                build without it (Linux) prints the usage and a line saying
//                that the dialog mode is part of the Windows build: exit 1;
//   one          the banner "FBX2QVT x64 1.32", an empty line and the usage
//                without a final line break: exit 1;
//   two or more  one conversion of the first argument (an FBX file) to the
//                second (the output file), the third, when given, being the
//                parameters file whatever it says ("-q" included). "-q" in any
//                position, compared without regard to case, makes the run
//                quiet (input and output included).
//
// Exit codes of a conversion: 0 when every output file was written; 2 when
// the input could not be read as an FBX file, an output file was not written
// (with a hierarchy split: any of its files), or the output path, the append
// name, the parameters file path or a path the parameters file gives
// ("outfilename", "appendname") is longer than 259 characters (refused before
// anything is read or written: cut to fit, it would name another file). An
// "ERROR: " line says why, on standard error in a quiet run; an output file
// that was not written again is left as it was.
#pragma once

constexpr const char* kConvBanner = "FBX2QVT x64 1.32";
constexpr const char* kConvUsage = "fbx2qvt <input> <output> [<params_file>] [-q]";

// Exit codes.
constexpr int kConvExitSuccess = 0;
constexpr int kConvExitUsage = 1;
constexpr int kConvExitFailed = 2;

// Everything main does, with its arguments: returns the exit code.
int ConvMain(int argc, char** argv);
