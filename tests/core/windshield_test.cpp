/*
 * Tests the windshield exporter and its window-name predicate. The Export fixture zeroes a scene
 * and its options and sends log lines to a capture buffer. Run points the scene at the object
 * table, then exports. The expected file is built byte by byte: "WSS" and a zero, a little-endian
 * int32 count of window objects, then for each window a 100-byte name, an int32 triangle count and
 * nine floats per triangle in world space. Other cases cover extension correction, unwritable
 * folders, out-of-range corners and a disk that fills up.
 */
#include "core/export/windshield.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "fixtures/scene_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::V;

TEST(WindshieldIsWindow, NamingRules) {
  struct Case {
    const char* name;
    int window;
  };
  // Matching ignores case ("WiNdOw" counts), yet some names containing "window" still give 0. The
  // empty name is no window.
  const Case cases[] = {{"RearWindow_Out", 0}, {"rear_window", 1}, {"WindGuard", 1}, {"WINDSHIELD_OUTER", 1},
                        {"windshield", 1},     {"Body", 0},        {"Outwind", 1},   {"window.out.left", 0},
                        {"WiNdOw", 1},         {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(WindshieldIsWindow(c.name), c.window) << c.name;
}

void PutI32(Bytes& b, int32_t v) {
  // Writes least significant byte first, so -1 becomes four 0xFF bytes.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}
void PutF32(Bytes& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutI32(b, static_cast<int32_t>(bits));
}
void PutName(Bytes& b, const std::string& name) {
  // Always exactly 100 bytes. At most 99 characters are copied, so a zero always ends the name.
  for (size_t i = 0; i < 100; ++i) b.push_back(i < name.size() && i < 99 ? static_cast<unsigned char>(name[i]) : 0);
}

struct Export {
  ScratchDir dir;
  ObjectTable table;
  ExportScene scene;
  ExportOptions options;

  Export() {
    // Zeroing first leaves every field not set below at zero.
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.type = kExportWindshield;
    CoreSetLogFunction(LogCaptureMessage);
    // Clearing here keeps lines from earlier cases out of this case's checks.
    LogCaptureClear();
  }
  int Run(const std::string& path) {
    // Taken afresh on each Run, because push_back may move the table's storage after an earlier
    // Run.
    scene.objectCount = table.count();
    scene.objects = table.data();
    return WindshieldExport(scene, options, path.c_str());
  }
};

TEST(WindshieldExport, ExactBytesInWorldSpace) {
  Export e;
  e.table.objects.reserve(3);
  e.table.objects.push_back(MakeObject("Body", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
  e.table.objects.push_back(MakeObject("Windshield", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{2, 1, 0}}));
  e.table.objects[1].worldMatrix.m[7] = 5.0f;  // moved up by 5
  e.table.objects.push_back(MakeObject("rear_window", {V(1, 2, 3), V(4, 5, 6), V(7, 8, 9), V(-1, -2, -3)},
                                       {{0, 1, 2}, {3, 0, 1}}));
  ASSERT_EQ(e.Run(e.dir.File("car.wss")), 0);

  Bytes want = {'W', 'S', 'S', 0};
  PutI32(want, 2);
  PutName(want, "Windshield");
  PutI32(want, 1);
  // Face {2,1,0} gives (0,1,0),(1,0,0),(0,0,0). The matrix adds 5 to y: 0,6,0, 1,5,0, 0,5,0.
  // "Body" is left out.
  for (float f : {0.0f, 6.0f, 0.0f, 1.0f, 5.0f, 0.0f, 0.0f, 5.0f, 0.0f}) PutF32(want, f);
  PutName(want, "rear_window");
  PutI32(want, 2);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, -1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f, 4.0f,
                  5.0f, 6.0f}) {
    PutF32(want, f);
  }
  EXPECT_EQ(ReadFileBytes(e.dir.File("car.wss")), want);
  EXPECT_TRUE(LogCaptureLines().empty());
  EXPECT_EQ(ListFolder(e.dir.path()), std::vector<std::string>{"car.wss"});
}

TEST(WindshieldExport, EmptySceneAndLongNames) {
  Export e;
  ASSERT_EQ(e.Run(e.dir.File("empty.wss")), 0);
  // An empty scene is only the header and a zero count: 8 bytes.
  EXPECT_EQ(ReadFileBytes(e.dir.File("empty.wss")), (Bytes{'W', 'S', 'S', 0, 0, 0, 0, 0}));

  std::string longName = "Windshield" + std::string(140, 'x');  // 150 characters
  // Made with a name alone, so zero triangles are expected.
  e.table.objects.push_back(MakeObject(longName));
  ASSERT_EQ(e.Run(e.dir.File("long.wss")), 0);
  Bytes want = {'W', 'S', 'S', 0, 1, 0, 0, 0};
  PutName(want, longName);  // 99 characters and a zero
  PutI32(want, 0);
  EXPECT_EQ(ReadFileBytes(e.dir.File("long.wss")), want);
}

TEST(WindshieldExport, ExtensionRule) {
  struct Case {
    const char* given;
    const char* written;
    bool warns;
  };
  // An uppercase ".WSS" is written as lowercase ".wss" with no warning. Any other extension, or
  // none, is replaced and warns once.
  const Case cases[] = {{"track.bin", "track.wss", true}, {"track", "track.wss", true}, {"track.WSS", "track.wss", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Export e;
    ASSERT_EQ(e.Run(e.dir.File(c.given)), 0);
    EXPECT_EQ(ListFolder(e.dir.path()), std::vector<std::string>{c.written});
    EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), c.warns ? 1 : 0);
    EXPECT_EQ(LogCaptureLines().size(), c.warns ? 1u : 0u);
  }
}

TEST(WindshieldExport, UnwritableFolderIsAnError) {
  Export e;
  WriteFileBytes(e.dir.File("file"), Bytes{1});
  // Two kinds of failure: a folder that does not exist, and a path through a regular file.
  for (const std::string& path : {e.dir.File("missing/track.wss"), e.dir.File("file/track.wss")}) {
    SCOPED_TRACE(path);
    LogCaptureClear();
    EXPECT_EQ(e.Run(path), 1);
    ASSERT_EQ(LogCaptureLines().size(), 1u);
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(LogCaptureLines()[0].rfind("ERROR: ", 0), 0u);
    EXPECT_NE(LogCaptureLines()[0].find(path), std::string::npos);
  }
}

TEST(WindshieldExport, BadCornersAreLeftOut) {
  Export e;
  // Index 5 is out of range for three vertices, so that face is dropped and the valid one kept.
  e.table.objects.push_back(MakeObject("window", {V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)}, {{0, 1, 5}, {0, 1, 2}}));
  ASSERT_EQ(e.Run(e.dir.File("w.wss")), 0);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 1);
  Bytes got = ReadFileBytes(e.dir.File("w.wss"));
  // Header 8, name 100, count 4, one triangle of nine floats 36.
  ASSERT_EQ(got.size(), 8u + 100u + 4u + 36u);
  // Low byte of the triangle count: one face survived.
  EXPECT_EQ(got[108], 1);
}

