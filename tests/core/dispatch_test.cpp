/*
 * Runs CoreDispatchExport through a small fixture that owns a scratch folder, an object table and
 * the animations. The fixture wires them into a zeroed scene just before each call. The tests
 * check how the unit scale and the scaling option combine into one factor, and that
 * shape-animation keys fold into one base object. They also check which file each export type
 * writes, that failures come back as a nonzero result, and that the log function passed in stays
 * installed afterwards.
 */
#include "core/export/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/anim/anim.h"
#include "core/log.h"
#include "fixtures/export_fixture.h"
#include "fixtures/scene_fixture.h"

namespace {

using fixture::MakeAnimation;
using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::ReadF32;
using fixture::ReadI32;
using fixture::ReadName;
using fixture::V;

struct Dispatch {
  ScratchDir dir;
  ObjectTable table;
  std::vector<Animation> animations;
  ExportScene scene;
  ExportOptions options;
  int originalCount = 0;
  Dispatch() {
    // Zeroing the whole scene and options leaves every pointer and count empty. Both scale fields
    // are then set to 1, so a test that does not touch them exports unscaled.
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.scaling = 1.0f;
    scene.unitScale = 1.0f;
    LogCaptureClear();
  }
  ~Dispatch() {
    // Each object's samples array must have one entry per animation, which AddSamples gives when
    // it is passed one count per animation.
    for (ExportObject& o : table.objects) fixture::FreeSamples(o, static_cast<int>(animations.size()));
    for (Animation& a : animations) AnimFreeTracks(a);
  }
  // Counts and pointers are copied into the scene on every call, so objects and animations added
  // after construction still reach the export.
  int Run(int type, const std::string& output, const char* append = "") {
    options.type = type;
    scene.objectCount = table.count();
    scene.objects = table.data();
    scene.animationCount = static_cast<int>(animations.size());
    scene.animations = animations.data();
    return CoreDispatchExport(scene, options, dir.File(output).c_str(), append, LogCaptureMessage);
  }
};

// A log function that drops every message, used to tell which function the core kept.
void Quiet(const char*, ...) {}

TEST(CoreDispatchExport, UnitScaleRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float unit;
    int apply;
    float scaling;
    float factor;
    int warnings;
  };
  // Rows give the unit scale, apply flag, scaling option, expected factor and warning count. A
  // unit scale that is zero, negative, NaN or infinite becomes 1 with one warning. A scale of
  // 1.00005 counts as 1, but 1.001 is kept. With scaling applied, the factor is unit × scaling:
  // 0.01 × 2 = 0.02, or 1 × 2 for the rejected 0.
  const Case cases[] = {
      {0.01f, 0, 1.0f, 0.01f, 0},    {0.01f, 1, 2.0f, 0.02f, 0}, {1.0f, 0, 1.0f, 1.0f, 0},
      {1.00005f, 0, 3.0f, 1.0f, 0},  {1.0f, 1, 2.0f, 2.0f, 0},   {1.00005f, 1, 2.0f, 2.0f, 0},
      {1.001f, 0, 1.0f, 1.001f, 0},  {0.0f, 0, 1.0f, 1.0f, 1},   {-2.0f, 0, 1.0f, 1.0f, 1},
      {nan, 0, 1.0f, 1.0f, 1},       {inf, 0, 1.0f, 1.0f, 1},    {0.0f, 1, 2.0f, 2.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unit) + " apply " + std::to_string(c.apply));
    Dispatch d;
    d.animations = {MakeAnimation("a", 1)};
    d.table.objects.push_back(MakeObject("Obj", {V(1, 2, 3)}));
    fixture::AddSamples(d.table.objects[0], {1}, 1.0f);
    d.scene.unitScale = c.unit;
    d.options.applyScaling = c.apply;
    d.options.scaling = c.scaling;
    ASSERT_EQ(d.Run(kExportAnimation, "s.anm"), 0);
    EXPECT_EQ(LogCaptureCount("WARNING: unit scale"), c.warnings);
    auto b = ReadFileBytes(d.dir.File("s.anm"));
    // An 8-byte header, a 108-byte block and one 132-byte record for the single object.
    ASSERT_EQ(b.size(), 8u + 108 + 132);
    // Sample translation (1, 2, 3) and the vertex, scaled by the factor.
    EXPECT_FLOAT_EQ(ReadF32(b, 8 + 108 + 100 + 16), c.factor);
    EXPECT_FLOAT_EQ(ReadF32(b, 8 + 108 + 100 + 24), 3.0f * c.factor);
    // The factor is also applied in place to the caller's vertex array.
    EXPECT_FLOAT_EQ(d.table.objects[0].vertices[0].z, 3.0f * c.factor);
  }
}

