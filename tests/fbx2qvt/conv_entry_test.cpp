// The command line: usage, quiet switch, parameters file argument and exit
// codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_entry.h"
#include "fbx2qvt/conv_log.h"
#include "fixtures/conv_fixture.h"

namespace {

const std::string kCar = std::string(QVT_TEST_DATA) + "/../../examples/car.fbx";

struct Outcome {
  int code;
  std::string out;
};

Outcome RunMain(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "fbx2qvt");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  FixtureCaptureStdout();
  int code = ConvMain(static_cast<int>(arguments.size()), argv.data());
  Outcome outcome{code, FixtureCapturedStdout()};
  ConvSetQuiet(0);
  return outcome;
}

TEST(ConvEntry, OneArgumentPrintsTheUsage) {
  Outcome o = RunMain({"a.fbx"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "FBX2QVT x64 1.32\n\nfbx2qvt <input> <output> [<params_file>] [-q]");
}

TEST(ConvEntry, NoArgumentWithoutTheDialog) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build opens its dialog (tests/windows/conv_dialog_test.sh)";
#endif
  Outcome o = RunMain({});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out.rfind("FBX2QVT x64 1.32\n\nfbx2qvt <input> <output> [<params_file>] [-q]\n", 0), 0u);
  EXPECT_NE(o.out.find("part of the Windows build"), std::string::npos);
}

TEST(ConvEntry, ConversionPrintsBannerAndLogAndSucceeds) {
  ScratchDir dir;
  Outcome o = RunMain({kCar, dir.File("car.qvt")});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.rfind("FBX2QVT x64 1.32\n\nNOTE:: Starting log.\n", 0), 0u) << o.out;
  EXPECT_TRUE(FileExists(dir.File("car.qvt")));
}

// "-q" in any position and letter case; the third argument is the parameters
// file whatever it says (here a file that does not exist: defaults stand).
TEST(ConvEntry, QuietSwitchAnywhere) {
  const std::vector<std::vector<std::string>> runs = {
      {"IN", "OUT", "-Q"}, {"IN", "OUT", "params.ini", "-q"}, {"-q", "OUT"}, {"-q", "OUT", "IN"}};
  for (std::vector<std::string> arguments : runs) {
    ScratchDir dir;
    for (std::string& a : arguments) {
      if (a == "IN") a = kCar;
      if (a == "OUT") a = dir.File("car.qvt");
    }
    Outcome o = RunMain(arguments);
    EXPECT_EQ(o.out, "");
    // The first two arguments are input and output whatever they say: a file
    // named -q is not found.
    bool converts = arguments[0] == kCar;
    EXPECT_EQ(o.code, converts ? 0 : 2) << arguments[0];
    EXPECT_EQ(FileExists(dir.File("car.qvt")), converts);
  }
}

TEST(ConvEntry, UnreadableInputExitsWithTwo) {
  ScratchDir dir;
  WriteFileBytes(dir.File("out.qvt"), {'o', 'l', 'd'});
  Outcome o = RunMain({dir.File("missing.fbx"), dir.File("out.qvt")});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.out.find("\nERROR: cannot read the FBX file "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.File("out.qvt")), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

}  // namespace
