// qvthost: a host program of ours in place of 3ds Max, for the plug-in
// library QvtExp under wine. It loads the library as the host does (its four
// exports, the class descriptor, an exporter object), builds the sample car
// and the sample track in the in-memory host, and runs exports: with prompts
// suppressed (options files next to the outputs) and, with "windows", through
// the options dialog and the log window, which a second thread drives by
// their controls as a user would. It checks what the host can see: results,
// files written, the log window's text, windows opened and closed, and that
// everything the plug-in took is given back (the host heap back to zero,
// temporaries deleted, the C runtime heap no larger after repeated exports).
//   qvthost.exe QVTEXP.dle WORK_FOLDER CAR_TEXTURE.tga LIB_VERSION [windows]
// LIB_VERSION is the version word the library must report (LibVersion), as
// written in the build's test definition (hexadecimal with 0x, or decimal).
// The outputs, and with "windows" the pictures options_dialog.bmp and
// log_window.bmp, go to WORK_FOLDER. Prints one line per failed check; exit
// code 0 when all held.
#include <malloc.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/max/host_scene.h"
#include "platform/max/max_heap.h"
#include "platform/max/max_host.h"
#include "platform/max/max_plugin.h"
#include "plugin/plugin_ids.h"
#include "plugin/samples.h"
#include "windows/window_driver.h"

namespace {

using windrv::Fail;

typedef const char* (*LibDescriptionFn)();
typedef int (*LibNumberClassesFn)();
typedef ClassDesc* (*LibClassDescFn)(int);
typedef ULONG (*LibVersionFn)();

constexpr const char* kOptionsCaption = "QVT Export";
constexpr const char* kLogCaption = "QVT Export Log";

std::string g_texture;
HWND g_main = nullptr;

void Expect(bool held, const std::string& what, const std::string& detail = "does not hold") {
  if (!held) Fail(what, detail);
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fputs(text.c_str(), file) < 0) Fail("write", path);
  if (file) std::fclose(file);
}

void ExpectFile(const std::string& path, const char* magic, const std::string& when) {
  const std::string bytes = ReadFile(path);
  if (bytes.compare(0, std::strlen(magic), magic) != 0) {
    Fail(when, path + (bytes.empty() ? " was not written" : " does not start with " + std::string(magic)));
  }
}

// Bytes of the C runtime heap in use (every module of the process allocates
// there); 0 when the heap cannot be walked.
size_t HeapBytesInUse() {
  _HEAPINFO entry = {};
  size_t used = 0;
  int status = _HEAPOK;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return status == _HEAPEND ? used : 0;
}

