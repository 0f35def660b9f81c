// Helpers of the failure test programs, whose operator new passes the
// allocation-failure hook (new_hook_util.cpp).
#pragma once

#include <string>

// The plug-in's log, kept in a buffer made beforehand: the sink runs while
// allocations fail. ResetPluginLog empties it, KeepPluginLine is the sink to
// install (PluginSetLogSink), and KeptPluginLog copies out the lines kept, each
// ending in '\n' (it allocates: call it with the hook disarmed).
void ResetPluginLog();
void KeepPluginLine(const char* line);
std::string KeptPluginLog();
