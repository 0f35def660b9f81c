// One whole conversion of fbx2qvt: parameters file, FBX import, the scene
// model built from the FBX scene, a summary in the log, the export through
// the core's entry, and the release of everything made for it.
#pragma once

#include "core/scene.h"

struct ConvSceneState;

// Converts the FBX file at inputPath to outputPath (each writer forces its own
// extension), appending as the part appendName ("" for none) when the export
// is a mesh and the output exists.
// options: the caller's; the parameters file it names (options.paramsFile,
// "" for none) is applied first and may change it, and replace the output
// path ("outfilename") and the append name ("appendname"); the core writes its
// light table into it.
// The log (ConvLogMessage) shows, in order: "NOTE:: Starting log.", the
// import's problems, "Unit scale: %f", the walk's warnings, the summary of the
// options (SceneLogOptionSummary), the export's own lines, "NOTE:: Ending log.".
// Returns 0 when the export wrote every output file (CoreRunExport's result);
// 1 with an "ERROR: " line logged (ConvLogFailure) when the input cannot be
// read as an FBX file (nothing is exported, so an existing output file stays
// as it was; the log still shows the summary and every other NOTE line) or
// when an output file was not written: "ERROR: no output file was written for
// %s" with the output path, or, for a hierarchy split, "ERROR: not every
// output file of the hierarchy split was written" (the failed files are named
// above it). Also 1, before anything is logged, read or written, when the
// output path or the append name, given or read from the parameters file, is
// longer than kPathSize - 1 characters: the "ERROR: " line names the path.
// Either way everything made for the conversion is released before it
// returns: a second conversion starts from nothing.
// The conversion's state is a record of its own, so conversions never share
// anything.
int ConvRunConversion(const char* inputPath, ExportOptions& options, const char* outputPath,
                      const char* appendName);
// The same on the caller's state, which must be zero-filled (or released) and
// is left released (ConvReleaseScene): for a caller that looks at it after.
int ConvRunConversion(ConvSceneState& state, const char* inputPath, ExportOptions& options, const char* outputPath,
                      const char* appendName);
