// The window side of the plug-in where there are no windows (plugin_ui.h).
#include "plugin/plugin_state.h"
#include "plugin/plugin_ui.h"

namespace {

PluginDialogStandIn gDialogStandIn = nullptr;

}  // namespace

void PluginInitCommonControls() {}

HWND PluginActiveWindow() { return nullptr; }

const char* PluginLoadString(int /*id*/) { return nullptr; }

int PluginShowOptionsDialog(HWND /*owner*/) {
  PluginState& state = PluginGetState();
  if (gDialogStandIn) {
    gDialogStandIn(state);
  } else {
    state.ok = 0;
  }
  return 0;
}

void PluginOpenLogWindow() {}

void PluginSetDialogStandIn(PluginDialogStandIn standIn) { gDialogStandIn = standIn; }
