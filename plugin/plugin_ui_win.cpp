// The window side of the plug-in on Windows (plugin_ui.h, plugin_ui_win.h).
#include "plugin/plugin_ui_win.h"

#include <commctrl.h>

#include <initializer_list>

#include "core/scene_options.h"
#include "core/scene_options_dialog_win.h"
#include "core/scene_setup.h"
#include "platform/max/max_host.h"
#include "plugin/plugin_ids.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_ui.h"
#include "support/dialog_win.h"

namespace {

// The dialog's option fields (it has no recalculate check box).
constexpr OptionFieldIds MakeOptionFields() {
  OptionFieldIds ids = {};
  ids.typeRadios[kExportMesh] = IDC_PLUGIN_MESH;
  ids.typeRadios[kExportMap] = IDC_PLUGIN_MAP;
  ids.typeRadios[kExportShadow] = IDC_PLUGIN_SHADOW;
  ids.typeRadios[kExportCollision] = IDC_PLUGIN_COLLISION;
  ids.typeRadios[kExportAnimation] = IDC_PLUGIN_ANIMATION;
  ids.typeRadios[kExportWindshield] = IDC_PLUGIN_WINDSHIELD;
  ids.merge = IDC_PLUGIN_MERGE;
  ids.flat = IDC_PLUGIN_FLAT;
  ids.smoothingGroups = IDC_PLUGIN_SMOOTHING_GROUPS;
  ids.useAngle = IDC_PLUGIN_USE_ANGLE;
  ids.shadowVolumes = IDC_PLUGIN_SHADOW_VOLUMES;
  ids.shadowMaps = IDC_PLUGIN_SHADOW_MAPS;
  ids.paramsFile = IDC_PLUGIN_CONFIG_FILE;
  ids.mergeDistance = IDC_PLUGIN_MERGE_DISTANCE;
  ids.angle = IDC_PLUGIN_ANGLE;
  ids.animationName = IDC_PLUGIN_ANIMATION_NAME;
  ids.lightsFile = IDC_PLUGIN_LIGHTS_FILE;
  ids.lightX = IDC_PLUGIN_LIGHT_X;
  ids.lightY = IDC_PLUGIN_LIGHT_Y;
  ids.lightZ = IDC_PLUGIN_LIGHT_Z;
  ids.volumeSupersampling = IDC_PLUGIN_VOLUME_SUPERSAMPLING;
  ids.shadowMapScale = IDC_PLUGIN_SHADOW_MAP_SCALE;
  ids.shadowMapSupersampling = IDC_PLUGIN_SHADOW_MAP_SUPERSAMPLING;
  return ids;
}
constexpr OptionFieldIds kOptionFields = MakeOptionFields();

// The enable rules of the current export type.
void ApplyTypeRules(HWND window) {
  const ExportTypeOptions used = SceneOptionsOfType(PluginGetState().options.type);
  DialogEnable(window, IDC_PLUGIN_ANIMATION_NAME, used.animationName);
  DialogEnable(window, IDC_PLUGIN_APPEND, used.append);
  PluginEnableMergeControls(window, used.merge ? 1 : 0);
  PluginEnableNormalControls(window, used.normals ? 1 : 0);
  PluginEnableLightingControls(window, used.lighting ? 1 : 0);
}

// The dialog opens on the options as the export starts them; the four text
// fields stay empty.
void ShowOptions(HWND window) {
  OptionFieldsShow(window, kOptionFields, PluginGetState().options);
  ApplyTypeRules(window);
}

// "&Ok": every field into the options, in the dialog's order.
void ReadFields(HWND window) {
  PluginState& state = PluginGetState();
  ExportOptions& options = state.options;
  OptionFieldsRead(window, kOptionFields, options);
  char text[kDialogFieldTextSize];
  DialogReadText(window, IDC_PLUGIN_APPEND, text);
  SceneCopyName(state.appendName, text);
}

// Leaves the dialog: ok 1 for "&Ok", 0 for "&Abort" and the close box.
void EndOptions(HWND window, int ok) {
  PluginGetState().ok = static_cast<unsigned char>(ok);
  EndDialog(window, ok);
}

// The log window's sink: the line and a line break in place of the edit
// field's selection (its end unless the user moved the caret), then painted.
void ShowLogLine(const char* line) {
  HWND window = PluginGetState().logWindow;
  if (!window) return;
  HWND edit = GetDlgItem(window, IDC_LOG_TEXT);
  if (!edit) return;
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  UpdateWindow(edit);
}

}  // namespace

