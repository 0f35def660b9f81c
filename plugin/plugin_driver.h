// The plug-in's export driver: one whole export of the host scene, from the
// options (dialog or options file) through the scene reading to the export
// core, and the release of everything made for it.
#pragma once

#include "core/scene.h"
#include "platform/max/maxsdk.h"

// Runs one export to the file name (each writer forces its own extension):
// 1. PluginState's options start from SceneInitPluginOptions (the animation
//    split, name and configuration keep the previous export's values), its
//    ok flag is 1 and its append name "".
// 2. Prompts suppressed: the options file is the output's name with its
//    extension replaced by ".ini" (PluginOptionsFilePath); no window opens.
//    Otherwise the options dialog runs, owned by owner; when the user left it
//    ("&Abort", close box) nothing is logged or written and the result is 0.
//    After "&Ok" the log window opens.
// 3. The options file (or the one named in the dialog), when there is one,
//    is read over the options (SceneReadParamsFile, kParamsPlugin; its
//    "outfilename" replaces the output name, its "appendname" the append
//    name; values read override the dialog's). A name too long for its field
//    (259 and 99 characters) ends the export with its "ERROR: " line.
// 4. The log shows "NOTE:: Starting log.", "Unit scale: %f" (metres per
//    system unit), the reading's own lines, the summary of the options
//    (SceneLogOptionSummary), the export's lines and "NOTE:: Ending log.".
// 5. The scene is read from its root at the host's current time (only the
//    selected nodes when selectedOnly is 1): nodes, meshes, materials and
//    bitmaps; for an animation export the animations are sampled and their
//    weights read; the hierarchy is linked and the bones matched. The core
//    exports the plug-in's tables (SceneFillExport: its object records
//    themselves; PluginCallExportCore).
// 6. Everything the export made is released before it returns, the thread
//    pool's workers included (the host may unload the library between
//    exports); only the log window stays open, until the user presses its OK
//    button.
// Returns 0 when the export wrote its file(s) or was abandoned in the dialog;
// kPluginStatusFail (negative) when the scene has no root node, the options
// dialog could not be shown, a name of the options file was too long, memory
// ran out, or an output file was not written ("ERROR: " logged in each case
// but the second; after the missing root node's "ERROR: " line the log ends
// without "NOTE:: Ending log.").
int PluginRunExport(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
                    int selectedOnly, HWND owner);

// The options file of an export whose prompts are suppressed: name with the
// extension of its file name (from its last '.') replaced by ".ini", or
// ".ini" added when it has none, into iniPath (kPathSize characters).
// Returns 0; 1 when the result would not fit (iniPath is then "").
int PluginOptionsFilePath(const char* name, char* iniPath);

// Hands the scene to the export core: the track exports installed, then
// CoreRunFrontEndExport(scene, options, outputPath, appendName) with
// PluginLogMessage for both its log and its failure line. Returns its result:
// 0 when every output file was written; otherwise the line naming the outcome
// ("ERROR: no output file was written for %s", or for a hierarchy split "ERROR:
// not every output file of the hierarchy split was written") is logged and the
// result is 1.
int PluginCallExportCore(ExportScene& scene, ExportOptions& options, const char* outputPath,
                         const char* appendName);
