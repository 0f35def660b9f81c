// Drives fbx2qvt's dialog mode from outside, as a user would: finds the
// dialog by its caption, clicks radios, check boxes and buttons, fills edit
// fields and the common file dialogs, and checks the controls' states.
// conv_dialog_test.sh starts fbx2qvt.exe without arguments in a scratch
// folder holding car.fbx and runs this program there, once per step:
//   conv_dialog_driver.exe run    everything up to the conversions
//   conv_dialog_driver.exe exit   presses "Exit" and waits for the window to go
//   conv_dialog_driver.exe reopen the dialog started again: the remembered
//                                 folder, then the close box
// Prints one line per failed check; exit code 0 when all held.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fbx2qvt/conv_dialog_ids.h"
#include "windows/window_driver.h"

namespace {

constexpr const char* kCaption = "FBX2QVT x64 1.32";

using windrv::Checked;
using windrv::Click;
using windrv::ExpectChecked;
using windrv::ExpectEnabled;
using windrv::ExpectText;
using windrv::Fail;
using windrv::ItemText;
using windrv::PostClick;
using windrv::SetItemText;
using windrv::WaitForDialog;

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::string FullPath(const char* name) {
  char full[MAX_PATH] = {};
  GetFullPathNameA(name, sizeof(full), full, nullptr);
  return full;
}

// --- The checks -------------------------------------------------------------

const int kNormalIds[] = {IDC_FLAT, IDC_RECALCULATE, IDC_SMOOTHING_GROUPS, IDC_USE_ANGLE, IDC_ANGLE};
const int kLightingIds[] = {IDC_LIGHT_X,     IDC_LIGHT_Y,         IDC_LIGHT_Z,
                            IDC_SHADOW_VOLUMES, IDC_VOLUME_SUPERSAMPLING, IDC_SHADOW_MAPS,
                            IDC_SHADOW_MAP_SCALE, IDC_SHADOW_MAP_SUPERSAMPLING};

void CheckStart(HWND dialog) {
  const char* when = "at start";
  for (int id : {IDC_TYPE_MESH}) ExpectChecked(dialog, id, true, when);
  for (int id : {IDC_TYPE_MAP, IDC_TYPE_ANIMATION, IDC_TYPE_SHADOW, IDC_TYPE_COLLISION, IDC_TYPE_WINDSHIELD,
                 IDC_MERGE, IDC_FLAT, IDC_RECALCULATE, IDC_USE_ANGLE, IDC_SHADOW_VOLUMES, IDC_SHADOW_MAPS}) {
    ExpectChecked(dialog, id, false, when);
  }
  ExpectChecked(dialog, IDC_SMOOTHING_GROUPS, true, when);
  const struct {
    int id;
    const char* text;
  } texts[] = {
      {IDC_INPUT_PATH, ""},  {IDC_OUTPUT_PATH, ""},        {IDC_SCRIPT, ""},
      {IDC_ANIMATION_NAME, ""}, {IDC_APPEND, ""},          {IDC_LIGHT_X, "1"},
      {IDC_LIGHT_Y, "1"},    {IDC_LIGHT_Z, "1"},           {IDC_MERGE_DISTANCE, "0.0001"},
      {IDC_ANGLE, "90"},     {IDC_VOLUME_SUPERSAMPLING, "2"}, {IDC_SHADOW_MAP_SCALE, "0.2"},
      {IDC_SHADOW_MAP_SUPERSAMPLING, "2"},
  };
  for (const auto& t : texts) ExpectText(dialog, t.id, t.text, when);
}

// The enable rules of each export type, with flat and recalculate not set.
void CheckTypeTable(HWND dialog) {
  const struct {
    int radio;
    const char* name;
    bool animationName, append, merge, normals, lighting;
  } rows[] = {
      {IDC_TYPE_MAP, "Map", false, false, true, true, true},
      {IDC_TYPE_SHADOW, "Shadow", false, true, true, false, false},
      {IDC_TYPE_COLLISION, "Collision", false, false, true, false, false},
      {IDC_TYPE_ANIMATION, "Animation", true, false, false, false, false},
      {IDC_TYPE_WINDSHIELD, "Windshield", false, false, true, false, false},
      {IDC_TYPE_MESH, "Mesh", false, true, true, true, false},
  };
  for (const auto& row : rows) {
    Click(dialog, row.radio);
    const std::string when = std::string("type ") + row.name;
    ExpectChecked(dialog, row.radio, true, when.c_str());
    ExpectEnabled(dialog, IDC_ANIMATION_NAME, row.animationName, when);
    ExpectEnabled(dialog, IDC_APPEND, row.append, when);
    ExpectEnabled(dialog, IDC_MERGE, row.merge, when);
    ExpectEnabled(dialog, IDC_MERGE_DISTANCE, row.merge, when);
    // Normals "on" with neither flat nor recalculate: only those two enabled.
    ExpectEnabled(dialog, IDC_FLAT, row.normals, when);
    ExpectEnabled(dialog, IDC_RECALCULATE, row.normals, when);
    for (int id : {IDC_SMOOTHING_GROUPS, IDC_USE_ANGLE, IDC_ANGLE}) ExpectEnabled(dialog, id, false, when);
    for (int id : kLightingIds) ExpectEnabled(dialog, id, row.lighting, when);
  }
}

void ExpectNormalStates(HWND dialog, bool flat, bool recalculate, bool smoothing, const char* when) {
  ExpectEnabled(dialog, IDC_FLAT, flat, when);
  ExpectEnabled(dialog, IDC_RECALCULATE, recalculate, when);
  for (int id : {IDC_SMOOTHING_GROUPS, IDC_USE_ANGLE, IDC_ANGLE}) ExpectEnabled(dialog, id, smoothing, when);
}

// The three states of the normal controls (type Mesh).
void CheckNormalStates(HWND dialog) {
  Click(dialog, IDC_RECALCULATE);
  ExpectChecked(dialog, IDC_RECALCULATE, true, "Recalculate ticked");
  ExpectNormalStates(dialog, false, true, true, "Recalculate ticked");
  Click(dialog, IDC_RECALCULATE);
  ExpectNormalStates(dialog, true, true, false, "Recalculate unticked");
  Click(dialog, IDC_FLAT);
  ExpectChecked(dialog, IDC_FLAT, true, "Flat shading ticked");
  ExpectNormalStates(dialog, true, false, false, "Flat shading ticked");
  Click(dialog, IDC_FLAT);
  ExpectNormalStates(dialog, true, true, false, "Flat shading unticked");
  // Switching to a type without normals and back keeps the states.
  Click(dialog, IDC_RECALCULATE);
  Click(dialog, IDC_TYPE_SHADOW);
  ExpectNormalStates(dialog, false, false, false, "Shadow with Recalculate ticked");
  Click(dialog, IDC_TYPE_MAP);
  ExpectNormalStates(dialog, false, true, true, "Map with Recalculate ticked");
  Click(dialog, IDC_TYPE_MESH);
  Click(dialog, IDC_RECALCULATE);
  ExpectNormalStates(dialog, true, true, false, "back to Mesh");
}

// Child control of a file dialog holding the file name: the explorer-style
// dialog has an edit field inside a combo box (id 1148), the older one an
// edit field (id 1152).
HWND FileNameField(HWND fileDialog) {
  HWND combo = GetDlgItem(fileDialog, 1148);
  if (combo != nullptr) {
    HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr);
    return edit != nullptr ? edit : combo;
  }
  return GetDlgItem(fileDialog, 1152);
}

