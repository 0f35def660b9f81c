// What both front ends share about options: the two readers of the
// parameters file, the options each export type uses, the dialogs' field
// readings and the summary lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "core/output_file.h"
#include "core/scene_options.h"
#include "core/scene_setup.h"

namespace {

// Lines logged through KeepLine. Each test clears them just before the call it checks, so an
// expectation sees only that call's lines.
std::vector<std::string> gLines;

// Log callback in printf form that is handed to the scene functions. It formats into a 2048-byte
// buffer, so vsnprintf cuts any longer line before it is kept.
void KeepLine(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gLines.emplace_back(line);
}

TEST(SceneParamsFile, EachFrontEndReadsItsOwnKey) {
  ScratchDir dir;
  // The 150-character output name and the 99-character append name fit their fields, so both are
  // read whole. The [animation] section supplies the animation config to both readers.
  const std::string path = dir.Write("params.ini",
                                     "[params]\ntype=3\nuse_normals=0\nlights_file=lights.cfg\nmerge_vert=1\n"
                                     "outfilename=" + std::string(150, 'o') + "\nappendname=" +
                                         std::string(99, 'a') + "\n[animation]\nconfig=anims.cfg\n");
  // The same file goes through both readers, each starting from command-line defaults, so any
  // difference in the results comes from which keys each reader takes.
  for (ParamsReader reader : {kParamsConverter, kParamsPlugin}) {
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    // The preset name shows that the file's outfilename replaces it.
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
  // The append name sits between outfilename and merge_vert. The outcome therefore shows
  // outfilename read, the append name refused and merge_vert never reached.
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
  // outfilename comes before the refused key, so it is taken. The append field stays empty rather
  // than holding the first 99 characters.
  EXPECT_STREQ(output, "out.qvt");
  EXPECT_STREQ(append, "");
  EXPECT_EQ(options.merge, 0) << "the reading stops at the refused key";
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "ERROR: \"appendname\" of the parameters file " + path + " is longer than 99 characters: " +
                           std::string(100, 'a'));
}

// Rows -1 and 6 are not export types, yet they still get the merge group and nothing else. The
// same holds in the summary below, where type -1 still logs its merge line.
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

// The distance takes the leading number as a float, and unreadable text gives 0. The angle takes
// the leading integer, and a result of 0 becomes 90. So "0.5" and "-0.25" read as angle 0 and give
// 90, "-1" keeps -1, and " 2e-3x" gives distance 0.002 but angle 2, because the integer stops at
// 'e'.
TEST(SceneDialogFields, MergeDistanceAndAngle) {
  const struct {
    const char* text;
    float distance;
    int angle;
  } cases[] = {
      {"0.5", 0.5f, 90}, {"-1", -1.0f, -1}, {"0", 0.0f, 90},   {"abc", 0.0f, 90},
      {"45", 45.0f, 45}, {" 2e-3x", 0.002f, 2}, {"", 0.0f, 90}, {"-0.25", -0.25f, 90},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(SceneMergeDistanceFromText(c.text), c.distance) << c.text;
    EXPECT_EQ(SceneAngleFromText(c.text), c.angle) << c.text;
  }
}

// Starts from plug-in defaults. The lines show a merge distance of 0.0001, volume supersampling 2,
// and shadow-map scale 0.2 with supersampling 2.
TEST(SceneOptionSummary, LinesOfAMapWithShadows) {
  ExportOptions options;
  SceneInitPluginOptions(options);
  options.type = kExportMap;
  options.useAngle = 1;
  options.shadowVolumes = 1;
  options.shadowMaps = 1;
  gLines.clear();
  SceneLogOptionSummary(options, KeepLine);
  // Each enabled option adds its line in this fixed order. The volume supersampling is printed
  // once per axis (2x2x2) and the shadow-map supersampling twice (2x2).
  EXPECT_EQ(gLines, (std::vector<std::string>{"NOTE:: Nodes parsed.", "NOTE:: Map data", "NOTE:: Vertices merge 0 0.0001",
                                              "NOTE:: Normals smooth.", "NOTE:: Using Smoothing Groups",
                                              "NOTE:: Using angle 90",
                                              "NOTE:: Creating shadow volumes. Supersampling: 2x2x2",
                                              "NOTE:: Creating shadowmaps. Scale: 0.2 Supersampling: 2x2"}));
  // A negative type names no type and no normals.
  options.type = -1;
  gLines.clear();
  SceneLogOptionSummary(options, KeepLine);
  // Only the lines that hold for every type remain; the merge line stays because a type outside
  // the table still uses merge.
  EXPECT_EQ(gLines, (std::vector<std::string>{"NOTE:: Nodes parsed.", "NOTE:: Vertices merge 0 0.0001"}));
}

}  // namespace

