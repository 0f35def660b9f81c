// One conversion from an FBX file to an output file: the order of the log,
// the unit scale, the summary of the options, the failures that leave the
// output alone, and the release of everything (the ASan build runs these
// under LeakSanitizer).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/scene_options.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_driver.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_fixture.h"

namespace {

// kCar is an example car scene reached from the test data folder. It is used where a complete
// scene is needed rather than a fixture-built one.
const std::string kCar = std::string(QVT_TEST_DATA) + "/../../examples/car.fbx";

struct Conversion {
  int result;
  std::vector<std::string> log;
};

// Runs one conversion with the command-line defaults plus an optional parameters file, capturing
// standard output as lines. When optionsOut is given, the options are copied back after the run so
// a test can see what the conversion wrote into them.
Conversion Convert(const std::string& input, const std::string& output, const std::string& params = "",
            ExportOptions* optionsOut = nullptr) {
  ExportOptions options;
  SceneInitCommandLineOptions(options);
  SceneCopyName(options.paramsFile, params.c_str());
  FixtureCaptureStdout();
  // The empty last argument is the append name; PathsLongerThanTheirFieldsAreRefused passes an
  // over-long one there.
  int result = ConvRunConversion(FixtureState(), input.c_str(), options, output.c_str(), "");
  Conversion run{result, FixtureLines(FixtureCapturedStdout())};
  if (optionsOut) *optionsOut = options;
  return run;
}

bool HasLine(const Conversion& run, const std::string& line) {
  for (const std::string& l : run.log) {
    if (l == line) return true;
  }
  return false;
}

int CountPrefix(const Conversion& run, const std::string& prefix) {
  int count = 0;
  // rfind with position 0 can only match at the very start, so this counts lines that begin with
  // prefix.
  for (const std::string& l : run.log) count += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// After every conversion, successful or failed, the tables, scene and manager must be back to null
// or zero. The ASan build's LeakSanitizer then catches anything not freed.
void ExpectReleased() {
  const ConvSceneState& state = FixtureState();
  EXPECT_EQ(state.tables.objects, nullptr);
  EXPECT_EQ(state.tables.sources, nullptr);
  EXPECT_EQ(state.tables.materials, nullptr);
  EXPECT_EQ(state.tables.bitmaps, nullptr);
  EXPECT_EQ(state.tables.objectCount, 0);
  EXPECT_EQ(state.scene, nullptr);
  EXPECT_EQ(state.manager, nullptr);
}

// Body is a mesh root, Group has no attribute and sits under Body, and Wheel is a mesh under
// Group. The log test below expects a "NULL Node Attribute" line and a warning naming Group as
// Wheel's missing parent.
std::vector<FixtureNode> SmallScene() {
  std::vector<FixtureNode> nodes(3);
  nodes[0].name = "Body";
  nodes[0].attribute = "Mesh";
  nodes[1].name = "Group";
  nodes[1].parent = 0;
  nodes[1].attribute = "";
  nodes[2].name = "Wheel";
  nodes[2].parent = 1;
  nodes[2].attribute = "Mesh";
  return nodes;
}

TEST(ConvDriver, LogInOrderForAFileInCentimetres) {
  ScratchDir dir;
  // The second argument of FixtureFbxText is the file's unit scale factor. A factor of 1.0
  // (centimetres) is logged as 0.010000, and 2.54 is logged as 0.025400.
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(SmallScene(), 1.0));
  Conversion run = Convert(dir.File("scene.fbx"), dir.File("out.qvt"));
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(FileExists(dir.File("out.qvt")));
  ASSERT_GE(run.log.size(), 8u);
  EXPECT_EQ(run.log.front(), "NOTE:: Starting log.");
  EXPECT_EQ(run.log[1], "Unit scale: 0.010000");
  EXPECT_EQ(run.log[2], "NULL Node Attribute");
  EXPECT_EQ(run.log[3], "");
  EXPECT_EQ(run.log[4], "WARNING: parent Group of object Wheel not found");
  EXPECT_EQ(run.log[5], "NOTE:: Nodes parsed.");
  EXPECT_EQ(run.log[6], "NOTE:: Mesh data");
  EXPECT_EQ(run.log[7], "NOTE:: Vertices merge 0 0.0001");
  EXPECT_EQ(run.log.back(), "NOTE:: Ending log.");
  EXPECT_EQ(CountPrefix(run, "ERROR: "), 0);
  ExpectReleased();
}

TEST(ConvDriver, UnitScaleOfInches) {
  ScratchDir dir;
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(SmallScene(), 2.54));
  Conversion run = Convert(dir.File("scene.fbx"), dir.File("out.qvt"));
  EXPECT_TRUE(HasLine(run, "Unit scale: 0.025400"));
}