// Presses button, waits for the file dialog titled title, checks its type
// filter, types name and confirms; then the label shows the chosen path.
void ChooseFile(HWND dialog, int button, const char* title, const char* filter, const char* name,
                int label, const std::string& expected) {
  PostClick(dialog, button);
  HWND fileDialog = WaitForDialog(title, 30);
  if (fileDialog == nullptr) {
    Fail(title, "the file dialog did not open");
    return;
  }
  // The file type combo box (id 1136) shows the filter's description.
  const std::string shown = ItemText(fileDialog, 1136);
  if (shown != filter) Fail(title, "file type \"" + shown + "\", expected \"" + filter + "\"");
  HWND field = FileNameField(fileDialog);
  if (field == nullptr) {
    Fail(title, "no file name field");
    return;
  }
  SendMessageTimeoutA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name), SMTO_ABORTIFHUNG, 10000, nullptr);
  PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(fileDialog, IDOK)));
  for (int i = 0; i < 600 && IsWindow(fileDialog); ++i) Sleep(50);
  if (IsWindow(fileDialog)) {
    Fail(title, "the file dialog did not close");
    return;
  }
  // The dialog procedure sets the label after the file dialog returned.
  for (int i = 0; i < 100 && ItemText(dialog, label).empty(); ++i) Sleep(50);
  const std::string text = ItemText(dialog, label);
  if (_stricmp(text.c_str(), expected.c_str()) != 0) {
    Fail(title, "chosen path \"" + text + "\", expected \"" + expected + "\"");
  }
}

bool WriteText(const char* path, const char* text) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && ok;
}

