// The export driver: the options file next to the output, options that start
// afresh in every export and those that carry over, the log lines of an
// export, the files written, failures reported, and (without windows) the
// dialog road played by a stand-in. Everything an export takes is released
// (the sanitizer build checks it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/anm_file.h"
#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "common/trp_file.h"
#include "core/scene_setup.h"
#include "platform/max/max_host.h"
#include "plugin/plugin_driver.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_tables.h"
#include "plugin/plugin_ui.h"
#include "plugin/plugin_walk.h"
#include "samples.h"
#include "plugin_fixture.h"

namespace {

std::string Texture() { return std::string(QVT_EXAMPLES_DIR) + "/car_paint.tga"; }

class PluginDriver : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A fresh library: nothing carried over from another test.
    std::memset(&PluginGetState(), 0, sizeof(PluginState));
#if !defined(_WIN32)
    PluginSetDialogStandIn(nullptr);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    PluginSetDialogStandIn(nullptr);
#endif
    PluginTest::TearDown();
  }
  // One export of a fresh scene with prompts suppressed; the plug-in gives
  // back every temporary it made and leaves no tables.
  int Run(bool car, const std::string& output, BOOL suppressPrompts = 1, int selectedOnly = 0) {
    HostScene scene;
    if (car) BuildSampleCar(scene, Texture());
    const int result =
        PluginRunExport(output.c_str(), scene.Export(), scene.Host(), suppressPrompts, selectedOnly, nullptr);
    EXPECT_EQ(scene.temporariesDeleted(), scene.temporariesMade());
    EXPECT_EQ(scene.badDeletes(), 0);
    EXPECT_EQ(PluginTables().objects, nullptr);
    return result;
  }
  int Line(const std::string& text) const {
    const std::vector<std::string>& lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == text) return static_cast<int>(i);
    }
    return -1;
  }
  ExportOptions& options() { return PluginGetState().options; }

  ScratchDir dir;
  PluginLogLines log;
};

TEST_F(PluginDriver, OptionsFileNamedAfterTheOutput) {
  const struct {
    const char* name;
    const char* ini;
  } cases[] = {
      {"C:\\tracks\\car.qvt", "C:\\tracks\\car.ini"},
      {"car", "car.ini"},
      {"a.b\\car", "a.b\\car.ini"},
      {"/x/a.b/car.tar.gz", "/x/a.b/car.tar.ini"},
      {"D:car.qvt", "D:car.ini"},
      {"car.", "car.ini"},
  };
  for (const auto& c : cases) {
    char ini[kPathSize];
    EXPECT_EQ(PluginOptionsFilePath(c.name, ini), 0) << c.name;
    EXPECT_STREQ(ini, c.ini) << c.name;
  }
  // A name whose options file would not fit a path names none.
  const std::string longName = std::string(kPathSize - 4, 'a') + ".qvt";
  char ini[kPathSize] = "x";
  EXPECT_EQ(PluginOptionsFilePath(longName.c_str(), ini), 1);
  EXPECT_STREQ(ini, "");
  // 255 characters and ".ini" fill the 260 with the terminating zero.
  EXPECT_EQ(PluginOptionsFilePath(std::string(kPathSize - 4, 'a').c_str(), ini), 1);
  EXPECT_EQ(PluginOptionsFilePath(std::string(kPathSize - 5, 'a').c_str(), ini), 0);
}

