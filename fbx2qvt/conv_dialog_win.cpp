#include "fbx2qvt/conv_dialog_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/scene.h"
#include "core/scene_options.h"
#include "core/scene_options_dialog_win.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_dialog.h"
#include "fbx2qvt/conv_dialog_ids.h"
#include "fbx2qvt/conv_driver.h"
#include "fbx2qvt/conv_entry.h"
#include "fbx2qvt/conv_log.h"
#include "support/dialog_win.h"

namespace {

// Everything the dialog mode keeps for the whole run: the paths and options
// carry over from one conversion to the next. Zero-filled at start.
struct ConvDialogState {
  char inputPath[kPathSize];
  char outputPath[kPathSize];
  char lastInputFolder[kPathSize];
  char lastOutputFolder[kPathSize];
  ExportOptions options;
  HWND dialog;
};

ConvDialogState g_state;

// The dialog's option fields (it has no lights file field).
constexpr OptionFieldIds MakeOptionFields() {
  OptionFieldIds ids = {};
  ids.typeRadios[kExportMesh] = IDC_TYPE_MESH;
  ids.typeRadios[kExportMap] = IDC_TYPE_MAP;
  ids.typeRadios[kExportShadow] = IDC_TYPE_SHADOW;
  ids.typeRadios[kExportCollision] = IDC_TYPE_COLLISION;
  ids.typeRadios[kExportAnimation] = IDC_TYPE_ANIMATION;
  ids.typeRadios[kExportWindshield] = IDC_TYPE_WINDSHIELD;
  ids.merge = IDC_MERGE;
  ids.flat = IDC_FLAT;
  ids.recalculate = IDC_RECALCULATE;
  ids.smoothingGroups = IDC_SMOOTHING_GROUPS;
  ids.useAngle = IDC_USE_ANGLE;
  ids.shadowVolumes = IDC_SHADOW_VOLUMES;
  ids.shadowMaps = IDC_SHADOW_MAPS;
  ids.paramsFile = IDC_SCRIPT;
  ids.mergeDistance = IDC_MERGE_DISTANCE;
  ids.angle = IDC_ANGLE;
  ids.animationName = IDC_ANIMATION_NAME;
  ids.lightX = IDC_LIGHT_X;
  ids.lightY = IDC_LIGHT_Y;
  ids.lightZ = IDC_LIGHT_Z;
  ids.volumeSupersampling = IDC_VOLUME_SUPERSAMPLING;
  ids.shadowMapScale = IDC_SHADOW_MAP_SCALE;
  ids.shadowMapSupersampling = IDC_SHADOW_MAP_SUPERSAMPLING;
  return ids;
}
constexpr OptionFieldIds kOptionFields = MakeOptionFields();

// The enable rules of the current export type.
void ApplyTypeRules(HWND window) {
  const ExportTypeOptions used = SceneOptionsOfType(g_state.options.type);
  DialogEnable(window, IDC_ANIMATION_NAME, used.animationName);
  DialogEnable(window, IDC_APPEND, used.append);
  DialogEnable(window, IDC_MERGE, used.merge);
  DialogEnable(window, IDC_MERGE_DISTANCE, used.merge);
  ConvEnableNormalGroup(window, used.normals ? 1 : 0);
  ConvEnableLightingControls(window, used.lighting ? 1 : 0);
}

// Shows the options record in the controls: the radio of the type, every
// check box and every numeric field (OptionFieldsShow), then the enable rules. Runs when the
// dialog opens and after every conversion, which may have changed the record
// through its parameters file.
void ShowOptions(HWND window) {
  OptionFieldsShow(window, kOptionFields, g_state.options);
  ApplyTypeRules(window);
}

void EnableNormalControlsFromOptions(HWND window) {
  ConvEnableNormalControls(window, g_state.options.flat, g_state.options.useSourceNormals == 0 ? 1 : 0);
}

// "&Convert": reads the fields into the options and runs one whole conversion
// before it returns; the window does not repaint meanwhile.
void Convert(HWND window) {
  if (g_state.inputPath[0] == '\0') {
    ConvLogMessage("ERROR: no input file: choose one with \"Load\" first");
    return;
  }
  if (g_state.outputPath[0] == '\0') {
    ConvLogMessage("ERROR: no output file: choose one with \"Save\" first");
    return;
  }
  ExportOptions& options = g_state.options;
  OptionFieldsRead(window, kOptionFields, options);
  char appendName[kDialogFieldTextSize];
  DialogReadText(window, IDC_APPEND, appendName);

  ConvRunConversion(g_state.inputPath, options, g_state.outputPath, appendName);
  // A parameters file may have changed the options: the controls show what
  // the next conversion will use.
  ShowOptions(window);
}

// A chosen path of kPathSize characters or more does not fit the path fields.
void RefuseLongPath(HWND owner, const char* chosen) {
  char message[700];
  std::snprintf(message, sizeof(message),
                "The path is too long (%d characters at most):\n\n%.511s", kPathSize - 1, chosen);
  MessageBoxA(owner, message, kConvBanner, MB_OK | MB_ICONWARNING);
}

// The common file dialog of both choosers. folder: the last folder, which
// starts the dialog and receives the chosen file's folder.
int ChooseFile(HWND owner, char* path, char* folder, bool save) {
  char file[512];
  char fileTitle[512];
  SceneCopyName(file, path);
  fileTitle[0] = '\0';
  if (folder[0] == '\0') std::strcpy(folder, ".");

  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof(dialog));
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof(file);
  dialog.lpstrFileTitle = fileTitle;
  dialog.nMaxFileTitle = sizeof(fileTitle);
  dialog.lpstrInitialDir = folder;
  // The default extension is given without its '.': the dialog adds one.
  if (save) {
    dialog.lpstrFilter = "QVT Files (*.qvt,*.map,*.anm,*.trp,*.wss)\0*.qvt;*.map;*.anm;*.trp;*.wss\0";
    dialog.lpstrDefExt = "QVT";
    dialog.lpstrTitle = "Save QVT File";
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
  } else {
    dialog.lpstrFilter = "FBX File (*.fbx)\0*.fbx\0";
    dialog.lpstrDefExt = "FBX";
    dialog.lpstrTitle = "FBX File";
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  }
  const BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  if (!chosen) return 1;
  if (ConvTakeChosenPath(file, dialog.nFileOffset, path, folder) != 0) {
    RefuseLongPath(owner, file);
    return 1;
  }
  return 0;
}

}  // namespace

