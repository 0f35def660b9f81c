// The parameters file of fbx2qvt: an ini file (support/ini.h) that sets the
// export options of one conversion without a dialog.
//
// [params]     type, outfilename, appendname, merge_vert, merge_dist,
//              use_normals, use_smgroups, use_angle, angle, scale, scaling,
//              min_weight, lightdir_x, lightdir_y, lightdir_z,
//              shadowvolumes_create, shadowvolumes_supersampling,
//              shadowmaps_create, shadowmaps_scale, shadowmaps_supersampling
// [Hierarchy]  Split
// [animation]  split, config
// Sections and keys are compared without regard to case. The export core
// reads [Hierarchy] again for a hierarchy split; "lights_file" belongs to the
// plug-in and is not read here.
#pragma once

#include "core/scene.h"

// Applies the parameters file named by options.paramsFile (nothing happens
// when that is empty):
// 1. the reset of SceneResetOptionsForParams (core/scene_setup.h);
// 2. the keys above in that order (SceneReadParamsFile, kParamsConverter),
//    each looked up in the file anew. A key that is absent keeps the value it
//    had; one that holds no number reads as 0.
//    "outfilename" replaces outputPath and "appendname" appendName.
// A file that cannot be read leaves the reset values; nothing is logged.
// outputPath and appendName are buffers of kPathSize characters.
// Returns 0; 1 when "outfilename" or "appendname" is longer than
// kPathSize - 1 characters: cut to fit, it would name another file, so the
// "ERROR: " line naming it is logged (ConvLogFailure) and the reading stops
// there, the paths left as they were.
int ConvApplyParamsFile(ExportOptions& options, char* outputPath, char* appendName);