// Lets the windows of this thread handle what is queued (painting, clicks)
// for about ms milliseconds.
void Pump(int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(10);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

enum class Sample { kCar, kTrack, kEmpty };

// One export of a fresh scene; the plug-in must give back every temporary
// object it made. While the export runs, driver (when given) runs on a
// thread of its own.
int Export(SceneExport* exporter, Sample sample, const std::string& output, BOOL suppressPrompts,
           const std::function<void()>& driver = nullptr, DWORD options = 0) {
  HostScene scene;
  if (sample == Sample::kCar) BuildSampleCar(scene, g_texture);
  if (sample == Sample::kTrack) BuildSampleTrack(scene);
  std::thread thread;
  if (driver) thread = std::thread(driver);
  const int result = exporter->DoExport(output.c_str(), scene.Export(), scene.Host(), suppressPrompts, options);
  if (thread.joinable()) thread.join();
  const std::string what = "export to " + output;
  Expect(scene.temporariesDeleted() == scene.temporariesMade(), what,
         std::to_string(scene.temporariesMade()) + " temporary objects made, " +
             std::to_string(scene.temporariesDeleted()) + " deleted");
  Expect(scene.badDeletes() == 0, what, "objects of the scene deleted");
  return result;
}

HWND OwnDialog(const char* caption) { return windrv::WaitForDialog(caption, 0, true); }

// --- The library and its exporter object ----------------------------------------

struct Library {
  HMODULE module = nullptr;
  LibDescriptionFn description = nullptr;
  LibNumberClassesFn numberClasses = nullptr;
  LibClassDescFn classDesc = nullptr;
  LibVersionFn version = nullptr;
};

// An export of the library as a function of its own type (through the
// generic function type, which converts to any other).
typedef void (*AnyFunction)();
AnyFunction LibraryFunction(HMODULE module, const char* name) {
  return reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
}
template <typename F>
F As(AnyFunction function) {
  return reinterpret_cast<F>(function);
}

bool LoadPlugin(const char* path, Library& library) {
  library.module = LoadLibraryA(path);
  if (!library.module) {
    Fail("LoadLibrary", std::string(path) + ": error " + std::to_string(GetLastError()));
    return false;
  }
  library.description = As<LibDescriptionFn>(LibraryFunction(library.module, "LibDescription"));
  library.numberClasses = As<LibNumberClassesFn>(LibraryFunction(library.module, "LibNumberClasses"));
  library.classDesc = As<LibClassDescFn>(LibraryFunction(library.module, "LibClassDesc"));
  library.version = As<LibVersionFn>(LibraryFunction(library.module, "LibVersion"));
  if (!library.description || !library.numberClasses || !library.classDesc || !library.version) {
    Fail("exports", "the library lacks one of LibDescription, LibNumberClasses, LibClassDesc, LibVersion");
    return false;
  }
  // The same exports by ordinal.
  const AnyFunction byOrdinal[] = {
      LibraryFunction(library.module, MAKEINTRESOURCEA(1)), LibraryFunction(library.module, MAKEINTRESOURCEA(2)),
      LibraryFunction(library.module, MAKEINTRESOURCEA(3)), LibraryFunction(library.module, MAKEINTRESOURCEA(4))};
  Expect(byOrdinal[0] == reinterpret_cast<AnyFunction>(library.description) &&
             byOrdinal[1] == reinterpret_cast<AnyFunction>(library.numberClasses) &&
             byOrdinal[2] == reinterpret_cast<AnyFunction>(library.classDesc) &&
             byOrdinal[3] == reinterpret_cast<AnyFunction>(library.version),
         "exports", "ordinals 1 to 4 are not LibDescription, LibNumberClasses, LibClassDesc, LibVersion");
  return true;
}

void CheckLibrary(const Library& library, unsigned long expectedVersion) {
  char version[64];
  std::snprintf(version, sizeof version, "0x%08lX, not 0x%08lX", static_cast<unsigned long>(library.version()),
                expectedVersion);
  Expect(library.version() == expectedVersion, "LibVersion", version);
  Expect(library.numberClasses() == 1, "LibNumberClasses", std::to_string(library.numberClasses()));
  Expect(library.classDesc(1) == nullptr, "LibClassDesc(1)", "not null");
  Expect(library.description() == nullptr, "LibDescription", "not null (the library has no string table)");
  // The library's entry ran once per thread so far; the controls were set up
  // on its first call only, with its own module handle.
  Expect(HostCustomControlsCalls() == 1, "InitCustomControls", std::to_string(HostCustomControlsCalls()) + " calls");
  Expect(HostCustomControlsModule() == reinterpret_cast<HINSTANCE>(library.module), "InitCustomControls",
         "called with another module handle");

  ClassDesc* desc = library.classDesc(0);
  if (!desc) {
    Fail("LibClassDesc(0)", "null");
    return;
  }
  Expect(desc->IsPublic() == 1, "class descriptor", "not public");
  Expect(desc->SuperClassID() == kSuperClassSceneExport, "class descriptor", "super class is not 0xA20");
  Expect(desc->ClassID() == Class_ID(0x4F8C5C6Fu, 0x414C3717u), "class descriptor", "wrong class id");
  Expect(desc->ClassName() == nullptr, "class name", "not null");
  Expect(desc->Category() == nullptr, "category", "not null");
}

void CheckExporter(SceneExport* exporter) {
  Expect(exporter->ExtCount() == 5, "ExtCount", std::to_string(exporter->ExtCount()));
  const char* const extensions[] = {"QVT", "MAP", "TRP", "ANM", "WSS"};
  for (int n = 0; n < 5; ++n) {
    Expect(std::strcmp(exporter->Ext(n), extensions[n]) == 0, "Ext(" + std::to_string(n) + ")", exporter->Ext(n));
  }
  Expect(exporter->Ext(5)[0] == '\0' && exporter->Ext(-1)[0] == '\0', "Ext", "not empty outside 0 to 4");
  Expect(std::strcmp(exporter->LongDesc(), "QVT Exporter") == 0, "LongDesc", exporter->LongDesc());
  Expect(std::strcmp(exporter->ShortDesc(), "QVTExp") == 0, "ShortDesc", exporter->ShortDesc());
  Expect(std::strcmp(exporter->AuthorName(), "None") == 0, "AuthorName", exporter->AuthorName());
  Expect(exporter->CopyrightMessage()[0] != '\0', "CopyrightMessage", "empty");
  Expect(exporter->OtherMessage1()[0] == '\0' && exporter->OtherMessage2()[0] == '\0', "OtherMessage", "not empty");
  Expect(exporter->Version() == 100, "Version", std::to_string(exporter->Version()));
  exporter->ShowAbout(g_main);
  Expect(exporter->SupportsOptions(0, 1) != 0, "SupportsOptions(1)", "false");
  for (DWORD bits : {0u, 2u, 3u}) {
    Expect(exporter->SupportsOptions(0, bits) == 0, "SupportsOptions(" + std::to_string(bits) + ")", "true");
  }
}

// --- Exports with prompts suppressed ---------------------------------------------

void RunSuppressed(SceneExport* exporter) {
  Expect(exporter->DoExport(nullptr, nullptr, nullptr, 1, 0) == 0, "export without a file name", "not 0");

  WriteFile("car.ini", "[params]\r\ntype=0\r\n");
  Expect(Export(exporter, Sample::kCar, "car.qvt", 1) == 1, "car export", "failure reported");
  ExpectFile("car.qvt", "QVT", "car export");
  Expect(OwnDialog(kOptionsCaption) == nullptr && OwnDialog(kLogCaption) == nullptr, "car export",
         "a window opened with prompts suppressed");

  // Whatever an export takes it gives back. Some runtime state is made once,
  // at a moment that varies from run to run (about 100 bytes in the 32-bit
  // builds, within the first few exports): an export that keeps something
  // makes the heap grow in every round of exports, the runtime's one block in
  // one round only.
  Export(exporter, Sample::kCar, "car.qvt", 1);
  size_t used = HeapBytesInUse();
  Expect(used != 0, "heap", "the C runtime heap cannot be walked");
  std::string growth;
  int roundsGrown = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) Export(exporter, Sample::kCar, "car.qvt", 1);
    const size_t now = HeapBytesInUse();
    if (now > used) ++roundsGrown;
    growth += " " + std::to_string(static_cast<long long>(now) - static_cast<long long>(used));
    used = now;
  }
  Expect(roundsGrown < 3, "heap", "more in use after every round of two exports (bytes:" + growth + ")");

  WriteFile("track.ini", "[params]\r\ntype=3\r\n");
  Expect(Export(exporter, Sample::kTrack, "track.qvt", 1) == 1, "track export", "failure reported");
  ExpectFile("track.trp", "TRP", "track export");

  // Failures reach the host: a scene without a root node, a file that cannot
  // be written.
  Expect(Export(exporter, Sample::kEmpty, "empty.qvt", 1) == 0, "empty scene", "success reported");
  Expect(!FileExists("empty.qvt"), "empty scene", "empty.qvt written");
  Expect(Export(exporter, Sample::kCar, "no such folder\\car.qvt", 1) == 0, "unwritable output",
         "success reported");
}