void ConvEnableNormalControls(HWND window, int flat, int recalculate) {
  bool flatOn = true;
  bool recalculateOn = true;
  bool smoothingOn = false;
  if (flat != 0) {
    recalculateOn = false;
  } else if (recalculate != 0) {
    flatOn = false;
    smoothingOn = true;
  }
  DialogEnable(window, IDC_FLAT, flatOn);
  DialogEnable(window, IDC_RECALCULATE, recalculateOn);
  DialogEnable(window, IDC_SMOOTHING_GROUPS, smoothingOn);
  DialogEnable(window, IDC_USE_ANGLE, smoothingOn);
  DialogEnable(window, IDC_ANGLE, smoothingOn);
}

void ConvEnableNormalGroup(HWND window, int on) {
  if (on == 1) {
    EnableNormalControlsFromOptions(window);
    return;
  }
  for (int id : {IDC_FLAT, IDC_RECALCULATE, IDC_SMOOTHING_GROUPS, IDC_USE_ANGLE, IDC_ANGLE}) {
    DialogEnable(window, id, false);
  }
}

void ConvEnableLightingControls(HWND window, int on) {
  for (int id : {IDC_LIGHT_X, IDC_LIGHT_Y, IDC_LIGHT_Z, IDC_SHADOW_VOLUMES, IDC_VOLUME_SUPERSAMPLING,
                 IDC_SHADOW_MAPS, IDC_SHADOW_MAP_SCALE, IDC_SHADOW_MAP_SUPERSAMPLING}) {
    DialogEnable(window, id, on == 1);
  }
}

int ConvChooseInputFile(HWND owner, char* path) {
  return ChooseFile(owner, path, g_state.lastInputFolder, false);
}

int ConvChooseOutputFile(HWND owner, char* path) {
  return ChooseFile(owner, path, g_state.lastOutputFolder, true);
}

INT_PTR CALLBACK ConvDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(window, IDC_INPUT_PATH, "");
      SetDlgItemTextA(window, IDC_OUTPUT_PATH, "");
      ShowOptions(window);
      return FALSE;  // no focus set
    case WM_CLOSE:
      PostQuitMessage(0);
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  switch (OptionFieldsClicked(kOptionFields, id, g_state.options)) {
    case OptionClick::kType:
      ApplyTypeRules(window);
      return TRUE;
    case OptionClick::kToggle:
      if (id == IDC_FLAT || id == IDC_RECALCULATE) EnableNormalControlsFromOptions(window);
      return TRUE;
    case OptionClick::kNone:
      break;
  }
  switch (id) {
    case IDC_EXIT:
      PostQuitMessage(0);
      return TRUE;
    case IDC_LOAD:
      if (ConvChooseInputFile(window, g_state.inputPath) == 0) {
        SetDlgItemTextA(window, IDC_INPUT_PATH, g_state.inputPath);
      }
      return TRUE;
    case IDC_SAVE:
      if (ConvChooseOutputFile(window, g_state.outputPath) == 0) {
        SetDlgItemTextA(window, IDC_OUTPUT_PATH, g_state.outputPath);
      }
      return TRUE;
    case IDC_CONVERT:
      Convert(window);
      return TRUE;
    default:
      return FALSE;
  }
}

int ConvRunDialog() {
  ConvReadDialogFolders(kConvDialogIniName, g_state.lastInputFolder, g_state.lastOutputFolder);
  std::memset(&g_state.options, 0, sizeof(g_state.options));
  SceneInitDialogOptions(g_state.options);

  InitCommonControls();
  g_state.dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONV_DIALOG),
                                      nullptr, ConvDialogProc, 0);
  if (g_state.dialog == nullptr) {
    ConvLogMessage("ERROR: the dialog could not be created (error %lu)",
                   static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  SetWindowTextA(g_state.dialog, kConvBanner);

  // Modeless dialog on the main thread: one message per pass, then a 5 ms
  // sleep, with or without a message.
  int code = 0;
  for (;;) {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      const BOOL got = GetMessageA(&message, nullptr, 0, 0);
      if (got == 0) {
        code = static_cast<int>(message.wParam);
        break;
      }
      if (got == -1) break;
      if (!IsDialogMessageA(g_state.dialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
    Sleep(5);
  }

  DestroyWindow(g_state.dialog);
  g_state.dialog = nullptr;
  if (ConvWriteDialogFolders(kConvDialogIniName, g_state.lastInputFolder, g_state.lastOutputFolder) != 0) {
    ConvLogMessage("ERROR: could not write %s", kConvDialogIniName);
  }
  return code;
}