TEST_F(PluginDriver, ExportWithTheOptionsFileNextToTheOutput) {
  dir.Write("car.ini", "[params]\nmerge_vert=1\nuse_angle=1\nangle=45\n");
  ASSERT_EQ(Run(true, dir.File("car.qvt")), 0);

  QvtFile file;
  ASSERT_EQ(QvtReadFile(dir.File("car.qvt"), file), "");
  std::vector<std::string> names;
  for (const QvtObject& object : file.part0.objects) names.push_back(object.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Scene Root", "body", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr",
                                             "roof_sign"}));
  ASSERT_EQ(file.bitmaps.size(), 1u);
  EXPECT_EQ(file.bitmaps[0].name, "car_paint");

  // The log of the export, in order.
  const std::vector<std::string> expected = {
      "NOTE:: Starting log.",         "Unit scale: 1.000000",   "NOTE:: Nodes parsed.",
      "NOTE:: Mesh data",             "NOTE:: Vertices merge 1 0.0001", "NOTE:: Normals smooth.",
      "NOTE:: Using Smoothing Groups", "NOTE:: Using angle 45", "NOTE:: Ending log."};
  int last = -1;
  for (const std::string& line : expected) {
    const int at = Line(line);
    EXPECT_GT(at, last) << line;
    last = at;
  }
  EXPECT_EQ(log.Count("ERROR"), 0);
  EXPECT_EQ(log.lines().back(), "NOTE:: Ending log.");
}

TEST_F(PluginDriver, OptionsStartAfreshInEveryExport) {
  // Left over from an earlier export (or set by a dialog before): the reset
  // puts them back, so the summary shows the start values.
  options().type = kExportShadow;
  options().merge = 1;
  options().flat = 1;
  options().smoothingGroups = 0;
  options().useSourceNormals = 0;
  std::strcpy(options().lightsFile, "old.cfg");
  ASSERT_EQ(Run(true, dir.File("car.qvt")), 0);
  EXPECT_GE(Line("NOTE:: Mesh data"), 0);
  EXPECT_GE(Line("NOTE:: Vertices merge 0 0.0001"), 0);
  EXPECT_GE(Line("NOTE:: Using Smoothing Groups"), 0);
  EXPECT_STREQ(options().lightsFile, "");
  EXPECT_EQ(options().useSourceNormals, 0);
  EXPECT_STREQ(options().paramsFile, dir.File("car.ini").c_str());
}

TEST_F(PluginDriver, OptionsFileKeysOfThePlugin) {
  // "lights_file" is read, "use_normals" is not; "outfilename" and
  // "appendname" go to the export.
  dir.Write("car.ini",
            "[params]\ntype=2\nuse_normals=1\nlights_file=" + dir.File("lights.cfg") + "\noutfilename=" +
                dir.File("other.qvt") + "\n[Hierarchy]\nSplit=0\n");
  ASSERT_EQ(Run(true, dir.File("car.qvt")), 0);
  EXPECT_EQ(options().useSourceNormals, 0);
  EXPECT_STREQ(options().lightsFile, dir.File("lights.cfg").c_str());
  EXPECT_GE(Line("NOTE:: Shadow data"), 0);
  bool exists = true;
  ReadFileBytes(dir.File("car.qvt"), &exists);
  EXPECT_FALSE(exists);
  QvtFile file;
  EXPECT_EQ(QvtReadFile(dir.File("other.qvt"), file), "");
}

TEST_F(PluginDriver, NameTooLongForItsFieldEndsTheExport) {
  // The part name's field holds 99 characters: a longer one, cut, would name
  // another part.
  dir.Write("car.ini", "[params]\nappendname=" + std::string(100, 'p') + "\n");
  ASSERT_EQ(Run(true, dir.File("car.qvt")), kPluginStatusFail);
  EXPECT_EQ(log.Count("ERROR: \"appendname\" of the parameters file "), 1);
  EXPECT_EQ(Line("NOTE:: Starting log."), -1);
  bool exists = true;
  ReadFileBytes(dir.File("car.qvt"), &exists);
  EXPECT_FALSE(exists);
}

TEST_F(PluginDriver, AnimationSettingsCarryOverBetweenExports) {
  dir.Write("anims.cfg", "num_animations = 1\nanimation0\n{\n name = drive\n start = 0\n end = 30\n}\n");
  dir.Write("first.ini", "[params]\ntype=4\n[animation]\nsplit=1\nconfig=" + dir.File("anims.cfg") + "\n");
  ASSERT_EQ(Run(true, dir.File("first.anm")), 0);
  // The second options file names no configuration: the first one's stays.
  dir.Write("second.ini", "[params]\ntype=4\n");
  ASSERT_EQ(Run(true, dir.File("second.anm")), 0);
  std::vector<AnmAnimation> animations;
  ASSERT_EQ(AnmReadFile(dir.File("second.anm"), animations), "");
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(animations[0].name, "drive");
  EXPECT_EQ(animations[0].sampleCount, 21);
  EXPECT_EQ(options().animationSplit, 1);
}

