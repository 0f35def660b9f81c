/*
 * Tests the export entry layer. It covers loading the light table from a lights file, copying and
 * freeing an object subtree, updating world matrices, building a rebased and turned scene for one
 * split root, and CoreRunExport writing output files. SplitScene owns the objects, animations and
 * the mark and remap arrays that the subtree calls use. EntryRun adds a scratch folder, zeroed
 * options and a params file with a [Hierarchy] section. Files are checked by reading fields at
 * fixed byte offsets, and log lines are checked through capture hooks that each case clears first.
 */
#include "core/export/core_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/locale_util.h"
#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/anim/anim.h"
#include "fixtures/export_fixture.h"
#include "fixtures/scene_fixture.h"
#include "support/memory.h"

namespace {

using fixture::AddSamples;
using fixture::MakeAnimation;
using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::ReadF32;
using fixture::ReadI32;
using fixture::ReadName;
using fixture::SetChildren;
using fixture::V;

Mat44 Translation(float x, float y, float z) {
  // Starts from identity and sets elements 3, 7 and 11, which the tests below read back as the x,
  // y and z translation.
  Mat44 m = fixture::Identity();
  m.m[3] = x;
  m.m[7] = y;
  m.m[11] = z;
  return m;
}

// --- Lights -------------------------------------------------------------------

struct Lights {
  ScratchDir dir;
  ExportOptions options;
  Lights() {
    // Zeroing first means every field the test does not set starts at 0. The direction (1, 1, 1)
    // is what the default light is built from.
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.lightDirection = V(1, 1, 1);
    // Left over from an earlier export: must not survive.
    options.lightCount = 7;
    // Every slot gets junk so that ExpectCleared can show the load resets all slots past the
    // lights it reads.
    for (LightRecord& light : options.lights) {
      light.type = 9;
      light.attenuation = 5.0f;
    }
    LogCaptureClear();
  }
  void File(const std::string& text) {
    fixture::WriteText(dir.File("lights.cfg"), text);
    // CoreLoadLights reads the path from options.lightsFile; without a call to File that field
    // stays empty.
    std::strcpy(options.lightsFile, dir.File("lights.cfg").c_str());
  }
  int Load() { return CoreLoadLights(options, LogCaptureMessage); }
};

// Slots from index from up to kMaxLights must hold type 0 and attenuation 0 after a load.
void ExpectCleared(const ExportOptions& options, int from) {
  for (int i = from; i < kMaxLights; ++i) {
    EXPECT_EQ(options.lights[i].type, 0) << i;
    EXPECT_EQ(options.lights[i].attenuation, 0.0f) << i;
  }
}

TEST(CoreLoadLights, DefaultLightWithoutFile) {
  // An empty path and a path to a file that does not exist must act alike. Each gives one
  // directional light along (1, 1, 1) normalised, so every component is 1 / sqrt(3) ≈ 0.577, and
  // logs nothing.
  for (const char* file : {"", "missing.cfg"}) {
    SCOPED_TRACE(file);
    Lights l;
    if (file[0] != '\0') std::strcpy(l.options.lightsFile, l.dir.File(file).c_str());
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(l.options.lightCount, 1);
    EXPECT_EQ(l.options.lights[0].type, kLightDirectional);
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(l.options.lights[0].direction.x, third, 1e-6);
    EXPECT_NEAR(l.options.lights[0].direction.y, third, 1e-6);
    EXPECT_NEAR(l.options.lights[0].direction.z, third, 1e-6);
    ExpectCleared(l.options, 1);
    EXPECT_EQ(LogCaptureLines().size(), 0u);
  }
}

TEST(CoreLoadLights, EveryTypeFromTheFile) {
  Lights l;
  l.File(
      "num_lights = 5\n"
      "light0\n{\n type = 0\n direction\n {\n  x = 0\n  y = 0\n  z = 2\n }\n position\n {\n  x = 9\n }\n}\n"
      "light1\n{\n type = 1\n position\n {\n  x = 1\n  y = 2\n  z = 3\n }\n attenuationfactor = 4\n"
      " direction\n {\n  x = 1\n }\n}\n"
      "light2\n{\n type = 2\n direction\n {\n  y = -2\n }\n position\n {\n  z = 7.5\n }\n"
      " attenuationfactor = 4\n spot\n {\n  innerangle = 30\n  outerangle = 60\n  falloff = 2.5\n }\n}\n"
      "light3\n{\n type = 2\n}\n"
      "light4\n{\n type = 7\n position\n {\n  x = 1\n }\n}\n");
  ASSERT_EQ(l.Load(), 0);
  // The only log line names the file read; nothing is logged per light.
  ASSERT_EQ(LogCaptureLines().size(), 1u);
  EXPECT_EQ(LogCaptureLines()[0], "Lights file: " + l.dir.File("lights.cfg"));
  ASSERT_EQ(l.options.lightCount, 5);
  const LightRecord* light = l.options.lights;
  // Directional: normalised, nothing else read.
  EXPECT_EQ(light[0].type, 0);
  // Light 0's direction (0, 0, 2) comes out as (0, 0, 1), and its position block is ignored.
  EXPECT_EQ(light[0].direction.z, 1.0f);
  EXPECT_EQ(light[0].position.x, 0.0f);
  // Point: as read, no direction.
  EXPECT_EQ(light[1].type, 1);
  EXPECT_EQ(light[1].position.z, 3.0f);
  EXPECT_EQ(light[1].attenuation, 4.0f);
  EXPECT_EQ(light[1].direction.x, 0.0f);
  // Spot: direction toward the light, 1 / attenuation, cosines of half angles.
  EXPECT_EQ(light[2].type, 2);
  // The spot's file direction (0, -2, 0) is stored negated and normalised as (0, 1, 0). Angles of
  // 30 and 60 give cosines of 15 and 30 degrees, and the constant converts degrees to radians.
  EXPECT_EQ(light[2].direction.y, 1.0f);
  EXPECT_EQ(light[2].position.z, 7.5f);
  EXPECT_EQ(light[2].attenuation, 0.25f);
  EXPECT_FLOAT_EQ(light[2].innerCosine, static_cast<float>(std::cos(15.0 * 0.017453292522222223)));
  EXPECT_FLOAT_EQ(light[2].outerCosine, static_cast<float>(std::cos(30.0 * 0.017453292522222223)));
  EXPECT_EQ(light[2].spotExponent, 2.5f);
  // A spot without keys: attenuation 1 / 0, cosines of 0.
  EXPECT_EQ(light[3].attenuation, std::numeric_limits<float>::infinity());
  EXPECT_EQ(light[3].innerCosine, 1.0f);
  // An unknown type keeps its type alone.
  EXPECT_EQ(light[4].type, 7);
  EXPECT_EQ(light[4].position.x, 0.0f);
  ExpectCleared(l.options, 5);
}

TEST(CoreLoadLights, CountsOutsideTheTable) {
  struct Case {
    int listed;
    int want;
    int warnings;
  };
  // 0 and negative counts give no lights and no warning. 100 is read in full. Anything above 100
  // is capped at 100 with one warning, while the file always holds 150 light blocks.
  const Case cases[] = {{0, 0, 0}, {-5, 0, 0}, {100, 100, 0}, {101, 100, 1}, {150, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    Lights l;
    std::string text = "num_lights = " + std::to_string(c.listed) + "\n";
    // Light i carries attenuation i + 1, so each slot shows which block it was read from.
    for (int i = 0; i < 150; ++i) text += "light" + std::to_string(i) + "\n{\n type = 1\n attenuationfactor = " + std::to_string(i + 1) + "\n}\n";
    l.File(text);
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(l.options.lightCount, c.want);
    EXPECT_EQ(LogCaptureCount("WARNING: "), c.warnings);
    for (int i = 0; i < c.want; ++i) EXPECT_EQ(l.options.lights[i].attenuation, static_cast<float>(i + 1)) << i;
    ExpectCleared(l.options, c.want);
  }
}

// --- Subtree copies -------------------------------------------------------------

struct SplitScene {
  ObjectTable table;
  std::vector<Animation> animations;
  std::vector<int> marks, remap;
  ExportScene scene;
  // The scene is zeroed so that fields Scene() does not set start as null or 0.
  SplitScene() { std::memset(static_cast<void*>(&scene), 0, sizeof scene); }
  ~SplitScene() {
    // Samples are freed per object for as many animations as the scene holds, then each
    // animation's tracks are freed.
    for (ExportObject& o : table.objects) fixture::FreeSamples(o, static_cast<int>(animations.size()));
    for (Animation& a : animations) AnimFreeTracks(a);
  }
  void Add(const std::string& name, std::vector<int> samples = {}) {
    table.objects.push_back(MakeObject(name, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    // Without counts, every animation gets 0 samples for this object. The last argument, passed on
    // to AddSamples, is the object's 1-based position in the table.
    if (samples.empty()) samples.assign(animations.size(), 0);
    AddSamples(table.objects.back(), samples, static_cast<float>(table.objects.size()));
  }
  // Points the scene at the current table and animations, and resets marks to 0 and remap to -1 on
  // every call. Call it after the last Add, since adding can move the vectors' storage.
  ExportScene& Scene() {
    scene.objectCount = table.count();
    scene.objects = table.data();
    scene.animationCount = static_cast<int>(animations.size());
    scene.animations = animations.data();
    marks.assign(table.objects.size(), 0);
    remap.assign(table.objects.size(), -1);
    scene.splitMarks = marks.data();
    scene.splitRemap = remap.data();
    return scene;
  }
};

TEST(CoreCopySubtree, LoopsSharedChildrenAndRoom) {
  SplitScene s;
  s.animations = {MakeAnimation("a", 2)};
  for (const char* name : {"A", "B", "C", "D", "R"}) s.Add(name, {2});
  // A lists B, C and the split root R; B lists A (a loop), C and an index
  // outside the table; C is thus listed twice.
  SetChildren(s.table.objects, 0, {1, 2, 4});
  SetChildren(s.table.objects, 1, {0, 2, 99, -1});
  SetChildren(s.table.objects, 4, {3});
  ExportScene& scene = s.Scene();
  // Mark 2 makes R a split root of its own, so the copy from A stops there. D, reachable only
  // through R, is never visited.
  s.marks[4] = 2;

  std::vector<ExportObject> copies(6);
  int count = 0;
  // A is copied first, then B. B's child A is already copied and is skipped, C is copied under B,
  // and 99 and -1 are ignored. Back in A, C is already copied and R is a split root, so A keeps
  // one child and C's parent is B.
  ASSERT_EQ(CoreCopySubtree(count, copies.data(), 6, scene, 0, -1), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(copies[0].name, "A");
  EXPECT_STREQ(copies[1].name, "B");
  EXPECT_STREQ(copies[2].name, "C");
  EXPECT_EQ(copies[0].hasParent, 0);
  ASSERT_EQ(copies[0].childCount, 1);
  EXPECT_EQ(copies[0].children[0], 1);
  ASSERT_EQ(copies[1].childCount, 1);
  EXPECT_EQ(copies[1].children[0], 2);
  EXPECT_EQ(copies[2].hasParent, 1);
  EXPECT_EQ(copies[2].parentIndex, 1);
  // Copied objects are marked 1, the split root keeps 2 and the unvisited D stays 0. remap gives
  // each source index its copy index, or -1.
  EXPECT_EQ(s.marks, (std::vector<int>{1, 1, 1, 0, 2}));
  EXPECT_EQ(s.remap, (std::vector<int>{0, 1, 2, -1, -1}));
  // The copy owns its arrays; shape sets and weights are shared.
  EXPECT_NE(copies[1].vertices, s.table.objects[1].vertices);
  EXPECT_EQ(copies[1].vertices[1].x, 1.0f);
  EXPECT_NE(copies[1].samples[0], s.table.objects[1].samples[0]);
  EXPECT_EQ(copies[1].samples[0][1].m[3], 3.0f);
  EXPECT_EQ(copies[1].weights, s.table.objects[1].weights);
  // Freeing a copy releases what it owns and nulls its children and samples; the source objects
  // keep theirs.
  for (int i = 0; i < count; ++i) CoreFreeObjectCopy(scene, copies[static_cast<size_t>(i)]);
  EXPECT_EQ(copies[0].children, nullptr);
  EXPECT_EQ(copies[0].samples, nullptr);

  // No room beyond the capacity.
  std::fill(s.remap.begin(), s.remap.end(), -1);
  count = 0;
  // With room for 2, the copy stops after A and B and still returns 0.
  ASSERT_EQ(CoreCopySubtree(count, copies.data(), 2, scene, 0, -1), 0);
  EXPECT_EQ(count, 2);
  for (int i = 0; i < count; ++i) CoreFreeObjectCopy(scene, copies[static_cast<size_t>(i)]);
  count = 2;
  // A count already at capacity and a source index past the table's 5 objects both return -1.
  EXPECT_EQ(CoreCopySubtree(count, copies.data(), 2, scene, 3, -1), -1);
  EXPECT_EQ(CoreCopySubtree(count, copies.data(), 6, scene, 5, -1), -1);
}

TEST(CoreUpdateWorldMatrices, ParentsFirstAndLoopsEnd) {
  ObjectTable table;
  for (const char* name : {"A", "B", "C"}) table.objects.push_back(MakeObject(name));
  std::vector<ExportObject>& o = table.objects;
  SetChildren(o, 0, {1});
  SetChildren(o, 1, {2});
  SetChildren(o, 2, {0});  // a loop back to A
  o[0].hasParent = 0;
  o[0].worldMatrix = Translation(1, 0, 0);
  o[1].localMatrix = Translation(0, 2, 0);
  o[2].localMatrix = Translation(0, 0, 3);
  // A has no parent, so its world matrix is kept. B and C compose the parent's world matrix with
  // their local one, which gives C the translation (1, 2, 3). The loop from C back to A must end
  // the walk without changing A, which stays at x = 1.
  EXPECT_EQ(CoreUpdateWorldMatrices(table.data(), table.count(), 0), 0);
  EXPECT_EQ(o[2].worldMatrix.m[3], 1.0f);
  EXPECT_EQ(o[2].worldMatrix.m[7], 2.0f);
  EXPECT_EQ(o[2].worldMatrix.m[11], 3.0f);
  EXPECT_EQ(o[0].worldMatrix.m[3], 1.0f);
}

TEST(CoreMakeSplitScene, RebasedRootBonesAndSamples) {
  SplitScene s;
  s.animations = {MakeAnimation("a", 2), MakeAnimation("b", 1)};
  s.Add("Root");  // read without samples
  s.Add("Bone", {2, 1});
  s.Add("Skin", {2, 1});
  s.Add("Far");
  std::vector<ExportObject>& o = s.table.objects;
  SetChildren(o, 0, {1, 2});
  // The root stands at x = 5 in every matrix form, so rebasing has to remove that offset from all
  // of them.
  o[0].worldMatrix = o[0].importWorldMatrix = o[0].localMatrix = Translation(5, 0, 0);
  o[1].localMatrix = Translation(0, 2, 0);
  o[1].worldMatrix = Translation(5, 2, 0);
  o[1].flags |= kObjectBone;
  fixture::AddInfluences(o[2]);
  o[2].influences[0].count = 3;
  o[2].influences[0].bones[0] = 1;
  o[2].influences[0].bones[1] = 3;   // a bone outside this subtree
  o[2].influences[0].bones[2] = 99;  // no object at all
  ExportScene& scene = s.Scene();
  // Only Root is a split root; Far lies outside its subtree and is not copied, which leaves three
  // copies.
  s.marks[0] = 2;

  const float rotation[3] = {0, 0, 90};
  const float none[3] = {0, 0, 0};
  ExportScene part;
  int copies = 0;
  // The split root's copy is moved to the origin and given the rotation (0, 0, 90), with the
  // second array all zero. The bone's local offset (0, 2, 0) turned 90 degrees about Z becomes
  // (-2, 0, 0), because that turn maps (x, y) to (-y, x).
  ASSERT_EQ(CoreMakeSplitScene(scene, 0, rotation, none, part, copies), 0);
  ASSERT_EQ(copies, 3);
  EXPECT_EQ(part.objectCount, 3);
  EXPECT_EQ(part.animations, scene.animations);
  const ExportObject& root = part.objects[0];
  // Rebased to the origin, then turned 90 degrees about Z.
  Mat44 turn = fixture::Identity();
  Mat44RotateZ(turn, 90.0f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(root.worldMatrix.m[i], turn.m[i], 1e-6) << i;
  // The bone, 2 up from the root, now lies 2 along -X.
  const ExportObject& bone = part.objects[1];
  EXPECT_NEAR(bone.worldMatrix.m[3], -2.0f, 1e-6);
  EXPECT_NEAR(bone.worldMatrix.m[7], 0.0f, 1e-6);
  Mat44 inverse;
  Mat44InvertRigid(inverse, bone.worldMatrix);
  // The inverse bind matrix is recomputed from the bone's new world matrix, so skinning in the
  // part uses the split pose.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bone.inverseBindMatrix.m[i], inverse.m[i]) << i;
  const VertexInfluence& influence = part.objects[2].influences[0];
  // Influence indices are remapped into the part: bone 1 stays copy 1, bone 3 lies outside the
  // subtree and 99 names no object, so both become -1. The caller's record is untouched, so the
  // part holds influences of its own.
  EXPECT_EQ(influence.bones[0], 1);
  EXPECT_EQ(influence.bones[1], -1);
  EXPECT_EQ(influence.bones[2], -1);
  EXPECT_EQ(o[2].influences[0].bones[1], 3);  // the caller's record as it was
  // The root got samples of its own: the turn alone.
  ASSERT_NE(root.samples, nullptr);
  ASSERT_NE(root.samples[1], nullptr);
  // The source root had no samples, so the part's root gets a new array whose sample 1 of the
  // first animation is the turn alone.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(root.samples[0][1].m[i], turn.m[i], 1e-6);
  EXPECT_EQ(o[0].samples[0], nullptr);
  // Bone samples are copies.
  EXPECT_EQ(bone.samples[0][1].m[3], 3.0f);
  EXPECT_NE(bone.samples[0], o[1].samples[0]);
  // Releases the copies; part.objects is null afterwards.
  CoreFreeSplitScene(scene, part, copies);
  EXPECT_EQ(part.objects, nullptr);
}

// --- Whole exports ----------------------------------------------------------------

struct EntryRun {
  ScratchDir dir;
  SplitScene s;
  ExportOptions options;
  std::string params;
  EntryRun() {
    // Zeroed options mean no lights file and no split until Params sets one.
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.scaling = 1.0f;
    options.lightDirection = V(1, 1, 1);
    LogCaptureClear();
  }
  void Params(const std::string& text) {
    params = dir.File("params.ini");
    // Every params file has the same head, a [params] section and [Hierarchy] with Split=1. The
    // text given adds root keys and rotations under [Hierarchy].
    fixture::WriteText(params, "[params]\ntype=4\n\n[Hierarchy]\nSplit=1\n" + text);
    std::strcpy(options.paramsFile, params.c_str());
    options.hierarchySplit = 1;
  }
  int Export(int type, const std::string& output = "") {
    options.type = type;
    ExportScene& scene = s.Scene();
    // The mark and remap arrays from Scene() are cleared so that CoreRunExport has to supply its
    // own; the tests check they are still null afterwards.
    scene.splitMarks = nullptr;
    scene.splitRemap = nullptr;
    scene.unitScale = 1.0f;
    // With a split, output stays empty, since each root's file comes from its key in the params
    // file.
    return CoreRunExport(scene, options, output.c_str(), "", LogCaptureMessage);
  }
};

Quaternion Turned(const std::vector<float>& angles) {
  Mat44 m = fixture::Identity();
  // Angles come in triples of x, y and z degrees, each applied in X, Y, Z order after the triples
  // before it. For example, {90, 0, 0, 0, 90, 0} is the global rotation followed by a root's own.
  for (size_t i = 0; i < angles.size(); i += 3) {
    Mat44RotateX(m, angles[i]);
    Mat44RotateY(m, angles[i + 1]);
    Mat44RotateZ(m, angles[i + 2]);
  }
  Quaternion q;
  Mat44ToQuaternion(q, m);
  return q;
}

void ExpectRootKeys(const std::vector<unsigned char>& b, int samples, const Quaternion& q) {
  for (int k = 0; k < samples; ++k) {
    // Reads key k of the first track. The track starts at byte 8 + 108, its keys begin 100 bytes
    // in, after the name, and each key is 28 bytes. Of those, 16 hold the quaternion x, y, z, w
    // and 12 a translation that must be zero at the rebased root.
    size_t at = 8 + 108 + 100 + 28 * static_cast<size_t>(k);
    EXPECT_NEAR(ReadF32(b, at), q.x, 1e-6) << k;
    EXPECT_NEAR(ReadF32(b, at + 4), q.y, 1e-6) << k;
    EXPECT_NEAR(ReadF32(b, at + 8), q.z, 1e-6) << k;
    EXPECT_NEAR(ReadF32(b, at + 12), q.w, 1e-6) << k;
    for (int t = 0; t < 3; ++t) EXPECT_EQ(ReadF32(b, at + 16 + 4 * static_cast<size_t>(t)), 0.0f);
  }
}

std::vector<std::string> TrackNames(const std::vector<unsigned char>& b, int samples) {
  std::vector<std::string> names;
  // The track count is at byte 8 + 104. Track t begins (104 + 28 × samples) bytes after the one
  // before it and starts with a 100-byte name; with 2 samples, tracks are 160 bytes apart.
  int tracks = ReadI32(b, 8 + 104);
  for (int t = 0; t < tracks; ++t) names.push_back(ReadName(b, 8 + 108 + static_cast<size_t>(t) * (104 + 28 * samples), 100));
  return names;
}

TEST(CoreRunExport, HierarchySplitWritesEachRoot) {
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 2)};
  r.s.Add("Car");  // split root without samples, appends
  r.s.Add("Wheel", {2});
  r.s.Add("Body", {2});
  r.s.Add("Door", {2});
  r.s.Add("Sub", {2});  // split root inside Body's subtree
  r.s.Add("Bolt", {2});
  r.s.Add("Loose", {2});
  SetChildren(r.s.table.objects, 0, {1});
  SetChildren(r.s.table.objects, 2, {3, 4});
  SetChildren(r.s.table.objects, 4, {5});
  // Keys match without regard to case: CAR names Car and sub names Sub. Car's path has no
  // extension and sub's ends in .qvt, so both are corrected to .anm with a warning each. Car also
  // takes Car_append and its own Car_rot after the global rotation.
  r.Params("rotation = 90 0 0\nCAR = " + r.dir.File("car") + "\nCar_append = part2\nCar_rot = 0 90 0\nBody = " +
           r.dir.File("body.anm") + "\nsub = " + r.dir.File("sub.qvt") + "\n");
  const float wheelSample = r.s.table.objects[1].samples[0][0].m[3];
  ASSERT_EQ(r.Export(kExportAnimation), 0);

  ASSERT_GE(LogCaptureLines().size(), 1u);
  EXPECT_EQ(LogCaptureLines()[0], "Configuration file: " + r.params);
  EXPECT_EQ(LogCaptureCount("Lights file"), 0);
  EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), 2);  // car and sub.qvt
  EXPECT_EQ(LogCaptureCount("ERROR"), 0);
  // No lights file is named, so none is logged, yet the default light is still set up.
  EXPECT_EQ(r.options.lightCount, 1);

  auto body = ReadFileBytes(r.dir.File("body.anm"));
  auto sub = ReadFileBytes(r.dir.File("sub.anm"));
  auto car = ReadFileBytes(r.dir.File("car.anm"));
  // Sub sits in Body's subtree but is a root of its own. So Body's file stops at Door, Sub's holds
  // Sub and Bolt, and Loose, under no root, appears in no file.
  EXPECT_EQ(TrackNames(body, 2), (std::vector<std::string>{"Body", "Door"}));
  EXPECT_EQ(TrackNames(sub, 2), (std::vector<std::string>{"Sub", "Bolt"}));
  EXPECT_EQ(TrackNames(car, 2), (std::vector<std::string>{"Car", "Wheel"}));
  ExpectRootKeys(body, 2, Turned({90, 0, 0}));
  ExpectRootKeys(car, 2, Turned({90, 0, 0, 0, 90, 0}));
  // Wheel keeps its own samples.
  EXPECT_EQ(ReadF32(car, 8 + 108 + 160 + 100 + 16), wheelSample);
  // The root that appends ran last: its tracks are the ones the records keep.
  ASSERT_EQ(r.s.animations[0].trackCount, 2);
  EXPECT_STREQ(r.s.animations[0].tracks[0].objectName, "Car");
  // The caller's records are as they were.
  EXPECT_EQ(r.s.scene.splitMarks, nullptr);
  EXPECT_EQ(r.s.scene.splitRemap, nullptr);
  EXPECT_EQ(r.s.table.objects[0].samples[0], nullptr);
  EXPECT_EQ(r.s.table.objects[1].samples[0][0].m[3], wheelSample);
  EXPECT_EQ(r.s.table.objects[2].childCount, 2);
  EXPECT_EQ(r.s.table.objects[2].children[1], 4);
}

// A split of many roots writes for every root the file that a split naming
// that root alone writes: each root's copy holds its own subtree whole, with
// its bones mapped within it, whatever roots ran before it.
TEST(CoreRunExport, ManyRootsWriteWhatEachRootAloneWrites) {
  EntryRun r;
  const int roots = 40;
  // Root k, then its bone and its skinned child; the skin also names the
  // bone of the root before (outside this subtree) and the root itself.
  for (int k = 0; k < roots; ++k) {
    // Objects come in threes: root k at base = 3k, its bone at base + 1 and its skin at base + 2.
    // Each bone stands k up, so every root's file differs.
    const int base = static_cast<int>(r.s.table.objects.size());
    r.s.Add("Root" + std::to_string(k));
    r.s.Add("Bone" + std::to_string(k));
    r.s.Add("Skin" + std::to_string(k));
    std::vector<ExportObject>& o = r.s.table.objects;
    SetChildren(o, base, {base + 1, base + 2});
    o[static_cast<size_t>(base + 1)].flags |= kObjectBone;
    o[static_cast<size_t>(base + 1)].localMatrix = Translation(0, static_cast<float>(k), 0);
    fixture::AddInfluences(o[static_cast<size_t>(base + 2)]);
    VertexInfluence& influence = o[static_cast<size_t>(base + 2)].influences[2];
    influence.bones[0] = base + 1;
    // base - 2 = 3(k - 1) + 1 is the previous root's bone. For root 0 this index is 0, the root
    // itself, which lies inside the subtree.
    influence.bones[1] = base > 0 ? base - 2 : 0;
    influence.bones[2] = base;
  }
  auto params = [&](int only, const std::string& prefix) {
    std::string text;
    for (int k = 0; k < roots; ++k)
      if (only < 0 || only == k)
        text += "Root" + std::to_string(k) + " = " + r.dir.File(prefix + std::to_string(k) + ".qvt") + "\n";
    r.Params(text);
  };
  params(-1, "all");
  ASSERT_EQ(r.Export(kExportMesh), 0);
  // Every root but the first loses the bone outside its subtree.
  EXPECT_EQ(LogCaptureCount("ERROR: vertex weights sum not 1"), roots - 1);
  for (int k = 0; k < roots; ++k) {
    SCOPED_TRACE(k);
    params(k, "one");
    ASSERT_EQ(r.Export(kExportMesh), 0);
    const auto all = ReadFileBytes(r.dir.File("all" + std::to_string(k) + ".qvt"));
    const auto one = ReadFileBytes(r.dir.File("one" + std::to_string(k) + ".qvt"));
    ASSERT_FALSE(all.empty());
    // Byte-equal files show that roots written earlier in the same run do not change a later
    // root's copy, bones or weights.
    EXPECT_EQ(all, one);
  }
}

TEST(CoreRunExport, SplitRebasesAndTurnsRoots) {
  // Windshield export: the window's world-space corners show where the split
  // put it. Cab stands at x = 10; its window 1 above it.
  EntryRun r;
  r.s.Add("Cab");
  r.s.Add("Windshield");
  SetChildren(r.s.table.objects, 0, {1});
  std::vector<ExportObject>& o = r.s.table.objects;
  o[0].worldMatrix = o[0].importWorldMatrix = o[0].localMatrix = Translation(10, 0, 0);
  o[1].localMatrix = Translation(0, 1, 0);
  o[1].worldMatrix = o[1].importWorldMatrix = Translation(10, 1, 0);
  r.Params("rotation = 0 0 90\nCab = " + r.dir.File("cab.wss") + "\n");
  // The windshield file must be exactly 8 + 104 header bytes plus 36 bytes, nine floats read from
  // byte 112.
  ASSERT_EQ(r.Export(kExportWindshield), 0);
  auto b = ReadFileBytes(r.dir.File("cab.wss"));
  ASSERT_EQ(b.size(), 8u + 104 + 36);
  // Corners (0,0,0), (1,0,0), (0,1,0) moved up by 1, then turned 90 degrees about Z.
  const float want[9] = {-1, 0, 0, -1, 1, 0, -2, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(ReadF32(b, 112 + 4 * static_cast<size_t>(i)), want[i], 1e-6) << i;
  // Rebasing and the turn work on copies; the caller's window vertices and the window's world
  // matrix keep their values.
  EXPECT_EQ(o[1].vertices[2].y, 1.0f);  // the caller's vertices are not baked
  EXPECT_EQ(o[1].worldMatrix.m[3], 10.0f);
}

TEST(CoreRunExport, RotationsReadInTheCLocale) {
  // Switches to a locale whose decimal separator is a comma. Under it, a locale-aware read of 0.5
  // would stop at the dot.
  ScopedCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 1)};
  r.s.Add("Root", {1});
  r.Params("rotation = 0.5 1.5 2.5\nRoot = " + r.dir.File("root.anm") + "\nRoot_rot = 30.25 x 7\n");
  // The Root_rot line ends early, and the values not read stay 0. The root's own rotation is
  // therefore 30.25 degrees about X, applied after the global one.
  ASSERT_EQ(r.Export(kExportAnimation), 0);
  auto b = ReadFileBytes(r.dir.File("root.anm"));
  // "30.25 x 7" reads 30.25 and stops at x, as "%f %f %f" would.
  ExpectRootKeys(b, 1, Turned({0.5f, 1.5f, 2.5f, 30.25f, 0, 0}));
}

TEST(CoreRunExport, LongNamesMakeWholeKeys) {
  // A root name of 180 characters: its keys are never cut, so they can
  // neither be missed nor read from another object's key. (Longer names would
  // push the key line with its absolute path past the ini line limit of 299
  // characters in deep temporary folders, as under Windows.)
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 1)};
  const std::string name(180, 'r');
  r.s.Add(name, {1});
  r.s.Add(name.substr(0, 175), {1});  // a prefix of it: no key of its own
  r.Params(name + " = " + r.dir.File("long.anm") + "\n" + name + "_rot = 0 0 45\n" + name.substr(0, 175) +
           "_rot = 0 0 10\n");
  ASSERT_EQ(r.Export(kExportAnimation), 0);
  auto b = ReadFileBytes(r.dir.File("long.anm"));
  ASSERT_EQ(TrackNames(b, 1).size(), 1u);
  // The track name field keeps 99 characters, so the name is cut there even though its key was
  // matched whole.
  EXPECT_EQ(TrackNames(b, 1)[0], name.substr(0, 99));
  ExpectRootKeys(b, 1, Turned({0, 0, 45}));
  // Only the long root's file is written: the prefix object has no output key and is not a child
  // of the long root.
  EXPECT_EQ(ListFolder(r.dir.path()), (std::vector<std::string>{"long.anm", "params.ini"}));
}