// --- Exports through the windows -----------------------------------------------------

const int kLightingIds[] = {IDC_PLUGIN_LIGHTS_FILE,     IDC_PLUGIN_LIGHT_X,        IDC_PLUGIN_LIGHT_Y,
                            IDC_PLUGIN_LIGHT_Z,         IDC_PLUGIN_SHADOW_VOLUMES, IDC_PLUGIN_VOLUME_SUPERSAMPLING,
                            IDC_PLUGIN_SHADOW_MAPS,     IDC_PLUGIN_SHADOW_MAP_SCALE,
                            IDC_PLUGIN_SHADOW_MAP_SUPERSAMPLING};
const int kSmoothingIds[] = {IDC_PLUGIN_SMOOTHING_GROUPS, IDC_PLUGIN_USE_ANGLE, IDC_PLUGIN_ANGLE};

// The options dialog as every export opens it.
void CheckDialogStart(HWND dialog) {
  const std::string when = "dialog at start";
  windrv::ExpectChecked(dialog, IDC_PLUGIN_MESH, true, when);
  windrv::ExpectChecked(dialog, IDC_PLUGIN_SMOOTHING_GROUPS, true, when);
  for (int id : {IDC_PLUGIN_MAP, IDC_PLUGIN_ANIMATION, IDC_PLUGIN_SHADOW, IDC_PLUGIN_COLLISION,
                 IDC_PLUGIN_WINDSHIELD, IDC_PLUGIN_MERGE, IDC_PLUGIN_FLAT, IDC_PLUGIN_USE_ANGLE,
                 IDC_PLUGIN_SHADOW_VOLUMES, IDC_PLUGIN_SHADOW_MAPS}) {
    windrv::ExpectChecked(dialog, id, false, when);
  }
  const struct {
    int id;
    const char* text;
  } texts[] = {
      {IDC_PLUGIN_MERGE_DISTANCE, "0.0001"}, {IDC_PLUGIN_ANGLE, "90"},
      {IDC_PLUGIN_LIGHT_X, "1"},             {IDC_PLUGIN_LIGHT_Y, "1"},
      {IDC_PLUGIN_LIGHT_Z, "1"},             {IDC_PLUGIN_VOLUME_SUPERSAMPLING, "2"},
      {IDC_PLUGIN_SHADOW_MAP_SCALE, "0.2"},  {IDC_PLUGIN_SHADOW_MAP_SUPERSAMPLING, "2"},
      {IDC_PLUGIN_CONFIG_FILE, ""},          {IDC_PLUGIN_ANIMATION_NAME, ""},
      {IDC_PLUGIN_LIGHTS_FILE, ""},          {IDC_PLUGIN_APPEND, ""},
  };
  for (const auto& t : texts) windrv::ExpectText(dialog, t.id, t.text, when);
}

