/*
 * Wraps Win32 dialog calls by control id: numbers are written with snprintf and read back from the
 * field's text through the NumText converters.
 */
#include "support/dialog_win.h"

#include <cstdio>

#include "support/numtext.h"

void DialogEnable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

void DialogCheck(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

void DialogSetFloat(HWND dialog, int id, float value) {
  char text[64];
  // "%g" keeps six significant digits, so 1234567 shows as "1.23457e+06" and reads back as
  // 1234570.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  SetDlgItemTextA(dialog, id, text);
}

void DialogSetInt(HWND dialog, int id, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  SetDlgItemTextA(dialog, id, text);
}

void DialogReadText(HWND dialog, int id, char (&text)[kDialogFieldTextSize]) {
  // Starts empty so that, should the call write nothing, the field reads as empty and the number
  // readers give 0.
  text[0] = '\0';
  GetDlgItemTextA(dialog, id, text, kDialogFieldTextSize);
}

float DialogReadFloat(HWND dialog, int id) {
  char text[kDialogFieldTextSize];
  DialogReadText(dialog, id, text);
  return static_cast<float>(NumTextToDouble(text));
}

int DialogReadInt(HWND dialog, int id) {
  char text[kDialogFieldTextSize];
  DialogReadText(dialog, id, text);
  return NumTextToInt(text);
}
