/*
 * Connects the host to the export. The static descriptor's Create makes QvtExp objects. Each of
 * their overrides forwards to a free Plugin function, and DoExport reaches PluginExportFile. That
 * function turns the host's option bits into the selected-only flag, and turns PluginRunExport's
 * signed result into the host's 1 or 0. PluginLibraryEntry stores the module handle in PluginState
 * on every call, but initialises the controls only once.
 */
#include "plugin/plugin_entry.h"

#include <new>

#include "plugin/plugin_driver.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_ui.h"

namespace {

// The single descriptor LibClassDesc hands out; being static, its address stays valid while the
// library is loaded.
QvtExpClassDesc gClassDesc;

// The host's extension index n selects kExtensions[n], and PluginCountExtensions derives the count
// from this array's size.
const char* const kExtensions[] = {"QVT", "MAP", "TRP", "ANM", "WSS"};

}  // namespace

// --- Exporter object ------------------------------------------------------------

QvtExp::~QvtExp() = default;
int QvtExp::ExtCount() { return PluginCountExtensions(); }
const char* QvtExp::Ext(int n) { return PluginGetExtension(n); }
const char* QvtExp::LongDesc() { return PluginGetLongDescription(); }
const char* QvtExp::ShortDesc() { return PluginGetShortDescription(); }
const char* QvtExp::AuthorName() { return PluginGetAuthorName(); }
const char* QvtExp::CopyrightMessage() { return PluginGetCopyrightMessage(); }
const char* QvtExp::OtherMessage1() { return PluginGetOtherMessage(); }
const char* QvtExp::OtherMessage2() { return PluginGetOtherMessage(); }
unsigned int QvtExp::Version() { return PluginGetVersion(); }
void QvtExp::ShowAbout(HWND window) { PluginShowAbout(window); }
int QvtExp::DoExport(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
                     DWORD options) {
  return PluginExportFile(name, exportInterface, host, suppressPrompts, options);
}
BOOL QvtExp::SupportsOptions(int ext, DWORD options) { return PluginAcceptsOptions(ext, options); }

int PluginCountExtensions() { return static_cast<int>(sizeof kExtensions / sizeof kExtensions[0]); }

const char* PluginGetExtension(int n) {
  // Out-of-range indices, negative ones included, return "" instead of reading past the array; for
  // example n = 5 gives "".
  return n >= 0 && n < PluginCountExtensions() ? kExtensions[n] : "";
}

const char* PluginGetLongDescription() { return "QVT Exporter"; }
const char* PluginGetShortDescription() { return "QVTExp"; }
const char* PluginGetAuthorName() { return "None"; }
const char* PluginGetCopyrightMessage() { return "QVT Exporter: free to use for the game's tracks and cars"; }
const char* PluginGetOtherMessage() { return ""; }
unsigned int PluginGetVersion() { return kQvtExpVersion; }
void PluginShowAbout(HWND /*window*/) {}

// An exact comparison, not a bit test: 0, or kSceneExportSelected together with any other bit, is
// refused.
BOOL PluginAcceptsOptions(int /*extension*/, DWORD options) { return options == kSceneExportSelected ? 1 : 0; }

int PluginExportFile(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
                     DWORD options) {
  // A null name returns 0 before any dialog or log window appears.
  if (!name) return 0;
  const int selectedOnly = (options & kSceneExportSelected) != 0 ? 1 : 0;
  const int result =
      PluginRunExport(name, exportInterface, host, suppressPrompts, selectedOnly, PluginActiveWindow());
  // Only a negative result counts as failure; 0 and any positive result both report 1 to the host.
  return result >= 0 ? 1 : 0;
}

// --- Class descriptor -------------------------------------------------------------

int QvtExpClassDesc::IsPublic() { return 1; }
// The loading flag is ignored; the result is null when the allocation fails.
void* QvtExpClassDesc::Create(BOOL /*loading*/) { return PluginCreateExporter(); }
const char* QvtExpClassDesc::ClassName() { return PluginGetClassName(); }
SClass_ID QvtExpClassDesc::SuperClassID() { return PluginGetSuperClassId(); }
Class_ID QvtExpClassDesc::ClassID() { return PluginGetClassId(); }
const char* QvtExpClassDesc::Category() { return PluginGetCategory(); }

// From 3ds Max 9 on the class's own operator new (MaxHeapOperators) takes the
// object from the host's heap; in the 3ds Max 8 build the global one from the
// C runtime heap.
SceneExport* PluginCreateExporter() { return new (std::nothrow) QvtExp(); }
const char* PluginGetClassName() { return PluginLoadString(kPluginStringClassName); }
const char* PluginGetCategory() { return PluginLoadString(kPluginStringCategory); }
SClass_ID PluginGetSuperClassId() { return kSuperClassSceneExport; }
Class_ID PluginGetClassId() { return kQvtExpClassId; }

// --- Library ----------------------------------------------------------------------

void PluginLibraryEntry(HINSTANCE module) {
  PluginState& state = PluginGetState();
  state.module = module;
  // The module handle is refreshed on every call. The flag is set before the initialisation calls,
  // so later entries skip them.
  if (state.controlsInitialised) return;
  state.controlsInitialised = 1;
  InitCustomControls(module);
  PluginInitCommonControls();
}

extern "C" {

const char* LibDescription() { return PluginLoadString(kPluginStringDescription); }
int LibNumberClasses() { return 1; }
// Only index 0 exists, matching LibNumberClasses' count of 1.
ClassDesc* LibClassDesc(int i) { return i == 0 ? &gClassDesc : nullptr; }
ULONG LibVersion() { return kMaxLibVersion; }

}  // extern "C"
