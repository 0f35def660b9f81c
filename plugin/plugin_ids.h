// Resource ids of the plug-in library: its two dialog templates (QvtExp.rc),
// the window code (plugin_ui_win.cpp) and the host program that drives the
// windows use them. Plain macros, so that the resource compiler reads them.
#pragma once

// The modeless log window and the modal options dialog.
#define IDD_PLUGIN_LOG 101
#define IDD_PLUGIN_OPTIONS 102

// Log window: its OK button (IDOK) and the edit field of the lines.
#define IDC_LOG_OK 1
#define IDC_LOG_TEXT 1032

// Options dialog: export type radios.
#define IDC_PLUGIN_MESH 1036
#define IDC_PLUGIN_MAP 1039
#define IDC_PLUGIN_ANIMATION 1009
#define IDC_PLUGIN_SHADOW 1034
#define IDC_PLUGIN_COLLISION 1027
#define IDC_PLUGIN_WINDSHIELD 1047

// Buttons.
#define IDC_PLUGIN_OK 1012
#define IDC_PLUGIN_ABORT 1005

// Check boxes.
#define IDC_PLUGIN_MERGE 1014
#define IDC_PLUGIN_FLAT 1023
#define IDC_PLUGIN_SMOOTHING_GROUPS 1035
#define IDC_PLUGIN_USE_ANGLE 1037
#define IDC_PLUGIN_SHADOW_MAPS 1044
#define IDC_PLUGIN_SHADOW_VOLUMES 1045

// Edit fields.
#define IDC_PLUGIN_ANGLE 1026
#define IDC_PLUGIN_SHADOW_MAP_SCALE 1028
#define IDC_PLUGIN_MERGE_DISTANCE 1029
#define IDC_PLUGIN_SHADOW_MAP_SUPERSAMPLING 1030
#define IDC_PLUGIN_LIGHT_X 1031
#define IDC_PLUGIN_LIGHT_Y 1032
#define IDC_PLUGIN_LIGHT_Z 1033
#define IDC_PLUGIN_VOLUME_SUPERSAMPLING 1038
#define IDC_PLUGIN_ANIMATION_NAME 1042
#define IDC_PLUGIN_LIGHTS_FILE 1043
#define IDC_PLUGIN_CONFIG_FILE 1046
#define IDC_PLUGIN_APPEND 1048