TEST(CoreDispatchExport, ShapeAnimationsCollectedForAnimations) {
  Dispatch d;
  d.animations = {MakeAnimation("a", 1)};
  // The two _SHAPEANIM0KEY names are keys of one shape animation on the base Blob; Tail is a plain
  // object.
  for (const char* name : {"Blob_SHAPEANIM0KEY0", "Blob_SHAPEANIM0KEY1", "Tail"}) {
    d.table.objects.push_back(MakeObject(name, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    fixture::AddSamples(d.table.objects.back(), {1}, 1.0f);
  }
  ASSERT_EQ(d.Run(kExportAnimation, "blob.anm"), 0);
  // The export rewrites the scene's count: the second key leaves the table, so three objects
  // become two.
  EXPECT_EQ(d.scene.objectCount, 2);
  auto b = ReadFileBytes(d.dir.File("blob.anm"));
  // The written object count sits just before the first record at 116; the base takes the
  // upper-cased name before the suffix.
  ASSERT_EQ(ReadI32(b, 112), 2);
  EXPECT_EQ(ReadName(b, 116, 100), "BLOB");
  EXPECT_EQ(ReadName(b, 116 + 132, 100), "Tail");
  // The base owns the set the collection made.
  ExportObject& base = d.table.objects[0];
  ASSERT_EQ(base.shapeSetCount, 1);
  EXPECT_EQ(base.shapeSets[0].frameCount, 2);
}

TEST(CoreDispatchExport, RoutesByType) {
  struct Case {
    int type;
    int result;
    const char* file;  // the file written, or null for none
    const char* error;
  };
  // Map and collision return 1 and write nothing; the other types add an extension to the output
  // name, and 7 is routed like mesh and shadow.
  const Case cases[] = {
      {kExportMap, 1, nullptr, "ERROR: the track map export is not available"},
      {kExportCollision, 1, nullptr, "ERROR: the collision export is not available"},
      {kExportAnimation, 0, "out.anm", nullptr},
      {kExportWindshield, 0, "out.wss", nullptr},
      {kExportMesh, 0, "out.qvt", nullptr},
      {kExportShadow, 0, "out.qvt", nullptr},
      {7, 0, "out.qvt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Dispatch d;
    d.table.objects.push_back(MakeObject("Windshield", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    EXPECT_EQ(d.Run(c.type, "out", "part2"), c.result);
    std::vector<std::string> files = ListFolder(d.dir.path());
    if (c.file != nullptr) {
      EXPECT_EQ(files, std::vector<std::string>{c.file});
    } else {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(LogCaptureCount(c.error), 1);
    }
  }
}

// Every export reports a file it did not write: the writer's "ERROR: " line
// and a nonzero result, passed on by the dispatcher.
TEST(CoreDispatchExport, ExportsReportAFileNotWritten) {
  const int types[] = {kExportAnimation, kExportWindshield, kExportMesh, kExportShadow, 7};
  for (int type : types) {
    SCOPED_TRACE(type);
    Dispatch d;
    d.table.objects.push_back(MakeObject("Windshield", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    EXPECT_NE(d.Run(type, "no/such/folder/out"), 0);
    EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
    EXPECT_TRUE(ListFolder(d.dir.path()).empty());
  }
  // A mesh appended to a file that is not a mesh file: nothing written.
  Dispatch d;
  d.table.objects.push_back(MakeObject("Box", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
  WriteFileBytes(d.dir.File("out.qvt"), {'n', 'o', 't'});
  EXPECT_NE(d.Run(kExportMesh, "out.qvt", "part2"), 0);
  // Appending leaves the existing bytes untouched instead of truncating the file.
  EXPECT_EQ(ReadFileBytes(d.dir.File("out.qvt")), (std::vector<unsigned char>{'n', 'o', 't'}));
}

TEST(CoreDispatchExport, LogSlotKeepsTheLatestFunction) {
  Dispatch d;
  // Even an export type that fails installs the log function it was given.
  d.Run(kExportMap, "x");
  EXPECT_EQ(CoreLogFunction(), &LogCaptureMessage);
  CoreDispatchExport(d.scene, d.options, d.dir.File("y").c_str(), "", Quiet);
  EXPECT_EQ(CoreLogFunction(), &Quiet);
  // Restores the capture function so later tests still count messages.
  CoreSetLogFunction(LogCaptureMessage);
}

}  // namespace
