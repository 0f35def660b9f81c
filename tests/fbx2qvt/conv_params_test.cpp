// The parameters file: the reset before its keys, the keys of each section in
// their order, absent keys keeping their values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/scratch_dir.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_params.h"
#include "fixtures/conv_fixture.h"

namespace {

// Result of one ConvApplyParamsFile call. The output and append buffers start at "given.qvt" and
// empty, so a test can tell whether the parameters file changed them.
struct Applied {
  ExportOptions options;
  char output[kPathSize] = "given.qvt";
  char append[kPathSize] = "";
};

// Options as the dialog would hand them over, with every field the reset
// touches moved away from its reset value.
ExportOptions DialogLikeOptions(const std::string& paramsFile) {
  ExportOptions o;
  SceneInitDialogOptions(o);
  // Each value set from here on differs from the one ExpectResetValues checks. A field the reset
  // skips therefore fails that check instead of passing by chance.
  o.type = 3;
  o.merge = 1;
  o.flat = 1;
  o.smoothingGroups = 1;
  o.useAngle = 1;
  o.applyScaling = 1;
  o.minWeight = 0.5f;
  o.shadowVolumes = 1;
  o.shadowMaps = 1;
  o.mergeDistance = 0.5f;
  o.useSourceNormals = 0;
  o.angle = 45;
  o.scaling = 3.0f;
  o.sampleRate = 30.0f;
  o.volumeSupersampling = 4;
  o.shadowMapScale = 0.7f;
  o.shadowMapSupersampling = 4;
  // Only y is checked later. The -1 marks the direction as something the reset has to keep.
  o.lightDirection = Vec3{0.0f, -1.0f, 0.0f};
  o.hierarchySplit = 1;
  o.animationSplit = 1;
  std::snprintf(o.animationConfig, sizeof o.animationConfig, "%s", "anims.cfg");
  std::snprintf(o.lightsFile, sizeof o.lightsFile, "%s", "lights.cfg");
  std::snprintf(o.paramsFile, sizeof o.paramsFile, "%s", paramsFile.c_str());
  return o;
}

// Drops the return code. Tests that check it or the log build their Applied by hand instead.
Applied Apply(const std::string& paramsFile) {
  Applied a;
  a.options = DialogLikeOptions(paramsFile);
  ConvApplyParamsFile(a.options, a.output, a.append);
  return a;
}

// The values the reset leaves whenever a parameters file is named, whether or not that file exists
// or holds keys.
void ExpectResetValues(const ExportOptions& o) {
  EXPECT_EQ(o.type, 0);
  EXPECT_EQ(o.merge, 0);
  EXPECT_EQ(o.flat, 0);
  EXPECT_EQ(o.smoothingGroups, 0);
  EXPECT_EQ(o.useAngle, 0);
  EXPECT_EQ(o.applyScaling, 0);
  EXPECT_EQ(o.minWeight, 0.0f);
  EXPECT_EQ(o.shadowVolumes, 0);
  EXPECT_EQ(o.shadowMaps, 0);
  EXPECT_EQ(o.mergeDistance, 0.0001f);
  EXPECT_EQ(o.useSourceNormals, 1);
  EXPECT_EQ(o.angle, 90);
  EXPECT_EQ(o.scaling, 1.0f);
  EXPECT_EQ(o.sampleRate, 20.0f);
  EXPECT_EQ(o.volumeSupersampling, 2);
  EXPECT_EQ(o.shadowMapScale, 0.2f);
  EXPECT_EQ(o.shadowMapSupersampling, 2);
}

// What the reset leaves alone.
void ExpectKeptValues(const ExportOptions& o) {
  EXPECT_EQ(o.lightDirection.y, -1.0f);
  EXPECT_EQ(o.hierarchySplit, 1);
  EXPECT_EQ(o.animationSplit, 1);
  EXPECT_STREQ(o.animationConfig, "anims.cfg");
  EXPECT_STREQ(o.lightsFile, "lights.cfg");
}

// With no file named there is no reset either. The whole struct matches, byte for byte, a second
// DialogLikeOptions built from the same empty name.
TEST(ConvParams, NoFileNamedChangesNothing) {
  Applied a = Apply("");
  ExportOptions expected = DialogLikeOptions("");
  EXPECT_EQ(std::memcmp(&a.options, &expected, sizeof expected), 0);
  EXPECT_STREQ(a.output, "given.qvt");
}

// The reset runs even though the file cannot be opened. Output and append keep what the caller
// passed.
TEST(ConvParams, MissingFileLeavesTheResetValues) {
  ScratchDir dir;
  Applied a = Apply(dir.File("absent.ini"));
  ExpectResetValues(a.options);
  ExpectKeptValues(a.options);
  EXPECT_STREQ(a.output, "given.qvt");
  EXPECT_STREQ(a.append, "");
}

TEST(ConvParams, EmptyFileLeavesTheResetValues) {
  ScratchDir dir;
  // Section headers without keys change nothing beyond the reset, whatever the case of their
  // names.
  FixtureWriteText(dir.File("p.ini"), "[params]\n[Hierarchy]\n[animation]\n");
  Applied a = Apply(dir.File("p.ini"));
  ExpectResetValues(a.options);
  ExpectKeptValues(a.options);
}

// Key and section names are matched without regard to case: "TYPE", "AppendName", "[hierarchy]"
// and "[Animation]" all take effect.
TEST(ConvParams, EveryKeySetsItsOption) {
  ScratchDir dir;
  FixtureWriteText(dir.File("p.ini"),
                   "[params]\n"
                   "TYPE=4\n"
                   "outfilename=other/out.anm\n"
                   "AppendName=wheel\n"
                   "merge_vert=1\n"
                   "merge_dist=0.25\n"
                   "use_normals=0\n"
                   "use_smgroups=1\n"
                   "use_angle=1\n"
                   "angle=30\n"
                   "scale=1\n"
                   "scaling=0.5\n"
                   "min_weight=0.125\n"
                   "lights_file=ignored.cfg\n"
                   "lightdir_x=2\n"
                   "lightdir_y=3\n"
                   "lightdir_z=4\n"
                   "shadowvolumes_create=1\n"
                   "shadowvolumes_supersampling=3\n"
                   "shadowmaps_create=1\n"
                   "shadowmaps_scale=0.75\n"
                   "shadowmaps_supersampling=5\n"
                   "[hierarchy]\n"
                   "split=0\n"
                   "[Animation]\n"
                   "split=0\n"
                   "config=walk.cfg\n");
  Applied a = Apply(dir.File("p.ini"));
  const ExportOptions& o = a.options;
  EXPECT_EQ(o.type, 4);
  EXPECT_STREQ(a.output, "other/out.anm");
  EXPECT_STREQ(a.append, "wheel");
  EXPECT_EQ(o.merge, 1);
  EXPECT_EQ(o.mergeDistance, 0.25f);
  EXPECT_EQ(o.useSourceNormals, 0);
  EXPECT_EQ(o.smoothingGroups, 1);
  EXPECT_EQ(o.useAngle, 1);
  EXPECT_EQ(o.angle, 30);
  EXPECT_EQ(o.applyScaling, 1);
  EXPECT_EQ(o.scaling, 0.5f);
  EXPECT_EQ(o.minWeight, 0.125f);
  EXPECT_STREQ(o.lightsFile, "lights.cfg");  // the plug-in's key only
  EXPECT_EQ(o.lightDirection.x, 2.0f);
  EXPECT_EQ(o.lightDirection.y, 3.0f);
  EXPECT_EQ(o.lightDirection.z, 4.0f);
  EXPECT_EQ(o.shadowVolumes, 1);
  EXPECT_EQ(o.volumeSupersampling, 3);
  EXPECT_EQ(o.shadowMaps, 1);
  EXPECT_EQ(o.shadowMapScale, 0.75f);
  EXPECT_EQ(o.shadowMapSupersampling, 5);
  EXPECT_EQ(o.hierarchySplit, 0);
  EXPECT_EQ(o.animationSplit, 0);
  EXPECT_STREQ(o.animationConfig, "walk.cfg");
  EXPECT_EQ(o.flat, 0);           // no key: always off after the reset
  EXPECT_EQ(o.sampleRate, 20.0f);  // no key either
}

// A value with no leading number, such as "wide" or an empty one, reads as 0. use_normals is
// absent, so it keeps its reset value 1 instead of the dialog's 0.
TEST(ConvParams, KeyWithoutNumberReadsZeroAndAbsentKeysKeepTheirValues) {
  ScratchDir dir;
  FixtureWriteText(dir.File("p.ini"), "[params]\nangle=wide\nscaling=\n");
  Applied a = Apply(dir.File("p.ini"));
  EXPECT_EQ(a.options.angle, 0);
  EXPECT_EQ(a.options.scaling, 0.0f);
  EXPECT_EQ(a.options.useSourceNormals, 1);
  EXPECT_STREQ(a.output, "given.qvt");
}

// A path that does not fit its 259-character field would name another file
// cut to fit: "outfilename" and "appendname" that long are refused with an
// "ERROR: " line naming the key, and the paths stay as they were. Paths that
// fit, to the last character, are taken. The animation configuration (a file
// read, never written) is cut to its field.
TEST(ConvParams, PathsLongerThanTheirFieldsAreRefused) {
  // 259 characters is the longest path taken. One more character is refused.
  const std::string fits(259, 'f');
  const std::string tooLong(260, 'n');
  struct Case {
    std::string lines;
    int result;
    std::string output, append;
    const char* error;
  };
  // Keys are applied in file order, and reading stops at the first refused one. In case two,
  // appendname=part comes after the refused outfilename, so append stays "". In case three,
  // out.qvt is already taken before appendname is refused.
  const Case cases[] = {
      {"outfilename=" + fits + "\nappendname=" + fits, 0, fits, fits, nullptr},
      {"outfilename=" + tooLong + "\nappendname=part", 1, "given.qvt", "", "ERROR: \"outfilename\" of the parameters file "},
      {"outfilename=out.qvt\nappendname=" + tooLong, 1, "out.qvt", "", "ERROR: \"appendname\" of the parameters file "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    FixtureWriteText(dir.File("p.ini"), "[params]\n" + c.lines + "\n");
    // Built by hand, not through Apply, so stdout can be captured around the call and its return
    // code checked.
    Applied a;
    a.options = DialogLikeOptions(dir.File("p.ini"));
    FixtureCaptureStdout();
    EXPECT_EQ(ConvApplyParamsFile(a.options, a.output, a.append), c.result);
    const std::string log = FixtureCapturedStdout();
    EXPECT_EQ(std::string(a.output), c.output);
    EXPECT_EQ(std::string(a.append), c.append);
    if (c.error) {
      // The log must begin with the error text for the key. The check below then finds the refused
      // value echoed at the end of a line. Both refused cases use the same 260-character string.
      EXPECT_EQ(log.rfind(c.error, 0), 0u) << log;
      EXPECT_NE(log.find("longer than 259 characters: " + tooLong + "\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  // Case 2 shows that a config value of 280 characters is not refused. It is cut to the field's
  // 259 characters, with no error checked.
  ScratchDir dir;
  std::string longName(280, 'n');
  FixtureWriteText(dir.File("p.ini"), "[animation]\nconfig=" + longName + "\n");
  Applied a = Apply(dir.File("p.ini"));
  EXPECT_EQ(std::string(a.options.animationConfig), std::string(259, 'n'));
}

}  // namespace