TEST_F(PluginDriver, AnimationWithoutSplitSamplesTheHostRangeUnderTheKeptName) {
  std::strcpy(options().animationName, "roll");
  dir.Write("car.ini", "[params]\ntype=4\n");
  ASSERT_EQ(Run(true, dir.File("car.anm")), 0);
  std::vector<AnmAnimation> animations;
  ASSERT_EQ(AnmReadFile(dir.File("car.anm"), animations), "");
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(animations[0].name, "roll");
  EXPECT_EQ(animations[0].sampleCount, 21);  // one second at 20 samples a second
  EXPECT_EQ(animations[0].tracks.size(), 7u);
}

TEST_F(PluginDriver, TrackCollisionFile) {
  dir.Write("track.ini", "[params]\ntype=3\n");
  HostScene scene;
  BuildSampleTrack(scene);
  ASSERT_EQ(PluginRunExport(dir.File("track.qvt").c_str(), scene.Export(), scene.Host(), 1, 0, nullptr), 0);
  TrpFile file;
  ASSERT_EQ(TrpReadFile(dir.File("track.trp"), file), "");
  // Road and verges are surfaces, the two walls walls, the bales a soft
  // barrier.
  EXPECT_EQ(file.TriangleCount(), 20 + 2 * 10);
  EXPECT_EQ(file.WallTriangleCount(), 4);
  EXPECT_EQ(file.softObjects.size(), 1u);
  EXPECT_GE(Line("NOTE:: Collision data"), 0);
}

TEST_F(PluginDriver, SelectedNodesOnly) {
  HostScene scene;
  BuildSampleCar(scene, Texture());
  // Only the body: its wheels and sign stay out.
  static_cast<HostNode*>(scene.Root()->GetChildNode(0))->SetSelected(true);
  ASSERT_EQ(PluginRunExport(dir.File("body.qvt").c_str(), scene.Export(), scene.Host(), 1, 1, nullptr), 0);
  QvtFile file;
  ASSERT_EQ(QvtReadFile(dir.File("body.qvt"), file), "");
  ASSERT_EQ(file.part0.objects.size(), 1u);
  EXPECT_EQ(file.part0.objects[0].name, "body");
}

TEST_F(PluginDriver, MergedVerticesAreReleasedOnce) {
  // The weld replaces vertex arrays in the object records the core worked
  // on; the release goes through those records (the sanitizer build would
  // report a double release or a leak).
  dir.Write("car.ini", "[params]\nmerge_vert=1\nmerge_dist=0.5\n");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Run(true, dir.File("car.qvt")), 0);
}

TEST_F(PluginDriver, SceneWithoutRootFails) {
  ASSERT_EQ(Run(false, dir.File("empty.qvt")), kPluginStatusFail);
  bool exists = true;
  ReadFileBytes(dir.File("empty.qvt"), &exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"NOTE:: Starting log.",
                                                   "ERROR: the scene has no root node; nothing was written"}));
}

TEST_F(PluginDriver, FileNotWrittenIsAFailure) {
  const std::string output = dir.File("missing/car.qvt");
  ASSERT_EQ(Run(true, output), kPluginStatusFail);
  EXPECT_GE(Line("ERROR: no output file was written for " + output), 0);
  EXPECT_EQ(log.lines().back(), "NOTE:: Ending log.");

  // So is a name that does not fit a path: it would name another file.
  log.Clear();
  const std::string longName = dir.File(std::string(kPathSize, 'c') + ".qvt");
  ASSERT_EQ(Run(true, longName), kPluginStatusFail);
  EXPECT_EQ(log.Count("ERROR: the output file name is empty or longer than 259 characters"), 1);
}

