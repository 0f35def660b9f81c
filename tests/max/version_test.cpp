// What differs between the host versions, built once for the configured
// version and once for the other side of the switch: the version word, the
// heap of exporter objects and how a bitmap texture reports its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/max/host_scene.h"
#include "platform/max/maxsdk.h"

namespace {

// Every override is empty. The class exists so that allocating a SceneExport can be counted
// against the host heap.
class NullExporter : public SceneExport {
 public:
  int ExtCount() override { return 0; }
  const char* Ext(int) override { return ""; }
  const char* LongDesc() override { return ""; }
  const char* ShortDesc() override { return ""; }
  const char* AuthorName() override { return ""; }
  const char* CopyrightMessage() override { return ""; }
  const char* OtherMessage1() override { return ""; }
  const char* OtherMessage2() override { return ""; }
  unsigned int Version() override { return 0; }
  void ShowAbout(HWND) override {}
  int DoExport(const char*, ExpInterface*, Interface*, BOOL, DWORD) override { return 1; }
};

#if QVT_MAX_ASSETS
// Both variants keep names and paths, so one test body compiles under either setting. Only the
// asset callback receives full paths; the name callback leaves paths empty.
class Files : public AssetEnumCallback {
 public:
  void RecordAsset(const AssetUser& asset) override {
    names.push_back(asset.GetFileName().data());
    paths.push_back(asset.GetFullFilePath().data());
  }
  std::vector<std::string> names, paths;
};
#else
class Files : public NameEnumCallback {
 public:
  void RecordName(const char* name) override { names.push_back(name); }
  std::vector<std::string> names, paths;
};
#endif

TEST(HostVersion, VersionWord) {
  switch (QVT_MAX_VERSION) {
    // Each configured version expects its own word. Any version other than 8, 9 or 2009 expects
    // the last one.
    case 8: EXPECT_EQ(kMaxLibVersion, 0x1F401100u); break;
    case 9: EXPECT_EQ(kMaxLibVersion, 0x23281500u); break;
    case 2009: EXPECT_EQ(kMaxLibVersion, 0x2AF81900u); break;
    default: EXPECT_EQ(kMaxLibVersion, 0x2EE02100u); break;
  }
}

TEST(HostVersion, ExporterObjectsComeFromTheHostHeapFromVersion9On) {
  const int before = HostHeapLiveBlocks();
  SceneExport* exporter = new NullExporter();
  // From version 9 on, allocating a SceneExport takes one block from the host heap. Deleting it
  // gives the block back in every version.
  EXPECT_EQ(HostHeapLiveBlocks(), before + (QVT_MAX_VERSION >= 9 ? 1 : 0));
  delete exporter;
  EXPECT_EQ(HostHeapLiveBlocks(), before);
}

TEST(HostVersion, BitmapTexturesReportTheirFileAsTheVersionDoes) {
  HostScene scene;
  HostTexmap* map = scene.AddBitmapTexture("wood.tga");
  map->SetResolvedPath("C:/project/maps/wood.tga");
  Files files;
  map->EnumAuxFiles(files, kFileEnumAll);
  // The flags of each EnumAuxFiles call are recorded as passed; kFileEnumAll arrives as 7.
  EXPECT_EQ(map->EnumFlags(), std::vector<DWORD>{7});
  EXPECT_EQ(files.names, std::vector<std::string>{"wood.tga"});
#if QVT_MAX_ASSETS
  EXPECT_EQ(files.paths, std::vector<std::string>{"C:/project/maps/wood.tga"});
#else
  EXPECT_TRUE(files.paths.empty());
#endif

  // Several files: reported in order. A map without a file reports none.
  map->SetReportedFiles({{"a.tga", "/x/a.tga"}, {"b.tga", "/x/b.tga"}});
  Files two;
  map->EnumAuxFiles(two, kFileEnumAll);
  EXPECT_EQ(two.names, (std::vector<std::string>{"a.tga", "b.tga"}));
  Files none;
  // A bitmap with an empty name and a map that is not a bitmap both report nothing, so one
  // collector stays empty after both.
  scene.AddBitmapTexture("")->EnumAuxFiles(none, kFileEnumAll);
  scene.AddTexmap(Class_ID(0x1234, 0))->EnumAuxFiles(none, kFileEnumAll);
  EXPECT_TRUE(none.names.empty());
}

TEST(HostVersion, AssertionReports) {
  const int before = HostAssertCount();
  // The report records its line and file name and raises a global count. The count is compared
  // with the value read before because other tests may report too.
  assert1(36, "ExportqvtFile");
  EXPECT_EQ(HostAssertCount(), before + 1);
  EXPECT_EQ(HostLastAssertLine(), 36);
  EXPECT_STREQ(HostLastAssertFile(), "ExportqvtFile");
}

}  // namespace
