// The plug-in's face towards the host: the four library exports, the library
// entry, the class descriptor, and the exporter object with its operations
// and its heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/scratch_dir.h"
#include "platform/max/max_heap.h"
#include "platform/max/max_host.h"
#include "plugin/plugin_entry.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_ui.h"
#include "plugin/plugin_walk.h"
#include "plugin_fixture.h"

namespace {

class PluginEntry : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::memset(&PluginGetState(), 0, sizeof(PluginState));
  }
};

HINSTANCE FakeModule(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }

TEST_F(PluginEntry, LibraryExports) {
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), kMaxLibVersion);
  EXPECT_EQ(LibClassDesc(1), nullptr);
  EXPECT_EQ(LibClassDesc(-1), nullptr);
  ASSERT_NE(LibClassDesc(0), nullptr);
  EXPECT_EQ(LibClassDesc(0), LibClassDesc(0));
  // The library carries no string table: every text from it is null, with
  // or without a module handle.
  EXPECT_EQ(LibDescription(), nullptr);
  PluginLibraryEntry(FakeModule(0x1000));
  EXPECT_EQ(LibDescription(), nullptr);
  EXPECT_EQ(LibClassDesc(0)->ClassName(), nullptr);
  EXPECT_EQ(LibClassDesc(0)->Category(), nullptr);
}

TEST_F(PluginEntry, LibraryEntryInitialisesTheControlsOnce) {
  PluginLibraryEntry(FakeModule(0x1000));
  EXPECT_EQ(PluginGetState().module, FakeModule(0x1000));
  EXPECT_EQ(PluginGetState().controlsInitialised, 1);
  EXPECT_EQ(HostCustomControlsCalls(), 1);
  EXPECT_EQ(HostCustomControlsModule(), FakeModule(0x1000));
  // Later calls (other reasons, other threads) store the handle again and
  // initialise nothing.
  PluginLibraryEntry(FakeModule(0x2000));
  EXPECT_EQ(PluginGetState().module, FakeModule(0x2000));
  EXPECT_EQ(HostCustomControlsCalls(), 1);
}

TEST_F(PluginEntry, ClassDescriptor) {
  ClassDesc* desc = LibClassDesc(0);
  EXPECT_EQ(desc->IsPublic(), 1);
  EXPECT_EQ(desc->SuperClassID(), 0xA20u);
  EXPECT_EQ(desc->ClassID(), Class_ID(0x4F8C5C6Fu, 0x414C3717u));
}

TEST_F(PluginEntry, ExporterObjectOnTheHeapOfItsBuild) {
  const int before = HostHeapLiveBlocks();
  SceneExport* exporter = static_cast<SceneExport*>(LibClassDesc(0)->Create(0));
  ASSERT_NE(exporter, nullptr);
  // From 3ds Max 9 on the host's heap, in the 3ds Max 8 build the C runtime's.
  EXPECT_EQ(HostHeapLiveBlocks() - before, QVT_MAX_HOST_HEAP ? 1 : 0);
  delete exporter;
  EXPECT_EQ(HostHeapLiveBlocks(), before);
}

TEST_F(PluginEntry, ExporterOperations) {
  QvtExp exporter;
  EXPECT_EQ(exporter.ExtCount(), 5);
  const char* const extensions[] = {"QVT", "MAP", "TRP", "ANM", "WSS"};
  for (int n = 0; n < 5; ++n) EXPECT_STREQ(exporter.Ext(n), extensions[n]);
  EXPECT_STREQ(exporter.Ext(5), "");
  EXPECT_STREQ(exporter.Ext(-1), "");
  EXPECT_STREQ(exporter.LongDesc(), "QVT Exporter");
  EXPECT_STREQ(exporter.ShortDesc(), "QVTExp");
  EXPECT_STREQ(exporter.AuthorName(), "None");
  EXPECT_STRNE(exporter.CopyrightMessage(), "");
  EXPECT_EQ(std::strchr(exporter.CopyrightMessage(), '\n'), nullptr);
  EXPECT_STREQ(exporter.OtherMessage1(), "");
  EXPECT_STREQ(exporter.OtherMessage2(), "");
  EXPECT_EQ(exporter.Version(), 100u);
  exporter.ShowAbout(nullptr);
  // Only the "selected" bit alone.
  const struct {
    DWORD bits;
    BOOL accepted;
  } cases[] = {{1, 1}, {0, 0}, {2, 0}, {3, 0}, {0x101, 0}};
  for (const auto& c : cases) EXPECT_EQ(exporter.SupportsOptions(0, c.bits), c.accepted) << c.bits;
}

TEST_F(PluginEntry, ExportOperationResults) {
  QvtExp exporter;
  HostScene scene;
  AddTriangle(scene);
  scene.AddNode("tri")->SetObject(AddTriangle(scene));
  ScratchDir dir;
  PluginLogLines log;
  // No file name: nothing happens.
  EXPECT_EQ(exporter.DoExport(nullptr, scene.Export(), scene.Host(), 0, 0), 0);
  EXPECT_TRUE(log.lines().empty());
  // Written: success; the option bits choose the selected nodes only.
  EXPECT_EQ(exporter.DoExport(dir.File("tri.qvt").c_str(), scene.Export(), scene.Host(), 1, 0), 1);
  EXPECT_EQ(log.Count("NOTE:: Ending log."), 1);
  // Nothing selected: the export writes no object, which is no failure.
  EXPECT_EQ(exporter.DoExport(dir.File("none.qvt").c_str(), scene.Export(), scene.Host(), 1, kSceneExportSelected), 1);
  // A file not written, and a scene without a root node: failure.
  EXPECT_EQ(exporter.DoExport(dir.File("missing/tri.qvt").c_str(), scene.Export(), scene.Host(), 1, 0), 0);
  HostScene empty;
  EXPECT_EQ(exporter.DoExport(dir.File("empty.qvt").c_str(), empty.Export(), empty.Host(), 1, 0), 0);
#if !defined(_WIN32)
  // A dialog left by "&Abort" is success for the host.
  PluginSetDialogStandIn(nullptr);
  log.Clear();
  EXPECT_EQ(exporter.DoExport(dir.File("tri.qvt").c_str(), scene.Export(), scene.Host(), 0, 0), 1);
  EXPECT_TRUE(log.lines().empty());
#endif
}

}  // namespace
