// What both front ends share about options: the two readers of the
// parameters file, the options each export type uses, the dialogs' field
// readings and the summary lines.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/scene_options.h"
#include "core/scene_setup.h"

namespace {

std::vector<std::string> gLines;

void KeepLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gLines.emplace_back(line);
}

TEST(SceneParamsFile, EachFrontEndReadsItsOwnKey) {
  ScratchDir dir;
  const std::string path = dir.Write("params.ini",
                                     "[params]\ntype=3\nuse_normals=0\nlights_file=lights.cfg\nmerge_vert=1\n"
                                     "outfilename=" + std::string(150, 'o') + "\nappendname=" +
                                         std::string(99, 'a') + "\n[animation]\nconfig=anims.cfg\n");
  for (ParamsReader reader : {kParamsConverter, kParamsPlugin}) {
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    char output[kPathSize] = "out.qvt";
    char append[100] = "";
    gLines.clear();
    EXPECT_EQ(SceneReadParamsFile(path.c_str(), reader, options, output, kPathSize, append, sizeof append, KeepLine),
              0);
    EXPECT_TRUE(gLines.empty());
    EXPECT_EQ(options.type, 3);
    EXPECT_EQ(options.merge, 1);
    EXPECT_STREQ(options.animationConfig, "anims.cfg");
    EXPECT_EQ(std::string(output), std::string(150, 'o'));
    EXPECT_EQ(std::string(append), std::string(99, 'a'));
    // Only the converter reads "use_normals", only the plug-in "lights_file".
    EXPECT_EQ(options.useSourceNormals, reader == kParamsConverter ? 0 : 1);
    EXPECT_STREQ(options.lightsFile, reader == kParamsPlugin ? "lights.cfg" : "");
    // Keys the file lacks keep their values.
    EXPECT_EQ(options.angle, 90);
    EXPECT_FLOAT_EQ(options.mergeDistance, 0.0001f);
  }
}

TEST(SceneParamsFile, NamesLongerThanTheirFieldsAreRefused) {
  // The field of the part name is 100 characters here: 100 do not fit.
  ScratchDir dir;
  const std::string path =
      dir.Write("params.ini", "[params]\noutfilename=out.qvt\nappendname=" + std::string(100, 'a') + "\nmerge_vert=1\n");
  ExportOptions options;
  SceneInitPluginOptions(options);
  char output[kPathSize] = "given.qvt";
  char append[100] = "";
  gLines.clear();
  EXPECT_EQ(SceneReadParamsFile(path.c_str(), kParamsPlugin, options, output, kPathSize, append, sizeof append,
                                KeepLine),
            1);
  EXPECT_STREQ(output, "out.qvt");
  EXPECT_STREQ(append, "");
  EXPECT_EQ(options.merge, 0) << "the reading stops at the refused key";
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "ERROR: \"appendname\" of the parameters file " + path + " is longer than 99 characters: " +
                           std::string(100, 'a'));
}

TEST(SceneOptionsOfType, TheGroupsEachTypeUses) {
  const struct {
    int type;
    bool animationName, append, merge, normals, lighting;
  } rows[] = {
      {kExportMesh, false, true, true, true, false},       {kExportMap, false, false, true, true, true},
      {kExportShadow, false, true, true, false, false},    {kExportCollision, false, false, true, false, false},
      {kExportAnimation, true, false, false, false, false}, {kExportWindshield, false, false, true, false, false},
      {-1, false, false, true, false, false},              {6, false, false, true, false, false},
  };
  for (const auto& row : rows) {
    const ExportTypeOptions used = SceneOptionsOfType(row.type);
    EXPECT_EQ(used.animationName, row.animationName) << row.type;
    EXPECT_EQ(used.append, row.append) << row.type;
    EXPECT_EQ(used.merge, row.merge) << row.type;
    EXPECT_EQ(used.normals, row.normals) << row.type;
    EXPECT_EQ(used.lighting, row.lighting) << row.type;
  }
}

TEST(SceneDialogFields, MergeDistanceAndAngle) {
  const struct {
    const char* text;
    float distance;
    int angle;
  } cases[] = {
      {"0.5", 0.5f, 90}, {"-1", 0.0f, -1}, {"0", 0.0f, 90},   {"abc", 0.0f, 90},
      {"45", 45.0f, 45}, {" 2e-3x", 0.002f, 2}, {"", 0.0f, 90}, {"-0.25", 0.0f, 90},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(SceneMergeDistanceFromText(c.text), c.distance) << c.text;
    EXPECT_EQ(SceneAngleFromText(c.text), c.angle) << c.text;
  }
}