#ifndef _WIN32
// In the child process: writes past 20 bytes fail; exits 0 when the export
// failed with one ERROR line naming the file.
void RunWithFullDisk(Export& e, const std::string& target) {
  // Ignored, so a write past the limit returns an error instead of killing the child.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{20, 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = e.Run(target);
  bool ok = result == 1 && LogCaptureLines().size() == 1 &&
            LogCaptureLines()[0].rfind("ERROR: cannot write output file " + target, 0) == 0;
  std::exit(ok ? 0 : 1);
}
#endif

// A full disk, end to end: the file size limit makes every write past 20
// bytes fail, as a full disk would. Run in a child process.
TEST(WindshieldExportDeathTest, FullDiskKeepsTheOlderFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to stand in for a full disk";
#else
  Export e;
  e.table.objects.push_back(MakeObject("window", {V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)}, {{0, 1, 2}}));
  const std::string target = e.dir.File("full.wss");
  WriteFileBytes(target, Bytes{'o', 'l', 'd'});
  // The export runs in a child process. Afterwards the parent checks that the old bytes survive
  // and no temporary file remains.
  EXPECT_EXIT(RunWithFullDisk(e, target), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ListFolder(e.dir.path()), std::vector<std::string>{"full.wss"});
#endif
}

}  // namespace
