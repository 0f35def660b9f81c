/*
 * Checks the fixed layout of the scene records and the helpers that fill them. It covers field
 * sizes and Material offsets, the cutting of names by SceneCopyName, and the option defaults each
 * front end and the parameters-file reset apply. It also covers zero-filled doubling growth of
 * tables and the fixed-size bone table, which ignores letter case. Each test is table-driven: a
 * Case or Row array holds one expected value per field, and one loop checks them with a label
 * naming any failing entry. The option test starts every front end from one shared Previous()
 * record, so a field an initializer leaves alone shows up as keeping its old value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/scene_setup.h"
#include "support/memory.h"

namespace {

// Array fields are divided by their element size, so BoneTable entries, lights, shapeSets, bones
// and uv are checked as element counts (100, 100, 5, 10, 18), not bytes.
TEST(SceneModel, FieldSizes) {
  struct Case {
    const char* field;
    size_t size, expected;
  };
  const Case cases[] = {
      {"ExportObject name", sizeof(ExportObject::name), 256},
      {"Bitmap name", sizeof(Bitmap::name), 100},
      {"Bitmap uvSetName", sizeof(Bitmap::uvSetName), 100},
      {"Bitmap sourcePath", sizeof(Bitmap::sourcePath), 260},
      {"Animation name", sizeof(Animation::name), 100},
      {"AnimationTrack objectName", sizeof(AnimationTrack::objectName), 100},
      {"BoneEntry name", sizeof(BoneEntry::name), 100},
      {"BoneTable entries", sizeof(BoneTable::entries) / sizeof(BoneEntry), 100},
      {"ExportOptions lightsFile", sizeof(ExportOptions::lightsFile), 260},
      {"ExportOptions paramsFile", sizeof(ExportOptions::paramsFile), 260},
      {"ExportOptions animationName", sizeof(ExportOptions::animationName), 100},
      {"ExportOptions animationConfig", sizeof(ExportOptions::animationConfig), 260},
      {"ExportOptions lights", sizeof(ExportOptions::lights) / sizeof(LightRecord), 100},
      {"ExportObject shapeSets", sizeof(ExportObject::shapeSets) / sizeof(ShapeSet), 5},
      {"VertexInfluence bones", sizeof(VertexInfluence::bones) / sizeof(int), 10},
      {"Triangle uv", sizeof(Triangle::uv) / sizeof(float), 18},
      // Material goes into the mesh file field for field.
      {"Material", sizeof(Material), 56},
      {"Material color1 offset", offsetof(Material, color1), 4},
      {"Material color2 offset", offsetof(Material, color2), 16},
      {"Material reserved offset", offsetof(Material, reserved), 28},
      {"Material diffuseBitmap offset", offsetof(Material, diffuseBitmap), 44},
      {"Material opacityBitmap offset", offsetof(Material, opacityBitmap), 48},
      {"Material specularBitmap offset", offsetof(Material, specularBitmap), 52},
  };
  // EXPECT rather than ASSERT lets the loop run on after a mismatch, so one run reports every
  // wrong size, each labelled by its field name.
  for (const Case& c : cases) EXPECT_EQ(c.size, c.expected) << c.field;
}

// A stored length is the field size less one whenever the input is longer: 400 characters into the
// 100-byte bitmap name keep 99. The "exactly 99" case starts 301 characters into the 400, leaving
// 99, which fit with their terminator.
TEST(SceneModel, NamesAreCutToTheFieldLessOne) {
  const std::string longName(400, 'n');
  ExportObject object{};
  Bitmap bitmap{};
  struct Case {
    const char* name;
    char* field;
    int size;
    const char* input;
    size_t stored;
  };
  const Case cases[] = {
      {"object name", object.name, sizeof object.name, longName.c_str(), 255},
      {"bitmap name", bitmap.name, sizeof bitmap.name, longName.c_str(), 99},
      {"source path", bitmap.sourcePath, sizeof bitmap.sourcePath, longName.c_str(), 259},
      {"short name", bitmap.name, sizeof bitmap.name, "wheel", 5},
      {"exactly 99", bitmap.name, sizeof bitmap.name, longName.c_str() + 301, 99},
      {"null name", bitmap.uvSetName, sizeof bitmap.uvSetName, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filling the whole field with 'x' and no terminator means strlen can only stop at a
    // terminator that SceneCopyName wrote.
    std::memset(c.field, 'x', c.size);
    SceneCopyName(c.field, c.size, c.input);
    EXPECT_EQ(std::strlen(c.field), c.stored);
    // A null input has no text to compare, so only its empty result is checked.
    if (c.input) {
      EXPECT_EQ(std::strncmp(c.field, c.input, c.stored), 0);
    }
  }
  SceneCopyName(object.name, "root");  // the array form takes the field's size
  EXPECT_STREQ(object.name, "root");
}

// A record as the previous export (or a parameters file) left it: every field
// away from every default.
ExportOptions Previous() {
  ExportOptions o;
  // Zeroing the whole record first leaves the light table and every field not set below at zero.
  std::memset(&o, 0, sizeof o);
  // The values 7 and 1 differ from every default in the table below, so a field an initializer
  // skipped is told apart from one it set.
  o.type = 3, o.sampleRate = 7, o.merge = 1, o.mergeDistance = 7, o.useSourceNormals = 7, o.flat = 1;
  o.smoothingGroups = 7, o.useAngle = 1, o.angle = 7, o.applyScaling = 1, o.scaling = 7, o.minWeight = 7;
  o.shadowVolumes = 1, o.volumeSupersampling = 7, o.shadowMaps = 1, o.shadowMapScale = 7;
  o.shadowMapSupersampling = 7, o.hierarchySplit = 1, o.lightDirection = Vec3{7, 7, 7}, o.lightCount = 7;
  o.animationSplit = 1;
  // Non-empty names let a length of 0 after initialization show that the field was cleared.
  std::strcpy(o.lightsFile, "lights.cfg");
  std::strcpy(o.paramsFile, "params.ini");
  std::strcpy(o.animationName, "walk");
  std::strcpy(o.animationConfig, "anim.cfg");
  return o;
}

// One row per field, one column per front end and one for the reset before a
// parameters file. kKeep: the field keeps its previous value.
TEST(SceneModel, OptionDefaultsPerFrontEnd) {
  // No default equals this sentinel, so a column holding it is read as "expect the value from
  // Previous()".
  constexpr double kKeep = -12345;
  struct Row {
    const char* field;
    // Each getter returns double, so int, float and string-length fields share one column type.
    double (*get)(const ExportOptions&);
    double commandLine, dialog, plugin, reset;
  };
  const Row rows[] = {
      {"type", [](const ExportOptions& o) { return double(o.type); }, 0, 0, 0, 0},
      {"sampleRate", [](const ExportOptions& o) { return double(o.sampleRate); }, 20, 20, 20, 20},
      {"merge", [](const ExportOptions& o) { return double(o.merge); }, 0, 0, 0, 0},
      {"mergeDistance", [](const ExportOptions& o) { return double(o.mergeDistance); }, 0.0001, 0.0001, 0.0001,
       0.0001},
      {"useSourceNormals", [](const ExportOptions& o) { return double(o.useSourceNormals); }, 1, 1, kKeep, 1},
      {"flat", [](const ExportOptions& o) { return double(o.flat); }, 0, 0, 0, 0},
      {"smoothingGroups", [](const ExportOptions& o) { return double(o.smoothingGroups); }, 0, 1, 1, 0},
      {"useAngle", [](const ExportOptions& o) { return double(o.useAngle); }, 0, 0, 0, 0},
      {"angle", [](const ExportOptions& o) { return double(o.angle); }, 90, 90, 90, 90},
      {"applyScaling", [](const ExportOptions& o) { return double(o.applyScaling); }, 0, 0, 0, 0},
      {"scaling", [](const ExportOptions& o) { return double(o.scaling); }, 1, 1, 1, 1},
      {"minWeight", [](const ExportOptions& o) { return double(o.minWeight); }, 0, 0, 0, 0},
      {"shadowVolumes", [](const ExportOptions& o) { return double(o.shadowVolumes); }, 0, 0, 0, 0},
      {"volumeSupersampling", [](const ExportOptions& o) { return double(o.volumeSupersampling); }, 2, 2, 2, 2},
      {"lightsFile length", [](const ExportOptions& o) { return double(std::strlen(o.lightsFile)); }, 0, 0, 0,
       kKeep},
      {"lightDirection x", [](const ExportOptions& o) { return double(o.lightDirection.x); }, 1, 1, 1, kKeep},
      {"lightDirection y", [](const ExportOptions& o) { return double(o.lightDirection.y); }, 1, 1, 1, kKeep},
      {"lightDirection z", [](const ExportOptions& o) { return double(o.lightDirection.z); }, 1, 1, 1, kKeep},
      {"lightCount", [](const ExportOptions& o) { return double(o.lightCount); }, 0, 0, kKeep, kKeep},
      {"shadowMaps", [](const ExportOptions& o) { return double(o.shadowMaps); }, 0, 0, 0, 0},
      {"shadowMapScale", [](const ExportOptions& o) { return double(o.shadowMapScale); }, 0.2, 0.2, 0.2, 0.2},
      {"shadowMapSupersampling", [](const ExportOptions& o) { return double(o.shadowMapSupersampling); }, 2, 2, 2,
       2},
      {"hierarchySplit", [](const ExportOptions& o) { return double(o.hierarchySplit); }, 0, 0, 0, kKeep},
      {"paramsFile length", [](const ExportOptions& o) { return double(std::strlen(o.paramsFile)); }, 0, 0, 0,
       kKeep},
      {"animationSplit", [](const ExportOptions& o) { return double(o.animationSplit); }, 0, 0, kKeep, kKeep},
      {"animationName length", [](const ExportOptions& o) { return double(std::strlen(o.animationName)); }, 0, 0,
       kKeep, kKeep},
      {"animationConfig length", [](const ExportOptions& o) { return double(std::strlen(o.animationConfig)); }, 0,
       0, kKeep, kKeep},
  };
  const ExportOptions before = Previous();
  // Four copies of the same previous record each go through exactly one initializer.
  ExportOptions commandLine = before, dialog = before, plugin = before, reset = before;
  SceneInitCommandLineOptions(commandLine);
  SceneInitDialogOptions(dialog);
  SceneInitPluginOptions(plugin);
  SceneResetOptionsForParams(reset);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    const double was = r.get(before);
    // EXPECT_FLOAT_EQ compares as float within a few ULPs, so double defaults such as 0.0001 and
    // 0.2 still match float fields.
    EXPECT_FLOAT_EQ(r.get(commandLine), r.commandLine == kKeep ? was : r.commandLine) << "command line";
    EXPECT_FLOAT_EQ(r.get(dialog), r.dialog == kKeep ? was : r.dialog) << "dialog";
    EXPECT_FLOAT_EQ(r.get(plugin), r.plugin == kKeep ? was : r.plugin) << "plug-in";
    EXPECT_FLOAT_EQ(r.get(reset), r.reset == kKeep ? was : r.reset) << "reset";
  }
  // The command line and dialog records start zero-filled: the light table too.
  EXPECT_EQ(commandLine.lights[0].type, 0);
  // Index 99 is the last of the 100 lights, so this shows the whole light table was cleared.
  EXPECT_EQ(commandLine.lights[99].attenuation, 0.0f);
}

// A type outside the scene model mixing int, char array and double, used to check the table
// helpers on any plain record.
struct Record {
  int id;
  char name[20];
  double value;
};

// SceneGrowTable is called with the current count before each append and doubles only when count
// has reached capacity. Counts 0 to 8 give 1, 2, 4, 4, 8, 8, 8, 8, 16: count 2 at capacity 2
// doubles to 4, while count 3 fits.
TEST(SceneModel, TablesGrowByDoublingZeroFilled) {
  Record* table = nullptr;
  int capacity = 0;
  ASSERT_EQ(SceneCreateTable(table, capacity, 1), 0);
  EXPECT_EQ(capacity, 1);
  EXPECT_EQ(table[0].id, 0);
  int count = 0;
  const int expectedCapacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(SceneGrowTable(table, capacity, count), 0);
    EXPECT_EQ(capacity, expectedCapacity[i]) << "count " << count;
    // Every slot from the count up to the capacity is checked, including all the slots a doubling
    // just added.
    for (int k = count; k < capacity; ++k) {
      EXPECT_EQ(table[k].id, 0);  // new records come zero-filled
      EXPECT_EQ(table[k].value, 0.0);
    }
    table[count].id = count + 1;
    table[count].value = 0.5 * count;
    ++count;
  }
  // Ids written before the moves are still in place, so growth copies the existing records across.
  for (int i = 0; i < count; ++i) EXPECT_EQ(table[i].id, i + 1);  // kept across moves

  // Failures leave the table as it was.
  Record* before = table;
  // A negative count is refused with 1.
  EXPECT_EQ(SceneGrowTable(table, capacity, -1), 1);
  EXPECT_EQ(SceneGrowTable(table, capacity, 0x7fffffff), 1);  // beyond 2^31 - 1 bytes
  EXPECT_EQ(table, before);
  EXPECT_EQ(capacity, 16);
  MemFree(table);

  Material* materials = nullptr;  // the plug-in's material table starts at 10
  ASSERT_EQ(SceneCreateTable(materials, capacity, 10), 0);
  EXPECT_EQ(capacity, 10);
  Material zero{};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(std::memcmp(&materials[i], &zero, sizeof zero), 0);
  MemFree(materials);
  // A start capacity of 0 fails, and the call writes null and 0 back through its out-parameters.
  EXPECT_EQ(SceneCreateTable(materials, capacity, 0), 1);
  EXPECT_EQ(materials, nullptr);
  EXPECT_EQ(capacity, 0);

  Bitmap* bitmaps = nullptr;  // growing from nothing
  capacity = 0;
  // A null table at capacity 0 grows to one record, the same as creating it with 1.
  ASSERT_EQ(SceneGrowTable(bitmaps, capacity, 0), 0);
  EXPECT_EQ(capacity, 1);
  MemFree(bitmaps);
}

TEST(SceneModel, BoneTable) {
  // Static storage keeps the 100-entry table out of the test's stack frame.
  static BoneTable bones;
  // The 0x5a fill makes SceneClearBones prove it reset the count and cleared names through the
  // last entry.
  std::memset(&bones, 0x5a, sizeof bones);
  SceneClearBones(bones);
  EXPECT_EQ(bones.count, 0);
  EXPECT_EQ(bones.entries[99].name[0], '\0');
  EXPECT_EQ(SceneFindBone(bones, "Bip01"), -1);
  // SceneAddBone returns the index of an existing name, compared without case, or appends the name
  // and returns its new index. New entries get objectIndex -1.
  EXPECT_EQ(SceneAddBone(bones, "Bip01"), 0);
  EXPECT_EQ(SceneAddBone(bones, "Bip01 Spine"), 1);
  EXPECT_EQ(SceneAddBone(bones, "BIP01"), 0);  // letter case ignored
  EXPECT_EQ(SceneFindBone(bones, "bip01 spine"), 1);
  EXPECT_EQ(bones.entries[1].objectIndex, -1);
  EXPECT_EQ(bones.count, 2);

  const std::string longName = std::string(120, 'b');
  // A 120-character name is stored as its first 99. A later name whose first 99 characters match,
  // case aside, then finds that entry.
  int index = SceneAddBone(bones, longName.c_str());
  EXPECT_EQ(index, 2);
  EXPECT_EQ(std::strlen(bones.entries[2].name), 99u);
  EXPECT_EQ(SceneAddBone(bones, (std::string(99, 'B') + "xyz").c_str()), 2);  // same name as stored

  // Filling up to kMaxBones (100) shows that a new name on a full table gets -1 and leaves the
  // count alone. "BONE99" still finds "bone99", added at i = 99.
  for (int i = bones.count; i < kMaxBones; ++i)
    EXPECT_EQ(SceneAddBone(bones, ("bone" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(bones.count, 100);
  EXPECT_EQ(SceneAddBone(bones, "one too many"), -1);  // the table never grows
  EXPECT_EQ(bones.count, 100);
  EXPECT_EQ(SceneAddBone(bones, "BONE99"), 99);  // known names are still found
  EXPECT_EQ(SceneFindBone(bones, nullptr), -1);
}

}  // namespace
