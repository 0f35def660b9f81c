/*
 * Drives another program's dialogs from outside through Win32 messages: it polls for a dialog by
 * caption, reads and sets control text, clicks buttons and checks control states. Every failed
 * check goes through Fail, which prints one line and bumps a counter that Failures reports.
 * Messages use SMTO_ABORTIFHUNG with a timeout, so a hung target returns control to the driver.
 * SaveWindowPicture copies the window's screen area into a 24-bit BMP file.
 */
#include "windows/window_driver.h"

#include <cstdio>
#include <vector>

namespace windrv {

namespace {

// Counts failed checks for the whole process; nothing here resets it.
int gFailures = 0;

}  // namespace

int Failures() { return gFailures; }

void Fail(const std::string& what, const std::string& detail) {
  std::printf("FAIL: %s: %s\n", what.c_str(), detail.c_str());
  // Flushed at once so the line is out even if the test process is ended soon after.
  std::fflush(stdout);
  ++gFailures;
}

HWND WaitForDialog(const char* caption, int seconds, bool ownProcess) {
  // Polls every 50 ms, twenty times a second; the search runs once more after the last sleep, so
  // seconds 0 searches exactly once and seconds 3 sleeps 60 times.
  for (int i = 0;; ++i) {
    for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", caption); window != nullptr;
         window = FindWindowExA(nullptr, window, "#32770", caption)) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      // With ownProcess false the process id is ignored, so any visible match is returned.
      if (IsWindowVisible(window) && (!ownProcess || process == GetCurrentProcessId())) return window;
    }
    if (i >= seconds * 20) return nullptr;
    Sleep(50);
  }
}

bool WaitGone(HWND window, int seconds) {
  // The result is read again after the loop, so a window destroyed during the last sleep still
  // counts as gone.
  for (int i = 0; i < seconds * 20 && IsWindow(window); ++i) Sleep(50);
  return !IsWindow(window);
}

std::string Text(HWND window) {
  DWORD_PTR length = 0;
  // If this call fails or times out, length stays 0, so the buffer is one byte and the result is
  // empty.
  SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length);
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                      10000, nullptr);
  return text.data();
}

std::string ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

void SetItemText(HWND dialog, int id, const char* text) {
  SendMessageTimeoutA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      10000, nullptr);
}

void Click(HWND dialog, int id, UINT timeoutMs) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) {
    Fail("click", "no control " + std::to_string(id));
    return;
  }
  DWORD_PTR result = 0;
  // A zero return means the dialog thread did not answer within timeoutMs or the send failed.
  if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &result)) {
    Fail("click", "control " + std::to_string(id) + " did not answer");
  }
}

void PostClick(HWND dialog, int id) {
  // Unlike Click, this goes straight to the dialog, so the button itself never handles a click and
  // does not change its own state.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool Checked(HWND dialog, int id) {
  DWORD_PTR state = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 10000, &state);
  // An unanswered control leaves state 0 and reads as unticked, as does an indeterminate check
  // box.
  return state == BST_CHECKED;
}

void ExpectChecked(HWND dialog, int id, bool checked, const std::string& when) {
  if (Checked(dialog, id) != checked) {
    Fail(when, "control " + std::to_string(id) + (checked ? " not ticked" : " ticked"));
  }
}

void ExpectEnabled(HWND dialog, int id, bool enabled, const std::string& when) {
  // A missing control gives a null handle, which reads as disabled.
  if ((IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE) != enabled) {
    Fail(when, "control " + std::to_string(id) + (enabled ? " disabled" : " enabled"));
  }
}

void ExpectText(HWND dialog, int id, const std::string& expected, const std::string& when) {
  const std::string text = ItemText(dialog, id);
  if (text != expected) {
    Fail(when, "control " + std::to_string(id) + " shows \"" + text + "\", expected \"" + expected + "\"");
  }
}

bool SaveWindowPicture(HWND window, const char* path) {
  RECT area;
  if (!GetWindowRect(window, &area)) return false;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, picture);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
  // The bitmap is selected out again before GetDIBits reads it.
  SelectObject(memory, old);

  // Rows of 24-bit pixels padded to 4 bytes, bottom row first.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A positive height asks for bottom-up rows, as the BMP file stores them.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const bool read = copied && GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(), &info,
                                        DIB_RGB_COLORS) == height;
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!read) return false;

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  // 14 + 40 = 54 bytes: a 24-bit image has no colour table between header and pixels.
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                 std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                 std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
  // fclose is checked too, since buffered data may only fail to write when the file is closed.
  written = std::fclose(out) == 0 && written;
  return written;
}

}  // namespace windrv