// The options file goes by the converter's rules: a setting the export
// cannot use is replaced with a warning (the file is the one the value used
// writes), an output name that names no file is refused.
TEST_F(PluginDriver, OptionsTheExportCannotUse) {
  struct Case {
    const char* what;
    std::string ini;        // [params] lines
    std::string reference;  // [params] lines of the value used; empty: refused
    std::string line;       // the warning or error
  };
  const Case cases[] = {
      {"negative merge distance", "merge_vert=1\nmerge_dist=-1", "merge_vert=1\nmerge_dist=0",
       "WARNING: merge distance -1 is outside 0 to 1.8e+19; 0 is used"},
      {"infinite merge distance", "merge_vert=1\nmerge_dist=inf", "merge_vert=1\nmerge_dist=0",
       "WARNING: merge distance inf is outside 0 to 1.8e+19; 0 is used"},
      {"scaling 0", "scale=1\nscaling=0", "scale=1\nscaling=1", "WARNING: scaling 0 is not a usable size; 1 is used"},
      {"outfilename naming a folder", "outfilename=" + dir.File("sub/"), "",
       "ERROR: the output file name \"" + dir.File("sub/") + "\" is empty or names a folder; nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.reference.empty()) {
      dir.Write("used.ini", "[params]\n" + c.reference + "\n");
      ASSERT_EQ(Run(true, dir.File("used.qvt")), 0);
    }
    log.Clear();
    std::remove(dir.File("case.qvt").c_str());
    dir.Write("case.ini", "[params]\n" + c.ini + "\n");
    const int result = Run(true, dir.File("case.qvt"));
    EXPECT_GE(Line(c.line), 0);
    if (c.reference.empty()) {
      EXPECT_EQ(result, kPluginStatusFail);
      EXPECT_FALSE(FileExists(dir.File("case.qvt")));
      EXPECT_FALSE(FileExists(dir.File("sub/.qvt")));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ReadFileBytes(dir.File("case.qvt")), ReadFileBytes(dir.File("used.qvt")));
    }
  }
}

#if !defined(_WIN32)
// Without windows the dialog is played by a stand-in.
ExportOptions gDialogOptions;
void ChooseShadow(PluginState& state) {
  state.options.type = kExportShadow;
  state.options.merge = 1;
  std::strcpy(state.options.paramsFile, gDialogOptions.paramsFile);
}
void Abort(PluginState& state) { state.ok = 0; }

TEST_F(PluginDriver, DialogLeftWritesAndLogsNothing) {
  for (PluginDialogStandIn standIn : {static_cast<PluginDialogStandIn>(nullptr), Abort}) {
    PluginSetDialogStandIn(standIn);
    EXPECT_EQ(Run(true, dir.File("car.qvt"), 0), 0);
    EXPECT_TRUE(log.lines().empty());
    bool exists = true;
    ReadFileBytes(dir.File("car.qvt"), &exists);
    EXPECT_FALSE(exists);
  }
}

TEST_F(PluginDriver, DialogOptionsAndTheFileItNames) {
  // The dialog chose a shadow mesh with merged vertices and named a
  // configuration file, whose values override the dialog's; no options file
  // next to the output is read on this road.
  dir.Write("car.ini", "[params]\ntype=5\n");
  dir.Write("chosen.ini", "[params]\nmerge_vert=0\n");
  std::strcpy(gDialogOptions.paramsFile, dir.File("chosen.ini").c_str());
  PluginSetDialogStandIn(ChooseShadow);
  ASSERT_EQ(Run(true, dir.File("car.qvt"), 0), 0);
  EXPECT_GE(Line("NOTE:: Shadow data"), 0);
  EXPECT_GE(Line("NOTE:: Vertices merge 0 0.0001"), 0);
  QvtFile file;
  EXPECT_EQ(QvtReadFile(dir.File("car.qvt"), file), "");
}
#endif

}  // namespace
