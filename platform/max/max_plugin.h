// The two classes through which the host meets a scene exporter plug-in.
//
// The library hands the host a ClassDesc (through its exports LibClassDesc and
// friends); the host asks it for the class's name, kind and id and has it
// create exporter objects, SceneExport, whose operations the host calls in
// its export dialog and for the export itself. The host deletes the exporter
// object when it is done with it: from 3ds Max 9 on SceneExport lives on the
// host's heap (MaxHeapOperators), in 3ds Max 8 on the C runtime heap.
// Virtual operations are listed in the order of their slots.
#pragma once

#include "platform/max/max_heap.h"
#include "platform/max/max_scene.h"
#include "platform/max/max_types.h"

class SceneExport
#if QVT_MAX_HOST_HEAP
    : public MaxHeapOperators
#endif
{
 public:
  SceneExport() = default;
  virtual ~SceneExport() = default;
  // File extensions the exporter writes (without the dot), 0 to ExtCount() - 1.
  virtual int ExtCount() = 0;
  virtual const char* Ext(int n) = 0;
  virtual const char* LongDesc() = 0;
  virtual const char* ShortDesc() = 0;
  virtual const char* AuthorName() = 0;
  virtual const char* CopyrightMessage() = 0;
  virtual const char* OtherMessage1() = 0;
  virtual const char* OtherMessage2() = 0;
  // Version times 100.
  virtual unsigned int Version() = 0;
  virtual void ShowAbout(HWND window) = 0;
  // Exports the scene to the file name. suppressPrompts: no dialog may be
  // shown; options: kSceneExportSelected for the selection only. Non-zero
  // for success.
  virtual int DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = 0,
                       DWORD options = 0) = 0;
  // Non-zero when the exporter supports the option bits for extension ext.
  virtual BOOL SupportsOptions(int ext, DWORD options) {
    (void)ext;
    (void)options;
    return 0;
  }
};

// Describes one plug-in class to the host. Operations a plug-in does not
// override keep these defaults.
class ClassDesc {
 public:
  virtual ~ClassDesc() = default;
  // Non-zero when the user may make objects of the class.
  virtual int IsPublic() = 0;
  // A new object of the class (the caller owns it).
  virtual void* Create(BOOL loading = 0) = 0;
  virtual const char* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const char* Category() = 0;
};
