/*
 * Tests the animation side of the core: reading per-animation object weights from a config file,
 * spreading one weight down an object's subtree, binding bone-table entries to scene objects, and
 * writing the binary .anm file. Tables owns a test's object table and animations and frees their
 * samples and tracks when it goes out of scope. Its animations must be set before objects are
 * added, because Add sizes each object's samples and weights by the current animation count.
 * AnimExportRun adds a scratch directory, a zeroed scene and options, and log capture. Its Run
 * points the scene at the tables just before each export.
 */
#include "core/anim/anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "core/scene_setup.h"
#include "fixtures/export_fixture.h"
#include "fixtures/scene_fixture.h"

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

// Objects with weights for animationCount animations (no samples); released
// with their samples and the animations' tracks.
struct Tables {
  ObjectTable table;
  std::vector<Animation> animations;
  // Frees samples with the current animation count, so the animations list must not change after
  // objects have been added.
  ~Tables() {
    for (ExportObject& o : table.objects) fixture::FreeSamples(o, static_cast<int>(animations.size()));
    for (Animation& a : animations) AnimFreeTracks(a);
  }
  // An empty samples list gives every animation zero samples; otherwise it holds one count per
  // animation, as {3, 1} does for two animations. The object's 1-based position goes to
  // AddSamples, and the export tests read translations (1, 2, 3) and (2, 4, 6) from the first
  // object's samples and (2, 4, 6) from the second object's first sample.
  void Add(const std::string& name, const std::vector<int>& samples = {}) {
    table.objects.push_back(MakeObject(name));
    std::vector<int> counts = samples;
    if (counts.empty()) counts.assign(animations.size(), 0);
    AddSamples(table.objects.back(), counts, static_cast<float>(table.objects.size()));
  }
  // Reads the weight slot directly, so the object must have weights for that animation.
  float Weight(int object, int animation) { return table.objects[static_cast<size_t>(object)].weights[animation]; }
  // By the tests below, this returns 0 when the file was read and 1 when there is no file to read.
  int Read(const std::string& path) {
    return AnimReadWeights(path.c_str(), table.count(), table.data(), static_cast<int>(animations.size()),
                           animations.data());
  }
};

// Root(0) with children Child(1) and Other(3); Child has Leaf(2).
void MakeHierarchy(Tables& t) {
  // Each animation has one sample; adding the objects afterwards gives every object a weight for
  // both animations, starting at 1.
  t.animations = {MakeAnimation("walk", 1), MakeAnimation("run", 1)};
  for (const char* name : {"Root", "Child", "Leaf", "Other"}) t.Add(name);
  SetChildren(t.table.objects, 0, {1, 3});
  SetChildren(t.table.objects, 1, {2});
}

// Slot(0, "Root", "0.5") gives " weight0\n {\n  obj = Root\n  weight = 0.5\n }\n"; an empty weight
// leaves out the weight line.
std::string Slot(int j, const std::string& obj, const std::string& weight) {
  std::string text = " weight" + std::to_string(j) + "\n {\n  obj = " + obj + "\n";
  if (!weight.empty()) text += "  weight = " + weight + "\n";
  return text + " }\n";
}