void PluginEnableMergeControls(HWND window, int on) {
  for (int id : {IDC_PLUGIN_MERGE, IDC_PLUGIN_MERGE_DISTANCE}) DialogEnable(window, id, on == 1);
}

void PluginEnableSmoothingControls(HWND window, int on) {
  for (int id : {IDC_PLUGIN_SMOOTHING_GROUPS, IDC_PLUGIN_USE_ANGLE, IDC_PLUGIN_ANGLE}) {
    DialogEnable(window, id, on == 1);
  }
}

void PluginEnableNormalControls(HWND window, int on) {
  if (on == 1) {
    DialogEnable(window, IDC_PLUGIN_FLAT, true);
    PluginEnableSmoothingControls(window, PluginGetState().options.flat == 0 ? 1 : 0);
    return;
  }
  DialogEnable(window, IDC_PLUGIN_FLAT, false);
  PluginEnableSmoothingControls(window, 0);
}

void PluginEnableLightingControls(HWND window, int on) {
  for (int id : {IDC_PLUGIN_LIGHTS_FILE, IDC_PLUGIN_LIGHT_X, IDC_PLUGIN_LIGHT_Y, IDC_PLUGIN_LIGHT_Z,
                 IDC_PLUGIN_SHADOW_VOLUMES, IDC_PLUGIN_VOLUME_SUPERSAMPLING, IDC_PLUGIN_SHADOW_MAPS,
                 IDC_PLUGIN_SHADOW_MAP_SCALE, IDC_PLUGIN_SHADOW_MAP_SUPERSAMPLING}) {
    DialogEnable(window, id, on == 1);
  }
}

INT_PTR CALLBACK PluginOptionsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow(window, GetWindow(window, GW_OWNER));
      ShowOptions(window);
      return TRUE;
    case WM_CLOSE:
      EndOptions(window, 0);
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  ExportOptions& options = PluginGetState().options;
  const int id = LOWORD(wParam);
  switch (OptionFieldsClicked(kOptionFields, id, options)) {
    case OptionClick::kType:
      ApplyTypeRules(window);
      return TRUE;
    case OptionClick::kToggle:
      if (id == IDC_PLUGIN_FLAT) PluginEnableSmoothingControls(window, options.flat == 0 ? 1 : 0);
      return TRUE;
    case OptionClick::kNone:
      break;
  }
  switch (id) {
    case IDC_PLUGIN_OK:
      ReadFields(window);
      EndOptions(window, 1);
      return TRUE;
    case IDC_PLUGIN_ABORT: EndOptions(window, 0); return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK PluginLogDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      // The edit field holds the whole log of an export, however long.
      SendDlgItemMessageA(window, IDC_LOG_TEXT, EM_SETLIMITTEXT, 0, 0);
      CenterWindow(window, GetWindow(window, GW_OWNER));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_LOG_OK && HIWORD(wParam) == BN_CLICKED) {
        DestroyWindow(window);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Only the window the state names: an older one leaves a newer in place.
      if (PluginGetState().logWindow == window) PluginGetState().logWindow = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void PluginInitCommonControls() { InitCommonControls(); }

HWND PluginActiveWindow() { return GetActiveWindow(); }

const char* PluginLoadString(int id) {
  PluginState& state = PluginGetState();
  if (!state.module) return nullptr;
  if (LoadStringA(state.module, static_cast<UINT>(id), state.stringBuffer, kPluginStringSize) <= 0) return nullptr;
  return state.stringBuffer;
}

int PluginShowOptionsDialog(HWND owner) {
  PluginState& state = PluginGetState();
  const INT_PTR result = DialogBoxParamA(state.module, MAKEINTRESOURCEA(IDD_PLUGIN_OPTIONS), owner,
                                         PluginOptionsDlgProc, 0);
  // 0 with the ok flag still set: the dialog never ran (no owner window).
  if (result == -1 || (result == 0 && state.ok != 0)) {
    state.ok = 0;
    return 1;
  }
  return 0;
}

void PluginOpenLogWindow() {
  PluginState& state = PluginGetState();
  PluginSetLogSink(ShowLogLine);
  state.logWindow = CreateDialogParamA(state.module, MAKEINTRESOURCEA(IDD_PLUGIN_LOG), GetActiveWindow(),
                                       PluginLogDlgProc, 0);
}