// The dialog is centred on the host's window that owns it.
void CheckCentred(HWND dialog) {
  RECT own;
  RECT owner;
  GetWindowRect(dialog, &own);
  GetWindowRect(g_main, &owner);
  const long dx = (own.left + own.right) - (owner.left + owner.right);
  const long dy = (own.top + own.bottom) - (owner.top + owner.bottom);
  Expect(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2, "dialog", "not centred on the host's window");
}

// The enable rules of every export type (flat off), ending on Mesh.
void CheckTypeTable(HWND dialog) {
  const struct {
    int radio;
    const char* name;
    bool animationName, append, merge, normals, lighting;
  } rows[] = {
      {IDC_PLUGIN_MAP, "Map", false, false, true, true, true},
      {IDC_PLUGIN_ANIMATION, "Animation", true, false, false, false, false},
      {IDC_PLUGIN_SHADOW, "Shadow", false, true, true, false, false},
      {IDC_PLUGIN_COLLISION, "Collision", false, false, true, false, false},
      {IDC_PLUGIN_WINDSHIELD, "Windshield", false, false, true, false, false},
      {IDC_PLUGIN_MESH, "Mesh", false, true, true, true, false},
  };
  for (const auto& row : rows) {
    windrv::Click(dialog, row.radio);
    const std::string when = std::string("type ") + row.name;
    windrv::ExpectChecked(dialog, row.radio, true, when);
    windrv::ExpectEnabled(dialog, IDC_PLUGIN_ANIMATION_NAME, row.animationName, when);
    windrv::ExpectEnabled(dialog, IDC_PLUGIN_APPEND, row.append, when);
    windrv::ExpectEnabled(dialog, IDC_PLUGIN_MERGE, row.merge, when);
    windrv::ExpectEnabled(dialog, IDC_PLUGIN_MERGE_DISTANCE, row.merge, when);
    windrv::ExpectEnabled(dialog, IDC_PLUGIN_FLAT, row.normals, when);
    for (int id : kSmoothingIds) windrv::ExpectEnabled(dialog, id, row.normals, when);
    for (int id : kLightingIds) windrv::ExpectEnabled(dialog, id, row.lighting, when);
    for (int id : {IDC_PLUGIN_CONFIG_FILE, IDC_PLUGIN_OK, IDC_PLUGIN_ABORT}) {
      windrv::ExpectEnabled(dialog, id, true, when);
    }
  }
}

