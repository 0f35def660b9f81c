// The host's free functions that an exporter plug-in calls: units, frame
// rate, custom controls and window placement; and the settings by which the
// in-memory host (tests, the host program) gives them their values.
//
// One host-wide record holds the values: a system unit of 1 inch and 30
// frames per second until changed (the values of a new 3ds Max scene).
#pragma once

#include "platform/max/max_types.h"

// The length of one system unit of the scene in the given unit (kUnits*):
// GetMasterScale(kUnitsMeters) is metres per system unit. An unknown unit
// gives the length in inches.
double GetMasterScale(int type);
// Frames per second, and ticks per frame (kTicksPerSecond / frames per
// second, cut toward zero).
int GetFrameRate();
int GetTicksPerFrame();

// Prepares the host's custom controls for the dialogs of the module.
void InitCustomControls(HINSTANCE module);
// Moves window to the centre of parent (of the screen when parent is null).
// Windows only does anything; elsewhere the call is counted.
void CenterWindow(HWND window, HWND parent);

// --- Settings and records of the in-memory host -------------------------------

// Metres per system unit (positive; other values are refused, nothing changes).
void HostSetSystemUnit(double metresPerUnit);
// Frames per second: 1 to kTicksPerSecond (other values are refused).
void HostSetFrameRate(int framesPerSecond);
// Back to 1 inch a unit and 30 frames per second; the call counts below to 0.
void HostResetSettings();
// InitCustomControls calls so far and the module of the last one.
int HostCustomControlsCalls();
HINSTANCE HostCustomControlsModule();
// CenterWindow calls so far.
int HostCenterWindowCalls();
