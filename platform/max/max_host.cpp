/*
 * Holds the host-wide unit, frame rate and call counts in one record, a function-local static made
 * on first use, which the free functions read and the Host* setters change or reset. CenterWindow
 * only places a window when built for Windows; elsewhere it only counts the call.
 */
#include "platform/max/max_host.h"

#include <cmath>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr double kMetresPerInch = 0.0254;

struct HostSettings {
  double metresPerUnit = kMetresPerInch;
  int framesPerSecond = 30;
  int customControlsCalls = 0;
  HINSTANCE customControlsModule = nullptr;
  int centerWindowCalls = 0;
};

HostSettings& Settings() {
  static HostSettings settings;
  return settings;
}

// Metres in one of each unit, by its kUnits* number.
double MetresPerUnit(int type) {
  switch (type) {
    case kUnitsInches: return kMetresPerInch;
    case kUnitsFeet: return 0.3048;
    case kUnitsMiles: return 1609.344;
    case kUnitsMillimeters: return 0.001;
    case kUnitsCentimeters: return 0.01;
    case kUnitsMeters: return 1.0;
    case kUnitsKilometers: return 1000.0;
    default: return kMetresPerInch;
  }
}

}  // namespace

// Stored metres per unit over metres of the asked unit: with the default 1 inch (0.0254 m), asking
// in centimetres gives 0.0254 / 0.01 = 2.54.
double GetMasterScale(int type) { return Settings().metresPerUnit / MetresPerUnit(type); }

int GetFrameRate() { return Settings().framesPerSecond; }

// HostSetFrameRate keeps the rate between 1 and kTicksPerSecond, so the divisor is not zero and
// the result is at least 1.
int GetTicksPerFrame() { return kTicksPerSecond / Settings().framesPerSecond; }

void InitCustomControls(HINSTANCE module) {
  ++Settings().customControlsCalls;
  Settings().customControlsModule = module;
}

void CenterWindow(HWND window, HWND parent) {
  ++Settings().centerWindowCalls;
#if defined(_WIN32)
  RECT area;
  if (parent) {
    // If the parent or work-area rectangle cannot be read, the window is left where it is.
    if (!GetWindowRect(parent, &area)) return;
  } else if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
    return;
  }
  RECT own;
  if (!window || !GetWindowRect(window, &own)) return;
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // A 200-wide window in a 1000-wide area starting at 0 goes to x = 400.
  const int x = area.left + ((area.right - area.left) - width) / 2;
  const int y = area.top + ((area.bottom - area.top) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
#else
  (void)window;
  (void)parent;
#endif
}

void HostSetSystemUnit(double metresPerUnit) {
  if (metresPerUnit > 0.0 && std::isfinite(metresPerUnit)) Settings().metresPerUnit = metresPerUnit;
}

void HostSetFrameRate(int framesPerSecond) {
  if (framesPerSecond >= 1 && framesPerSecond <= kTicksPerSecond) Settings().framesPerSecond = framesPerSecond;
}

void HostResetSettings() { Settings() = HostSettings(); }

int HostCustomControlsCalls() { return Settings().customControlsCalls; }
HINSTANCE HostCustomControlsModule() { return Settings().customControlsModule; }
int HostCenterWindowCalls() { return Settings().centerWindowCalls; }
