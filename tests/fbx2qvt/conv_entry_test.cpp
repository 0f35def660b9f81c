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
  std::string err;
};

Outcome RunMain(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "fbx2qvt");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  FixtureCaptureStdout();
  int code = ConvMain(static_cast<int>(arguments.size()), argv.data());
  std::string out = FixtureCapturedStdout();
  std::fflush(stderr);
  Outcome outcome{code, out, testing::internal::GetCapturedStderr()};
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

// A quiet run that fails (exit code 2) still says why: the one "ERROR: " line
// behind the exit code goes to standard error; everything else stays quiet.
// A run that is not quiet keeps all of its log on standard output.
TEST(ConvEntry, QuietFailureNamesItsErrorOnStandardError) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{dir.File("missing.fbx"), dir.File("out.qvt"), "-q"},
       "ERROR: cannot read the FBX file " + dir.File("missing.fbx") + ": cannot open the file\n"},
      {{kCar, dir.File("no/such/folder/out.qvt"), "-q"},
       "ERROR: no output file was written for " + dir.File("no/such/folder/out.qvt") + "\n"},
  };
  for (const Case& c : cases) {
    Outcome quiet = RunMain(c.arguments);
    EXPECT_EQ(quiet.code, 2);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, c.error);
    std::vector<std::string> loud(c.arguments.begin(), c.arguments.end() - 1);
    Outcome o = RunMain(loud);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("\n" + c.error), std::string::npos) << o.out;
  }
  // A quiet run that succeeds prints nothing anywhere.
  Outcome fine = RunMain({kCar, dir.File("car.qvt"), "-q"});
  EXPECT_EQ(fine.code, 0);
  EXPECT_EQ(fine.out + fine.err, "");
}

// A parameters file path longer than its 259-character field would name
// another file cut to fit: refused, exit code 2, nothing converted.
TEST(ConvEntry, OverlongParametersFilePathIsRefused) {
  ScratchDir dir;
  const std::string params(260, 'p');
  Outcome o = RunMain({kCar, dir.File("car.qvt"), params});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "FBX2QVT x64 1.32\n\nERROR: the parameters file path is longer than 259 characters: " + params +
                       "\n");
  EXPECT_FALSE(FileExists(dir.File("car.qvt")));
  Outcome quiet = RunMain({kCar, dir.File("car.qvt"), params, "-q"});
  EXPECT_EQ(quiet.code, 2);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "ERROR: the parameters file path is longer than 259 characters: " + params + "\n");
}

// Bytes of a damaged file that end up in a message (here a record name in the
// reader's error) are written escaped, never raw.
TEST(ConvEntry, BytesFromADamagedFileAreEscaped) {
  ScratchDir dir;
  std::string bytes("Kaydara FBX Binary  \0\x1a\0", 23);
  const unsigned char version[4] = {0xE8, 0x1C, 0, 0};  // 7400
  bytes.append(reinterpret_cast<const char*>(version), 4);
  const std::string name("Bad\x01\x1b[2J\xff", 9);
  // One value of two bytes (no value takes fewer): a type byte the reader
  // does not know, and one byte of data.
  const uint32_t end = static_cast<uint32_t>(27 + 13 + name.size() + 2);
  const uint32_t header[3] = {end, 1, 2};
  bytes.append(reinterpret_cast<const char*>(header), sizeof header);
  bytes += static_cast<char>(name.size());
  bytes += name;
  bytes += 'Q';
  bytes += '\0';
  WriteFileBytes(dir.File("bad.fbx"), std::vector<unsigned char>(bytes.begin(), bytes.end()));
  Outcome o = RunMain({dir.File("bad.fbx"), dir.File("out.qvt")});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.out.find("value of 'Bad\\x01\\x1b[2J\\xff' has unknown type 0x51"), std::string::npos) << o.out;
  for (unsigned char c : o.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  }
}

}  // namespace