TEST(SceneOptionSummary, LinesOfAMapWithShadows) {
  ExportOptions options;
  SceneInitPluginOptions(options);
  options.type = kExportMap;
  options.useAngle = 1;
  options.shadowVolumes = 1;
  options.shadowMaps = 1;
  gLines.clear();
  SceneLogOptionSummary(options, KeepLine);
  EXPECT_EQ(gLines, (std::vector<std::string>{"NOTE:: Nodes parsed.", "NOTE:: Map data", "NOTE:: Vertices merge 0 0.0001",
                                              "NOTE:: Normals smooth.", "NOTE:: Using Smoothing Groups",
                                              "NOTE:: Using angle 90",
                                              "NOTE:: Creating shadow volumes. Supersampling: 2x2x2",
                                              "NOTE:: Creating shadowmaps. Scale: 0.2 Supersampling: 2x2"}));
  // A negative type names no type and no normals.
  options.type = -1;
  gLines.clear();
  SceneLogOptionSummary(options, KeepLine);
  EXPECT_EQ(gLines, (std::vector<std::string>{"NOTE:: Nodes parsed.", "NOTE:: Vertices merge 0 0.0001"}));
}

}  // namespace

// A map export's options that would make the bake run away or bake from no
// light are settled with one warning each; other types are left alone.
TEST(SceneCheckOptions, RunawaySupersamplingAndUnusableLightDirection) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int type, shadowMaps, supersampling;
    Vec3 direction;
    int changed, supersamplingAfter;
    Vec3 directionAfter;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"usable", kExportMap, 1, 16, {0, -2, 0.5f}, 0, 16, {0, -2, 0.5f}, {}},
      {"below 1 stays for the bake to raise", kExportMap, 1, -3, {1, 1, 1}, 0, -3, {1, 1, 1}, {}},
      {"supersampling cut",
       kExportMap,
       1,
       64,
       {1, 1, 1},
       1,
       16,
       {1, 1, 1},
       {"WARNING: shadow-map supersampling 64 is outside 1 to 16; 16 is used"}},
      {"shadow maps off", kExportMap, 0, 1000, {1, 1, 1}, 0, 1000, {1, 1, 1}, {}},
      {"zero direction",
       kExportMap,
       0,
       2,
       {0, 0, 0},
       1,
       2,
       {1, 1, 1},
       {"WARNING: light direction (0, 0, 0) has no usable direction; (1, 1, 1) is used"}},
      {"too short", kExportMap, 0, 2, {1e-8f, 0, 0}, 1, 2, {1, 1, 1}, {}},
      {"nan", kExportMap, 0, 2, {nan, 1, 1}, 1, 2, {1, 1, 1}, {}},
      {"infinite", kExportMap, 0, 2, {1, -inf, 1}, 1, 2, {1, 1, 1}, {}},
      {"length overflows", kExportMap, 0, 2, {3e38f, 3e38f, 0}, 1, 2, {1, 1, 1}, {}},
      {"both", kExportMap, 1, 200, {0, 0, 0}, 2, 16, {1, 1, 1}, {}},
      {"mesh export untouched", kExportMesh, 1, 200, {0, 0, 0}, 0, 200, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    options.type = c.type;
    options.shadowMaps = c.shadowMaps;
    options.shadowMapSupersampling = c.supersampling;
    options.lightDirection = c.direction;
    gLines.clear();
    EXPECT_EQ(c.changed, SceneCheckOptions(options, KeepLine));
    EXPECT_EQ(c.supersamplingAfter, options.shadowMapSupersampling);
    EXPECT_EQ(c.directionAfter.x, options.lightDirection.x);
    EXPECT_EQ(c.directionAfter.y, options.lightDirection.y);
    EXPECT_EQ(c.directionAfter.z, options.lightDirection.z);
    EXPECT_EQ(static_cast<size_t>(c.changed), gLines.size());
    for (const std::string& line : gLines) EXPECT_EQ(0u, line.rfind("WARNING: ", 0)) << line;
    if (!c.lines.empty()) {
      EXPECT_EQ(c.lines, gLines);
    }
  }
  ExportOptions options;
  SceneInitCommandLineOptions(options);
  options.type = kExportMap;
  options.lightDirection = Vec3{0, 0, 0};
  EXPECT_EQ(1, SceneCheckOptions(options, nullptr));
}