// "Flat shading" disables the smoothing controls and enables them again.
void CheckFlat(HWND dialog) {
  windrv::Click(dialog, IDC_PLUGIN_FLAT);
  windrv::ExpectChecked(dialog, IDC_PLUGIN_FLAT, true, "Flat shading ticked");
  for (int id : kSmoothingIds) windrv::ExpectEnabled(dialog, id, false, "Flat shading ticked");
  windrv::Click(dialog, IDC_PLUGIN_FLAT);
  for (int id : kSmoothingIds) windrv::ExpectEnabled(dialog, id, true, "Flat shading unticked");
}

// A user's run through the dialog: every check, then the options of the
// export (merge with a negative distance, angle 0), a picture, "&Ok".
void DriveDialog() {
  HWND dialog = windrv::WaitForDialog(kOptionsCaption, 60, true);
  if (!dialog) {
    Fail("dialog", "the options dialog did not open");
    return;
  }
  CheckDialogStart(dialog);
  CheckCentred(dialog);
  CheckTypeTable(dialog);
  CheckFlat(dialog);
  windrv::Click(dialog, IDC_PLUGIN_MERGE);
  windrv::SetItemText(dialog, IDC_PLUGIN_MERGE_DISTANCE, "-1");
  windrv::Click(dialog, IDC_PLUGIN_USE_ANGLE);
  windrv::SetItemText(dialog, IDC_PLUGIN_ANGLE, "0");
  Sleep(300);  // painted
  if (!windrv::SaveWindowPicture(dialog, "options_dialog.bmp")) Fail("picture", "options_dialog.bmp not saved");
  windrv::PostClick(dialog, IDC_PLUGIN_OK);
  if (!windrv::WaitGone(dialog, 30)) Fail("dialog", "still open after \"&Ok\"");
}

// Leaves the dialog without exporting: by "&Abort" or by its close box.
std::function<void()> LeaveDialog(bool closeBox) {
  return [closeBox] {
    HWND dialog = windrv::WaitForDialog(kOptionsCaption, 60, true);
    if (!dialog) {
      Fail("dialog", "the options dialog did not open");
      return;
    }
    if (closeBox) {
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      windrv::PostClick(dialog, IDC_PLUGIN_ABORT);
    }
    if (!windrv::WaitGone(dialog, 30)) Fail("dialog", "still open after it was left");
  };
}

// Picks a type and an animation name, then "&Ok".
std::function<void()> ChooseAnimation(const char* name) {
  return [name] {
    HWND dialog = windrv::WaitForDialog(kOptionsCaption, 60, true);
    if (!dialog) {
      Fail("dialog", "the options dialog did not open");
      return;
    }
    windrv::Click(dialog, IDC_PLUGIN_ANIMATION);
    windrv::SetItemText(dialog, IDC_PLUGIN_ANIMATION_NAME, name);
    windrv::PostClick(dialog, IDC_PLUGIN_OK);
    windrv::WaitGone(dialog, 30);
  };
}

// Types name into "Append:", then "&Ok".
std::function<void()> AppendAs(const std::string& name) {
  return [name] {
    HWND dialog = windrv::WaitForDialog(kOptionsCaption, 60, true);
    if (!dialog) {
      Fail("dialog", "the options dialog did not open");
      return;
    }
    windrv::SetItemText(dialog, IDC_PLUGIN_APPEND, name.c_str());
    windrv::PostClick(dialog, IDC_PLUGIN_OK);
    windrv::WaitGone(dialog, 30);
  };
}