int Run(HWND dialog) {
  CheckStart(dialog);

  // Convert before any file was chosen: nothing is converted (the log says
  // why; the script checks it).
  Click(dialog, IDC_CONVERT);

  CheckTypeTable(dialog);
  CheckNormalStates(dialog);

  // The input: typed without its extension, the dialog adds .FBX. Its folder
  // holds the file's name ("car.fbx.d"), and the remembered folder is still
  // the whole folder.
  ChooseFile(dialog, IDC_LOAD, "FBX File", "FBX File (*.fbx)", "car.fbx.d\\car", IDC_INPUT_PATH,
             FullPath("car.fbx.d\\car.FBX"));
  // A chosen path of 260 characters or more cannot be tried here: wine's
  // file dialog overruns a buffer of that size itself (the refusal is tested
  // in tests/fbx2qvt/conv_dialog_test.cpp).
  ChooseFile(dialog, IDC_SAVE, "Save QVT File", "QVT Files (*.qvt,*.map,*.anm,*.trp,*.wss)", "car_dialog.qvt",
             IDC_OUTPUT_PATH, FullPath("car_dialog.qvt"));

  // Fields read on "&Convert": a negative merge distance becomes 0, an angle
  // of 0 becomes 90; afterwards the fields show the values used.
  Click(dialog, IDC_MERGE);
  SetItemText(dialog, IDC_MERGE_DISTANCE, "-0.5");
  SetItemText(dialog, IDC_ANGLE, "0");
  Click(dialog, IDC_CONVERT, 120000);
  if (!FileExists("car_dialog.qvt")) Fail("Convert", "car_dialog.qvt was not written");
  ExpectText(dialog, IDC_MERGE_DISTANCE, "0", "after Convert");
  ExpectText(dialog, IDC_ANGLE, "90", "after Convert");
  ExpectChecked(dialog, IDC_MERGE, true, "after Convert");
  ExpectChecked(dialog, IDC_SMOOTHING_GROUPS, true, "after Convert");

  // A parameters file resets the options and sets its own: the controls show
  // the options the conversion used.
  if (!WriteText("dialog_params.ini", "[params]\r\nuse_normals=0\r\nshadowmaps_create=1\r\n")) {
    Fail("parameters file", "could not write dialog_params.ini");
  }
  DeleteFileA("car_dialog.qvt");
  SetItemText(dialog, IDC_SCRIPT, "dialog_params.ini");
  Click(dialog, IDC_CONVERT, 120000);
  if (!FileExists("car_dialog.qvt")) Fail("Convert with parameters file", "car_dialog.qvt was not written");
  const char* when = "after Convert with parameters file";
  ExpectChecked(dialog, IDC_MERGE, false, when);
  ExpectChecked(dialog, IDC_SMOOTHING_GROUPS, false, when);
  ExpectChecked(dialog, IDC_RECALCULATE, true, when);
  ExpectChecked(dialog, IDC_SHADOW_MAPS, true, when);
  ExpectNormalStates(dialog, false, true, true, when);
  ExpectText(dialog, IDC_MERGE_DISTANCE, "0.0001", when);
  SetItemText(dialog, IDC_SCRIPT, "");
  return windrv::Failures() == 0 ? 0 : 1;
}

// The dialog started again: the open dialog starts in the folder remembered
// in fbx2qvt.ini, so the bare name finds the file there. Then the window is
// closed (its close box), which ends the dialog mode like "Exit".
int Reopen(HWND dialog) {
  CheckStart(dialog);
  ChooseFile(dialog, IDC_LOAD, "FBX File", "FBX File (*.fbx)", "car", IDC_INPUT_PATH,
             FullPath("car.fbx.d\\car.FBX"));
  PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  for (int i = 0; i < 600 && IsWindow(dialog); ++i) Sleep(50);
  if (IsWindow(dialog)) Fail("close box", "the dialog is still open");
  return windrv::Failures() == 0 ? 0 : 1;
}

int Exit(HWND dialog) {
  PostClick(dialog, IDC_EXIT);
  for (int i = 0; i < 600 && IsWindow(dialog); ++i) Sleep(50);
  if (IsWindow(dialog)) Fail("Exit", "the dialog is still open");
  return windrv::Failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "";
  if (step != "run" && step != "exit" && step != "reopen") {
    std::printf("usage: conv_dialog_driver run|exit|reopen\n");
    return 2;
  }
  HWND dialog = WaitForDialog(kCaption, 60);
  if (dialog == nullptr) {
    Fail("start", std::string("no window \"") + kCaption + "\"");
    return 1;
  }
  if (step == "run") return Run(dialog);
  return step == "exit" ? Exit(dialog) : Reopen(dialog);
}