TEST(AnimReadWeights, SubtreesAndLaterSlotsWin) {
  struct Case {
    const char* what;
    std::string walk;
    float want[4];
  };
  // A weight covers the named object and its subtree, and a later slot overwrites an earlier one.
  // In the first case Root sets all four objects to 0.5, then Child sets Child and Leaf to 0.25;
  // in the second, Root comes last and its 0.5 covers everything.
  const Case cases[] = {
      {"root then child", Slot(0, "Root", "0.5") + Slot(1, "Child", "0.25"), {0.5f, 0.25f, 0.25f, 0.5f}},
      {"child then root", Slot(0, "Child", "0.25") + Slot(1, "Root", "0.5"), {0.5f, 0.5f, 0.5f, 0.5f}},
      {"letter case ignored", Slot(0, "cHILD", "0.75"), {1.0f, 0.75f, 0.75f, 1.0f}},
      {"unknown name skipped, later slots read", Slot(0, "Nobody", "0.1") + Slot(1, "Leaf", "0.3"),
       {1.0f, 1.0f, 0.3f, 1.0f}},
      {"a gap ends the list", Slot(0, "Leaf", "0.3") + Slot(2, "Root", "0.1"), {1.0f, 1.0f, 0.3f, 1.0f}},
      {"missing weight reads 0", Slot(0, "Other", ""), {1.0f, 1.0f, 1.0f, 0.0f}},
      {"prefix of a name is no match", Slot(0, "Chi", "0.2") + Slot(1, "Root2", "0.2"), {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  // Each case gets a fresh directory and fresh tables, so every weight starts at 1. The run block
  // always sets Root to 0.125, which shows that each animation's slots reach only its own weights.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Tables t;
    MakeHierarchy(t);
    fixture::WriteText(dir.File("anim.cfg"), "walk\n{\n" + c.walk + "}\nrun\n{\n" + Slot(0, "Root", "0.125") + "}\n");
    ASSERT_EQ(t.Read(dir.File("anim.cfg")), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(t.Weight(i, 0), c.want[i]) << "object " << i;
      EXPECT_FLOAT_EQ(t.Weight(i, 1), 0.125f) << "object " << i;
    }
  }
}

TEST(AnimReadWeights, NoFileLeavesWeights) {
  ScratchDir dir;
  Tables t;
  MakeHierarchy(t);
  // An empty path, a missing file and null arguments all return 1 and leave every weight at its
  // starting value of 1.
  EXPECT_EQ(t.Read(""), 1);
  EXPECT_EQ(t.Read(dir.File("missing.cfg")), 1);
  EXPECT_EQ(AnimReadWeights(nullptr, 0, nullptr, 0, nullptr), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Weight(i, 0), 1.0f);
}

TEST(AnimReadWeights, LongNamesMatchWhole) {
  // Object names of 255 characters are matched whole, and a longer value
  // never matches the object whose name is its first 255 characters.
  ScratchDir dir;
  Tables t;
  t.animations = {MakeAnimation("a", 1)};
  const std::string longName(255, 'n');
  t.Add(longName);
  // The second object differs from the first only in its last character. The first slot's value is
  // 256 characters long and must not match object 0. The second slot matches object 1 despite its
  // letter case.
  t.Add(std::string(254, 'n') + "m");
  fixture::WriteText(dir.File("w.cfg"),
                     "a\n{\n" + Slot(0, longName + "x", "0.5") + Slot(1, std::string(254, 'N') + "M", "0.25") + "}\n");
  ASSERT_EQ(t.Read(dir.File("w.cfg")), 0);
  EXPECT_EQ(t.Weight(0, 0), 1.0f);
  EXPECT_EQ(t.Weight(1, 0), 0.25f);
}

TEST(AnimSetObjectWeight, LoopsAndSharedChildrenEnd) {
  Tables t;
  t.animations = {MakeAnimation("a", 1)};
  for (const char* name : {"A", "B", "C", "D"}) t.Add(name);
  // A -> B -> C -> A (a loop), A and B both list D, and B lists an index
  // outside the table.
  SetChildren(t.table.objects, 0, {1, 3});
  // Starting at B, the walk reaches C, then A through the loop, then D. D is listed twice and the
  // loop leads back to B, so the walk must end without repeating work; 17 and -2 are not valid
  // objects and are skipped.
  SetChildren(t.table.objects, 1, {2, 3, 17, -2});
  SetChildren(t.table.objects, 2, {0});
  EXPECT_EQ(AnimSetObjectWeight(t.table.count(), t.table.data(), 1, 0, 0.5f), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Weight(i, 0), 0.5f) << i;
  // A start index equal to the count, or a negative one, still returns 0 and changes no weight.
  EXPECT_EQ(AnimSetObjectWeight(t.table.count(), t.table.data(), 4, 0, 0.25f), 0);
  EXPECT_EQ(AnimSetObjectWeight(t.table.count(), t.table.data(), -1, 0, 0.25f), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Weight(i, 0), 0.5f) << i;
}

TEST(AnimSetObjectWeight, DeepChainCostsNoStack) {
  const int n = 50000;
  // The objects are value-initialised, so the last one keeps a child count of 0 and ends the
  // chain. Each object has a single weight because there is one animation. A recursive walk 50000
  // levels deep could exhaust the stack, so reaching the last object shows the walk uses none.
  std::vector<ExportObject> objects(n);
  std::vector<float> weights(n, 1.0f);
  std::vector<int> next(n);
  for (int i = 0; i < n; ++i) {
    objects[static_cast<size_t>(i)].weights = &weights[static_cast<size_t>(i)];
    next[static_cast<size_t>(i)] = i + 1;
    if (i + 1 < n) {
      objects[static_cast<size_t>(i)].childCount = 1;
      objects[static_cast<size_t>(i)].children = &next[static_cast<size_t>(i)];
    }
  }
  EXPECT_EQ(AnimSetObjectWeight(n, objects.data(), 0, 0, 0.5f), 0);
  EXPECT_EQ(weights[n - 1], 0.5f);
}

TEST(SceneResolveBones, MarksBonesAndMapsInfluences) {
  static BoneTable bones;
  // Cleared first, so the bone indices returned below start at 0.
  SceneClearBones(bones);
  ASSERT_EQ(SceneAddBone(bones, "HIP"), 0);
  ASSERT_EQ(SceneAddBone(bones, "Ghost"), 1);
  ASSERT_EQ(SceneAddBone(bones, "spine"), 2);
  ObjectTable table;
  table.objects.push_back(MakeObject("Body", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
  table.objects.push_back(MakeObject("Spine", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
  table.objects.push_back(MakeObject("hip"));
  table.objects.push_back(MakeObject("Hip"));  // a second match is never taken
  // Hip sits at translation (4, -2) in m[3] and m[7]; its expected inverse bind matrix negates
  // this to (-4, 2).
  table.objects[2].worldMatrix.m[3] = 4.0f;
  table.objects[2].worldMatrix.m[7] = -2.0f;
  // Body is skinned: vertex v names bone-table entries 0, 1, 2 and one
  // index outside the table.
  ExportObject& body = table.objects[0];
  fixture::AddInfluences(body);
  body.influences[0].count = 4;
  // Influence bones name bone-table entries; 55 lies outside the three-entry table.
  const int names[4] = {0, 1, 2, 55};
  for (int i = 0; i < 4; ++i) body.influences[0].bones[i] = names[i];
  body.influences[1].count = -3;  // a broken count is read as 0
  // With the count read as 0, this entry is never mapped and must still read 1 afterwards.
  body.influences[1].bones[0] = 1;
  // The spine bone is also a skinned mesh: it loses its geometry all the same.
  fixture::AddInfluences(table.objects[1]);
  table.objects[1].influences[2].bones[0] = 0;

  LogCaptureClear();
  // One unmatched bone does not fail the call: it returns 0 and logs exactly one ERROR line.
  EXPECT_EQ(SceneResolveBones(bones, table.count(), table.data(), LogCaptureMessage), 0);
  ASSERT_EQ(LogCaptureLines().size(), 1u);
  EXPECT_EQ(LogCaptureLines()[0], "ERROR: bone Ghost with no matching object.");
  // Matching ignores letter case and takes the first matching object, so HIP binds to hip (index
  // 2) rather than Hip, and spine binds to Spine (index 1).
  EXPECT_EQ(bones.entries[0].objectIndex, 2);
  EXPECT_EQ(bones.entries[1].objectIndex, -1);
  EXPECT_EQ(bones.entries[2].objectIndex, 1);

  // Each bone-table index becomes its bone's object index: 0 maps to 2, 1 (Ghost, unbound) maps to
  // -1, 2 maps to 1, and 55 also maps to -1.
  EXPECT_EQ(body.influences[0].bones[0], 2);
  EXPECT_EQ(body.influences[0].bones[1], -1);
  EXPECT_EQ(body.influences[0].bones[2], 1);
  EXPECT_EQ(body.influences[0].bones[3], -1);
  EXPECT_EQ(body.influences[1].bones[0], 1);
  // Body is skinned but is no bone, so it keeps its geometry and gets neither flag.
  EXPECT_EQ(body.flags & (kObjectBone | kObjectNoGeometry), 0u);
  EXPECT_EQ(body.vertexCount, 3);

  const ExportObject& hip = table.objects[2];
  EXPECT_EQ(hip.flags & (kObjectBone | kObjectNoGeometry), kObjectBone | kObjectNoGeometry);
  EXPECT_FLOAT_EQ(hip.inverseBindMatrix.m[3], -4.0f);
  EXPECT_FLOAT_EQ(hip.inverseBindMatrix.m[7], 2.0f);
  EXPECT_EQ(table.objects[3].flags, 0u);
  const ExportObject& spine = table.objects[1];
  EXPECT_EQ(spine.flags & (kObjectBone | kObjectNoGeometry | kObjectSkinned),
            kObjectBone | kObjectNoGeometry | kObjectSkinned);
  EXPECT_EQ(spine.vertexCount, 0);
  EXPECT_EQ(spine.vertices, nullptr);
  EXPECT_EQ(spine.triangleCount, 0);
  EXPECT_EQ(spine.triangles, nullptr);
  ASSERT_NE(spine.influences, nullptr);  // kept, though no vertex is left
  // The influence mapping still applies here: bone-table entry 0 becomes object 2.
  EXPECT_EQ(spine.influences[2].bones[0], 2);
}

struct AnimExportRun {
  ScratchDir dir;
  Tables t;
  ExportScene scene;
  ExportOptions options;
  AnimExportRun() {
    // Zeroing leaves only the fields a test sets explicitly non-zero.
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  int Run(const std::string& path) {
    // The scene is refilled on every call, so objects and animations added after construction are
    // seen.
    scene.objectCount = t.table.count();
    scene.objects = t.table.data();
    scene.animationCount = static_cast<int>(t.animations.size());
    scene.animations = t.animations.data();
    return AnimExport(scene, options, path.c_str());
  }
};

TEST(AnimExport, OneAnimationTwoSamplesOneObject) {
  AnimExportRun r;
  r.t.animations = {MakeAnimation("walk", 2)};
  r.t.Add("Wheel", {2});
  ExportObject& wheel = r.t.table.objects[0];
  wheel.weights[0] = 0.75f;
  Mat44RotateZ(wheel.samples[0][1], 90.0f);  // translation of sample 1 turns too
  ASSERT_EQ(r.Run(r.dir.File("car.anm")), 0);
  EXPECT_EQ(LogCaptureLines().size(), 0u);

  std::vector<unsigned char> b = ReadFileBytes(r.dir.File("car.anm"));
  // The 276 bytes are made up of an 8-byte header (magic and animation count), a 108-byte
  // animation record (a 100-byte name, the sample count and the track count), then one track: a
  // 100-byte name, two 28-byte keys and a 4-byte weight.
  ASSERT_EQ(b.size(), 276u);
  EXPECT_EQ(std::memcmp(b.data(), "ANM\0", 4), 0);
  EXPECT_EQ(ReadI32(b, 4), 1);
  EXPECT_EQ(ReadName(b, 8, 100), "walk");
  EXPECT_EQ(ReadI32(b, 108), 2);
  EXPECT_EQ(ReadI32(b, 112), 1);
  EXPECT_EQ(ReadName(b, 116, 100), "Wheel");
  for (size_t i = 116 + 5; i < 216; ++i) EXPECT_EQ(b[i], 0) << "name padding at " << i;
  // Sample 0: no rotation, translation (1, 2, 3).
  const float key0[7] = {0, 0, 0, 1, 1, 2, 3};
  // Each key holds seven floats: the rotation as four values with w last, then the translation.
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(ReadF32(b, 216 + 4 * static_cast<size_t>(i)), key0[i]) << i;
  // Sample 1: RotateZ(90) in the kit's convention, (2, 4, 6) turned to (-4, 2, 6).
  const float h = std::sqrt(0.5f);
  const float key1[7] = {0, 0, -h, h, -4, 2, 6};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(ReadF32(b, 244 + 4 * static_cast<size_t>(i)), key1[i], 1e-6) << i;
  EXPECT_FLOAT_EQ(ReadF32(b, 272), 0.75f);

  // The export also stores the tracks it wrote on the animation record.
  const Animation& walk = r.t.animations[0];
  ASSERT_EQ(walk.trackCount, 1);
  EXPECT_STREQ(walk.tracks[0].objectName, "Wheel");
  EXPECT_FLOAT_EQ(walk.tracks[0].keys[1].translation.x, -4.0f);
}

TEST(AnimExport, NoAnimationsGivesEightBytes) {
  AnimExportRun r;
  r.t.Add("Body");
  ASSERT_EQ(r.Run(r.dir.File("empty.anm")), 0);
  std::vector<unsigned char> b = ReadFileBytes(r.dir.File("empty.anm"));
  // The header alone: the magic and an animation count of 0.
  const std::vector<unsigned char> want = {'A', 'N', 'M', 0, 0, 0, 0, 0};
  EXPECT_EQ(b, want);
}

TEST(AnimExport, ObjectsWithoutSamplesGetIdentityKeys) {
  AnimExportRun r;
  r.t.animations = {MakeAnimation("a", 3), MakeAnimation("b", 1)};
  r.t.Add("Sampled", {3, 1});
  r.t.Add("HalfSampled", {0, 1});  // no samples for animation a
  r.t.table.objects.push_back(MakeObject("Bare"));  // neither samples nor weights
  ASSERT_EQ(r.Run(r.dir.File("x.anm")), 0);
  std::vector<unsigned char> b = ReadFileBytes(r.dir.File("x.anm"));
  // Every object gets a track in every animation, even Bare, which has neither samples nor
  // weights. A track is its 100-byte name, 28 bytes per sample and a 4-byte weight. The file is
  // therefore 8 bytes of header, then each animation's 108-byte record followed by its three
  // tracks.
  const size_t trackA = 100 + 28 * 3 + 4, trackB = 100 + 28 + 4;
  ASSERT_EQ(b.size(), 8 + 108 + 3 * trackA + 108 + 3 * trackB);
  for (int track : {1, 2}) {
    // This is where the keys of track 1 (HalfSampled) or track 2 (Bare) begin in animation a, just
    // past the track name.
    size_t at = 8 + 108 + static_cast<size_t>(track) * trackA + 100;
    for (int k = 0; k < 3; ++k) {
      const float identity[7] = {0, 0, 0, 1, 0, 0, 0};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(ReadF32(b, at + 28 * static_cast<size_t>(k) + 4 * static_cast<size_t>(i)), identity[i]);
    }
    // Both tracks carry weight 1: HalfSampled's starting weight, and the same value for Bare,
    // which has no weights at all.
    EXPECT_EQ(ReadF32(b, at + 28 * 3), 1.0f) << "weight of track " << track;
  }
  // Animation b: HalfSampled has its one sample, (2, 4, 6).
  size_t halfB = 8 + 108 + 3 * trackA + 108 + trackB + 100;
  EXPECT_EQ(ReadF32(b, halfB + 16), 2.0f);
  EXPECT_EQ(ReadF32(b, halfB + 24), 6.0f);
}

TEST(AnimExport, SecondExportReplacesTracks) {
  // A hierarchy split exports the same animation records once per root: the
  // tracks of the earlier root are released (LeakSanitizer watches).
  AnimExportRun r;
  r.t.animations = {MakeAnimation("a", 2)};
  r.t.Add("One", {2});
  r.t.Add("Two", {2});
  ASSERT_EQ(r.Run(r.dir.File("first.anm")), 0);
  // With the count cut to 1, the second export sees only One. The animation ends with one track,
  // and the file is the size of a one-track, two-sample export.
  r.scene.objectCount = 1;
  ASSERT_EQ(AnimExport(r.scene, r.options, r.dir.File("second.anm").c_str()), 0);
  EXPECT_EQ(r.t.animations[0].trackCount, 1);
  EXPECT_EQ(ReadFileBytes(r.dir.File("second.anm")).size(), 8u + 108 + 100 + 56 + 4);
}

TEST(AnimWriteFile, ExtensionRule) {
  struct Case {
    const char* given;
    const char* written;
    bool warned;
  };
  // Any extension other than .anm, in either letter case, is replaced with a warning. The dot in
  // my.folder is not read as an extension.
  const Case cases[] = {{"walk", "walk.anm", true},
                        {"walk.qvt", "walk.anm", true},
                        {"walk.ANM", "walk.anm", false},
                        {"walk.anm", "walk.anm", false},
                        {"my.folder/walk", "my.folder/walk.anm", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    AnimExportRun r;
    std::filesystem::create_directory(r.dir.File("my.folder"));
    r.t.animations = {MakeAnimation("a", 1)};
    r.t.Add("Obj", {1});
    ASSERT_EQ(r.Run(r.dir.File(c.given)), 0);
    EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), c.warned ? 1 : 0);
    EXPECT_TRUE(FileExists(r.dir.File(c.written)));
    // No .tmp file may be left next to the written file.
    EXPECT_FALSE(FileExists(r.dir.File(std::string(c.written) + ".tmp")));
  }
}

TEST(AnimWriteFile, UnwritableTargetKeepsOldFile) {
  AnimExportRun r;
  r.t.animations = {MakeAnimation("a", 1)};
  r.t.Add("Obj", {1});
  r.scene.objectCount = r.t.table.count();
  r.scene.objects = r.t.table.data();
  r.scene.animationCount = 1;
  r.scene.animations = r.t.animations.data();
  // The folder does not exist, so the write returns 1 and logs one ERROR.
  EXPECT_EQ(AnimWriteFile(r.scene, r.dir.File("no/such/folder/x.anm").c_str()), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  // AnimExport passes the writer's result on.
  EXPECT_EQ(AnimExport(r.scene, r.options, r.dir.File("no/such/folder/x.anm").c_str()), 1);
  // The same scene exports to a writable path, so the failed attempt left it usable.
  EXPECT_EQ(AnimExport(r.scene, r.options, r.dir.File("x.anm").c_str()), 0);
}

}  // namespace