// Just "&Ok".
void ConfirmDialog() {
  HWND dialog = windrv::WaitForDialog(kOptionsCaption, 60, true);
  if (!dialog) {
    Fail("dialog", "the options dialog did not open");
    return;
  }
  windrv::PostClick(dialog, IDC_PLUGIN_OK);
  windrv::WaitGone(dialog, 30);
}

int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

void ExpectLines(const std::string& text, const std::initializer_list<const char*>& lines, const std::string& when) {
  for (const char* line : lines) {
    if (text.find(std::string(line) + "\r\n") == std::string::npos) Fail(when, std::string("no line \"") + line + "\"");
  }
}

void CloseLogWindow(HWND log) {
  windrv::Click(log, IDC_LOG_OK);
  Pump(100);
  Expect(!IsWindow(log), "log window", "still open after its OK button");
}

void RunWindows(SceneExport* exporter) {
  // The dialog road: the export with the dialog's options, then the log
  // window holds the export's lines.
  Expect(Export(exporter, Sample::kCar, "car_dialog.qvt", 0, DriveDialog) == 1, "dialog export",
         "failure reported");
  ExpectFile("car_dialog.qvt", "QVT", "dialog export");
  HWND log = OwnDialog(kLogCaption);
  if (!log) {
    Fail("log window", "not open after the dialog export");
    return;
  }
  Pump(300);
  std::string text = windrv::ItemText(log, IDC_LOG_TEXT);
  ExpectLines(text,
              {"NOTE:: Starting log.", "WARNING: merge distance -1 is outside 0 to 1.8e+19; 0 is used",
               "Unit scale: 1.000000", "NOTE:: Nodes parsed.", "NOTE:: Mesh data", "NOTE:: Vertices merge 1 0", "NOTE:: Normals smooth.", "NOTE:: Using Smoothing Groups",
               "NOTE:: Using angle 90", "NOTE:: Ending log."},
              "log window");
  Expect(text.find("ERROR") == std::string::npos, "log window", "an ERROR line:\n" + text);
  if (!windrv::SaveWindowPicture(log, "log_window.bmp")) Fail("picture", "log_window.bmp not saved");

  // With prompts suppressed no window opens, but the log window still open
  // gets the lines.
  Expect(Export(exporter, Sample::kCar, "car.qvt", 1) == 1, "export beside the log window", "failure reported");
  Pump(100);
  text = windrv::ItemText(log, IDC_LOG_TEXT);
  Expect(CountLines(text, "NOTE:: Starting log.\r\n") == 2, "log window", "the second export's lines missing");
  CloseLogWindow(log);
  Expect(Export(exporter, Sample::kCar, "car.qvt", 1) == 1, "export after the log window closed",
         "failure reported");

  // A mesh exported again into the same file with a name in "Append:" is
  // appended as a part of that name, its first 99 characters.
  Expect(Export(exporter, Sample::kCar, "car_dialog.qvt", 0, AppendAs(std::string(150, 'p'))) == 1, "append",
         "failure reported");
  const std::string appended = ReadFile("car_dialog.qvt");
  Expect(appended.find(std::string(99, 'p')) != std::string::npos &&
             appended.find(std::string(100, 'p')) == std::string::npos,
         "append", "no part named by the first 99 characters of the field");
  if (HWND appendLog = OwnDialog(kLogCaption)) CloseLogWindow(appendLog);

  // Left by "&Abort" and by the close box: success for the host, nothing
  // written, no log window.
  for (bool closeBox : {false, true}) {
    const std::string when = closeBox ? "dialog closed" : "dialog aborted";
    DeleteFileA("car_left.qvt");
    Expect(Export(exporter, Sample::kCar, "car_left.qvt", 0, LeaveDialog(closeBox)) == 1, when,
           "failure reported");
    Expect(!FileExists("car_left.qvt"), when, "car_left.qvt written");
    Expect(OwnDialog(kLogCaption) == nullptr, when, "a log window opened");
  }

  // A file that cannot be written: "ERROR: " in the log window, and failure
  // for the host.
  Expect(Export(exporter, Sample::kCar, "no such folder\\car.qvt", 0, ConfirmDialog) == 0, "unwritable output",
         "success reported");
  log = OwnDialog(kLogCaption);
  if (log) {
    Pump(100);
    text = windrv::ItemText(log, IDC_LOG_TEXT);
    Expect(text.find("ERROR: no output file was written for no such folder\\car.qvt\r\n") != std::string::npos,
           "unwritable output", "no ERROR line in the log window:\n" + text);
    CloseLogWindow(log);
  } else {
    Fail("unwritable output", "no log window");
  }

  // The animation name comes from the dialog; a later export with prompts
  // suppressed keeps it.
  Expect(Export(exporter, Sample::kCar, "car_drive.anm", 0, ChooseAnimation("drive")) == 1, "animation export",
         "failure reported");
  ExpectFile("car_drive.anm", "ANM", "animation export");
  if (HWND animationLog = OwnDialog(kLogCaption)) CloseLogWindow(animationLog);
  WriteFile("car_again.ini", "[params]\r\ntype=4\r\n");
  Expect(Export(exporter, Sample::kCar, "car_again.anm", 1) == 1, "second animation export", "failure reported");
  Expect(ReadFile("car_again.anm").find("drive") != std::string::npos, "second animation export",
         "the animation name of the dialog export was not kept");
}

