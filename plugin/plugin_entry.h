// The plug-in's face towards the host: the library's four exports, its entry,
// the class descriptor from which the host makes exporter objects, and the
// exporter object whose export operation runs the export driver.
//
// The host loads the library (its entry stores the module handle and, on the
// first call, initialises the controls), reads the four exports, makes a
// QvtExp through the descriptor for each export, calls its export operation
// on its own thread and deletes it afterwards. The descriptor is static and
// lives until the library is unloaded. Exporter objects hold no data: the
// export's state lives in PluginState and PluginSceneTables.
#pragma once

#include <cstdint>

#include "platform/max/maxsdk.h"

// The exporter's class id, the same in every build.
constexpr Class_ID kQvtExpClassId(0x4F8C5C6Fu, 0x414C3717u);
// The exporter's version times 100.
constexpr unsigned int kQvtExpVersion = 100;
// The string resources the library asks for (it carries none).
constexpr int kPluginStringDescription = 1;
constexpr int kPluginStringCategory = 2;
constexpr int kPluginStringClassName = 3;

// The exporter object. From 3ds Max 9 on it lives on the host's heap
// (SceneExport derives from MaxHeapOperators), in the 3ds Max 8 build on the
// C runtime heap; the host deletes it through its destructor either way.
class QvtExp : public SceneExport {
 public:
  ~QvtExp() override;
  int ExtCount() override;
  const char* Ext(int n) override;
  const char* LongDesc() override;
  const char* ShortDesc() override;
  const char* AuthorName() override;
  const char* CopyrightMessage() override;
  const char* OtherMessage1() override;
  const char* OtherMessage2() override;
  unsigned int Version() override;
  void ShowAbout(HWND window) override;
  int DoExport(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
               DWORD options) override;
  BOOL SupportsOptions(int ext, DWORD options) override;
};

// The class descriptor; one static instance (LibClassDesc(0)).
class QvtExpClassDesc : public ClassDesc {
 public:
  int IsPublic() override;
  void* Create(BOOL loading) override;
  const char* ClassName() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const char* Category() override;
};

// --- The operations behind the two classes ---------------------------------------

// A new exporter object (host heap from 3ds Max 9 on, C runtime heap in the
// 3ds Max 8 build); null when the allocation fails.
SceneExport* PluginCreateExporter();
// PluginLoadString(kPluginStringClassName) and (kPluginStringCategory): null.
const char* PluginGetClassName();
const char* PluginGetCategory();
// kSuperClassSceneExport and kQvtExpClassId.
SClass_ID PluginGetSuperClassId();
Class_ID PluginGetClassId();

// 5: the file kinds the host offers in its export dialog; which file is
// written is decided by the export type of the options.
int PluginCountExtensions();
// 0 "QVT", 1 "MAP", 2 "TRP", 3 "ANM", 4 "WSS"; "" for any other n.
const char* PluginGetExtension(int n);
const char* PluginGetLongDescription();   // "QVT Exporter"
const char* PluginGetShortDescription();  // "QVTExp"
const char* PluginGetAuthorName();        // "None"
const char* PluginGetCopyrightMessage();  // one line
const char* PluginGetOtherMessage();      // "" (both other messages)
unsigned int PluginGetVersion();          // kQvtExpVersion
void PluginShowAbout(HWND window);        // nothing
// True only for the option bits kSceneExportSelected alone.
BOOL PluginAcceptsOptions(int extension, DWORD options);

// The export operation: 0 at once for a null file name; otherwise
// PluginRunExport(name, exportInterface, host, suppressPrompts, options AND
// kSceneExportSelected, the active window) and 1 when its result is 0 or
// positive, 0 when it is negative (the export failed; a dialog left by
// "&Abort" is no failure).
int PluginExportFile(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
                     DWORD options);

// The library entry, on every call whatever its reason: stores module in
// PluginState; the first call only (controls not yet initialised) sets the
// flag and calls InitCustomControls(module), then the system's common-controls
// initialisation. DllMain (Windows build) calls it and returns TRUE.
void PluginLibraryEntry(HINSTANCE module);

// --- The library's exports, by name (ordinals 1 to 4) ------------------------------

extern "C" {
// PluginLoadString(kPluginStringDescription): null.
const char* LibDescription();
// 1.
int LibNumberClasses();
// The static QvtExpClassDesc for 0, null for any other index.
ClassDesc* LibClassDesc(int i);
// The build's version word (kMaxLibVersion).
ULONG LibVersion();
}
