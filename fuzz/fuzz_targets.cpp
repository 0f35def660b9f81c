/*
 * Pairs each target's folder name with its function, in the header's order; the count comes from
 * the array's size, so adding an entry updates it.
 */
#include "fuzz/fuzz_target.h"

const FuzzTargetEntry kFuzzTargets[] = {
    {"fbx_document", FuzzFbxDocument}, {"fbx_scene", FuzzFbxScene}, {"image_tga", FuzzImageTga},
    {"image_bmp", FuzzImageBmp},       {"image_jpeg", FuzzImageJpeg}, {"image_dds", FuzzImageDds},
    {"package", FuzzPackage},          {"config", FuzzConfig},       {"ini", FuzzIni},
    {"mesh_append", FuzzMeshAppend},  {"inflate", FuzzInflate},
};
const int kFuzzTargetCount = static_cast<int>(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);
