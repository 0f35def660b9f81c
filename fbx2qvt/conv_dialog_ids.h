// Resource ids of the dialog mode: the dialog template in fbx2qvt.rc, the
// dialog code (conv_dialog_win.cpp) and the test program that drives the
// dialog use them. Plain macros, so that the resource compiler reads them.
#pragma once

#define IDD_CONV_DIALOG 102

// Export type radios.
#define IDC_TYPE_MESH 1036
#define IDC_TYPE_MAP 1039
#define IDC_TYPE_ANIMATION 1009
#define IDC_TYPE_SHADOW 1034
#define IDC_TYPE_COLLISION 1027
#define IDC_TYPE_WINDSHIELD 1047

// Buttons.
#define IDC_CONVERT 1012
#define IDC_EXIT 1005
#define IDC_LOAD 1052
#define IDC_SAVE 1053

// Check boxes.
#define IDC_MERGE 1014
#define IDC_FLAT 1023
#define IDC_RECALCULATE 1035
#define IDC_USE_ANGLE 1037
#define IDC_SMOOTHING_GROUPS 1040
#define IDC_SHADOW_VOLUMES 1045
#define IDC_SHADOW_MAPS 1044

// Edit fields.
#define IDC_ANGLE 1026
#define IDC_MERGE_DISTANCE 1029
#define IDC_ANIMATION_NAME 1042
#define IDC_SHADOW_MAP_SCALE 1028
#define IDC_SHADOW_MAP_SUPERSAMPLING 1030
#define IDC_LIGHT_X 1031
#define IDC_LIGHT_Y 1032
#define IDC_LIGHT_Z 1033
#define IDC_SCRIPT 1046
#define IDC_VOLUME_SUPERSAMPLING 1038
#define IDC_APPEND 1043

// Labels showing the chosen paths.
#define IDC_INPUT_PATH 1054
#define IDC_OUTPUT_PATH 1055
