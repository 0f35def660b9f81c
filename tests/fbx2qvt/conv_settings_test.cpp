// Settings that cannot be used as given, in whole conversions: each is either
// replaced, with a warning naming the value used, or refused with an error
// before anything is read or written. The file written with a replaced value
// is the file the value used writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_driver.h"
#include "fixtures/conv_fixture.h"

namespace {

const std::string kCar = std::string(QVT_TEST_DATA) + "/../../examples/car.fbx";

struct Conversion {
  int result;
  std::vector<std::string> log;
};

Conversion Convert(const std::string& input, const std::string& output, const std::string& params,
                   const std::string& append = "") {
  ExportOptions options;
  SceneInitCommandLineOptions(options);
  SceneCopyName(options.paramsFile, params.c_str());
  FixtureCaptureStdout();
  const int result = ConvRunConversion(FixtureState(), input.c_str(), options, output.c_str(), append.c_str());
  return Conversion{result, FixtureLines(FixtureCapturedStdout())};
}

std::vector<std::string> Starting(const Conversion& run, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : run.log) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool HasLine(const Conversion& run, const std::string& line) {
  return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
}

// The sample car with settings the export cannot use as given: the warning
// names the value used, the summary shows it, and the file is byte for byte
// the one that value writes.
TEST(ConvSettings, ReplacedValuesWriteTheFileOfTheValueUsed) {
  struct Case {
    const char* what;
    std::string params;     // [params] lines of the case
    std::string reference;  // [params] lines of the value used
    std::string warning;
    std::string summary;  // a summary line that shows the value used
  };
  const Case cases[] = {
      {"negative merge distance", "merge_vert=1\nmerge_dist=-1", "merge_vert=1\nmerge_dist=0",
       "WARNING: merge distance -1 is outside 0 to 1.8e+19; 0 is used", "NOTE:: Vertices merge 1 0"},
      {"merge distance 1e30", "merge_vert=1\nmerge_dist=1e30", "merge_vert=1\nmerge_dist=0",
       "WARNING: merge distance 1e+30 is outside 0 to 1.8e+19; 0 is used", "NOTE:: Vertices merge 1 0"},
      {"merge distance whose square overflows", "merge_vert=1\nmerge_dist=2e19", "merge_vert=1\nmerge_dist=0",
       "WARNING: merge distance 2e+19 is outside 0 to 1.8e+19; 0 is used", "NOTE:: Vertices merge 1 0"},
      {"scaling 0", "scale=1\nscaling=0", "scale=1\nscaling=1", "WARNING: scaling 0 is not a usable size; 1 is used",
       "NOTE:: Mesh data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FixtureWriteText(dir.File("used.ini"), "[params]\n" + c.reference + "\n");
    const Conversion reference = Convert(kCar, dir.File("used.qvt"), dir.File("used.ini"));
    ASSERT_EQ(reference.result, 0);
    EXPECT_TRUE(Starting(reference, "WARNING: ").empty());
    FixtureWriteText(dir.File("case.ini"), "[params]\n" + c.params + "\n");
    const Conversion run = Convert(kCar, dir.File("case.qvt"), dir.File("case.ini"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Starting(run, "WARNING: "), std::vector<std::string>{c.warning});
    EXPECT_TRUE(HasLine(run, c.summary));
    EXPECT_GT(ReadFileBytes(dir.File("case.qvt")).size(), 2000u) << "not an empty mesh";
    EXPECT_EQ(ReadFileBytes(dir.File("case.qvt")), ReadFileBytes(dir.File("used.qvt")));
  }
}

// Output names that name no file, or that would be read cut, are refused
// before anything is read or written: the folder holds the parameters file
// alone afterwards.
TEST(ConvSettings, OutputNamesThatCannotBeUsedAreRefused) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::string params;  // the [params] lines
    std::string output;  // the output path given
    std::string error;   // the start of the one line logged
  };
  const Case cases[] = {
      {"empty outfilename", "outfilename=", dir.File("given.qvt"),
       "ERROR: the output file name \"\" is empty or names a folder; nothing was written"},
      {"outfilename naming a folder", "outfilename=" + dir.File("sub/"), dir.File("given.qvt"),
       "ERROR: the output file name \"" + dir.File("sub/") + "\" is empty or names a folder; nothing was written"},
      {"a folder given", "type=0", dir.path(),
       "ERROR: the output file name \"" + dir.path() + "\" is empty or names a folder; nothing was written"},
      {"outfilename padded past the line", "outfilename=" + std::string(300, ' ') + dir.File("x.qvt"),
       dir.File("given.qvt"), "ERROR: \"outfilename\" of the parameters file " + dir.File("p.ini") +
                                  " is on a line longer than 299 characters: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureWriteText(dir.File("p.ini"), "[params]\n" + c.params + "\n");
    const Conversion run = Convert(kCar, c.output, dir.File("p.ini"));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.log, std::vector<std::string>{c.error});
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"p.ini"});
  }
}