TEST(ConvDriver, UnusableUnitScaleIsReportedAndCentimetresUsed) {
  ScratchDir dir;
  // A factor of 0.0 cannot be used: the warning names the file, and the run continues with 1,
  // logged as 0.010000.
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(SmallScene(), 0.0));
  Conversion run = Convert(dir.File("scene.fbx"), dir.File("out.qvt"));
  EXPECT_EQ(run.result, 0);
  ASSERT_GE(run.log.size(), 3u);
  EXPECT_EQ(run.log[1], "WARNING: " + dir.File("scene.fbx") + ": unusable UnitScaleFactor, 1 (centimetres) used");
  EXPECT_EQ(run.log[2], "Unit scale: 0.010000");
}

// Two whole conversions in one process, the second of another scene: each
// starts from fresh tables, and nothing is left behind (LeakSanitizer).
TEST(ConvDriver, TwoConversionsInOneProcess) {
  ScratchDir dir;
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(SmallScene(), 1.0));
  // The car example is converted first and the small scene second. ExpectReleased between them
  // shows that the first run leaves nothing for the second to start from.
  Conversion first = Convert(kCar, dir.File("car.qvt"));
  EXPECT_EQ(first.result, 0);
  ExpectReleased();
  Conversion second = Convert(dir.File("scene.fbx"), dir.File("scene.qvt"));
  EXPECT_EQ(second.result, 0);
  ExpectReleased();
  EXPECT_TRUE(FileExists(dir.File("car.qvt")));
  EXPECT_TRUE(FileExists(dir.File("scene.qvt")));
}