// A map export's options that would make the bake run away or bake from no
// light or no texel are settled with one warning each; other types are left
// alone.
TEST(SceneCheckOptions, RunawaySupersamplingAndUnusableLightDirection) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int type, shadowMaps, supersampling;
    Vec3 direction;
    int changed, supersamplingAfter;
    Vec3 directionAfter;
    std::vector<std::string> lines;
    // Rows that leave out the scale take 0.2 before and after, which is the value the check puts
    // in place of an unusable scale.
    float scale = 0.2f, scaleAfter = 0.2f;
  };
  // changed counts the settings that were settled. In "both", 200 is cut to 16 and the zero
  // direction is replaced, giving 2. A direction of length 1e-8, a NaN or infinite component, or a
  // length whose square overflows (3e38 squared is past the float maximum) all become (1, 1, 1).
  // The direction is checked even with shadow maps off, but the supersampling and scale are not.
  // Rows with no lines listed check only the count and the "WARNING: " start, as the NaN scale's
  // text varies.
  const Case cases[] = {
      {"usable", kExportMap, 1, 16, {0, -2, 0.5f}, 0, 16, {0, -2, 0.5f}, {}},
      {"below 1 raised",
       kExportMap,
       1,
       -3,
       {1, 1, 1},
       1,
       1,
       {1, 1, 1},
       {"WARNING: shadow-map supersampling -3 is outside 1 to 16; 1 is used"}},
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
      {"mesh export untouched", kExportMesh, 1, 200, {0, 0, 0}, 0, 200, {0, 0, 0}, {}, 0.0f, 0.0f},
      {"scale 0", kExportMap, 1, 2, {1, 1, 1}, 1, 2, {1, 1, 1},
       {"WARNING: shadow-map scale 0 is not a usable texel size; 0.2 is used"}, 0.0f, 0.2f},
      {"negative scale", kExportMap, 1, 2, {1, 1, 1}, 1, 2, {1, 1, 1},
       {"WARNING: shadow-map scale -0.5 is not a usable texel size; 0.2 is used"}, -0.5f, 0.2f},
      {"infinite scale", kExportMap, 1, 2, {1, 1, 1}, 1, 2, {1, 1, 1},
       {"WARNING: shadow-map scale inf is not a usable texel size; 0.2 is used"}, inf, 0.2f},
      {"NaN scale", kExportMap, 1, 2, {1, 1, 1}, 1, 2, {1, 1, 1}, {}, nan, 0.2f},
      {"coarse scale kept", kExportMap, 1, 2, {1, 1, 1}, 0, 2, {1, 1, 1}, {}, 1e6f, 1e6f},
      {"fine scale kept", kExportMap, 1, 2, {1, 1, 1}, 0, 2, {1, 1, 1}, {}, 0.01f, 0.01f},
      {"scale without shadow maps", kExportMap, 0, 2, {1, 1, 1}, 0, 2, {1, 1, 1}, {}, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    options.type = c.type;
    options.shadowMaps = c.shadowMaps;
    options.shadowMapSupersampling = c.supersampling;
    options.lightDirection = c.direction;
    options.shadowMapScale = c.scale;
    gLines.clear();
    // The returned count must equal the number of lines logged, so every setting that is settled
    // is also named once.
    EXPECT_EQ(c.changed, SceneCheckOptions(options, KeepLine));
    EXPECT_EQ(c.supersamplingAfter, options.shadowMapSupersampling);
    // An exact float compare works here because scaleAfter is never NaN; the NaN row expects 0.2.
    EXPECT_EQ(c.scaleAfter, options.shadowMapScale);
    EXPECT_EQ(c.directionAfter.x, options.lightDirection.x);
    EXPECT_EQ(c.directionAfter.y, options.lightDirection.y);
    EXPECT_EQ(c.directionAfter.z, options.lightDirection.z);
    EXPECT_EQ(static_cast<size_t>(c.changed), gLines.size());
    for (const std::string& line : gLines) EXPECT_EQ(0u, line.rfind("WARNING: ", 0)) << line;
    if (!c.lines.empty()) {
      EXPECT_EQ(c.lines, gLines);
    }
  }
  // A null log callback still settles the zero direction and still counts it, so callers may pass
  // no logger.
  ExportOptions options;
  SceneInitCommandLineOptions(options);
  options.type = kExportMap;
  options.lightDirection = Vec3{0, 0, 0};
  EXPECT_EQ(1, SceneCheckOptions(options, nullptr));
}