// An append name longer than the part table's name field is cut to it, and
// the warning says what the part is called.
TEST(ConvSettings, AppendNamesLongerThanThePartTableAreCutWithAWarning) {
  ScratchDir dir;
  FixtureWriteText(dir.File("p.ini"), "[params]\ntype=0\n");
  ASSERT_EQ(Convert(kCar, dir.File("car.qvt"), dir.File("p.ini")).result, 0);
  const std::string name(150, 'a');
  const Conversion run = Convert(kCar, dir.File("car.qvt"), dir.File("p.ini"), name);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(Starting(run, "WARNING: "),
            std::vector<std::string>{"WARNING: append name " + name +
                                     " is longer than the 99 characters of a part name; " + std::string(99, 'a') +
                                     " is used"});
  const std::vector<unsigned char> bytes = ReadFileBytes(dir.File("car.qvt"));
  std::vector<unsigned char> field(99, 'a');
  field.push_back(0);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), field.begin(), field.end()), bytes.end());
}

std::vector<FixtureNode> TwoObjects() {
  std::vector<FixtureNode> nodes(2);
  nodes[0].name = "Body";
  nodes[0].attribute = "Mesh";
  nodes[1].name = "Wheel";
  nodes[1].parent = 0;
  nodes[1].attribute = "Mesh";
  return nodes;
}

// A hierarchy split whose [Hierarchy] names no object in one key goes on
// with the others after a warning; one whose root path would be read cut
// writes nothing.
TEST(ConvSettings, SplitKeysThatNameNoObjectOrDoNotFit) {
  ScratchDir dir;
  FixtureWriteText(dir.File("scene.fbx"), FixtureFbxText(TwoObjects(), 1.0));
  FixtureWriteText(dir.File("p.ini"), "[Hierarchy]\nSplit=1\nBody=" + dir.File("body.qvt") + "\nWhel=" +
                                          dir.File("wheel.qvt") + "\n");
  Conversion run = Convert(dir.File("scene.fbx"), dir.File("out.qvt"), dir.File("p.ini"));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(Starting(run, "WARNING: "),
            std::vector<std::string>{"WARNING: \"Whel\" in [Hierarchy] of " + dir.File("p.ini") +
                                     " names no object of the scene; it is not used"});
  EXPECT_TRUE(FileExists(dir.File("body.qvt")));
  EXPECT_FALSE(FileExists(dir.File("wheel.qvt")));

  ScratchDir other;
  FixtureWriteText(other.File("scene.fbx"), FixtureFbxText(TwoObjects(), 1.0));
  FixtureWriteText(other.File("p.ini"), "[Hierarchy]\nSplit=1\nBody=" + other.File("body.qvt") + "\nWheel=" +
                                            std::string(300, ' ') + other.File("wheel.qvt") + "\n");
  run = Convert(other.File("scene.fbx"), other.File("out.qvt"), other.File("p.ini"));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(Starting(run, "ERROR: "),
            (std::vector<std::string>{
                "ERROR: \"Wheel\" in [Hierarchy] of " + other.File("p.ini") +
                    " is on a line longer than 299 characters: ...",
                "ERROR: the hierarchy split of " + other.File("p.ini") + " is not run; nothing was written",
                "ERROR: not every output file of the hierarchy split was written"}));
  EXPECT_EQ(ListFolder(other.path()), (std::vector<std::string>{"p.ini", "scene.fbx"}));
}

}  // namespace