TEST(ConvDriver, UnreadableInputLeavesTheOutputAlone) {
  ScratchDir dir;
  // The text starts like a binary FBX header and then breaks off, so the import fails. The loop
  // also tries a path that does not exist at all.
  FixtureWriteText(dir.File("bad.fbx"), "Kaydara FBX Binary  \0 broken");
  // An earlier output file must survive each failed run byte for byte.
  WriteFileBytes(dir.File("out.qvt"), {'o', 'l', 'd'});
  for (const std::string& input : {dir.File("bad.fbx"), dir.File("missing.fbx")}) {
    Conversion run = Convert(input, dir.File("out.qvt"));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(CountPrefix(run, "ERROR: cannot read the FBX file "), 1) << input;
    // After the ERROR, every NOTE line in the driver's order.
    ASSERT_EQ(run.log.size(), 7u);
    EXPECT_EQ(run.log[0], "NOTE:: Starting log.");
    EXPECT_EQ(run.log[1].rfind("ERROR: cannot read the FBX file ", 0), 0u);
    EXPECT_EQ(run.log[2], "NOTE:: Nodes parsed.");
    EXPECT_EQ(run.log[3], "NOTE:: Mesh data");
    EXPECT_EQ(run.log[4], "NOTE:: Vertices merge 0 0.0001");
    EXPECT_EQ(run.log[5], "NOTE:: Normals smooth.");
    EXPECT_EQ(run.log[6], "NOTE:: Ending log.");
    EXPECT_EQ(ReadFileBytes(dir.File("out.qvt")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    ExpectReleased();
  }
  // Only the two files the test made remain, so a failed run creates no temporary or partial file.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"bad.fbx", "out.qvt"}));
}

TEST(ConvDriver, NoOutputWrittenIsAFailure) {
  ScratchDir dir;
  // The output lies in folders that do not exist, so the writer cannot create it and the run
  // returns 1.
  Conversion run = Convert(kCar, dir.File("no/such/folder/out.qvt"));
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(HasLine(run, "ERROR: no output file was written for " + dir.File("no/such/folder/out.qvt")));
  EXPECT_EQ(run.log.back(), "NOTE:: Ending log.");
  ExpectReleased();
}

// A hierarchy split that writes one root's file and fails on the other's is a
// failed conversion: the file that could be written is there all the same.
TEST(ConvDriver, SplitWithAFileNotWrittenIsAFailure) {
  ScratchDir dir;
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(SmallScene(), 1.0));
  // With Split=1, each root named in [Hierarchy] gets its own output path. Body's path is
  // writable, but Wheel's lies in a missing folder.
  FixtureWriteText(dir.File("p.ini"), "[Hierarchy]\nSplit=1\nBody=" + dir.File("body.qvt") +
                                          "\nWheel=" + dir.File("no/such/folder/wheel.qvt") + "\n");
  Conversion run = Convert(dir.File("scene.fbx"), dir.File("out.qvt"), dir.File("p.ini"));
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(FileExists(dir.File("body.qvt")));
  EXPECT_TRUE(HasLine(run, "ERROR: not every output file of the hierarchy split was written"));
  EXPECT_EQ(CountPrefix(run, "ERROR: cannot create output file " + dir.File("no/such/folder/wheel.qvt")), 1);
  ExpectReleased();

  // Once both paths can be written the split succeeds, and the output path given to Convert is
  // never created.
  FixtureWriteText(dir.File("p.ini"), "[Hierarchy]\nSplit=1\nBody=" + dir.File("body.qvt") +
                                          "\nWheel=" + dir.File("wheel.qvt") + "\n");
  EXPECT_EQ(Convert(dir.File("scene.fbx"), dir.File("out.qvt"), dir.File("p.ini")).result, 0);
  EXPECT_TRUE(FileExists(dir.File("wheel.qvt")));
  EXPECT_FALSE(FileExists(dir.File("out.qvt")));
}

TEST(ConvDriver, ParametersFileReplacesTheOutputPath) {
  ScratchDir dir;
  // outfilename replaces the output path passed on the command line, and merge_vert=1 appears both
  // in the log line and in the returned options.
  FixtureWriteText(dir.File("p.ini"), "[params]\noutfilename=" + dir.File("elsewhere.qvt") + "\nmerge_vert=1\n");
  ExportOptions options;
  Conversion run = Convert(kCar, dir.File("given.qvt"), dir.File("p.ini"), &options);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(FileExists(dir.File("elsewhere.qvt")));
  EXPECT_FALSE(FileExists(dir.File("given.qvt")));
  EXPECT_TRUE(HasLine(run, "NOTE:: Vertices merge 1 0.0001"));
  EXPECT_EQ(options.merge, 1);
  EXPECT_EQ(options.lightCount, 1);  // the core's default light, written into the caller's options
}

// Every writer puts its file in place through a temporary file of its own: a
// file of the user's named "<output>.tmp" is never removed or changed, and
// nothing else is left beside the output.
TEST(ConvDriver, WritersKeepTheUsersTemporaryLookingFiles) {
  const struct {
    int type;
    // One case per export type with the extension that type writes. The summary cases below map
    // types 2 to 5 to shadow, collision, animation and windshield data.
    const char* extension;
  } cases[] = {{0, "qvt"}, {2, "qvt"}, {3, "trp"}, {4, "anm"}, {5, "wss"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ScratchDir dir;
    const std::string output = dir.File(std::string("out.") + c.extension);
    // A file of the user's that looks like the writer's temporary file must come through
    // unchanged.
    WriteFileBytes(output + ".tmp", {'m', 'i', 'n', 'e'});
    FixtureWriteText(dir.File("p.ini"), "[params]\ntype=" + std::to_string(c.type) + "\n");
    Conversion run = Convert(kCar, output, dir.File("p.ini"));
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(FileExists(output));
    EXPECT_EQ(ReadFileBytes(output + ".tmp"), (std::vector<unsigned char>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{std::string("out.") + c.extension, std::string("out.") + c.extension + ".tmp",
                                        "p.ini"}));
  }
}

// The output path and the append name must fit their 259-character fields:
// a longer one is refused before anything is read or written, with an
// "ERROR: " line that names it. A path that fits to the last character works.
TEST(ConvDriver, PathsLongerThanTheirFieldsAreRefused) {
  ScratchDir dir;
  // dir + "o" * n + ".qvt" of 259 characters, and one more.
  const size_t stem = 259 - dir.path().size() - 4;
  // fits is exactly 259 characters, as asserted below, and tooLong is one character more.
  const std::string fits = dir.File(std::string(stem, 'o') + ".qvt");
  const std::string tooLong = dir.File(std::string(stem + 1, 'o') + ".qvt");
  ASSERT_EQ(fits.size(), 259u);
  // The file that the long path cut to 259 characters would name.
  WriteFileBytes(fits, {'o', 'l', 'd'});
  {
    Conversion run = Convert(kCar, tooLong);
    EXPECT_EQ(run.result, 1);
    // The refusal is the only log line: it comes before the log is even started.
    EXPECT_EQ(run.log, std::vector<std::string>{"ERROR: the output path is longer than 259 characters: " + tooLong});
    EXPECT_EQ(ReadFileBytes(fits), (std::vector<unsigned char>{'o', 'l', 'd'}));
    ExpectReleased();
  }
  ExportOptions options;
  SceneInitCommandLineOptions(options);
  FixtureCaptureStdout();
  // An append name of 260 characters is refused the same way, with a single ERROR line and result
  // 1.
  EXPECT_EQ(ConvRunConversion(FixtureState(), kCar.c_str(), options, dir.File("a.qvt").c_str(),
                              std::string(260, 'p').c_str()),
            1);
  EXPECT_EQ(FixtureLines(FixtureCapturedStdout()),
            std::vector<std::string>{"ERROR: the append name is longer than 259 characters: " + std::string(260, 'p')});
  // "outfilename" too long: the file it would be cut to stays as it was.
  FixtureWriteText(dir.File("p.ini"), "[params]\noutfilename=" + tooLong + "\n");
  // An over-long outfilename fails before any writing: neither the cut-down file nor the given
  // path is touched.
  Conversion run = Convert(kCar, dir.File("given.qvt"), dir.File("p.ini"));
  EXPECT_EQ(run.result, 1);
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0].rfind("ERROR: \"outfilename\" of the parameters file ", 0), 0u);
  EXPECT_EQ(ReadFileBytes(fits), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_FALSE(FileExists(dir.File("given.qvt")));
  // 259 characters: converted.
  EXPECT_EQ(Convert(kCar, fits).result, 0);
  EXPECT_NE(ReadFileBytes(fits), (std::vector<unsigned char>{'o', 'l', 'd'}));
  ExpectReleased();
}

// The export type and option flags of one case, with the exact summary lines SceneLogOptionSummary
// must log for them.
struct SummaryCase {
  int type;
  int flat, smoothingGroups, useAngle, shadowVolumes, shadowMaps;
  std::vector<std::string> lines;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << "type " << c.type; }

class ConvSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(ConvSummary, Lines) {
  const SummaryCase& c = GetParam();
  ExportOptions o;
  SceneInitCommandLineOptions(o);
  o.type = c.type;
  // Distinctive values (merge distance 0.5, angle 45, supersampling 3 and 4, scale 0.25) make each
  // one recognisable in the expected lines.
  o.merge = 1;
  o.mergeDistance = 0.5f;
  o.flat = c.flat;
  o.smoothingGroups = c.smoothingGroups;
  o.useAngle = c.useAngle;
  o.angle = 45;
  o.shadowVolumes = c.shadowVolumes;
  o.volumeSupersampling = 3;
  o.shadowMaps = c.shadowMaps;
  o.shadowMapScale = 0.25f;
  o.shadowMapSupersampling = 4;
  FixtureCaptureStdout();
  // The summary goes through ConvLogMessage, whose output is the captured standard output.
  SceneLogOptionSummary(o, ConvLogMessage);
  EXPECT_EQ(FixtureLines(FixtureCapturedStdout()), c.lines);
}

const char kParsed[] = "NOTE:: Nodes parsed.";
const char kMerge[] = "NOTE:: Vertices merge 1 0.5";

// Only types 0 and 1 log the normals, smoothing and shadow lines, and flat=1 replaces all
// smoothing lines with "Normals flat.". Types 2 to 5 log their data line and the merge line
// whatever the flags, and type 9 logs no data line at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvSummary,
    testing::Values(
        SummaryCase{0, 0, 1, 1, 1, 1,
                    {kParsed, "NOTE:: Mesh data", kMerge, "NOTE:: Normals smooth.",
                     "NOTE:: Using Smoothing Groups", "NOTE:: Using angle 45"}},
        SummaryCase{0, 1, 1, 1, 0, 0, {kParsed, "NOTE:: Mesh data", kMerge, "NOTE:: Normals flat."}},
        SummaryCase{1, 0, 0, 0, 1, 1,
                    {kParsed, "NOTE:: Map data", kMerge, "NOTE:: Normals smooth.",
                     "NOTE:: Creating shadow volumes. Supersampling: 3x3x3",
                     "NOTE:: Creating shadowmaps. Scale: 0.25 Supersampling: 4x4"}},
        SummaryCase{2, 0, 1, 1, 1, 1, {kParsed, "NOTE:: Shadow data", kMerge}},
        SummaryCase{3, 0, 1, 1, 1, 1, {kParsed, "NOTE:: Collision data", kMerge}},
        SummaryCase{4, 1, 1, 1, 1, 1, {kParsed, "NOTE:: Animation data", kMerge}},
        SummaryCase{5, 0, 0, 0, 0, 0, {kParsed, "NOTE:: Windshield data", kMerge}},
        SummaryCase{9, 0, 0, 0, 0, 0, {kParsed, kMerge}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