// A split reports a root whose file was not written, also when the other
// roots' files were: each root still gets its export.
TEST(CoreRunExport, SplitReportsEveryFileNotWritten) {
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 1)};
  r.s.Add("Good", {1});
  r.s.Add("Bad", {1});
  r.s.Add("Late", {1});
  r.Params("Good = " + r.dir.File("good.anm") + "\nBad = " + r.dir.File("no/such/folder/bad.anm") +
           "\nLate = " + r.dir.File("late.anm") + "\n");
  // The bad path's folder does not exist, so that file fails. The run returns 1 with one error,
  // yet Good and Late, before and after it, are still written.
  EXPECT_EQ(r.Export(kExportAnimation), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(ListFolder(r.dir.path()), (std::vector<std::string>{"good.anm", "late.anm", "params.ini"}));

  LogCaptureClear();
  r.Params("Good = " + r.dir.File("good.anm") + "\nLate = " + r.dir.File("late.anm") + "\n");
  // A clean run right after returns 0, so the earlier failure does not carry over between runs.
  EXPECT_EQ(r.Export(kExportAnimation), 0);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 0);
}

TEST(CoreRunExport, SplitWithoutRootsWritesNothingAndSaysSo) {
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 1)};
  r.s.Add("Root", {1});
  r.Params("Other = " + r.dir.File("other.anm") + "\n");
  // A split that matches no object returns 1, logs the params path in its error, and writes no
  // file.
  EXPECT_EQ(r.Export(kExportAnimation), 1);
  EXPECT_EQ(LogCaptureCount(("ERROR: no object of the scene is named in [Hierarchy] of " + r.params).c_str()), 1);
  EXPECT_EQ(ListFolder(r.dir.path()), (std::vector<std::string>{"params.ini"}));
}

TEST(CoreRunExport, WithoutSplitExportsTheWholeScene) {
  EntryRun r;
  r.s.animations = {MakeAnimation("a", 1)};
  r.s.Add("One", {1});
  r.s.Add("Two", {1});
  r.options.hierarchySplit = 0;
  // Without a split, no params file is read; everything goes to the given output path, one track
  // per object in table order.
  ASSERT_EQ(r.Export(kExportAnimation, r.dir.File("all.anm")), 0);
  auto b = ReadFileBytes(r.dir.File("all.anm"));
  EXPECT_EQ(TrackNames(b, 1), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(LogCaptureCount("Configuration file"), 0);
}

}  // namespace
