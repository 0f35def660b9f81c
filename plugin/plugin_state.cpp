/*
 * Gives every caller of PluginGetState the same function-local static record.
 */
#include "plugin/plugin_state.h"

PluginState& PluginGetState() {
  static PluginState state;
  return state;
}