HWND MakeMainWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = "QvtHostMain";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("QvtHostMain", "qvthost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 900, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) {
    SetForegroundWindow(window);
    SetActiveWindow(window);
    Pump(200);
  }
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::printf("usage: qvthost QVTEXP.dle WORK_FOLDER CAR_TEXTURE.tga LIB_VERSION [windows]\n");
    return 2;
  }
  // The version comes from the test's definition, not from the headers this
  // program shares with the library: a library built for the wrong version
  // would agree with them.
  char* versionEnd = nullptr;
  const unsigned long expectedVersion = std::strtoul(argv[4], &versionEnd, 0);
  if (versionEnd == argv[4] || *versionEnd != '\0' || expectedVersion == 0) {
    std::printf("FAIL: LIB_VERSION %s is not a number\n", argv[4]);
    return 2;
  }
  const bool windows = argc > 5 && std::strcmp(argv[5], "windows") == 0;
  char plugin[MAX_PATH];
  char texture[MAX_PATH];
  GetFullPathNameA(argv[1], MAX_PATH, plugin, nullptr);
  GetFullPathNameA(argv[3], MAX_PATH, texture, nullptr);
  g_texture = texture;
  if (!SetCurrentDirectoryA(argv[2])) {
    std::printf("FAIL: no folder %s\n", argv[2]);
    return 1;
  }
  if (windows) g_main = MakeMainWindow();

  Library library;
  if (!LoadPlugin(plugin, library)) return 1;
  CheckLibrary(library, expectedVersion);
  ClassDesc* desc = library.classDesc(0);
  SceneExport* exporter = desc ? static_cast<SceneExport*>(desc->Create(0)) : nullptr;
  if (!exporter) {
    Fail("Create", "no exporter object");
    return 1;
  }
  // The exporter object lives on the host's heap from 3ds Max 9 on.
  Expect(HostHeapLiveBlocks() == (QVT_MAX_HOST_HEAP ? 1 : 0), "exporter object",
         std::to_string(HostHeapLiveBlocks()) + " blocks on the host heap");
  CheckExporter(exporter);
  RunSuppressed(exporter);
  if (windows) RunWindows(exporter);

  delete exporter;
  Expect(HostHeapLiveBlocks() == 0, "host heap", std::to_string(HostHeapLiveBlocks()) + " blocks left");
  Expect(FreeLibrary(library.module) != 0, "FreeLibrary", "failed");
  if (g_main) DestroyWindow(g_main);
  std::printf("%s: %d failed checks\n", windrv::Failures() == 0 ? "PASS" : "FAIL", windrv::Failures());
  return windrv::Failures() == 0 ? 0 : 1;
}