// The settings that would weld, scale, smooth or sample from nothing: each one
// used instead is named in a warning, and the summary then shows it. A merge
// distance is the same rule whichever way it came (a dialog reads it as
// written), and so is an angle of 0 (a dialog reads it as 90). Settings the
// export does not use are left as they are.
TEST(SceneCheckOptions, MergeDistanceScalingAngleWeightAndVolumeSupersampling) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int type, merge;
    float distance;
    int applyScaling;
    float scaling;
    int volumes, volumeSupersampling;
    float distanceAfter, scalingAfter;
    int volumeAfter;
    // A NaN's text differs between C libraries: a case named "NaN ..." has a
    // line that starts with lines[0] and ends with lines[1].
    std::vector<std::string> lines;
    int useAngle = 0, flat = 0, angle = 90, angleAfter = 90;
    float minWeight = 0.0f, minWeightAfter = 0.0f;
  };
  // The merge distance is kept only within 0 to kMaxMergeDistance, printed as 1.8e+19; squaring
  // 1.9e19 gives 3.61e38, which is past the float maximum. With merge off, or for animations, the
  // distance is still set to 0 but without a line. Scaling is checked only when it is applied.
  // Volume supersampling is checked only for a map with volumes, and is held within 1 to 4. An
  // angle of 0 becomes 90 only with the limit on, without flat shading and for a type with
  // normals. A NaN minimum weight becomes 0 for meshes and shadows, but not for maps.
  const Case cases[] = {
      {"defaults", kExportMesh, 1, 0.0001f, 1, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}},
      {"largest distance", kExportMesh, 1, kMaxMergeDistance, 0, 1.0f, 0, 2, kMaxMergeDistance, 1.0f, 2, {}},
      {"negative distance", kExportMesh, 1, -1.0f, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2,
       {"WARNING: merge distance -1 is outside 0 to 1.8e+19; 0 is used"}},
      {"square overflows", kExportCollision, 1, 1.9e19f, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2,
       {"WARNING: merge distance 1.9e+19 is outside 0 to 1.8e+19; 0 is used"}},
      {"1e30", kExportMap, 1, 1e30f, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2,
       {"WARNING: merge distance 1e+30 is outside 0 to 1.8e+19; 0 is used"}},
      {"infinite distance", kExportShadow, 1, inf, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2,
       {"WARNING: merge distance inf is outside 0 to 1.8e+19; 0 is used"}},
      {"NaN distance", kExportWindshield, 1, nan, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2,
       {"WARNING: merge distance ", " is outside 0 to 1.8e+19; 0 is used"}},
      {"no merge: corrected without a word", kExportMesh, 0, -1.0f, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2, {}},
      {"animations do not merge", kExportAnimation, 1, -1.0f, 0, 1.0f, 0, 2, 0.0f, 1.0f, 2, {}},
      {"scaling 0", kExportMesh, 0, 0.0001f, 1, 0.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: scaling 0 is not a usable size; 1 is used"}},
      {"negative scaling", kExportMesh, 0, 0.0001f, 1, -2.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: scaling -2 is not a usable size; 1 is used"}},
      {"infinite scaling", kExportMesh, 0, 0.0001f, 1, inf, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: scaling inf is not a usable size; 1 is used"}},
      {"scaling not applied", kExportMesh, 0, 0.0001f, 0, 0.0f, 0, 2, 0.0001f, 0.0f, 2, {}},
      {"volume supersampling 1e9", kExportMap, 0, 0.0001f, 0, 1.0f, 1, 1000000000, 0.0001f, 1.0f, 4,
       {"WARNING: shadow-volume supersampling 1000000000 is outside 1 to 4; 4 is used"}},
      {"volume supersampling -7", kExportMap, 0, 0.0001f, 0, 1.0f, 1, -7, 0.0001f, 1.0f, 1,
       {"WARNING: shadow-volume supersampling -7 is outside 1 to 4; 1 is used"}},
      {"volume supersampling 0", kExportMap, 0, 0.0001f, 0, 1.0f, 1, 0, 0.0001f, 1.0f, 1,
       {"WARNING: shadow-volume supersampling 0 is outside 1 to 4; 1 is used"}},
      {"volumes off", kExportMap, 0, 0.0001f, 0, 1.0f, 0, -7, 0.0001f, 1.0f, -7, {}},
      {"volumes of a mesh", kExportMesh, 0, 0.0001f, 0, 1.0f, 1, -7, 0.0001f, 1.0f, -7, {}},
      {"angle 0", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: smoothing angle 0 is not a usable angle; 90 is used"}, 1, 0, 0, 90},
      {"angle 0 of a map", kExportMap, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: smoothing angle 0 is not a usable angle; 90 is used"}, 1, 0, 0, 90},
      {"angle 60 kept", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 1, 0, 60, 60},
      {"negative angle kept", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 1, 0, -45, -45},
      {"angle 0 without the limit", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 0, 0, 0, 0},
      {"angle 0 with flat shading", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 1, 1, 0, 0},
      {"angle 0 of a collision", kExportCollision, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 1, 0, 0, 0},
      {"NaN minimum weight", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: minimum weight ", " is not a weight; 0 is used"}, 0, 0, 90, 90, nan, 0.0f},
      {"NaN minimum weight of a shadow", kExportShadow, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2,
       {"WARNING: minimum weight ", " is not a weight; 0 is used"}, 0, 0, 90, 90, nan, 0.0f},
      {"minimum weight 1 keeps the largest", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 0, 0,
       90, 90, 1.0f, 1.0f},
      {"negative minimum weight kept", kExportMesh, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 0, 0, 90, 90,
       -0.5f, -0.5f},
      {"minimum weight of a map unused", kExportMap, 0, 0.0001f, 0, 1.0f, 0, 2, 0.0001f, 1.0f, 2, {}, 0, 0, 90, 90,
       nan, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportOptions options;
    // These cases start from plug-in defaults, unlike the command-line defaults above, and each
    // case sets every field that is checked.
    SceneInitPluginOptions(options);
    options.type = c.type;
    options.merge = c.merge;
    options.mergeDistance = c.distance;
    options.applyScaling = c.applyScaling;
    options.scaling = c.scaling;
    options.shadowVolumes = c.volumes;
    options.volumeSupersampling = c.volumeSupersampling;
    options.useAngle = c.useAngle;
    options.flat = c.flat;
    options.angle = c.angle;
    options.minWeight = c.minWeight;
    gLines.clear();
    SceneCheckOptions(options, KeepLine);
    EXPECT_EQ(options.mergeDistance, c.distanceAfter);
    EXPECT_EQ(options.scaling, c.scalingAfter);
    EXPECT_EQ(options.volumeSupersampling, c.volumeAfter);
    EXPECT_EQ(options.angle, c.angleAfter);
    // A NaN never equals itself, so the map row, which keeps its NaN weight, is matched by both
    // values being NaN.
    EXPECT_TRUE(options.minWeight == c.minWeightAfter || (std::isnan(options.minWeight) && std::isnan(c.minWeightAfter)))
        << options.minWeight;
    // For NaN-named rows, lines holds a prefix and a suffix, matched against the one line logged,
    // instead of a whole line.
    if (std::string(c.what).rfind("NaN ", 0) == 0 && !c.lines.empty()) {
      ASSERT_EQ(c.lines.size(), 2u);
      ASSERT_EQ(gLines.size(), 1u);
      const std::string& line = gLines[0];
      EXPECT_EQ(line.rfind(c.lines[0], 0), 0u) << line;
      EXPECT_TRUE(line.size() >= c.lines[1].size() &&
                  line.compare(line.size() - c.lines[1].size(), c.lines[1].size(), c.lines[1]) == 0)
          << line;
    } else {
      EXPECT_EQ(gLines, c.lines);
    }
    // Settled once: a second check finds nothing, and the summary shows the
    // values used.
    gLines.clear();
    // Each value put in place is itself acceptable, so a second check changes nothing, returns 0
    // and logs nothing.
    EXPECT_EQ(SceneCheckOptions(options, KeepLine), 0);
    EXPECT_TRUE(gLines.empty());
    // gLines is already empty after the second check, so this summary's lines are searched
    // directly. For example, a value of 1e9 cut to 4 must show "4x4x4".
    if (c.type == kExportMap && c.volumes) {
      SceneLogOptionSummary(options, KeepLine);
      const std::string n = std::to_string(c.volumeAfter);
      EXPECT_NE(std::find(gLines.begin(), gLines.end(),
                          "NOTE:: Creating shadow volumes. Supersampling: " + n + "x" + n + "x" + n),
                gLines.end());
    }
    // The angle line is looked for only when the summary would print one. For example, an angle of
    // 0 on a mesh must then show as "Using angle 90".
    if (c.useAngle && !c.flat && SceneOptionsOfType(c.type).normals) {
      gLines.clear();
      SceneLogOptionSummary(options, KeepLine);
      EXPECT_NE(std::find(gLines.begin(), gLines.end(), "NOTE:: Using angle " + std::to_string(c.angleAfter)),
                gLines.end());
    }
  }
}

// A value whose line is longer than an ini line stops the reading with an
// error, whatever its key: cut, it would be another value. A line cut in the
// blanks or the comment after its value reads as usual.
TEST(SceneParamsFile, ValuesOnLinesLongerThanALineAreRefused) {
  // 300 blanks push the value past the 299 characters kept of an ini line. "merge_dist=" is 11
  // characters, so the 5 would be character 312.
  const std::string blanks(300, ' ');
  struct Case {
    const char* what;
    std::string lines;
    int result;
    std::string output;
    float distance;
    std::string error;  // the start of the line logged; empty for none
  };
  // When the cut falls inside the value, the key is refused and reading stops, so merge_dist stays
  // at 0.0001. When only a comment or trailing blanks fall past the cut, merge_dist 0.5 is read.
  // In "comment cut", the outfilename on the next line is read as well.
  const Case cases[] = {
      {"padded outfilename", "outfilename=" + blanks + "out.qvt\nmerge_dist=0.5", 1, "given.qvt", 0.0001f,
       "ERROR: \"outfilename\" of the parameters file "},
      {"padded number", "merge_dist=" + blanks + "5\nscaling=2", 1, "given.qvt", 0.0001f,
       "ERROR: \"merge_dist\" of the parameters file "},
      {"comment cut", "merge_dist=0.5 ;" + std::string(400, 'c') + "\noutfilename=out.qvt", 0, "out.qvt", 0.5f, ""},
      {"blanks before a comment cut", "merge_dist=0.5" + blanks + ";x", 0, "given.qvt", 0.5f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.Write("params.ini", "[params]\n" + c.lines + "\n");
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    char output[kPathSize] = "given.qvt";
    char append[kPathSize] = "";
    gLines.clear();
    EXPECT_EQ(SceneReadParamsFile(path.c_str(), kParamsConverter, options, output, kPathSize, append, kPathSize,
                                  KeepLine),
              c.result);
    EXPECT_EQ(std::string(output), c.output);
    EXPECT_EQ(options.mergeDistance, c.distance);
    EXPECT_EQ(options.scaling, 1.0f) << "no key after the refused one is read";
    if (c.error.empty()) {
      EXPECT_TRUE(gLines.empty());
    } else {
      ASSERT_EQ(gLines.size(), 1u);
      EXPECT_EQ(gLines[0].rfind(c.error + path + " is on a line longer than 299 characters: ", 0), 0u) << gLines[0];
    }
  }
}

// An output path that names no file would give a hidden file named by the
// extension alone: refused before anything is read, unless a hierarchy split
// names the files.
TEST(SceneCheckOutputPath, PathsThatNameNoFile) {
  // As the rows show, the last part after a slash, a backslash or a drive colon must keep a
  // character other than a dot once its final extension is dropped. ".hidden.qvt" leaves ".hidden"
  // and "a.b.c" leaves "a.b", while ".qvt" leaves nothing and "out/..." leaves "..".
  const struct {
    const char* path;
    bool names;
  } cases[] = {
      {"car.qvt", true},   {"out/car", true},    {"c:car", true},     {".hidden.qvt", true}, {"a.b.c", true},
      {"", false},         {"out/", false},      {"out\\", false},   {".qvt", false},       {"out/.qvt", false},
      {"out/.", false},    {"..", false},        {"c:", false},       {"c:.map", false},     {"out/...", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OutputPathNamesFile(c.path), c.names);
    ExportOptions options;
    SceneInitCommandLineOptions(options);
    gLines.clear();
    EXPECT_EQ(SceneCheckOutputPath(options, c.path, KeepLine), c.names ? 0 : 1);
    if (c.names) {
      EXPECT_TRUE(gLines.empty());
    } else {
      EXPECT_EQ(gLines, std::vector<std::string>{std::string("ERROR: the output file name \"") + c.path +
                                                 "\" is empty or names a folder; nothing was written"});
    }
    // With a hierarchy split, the file names come from [Hierarchy], so every path, even an empty
    // one, passes.
    options.hierarchySplit = 1;
    EXPECT_EQ(SceneCheckOutputPath(options, c.path, KeepLine), 0);
  }
}

// [Hierarchy] against the scene: a key that names no object is warned about
// (the split goes on with the others), and a value the split would take cut,
// or a root file that names no file, stops the split before anything.
TEST(SceneCheckSplitKeys, KeysAgainstTheObjects) {
  const std::string longName(200, 'L');
  struct Case {
    const char* what;
    std::string lines;
    int result;
    std::vector<std::string> lines_logged;  // with <p> for the file's path
  };
  // The rows show that keys match object names whatever their case ("BODY_append", "wheel"), with
  // "_append" and "_rot" attached to a name, and that "Split" and "rotation" are not object keys.
  // A key that matches nothing only warns, and the result stays 0. A root path is limited to 259
  // characters, a rotation to 99 and an append name to 259. Every bad root is reported before the
  // single line saying the split is not run.
  const Case cases[] = {
      {"every key used", "Split=1\nrotation=0 90 0\nbody=b.qvt\nBODY_append=part\nWheel_rot=0 0 90\nwheel=w.qvt", 0,
       {}},
      {"a typo", "Split=1\nBody=b.qvt\nWhel=w.qvt\nWhel_append=x", 0,
       {"WARNING: \"Whel\" in [Hierarchy] of <p> names no object of the scene; it is not used",
        "WARNING: \"Whel_append\" in [Hierarchy] of <p> names no object of the scene; it is not used"}},
      {"a long root line", "Body=b.qvt\n" + longName + "=" + std::string(200, 'p') + ".qvt", 1,
       {"ERROR: \"" + longName + "\" in [Hierarchy] of <p> is on a line longer than 299 characters: " +
            std::string(98, 'p') + "...",
        "ERROR: the hierarchy split of <p> is not run; nothing was written"}},
      {"a root path too long", "Body=" + std::string(260, 'p'), 1,
       {"ERROR: \"Body\" in [Hierarchy] of <p> is longer than 259 characters: " + std::string(260, 'p'),
        "ERROR: the hierarchy split of <p> is not run; nothing was written"}},
      {"an empty root path", "Body=\nWheel=out/", 1,
       {"ERROR: \"Body\" in [Hierarchy] of <p> names no output file (it is empty or names a folder): \"\"",
        "ERROR: \"Wheel\" in [Hierarchy] of <p> names no output file (it is empty or names a folder): \"out/\"",
        "ERROR: the hierarchy split of <p> is not run; nothing was written"}},
      {"a long rotation", "Body=b.qvt\nrotation=" + std::string(100, '0'), 1,
       {"ERROR: \"rotation\" in [Hierarchy] of <p> is longer than 99 characters: " + std::string(100, '0'),
        "ERROR: the hierarchy split of <p> is not run; nothing was written"}},
      {"an append name of 259 goes to the part table", "Body=b.qvt\nBody_append=" + std::string(259, 'a'), 0, {}},
      {"an append name of 260", "Body=b.qvt\nBody_append=" + std::string(260, 'a'), 1,
       {"ERROR: \"Body_append\" in [Hierarchy] of <p> is longer than 259 characters: " + std::string(260, 'a'),
        "ERROR: the hierarchy split of <p> is not run; nothing was written"}},
  };
  // Three zero-filled objects are enough, since only their names are compared. The third name is
  // the 200-character key of the long root line.
  ExportObject objects[3] = {};
  std::snprintf(objects[0].name, sizeof objects[0].name, "Body");
  std::snprintf(objects[1].name, sizeof objects[1].name, "Wheel");
  std::snprintf(objects[2].name, sizeof objects[2].name, "%s", longName.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // The [params] section that follows holds a key matching no object, and it draws no warning,
    // so only [Hierarchy] keys are checked against the scene.
    const std::string path = dir.Write("p.ini", "[Hierarchy]\n" + c.lines + "\n[params]\nnot=checked\n");
    IniFile ini;
    ASSERT_EQ(IniOpen(&ini, path.c_str()), 0);
    gLines.clear();
    EXPECT_EQ(SceneCheckSplitKeys(&ini, objects, 3, path.c_str(), KeepLine), c.result);
    std::vector<std::string> expected;
    for (std::string line : c.lines_logged) {
      // Puts the scratch file's path, known only at run time, in place of every "<p>".
      for (size_t at; (at = line.find("<p>")) != std::string::npos;) line.replace(at, 3, path);
      expected.push_back(line);
    }
    EXPECT_EQ(gLines, expected);
  }
}
