/*
 * Tests the mesh export steps one at a time and then end to end. The single steps are skin weight
 * normalisation, clearing of unused bone flags, material flags from bitmap names, clearing of UV
 * sets without maps and the normal step per export type. End to end, MeshExport writes, appends
 * and reproduces a file that QvtReadFile reads back. RoadScene keeps objects, materials, bitmaps
 * and pixels in vectors, and Sync points the ExportScene at them, so Sync must follow the last
 * addition. SetUp routes log output to the capture that tests count lines in. The last test checks
 * MeshComputeBounds against one ordered reference pass on several thread counts.
 */
#include "core/export/mesh_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "core/log.h"
#include "core/meshfile/mesh_file.h"
#include "fixtures/scene_fixture.h"
#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::V;

// Allocates count records through MemAlloc and zeroes them. Each record therefore starts with
// count 0 and every bone and weight slot at 0, which the tests rely on for slots they do not fill.
VertexInfluence* AllocInfluences(int count) {
  auto* records = static_cast<VertexInfluence*>(MemAlloc(count * static_cast<int>(sizeof(VertexInfluence))));
  std::memset(static_cast<void*>(records), 0, static_cast<size_t>(count) * sizeof(VertexInfluence));
  return records;
}

// A scene for the road, with materials and bitmaps in containers.
struct RoadScene {
  ObjectTable table;
  std::vector<Material> materials;
  std::vector<Bitmap> bitmaps;
  // One 16-byte buffer per bitmap, enough for the 2 by 2 pixels at 4 bytes each that AddBitmap
  // sets up; each Bitmap's pixels pointer points into its buffer here.
  std::vector<std::vector<uint8_t>> pixels;
  ExportScene scene;
  ExportOptions options;

  // ExportScene and ExportOptions are zeroed as plain records. Only the unit scale, the mesh
  // export type, source normals and a 90 degree angle with the angle in use are then set.
  RoadScene() {
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    scene.unitScale = 1.0f;
    options.type = kExportMesh;
    options.useSourceNormals = 1;
    options.angle = 90;
    options.useAngle = 1;
    pixels.reserve(16);
  }
  // Fills all 16 pixel bytes with alpha and copies at most kNameSize - 1 characters of the name,
  // the memset supplying the terminator. Returns the new bitmap count, a 1-based index: the first
  // bitmap is 1, so 0 in a material field means no bitmap.
  int AddBitmap(const char* name, uint8_t alpha = 255) {
    Bitmap b;
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    std::strncpy(b.name, name, kNameSize - 1);
    b.width = b.height = 2;
    pixels.emplace_back(16, alpha);
    b.pixels = pixels.back().data();
    bitmaps.push_back(b);
    return static_cast<int>(bitmaps.size());
  }
  // Returns a 0-based index, unlike AddBitmap. color1 is set to the material's own index so
  // separate materials differ, and copying one over another makes an exact duplicate. flags starts
  // at 0x80 so a test can see MaterialSetFlags replace the flags rather than add to them.
  int AddMaterial(int diffuse = 0, int opacity = 0, int specular = 0) {
    Material m{};
    m.color1[0] = m.color1[1] = m.color1[2] = static_cast<float>(materials.size());
    m.flags = 0x80;
    m.diffuseBitmap = diffuse;
    m.opacityBitmap = opacity;
    m.specularBitmap = specular;
    materials.push_back(m);
    return static_cast<int>(materials.size()) - 1;
  }
  // The reference points into table.objects, which the next Add may reallocate, so callers finish
  // with it before adding again.
  ExportObject& Add(ExportObject object) {
    table.objects.push_back(object);
    return table.objects.back();
  }
  // The scene holds raw pointers and counts of the vectors, so this must run after the last Add,
  // AddMaterial or AddBitmap. It returns the scene for passing straight to MeshExport.
  ExportScene& Sync() {
    scene.objectCount = table.count();
    scene.objects = table.data();
    scene.materialCount = static_cast<int>(materials.size());
    scene.materials = materials.data();
    scene.bitmapCount = static_cast<int>(bitmaps.size());
    scene.bitmaps = bitmaps.data();
    return scene;
  }
};

class MeshExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends core log lines to the capture and empties it, so each test counts only the lines it
    // caused.
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  ScratchDir dir;
};

// --- Skin weights -----------------------------------------------------------

struct WeightCase {
  const char* name;
  std::vector<int> bones;
  std::vector<float> weights;
  int count;                     // as stored (may exceed the slots given)
  // Threshold passed to MeshNormalizeWeights for this case.
  float minWeight;
  // The bone slots expected after normalising, in order; their count is the expected stored count.
  std::vector<int> keptBones;
  std::vector<float> keptWeights;
  const char* error;             // expected error line or null
};

TEST_F(MeshExportTest, SkinWeights) {
  // Worked expectations. In "renormalised", 0.5 + 0.3 = 0.8 is logged and the weights become 0.625
  // and 0.375; the 0.375 survives the 0.35 minimum, so the minimum meets renormalised weights. In
  // "pruned", 0.1 falls below 0.2 and 0.3 and 0.6 become 1/3 and 2/3 with no error, since the sum
  // was 1. When nothing passes, only the largest weight is kept, at 1, and a tie keeps the earlier
  // slot. A near-zero sum is split evenly.
  const std::vector<WeightCase> cases = {
      {"renormalised", {0, 1}, {0.5f, 0.3f}, 2, 0.35f, {0, 1}, {0.625f, 0.375f},
       "ERROR: vertex weights sum not 1: 0.800000"},
      {"none passes the minimum", {0, 1, 2}, {0.2f, 0.2f, 0.6f}, 3, 0.7f, {2}, {1.0f}, nullptr},
      {"sum near zero", {0, 1}, {0.0005f, 0.0003f}, 2, 0.0f, {0, 1}, {0.5f, 0.5f},
       "ERROR: vertex weights sum not 1: 0.000800"},
      {"no influences", {}, {}, 0, 0.0f, {}, {}, nullptr},
      {"first largest on a tie", {2, 1, 0}, {0.25f, 0.5f, 0.25f}, 3, 0.6f, {1}, {1.0f}, nullptr},
      {"tie keeps the first", {2, 0}, {0.5f, 0.5f}, 2, 0.9f, {2}, {1.0f}, nullptr},
      {"pruned and renormalised", {0, 1, 2}, {0.1f, 0.3f, 0.6f}, 3, 0.2f, {1, 2}, {1.0f / 3.0f, 2.0f / 3.0f},
       nullptr},
      {"unmatched bone dropped first", {-1, 1}, {0.5f, 0.5f}, 2, 0.0f, {1}, {1.0f},
       "ERROR: vertex weights sum not 1: 0.500000"},
      {"index past the table dropped", {1, 7}, {1.0f, 0.5f}, 2, 0.0f, {1}, {1.0f}, nullptr},
      {"count above ten clamped", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, std::vector<float>(10, 0.1f), 12, 0.0f,
       {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, std::vector<float>(10, 0.1f), nullptr},
  };
  for (const WeightCase& c : cases) {
    ObjectTable table;
    // Three objects make bone indices 0 to 2 name an object; -1 and 7 name none.
    table.objects.push_back(MakeObject("skin", {V(0, 0, 0)}));
    table.objects.push_back(MakeObject("b1"));
    table.objects.push_back(MakeObject("b2"));
    ExportObject& skin = table.objects[0];
    skin.flags |= kObjectSkinned;
    skin.influences = AllocInfluences(1);
    VertexInfluence& inf = skin.influences[0];
    // The count goes in as stored, 12 in the clamping case although only ten slots are filled.
    // Slots past the given bones stay zero.
    inf.count = c.count;
    for (size_t j = 0; j < c.bones.size(); ++j) {
      inf.bones[j] = c.bones[j];
      inf.weights[j] = c.weights[j];
    }
    // Cleared per case so the counts below see only this case's lines.
    LogCaptureClear();
    MeshNormalizeWeights(table.data(), table.count(), c.minWeight);
    // ASSERT stops the case on a wrong count before the slots are indexed.
    ASSERT_EQ(inf.count, static_cast<int>(c.keptBones.size())) << c.name;
    for (size_t j = 0; j < c.keptBones.size(); ++j) {
      EXPECT_EQ(inf.bones[j], c.keptBones[j]) << c.name;
      EXPECT_FLOAT_EQ(inf.weights[j], c.keptWeights[j]) << c.name;
    }
    EXPECT_EQ(LogCaptureCount("ERROR: "), c.error ? 1 : 0) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(LogCaptureCount(c.error), 1) << c.name;
    }
    // Only the cases with "dropped" in their name hold exactly one bone index that names no
    // object, so only they expect the warning.
    const bool dropped = std::string(c.name).find("dropped") != std::string::npos;
    EXPECT_EQ(LogCaptureCount("WARNING: 1 skin influences of skin name no object"), dropped ? 1 : 0) << c.name;
  }
}

// Three vertices carry five slots with bone -1 between them, and the test expects one warning
// giving the total of 5 rather than one per vertex. Vertices 0 and 2 lose every influence and log
// nothing. Vertex 1 keeps bone 1 at 0.5, logs that sum and is renormalised to 1, which makes the
// two captured lines.
TEST_F(MeshExportTest, DroppedInfluencesWarnOncePerObject) {
  ObjectTable table;
  table.objects.push_back(MakeObject("arm", {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)}));
  table.objects.push_back(MakeObject("bone"));
  ExportObject& arm = table.objects[0];
  arm.flags |= kObjectSkinned;
  arm.influences = AllocInfluences(3);
  for (int v = 0; v < 3; ++v) {
    arm.influences[v].count = 2;
    arm.influences[v].bones[0] = v == 1 ? 1 : -1;
    arm.influences[v].weights[0] = 0.5f;
    arm.influences[v].bones[1] = -1;
    arm.influences[v].weights[1] = 0.5f;
  }
  MeshNormalizeWeights(table.data(), table.count(), 0.0f);
  EXPECT_EQ(LogCaptureCount("WARNING: 5 skin influences of arm name no object; they are dropped"), 1);
  EXPECT_EQ(LogCaptureLines().size(), 2u);  // the warning and the one weight sum of vertex 1
  EXPECT_EQ(arm.influences[0].count, 0);
  EXPECT_EQ(arm.influences[1].count, 1);
  EXPECT_EQ(arm.influences[1].weights[0], 1.0f);
}

TEST_F(MeshExportTest, BoneFlagStaysOnlyWhenNamed) {
  ObjectTable table;
  table.objects.push_back(MakeObject("skin", {V(0, 0, 0), V(1, 0, 0)}));
  table.objects.push_back(MakeObject("used"));
  table.objects.push_back(MakeObject("unused"));
  table.objects.push_back(MakeObject("beyond count"));
  table.objects[0].flags |= kObjectSkinned;
  // Vertex 0 keeps count 0 from AllocInfluences, so its zeroed bone slot names no object.
  table.objects[0].influences = AllocInfluences(2);
  table.objects[0].influences[1].count = 1;
  table.objects[0].influences[1].bones[0] = 1;
  table.objects[0].influences[1].bones[1] = 3;  // slot past the count
  for (int o = 1; o < 4; ++o) table.objects[static_cast<size_t>(o)].flags |= kObjectBone | kObjectNoGeometry;
  MeshClearUnusedBones(table.data(), table.count());
  // Only "used" is named inside a count; "unused" is named by nobody and "beyond count" only by a
  // slot past the count, so both lose the bone flag.
  EXPECT_TRUE(table.objects[1].flags & kObjectBone);
  EXPECT_FALSE(table.objects[2].flags & kObjectBone);
  EXPECT_FALSE(table.objects[3].flags & kObjectBone);
  // Clearing takes only the bone flag; the no-geometry flag stays.
  EXPECT_TRUE(table.objects[2].flags & kObjectNoGeometry);
}

// The bitmaps are 1, 2 and 3. The test expects 3 when the diffuse name holds both words and 1 for
// the upper-case CONSTS. It expects 0 for "NoLight", which lacks the whole word, and 0 for
// material 2, whose opacity and specular maps carry both words but whose diffuse name is plain.
// Material 3 has no diffuse map, and diffuse 9 lies past the 3 bitmaps passed; both expect 0.
// Every start value 0x80 is gone.
TEST_F(MeshExportTest, MaterialFlagsFromTheDiffuseName) {
  RoadScene s;
  const int both = s.AddBitmap("tree_consts_nolighting");
  const int consts = s.AddBitmap("Road_CONSTS_1");
  const int plain = s.AddBitmap("NoLight");
  s.AddMaterial(both);
  s.AddMaterial(consts);
  s.AddMaterial(plain, both, both);
  s.AddMaterial(0, both);
  s.AddMaterial(9);
  MaterialSetFlags(s.materials.data(), 5, s.bitmaps.data(), 3);
  const uint32_t expected[] = {3, 1, 0, 0, 0};
  for (int m = 0; m < 5; ++m) EXPECT_EQ(s.materials[static_cast<size_t>(m)].flags, expected[m]) << m;
}

// Material 0 has diffuse and specular maps and material 1 only an opacity map. The expected rows
// clear UV set 0 without a diffuse map, set 1 without an opacity map and set 2 without a specular
// map.
TEST_F(MeshExportTest, UvSetsWithoutMapsCleared) {
  RoadScene s;
  const int b = s.AddBitmap("b");
  s.AddMaterial(b, 0, b);
  s.AddMaterial(0, b, 0);
  ExportObject& o = s.Add(MakeObject("o", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}}));
  for (int t = 0; t < 3; ++t)
    for (auto& set : o.triangles[t].uv)
      for (float& value : set) value = 0.5f;
  o.triangles[1].material = 1;
  o.triangles[2].material = 5;  // outside the table: left alone
  // Object count 1 and material count 2 are passed, so material 5 lies outside the table.
  MeshClearUnusedUvSets(s.table.data(), 1, s.materials.data(), 2);
  const float expected[3][3] = {{0.5f, 0.0f, 0.5f}, {0.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}};
  for (int t = 0; t < 3; ++t)
    for (int set = 0; set < 3; ++set)
      for (float value : o.triangles[t].uv[set]) EXPECT_EQ(value, expected[t][set]) << t << " " << set;
}

// --- Normals by export type -------------------------------------------------

TEST_F(MeshExportTest, NormalStepByType) {
  struct Case {
    const char* name;
    int type;
    int useSourceNormals;
    // Bits of missing data set on the object before the step.
    uint32_t missing;
    bool zeroed;      // every corner frame set to zero
    bool untouched;   // corner frames left as they were
  };
  const Case cases[] = {
      {"shadow mesh", kExportShadow, 1, 0, true, false},
      {"type 7", 7, 1, 0, false, true},
      {"source frames kept", kExportMesh, 1, 0, false, true},
      {"normals missing", kExportMesh, 1, kMissingNormals, false, false},
      {"tangents missing: normals kept", kExportMesh, 1, kMissingTangents, false, false},
      {"source normals off", kExportMesh, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    ObjectTable table;
    table.objects.push_back(MakeObject("o", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    ExportObject& o = table.objects[0];
    fixture::AddShapeSet(o, 2);
    o.missingData = c.missing;
    // The marker's components all differ, so finding 0.5 in y or 0.75 in z shows the marker
    // survived.
    const Vec3 marker = V(0.25f, 0.5f, 0.75f);
    for (int k = 0; k < 3; ++k) o.triangles[0].normals[k] = o.triangles[0].tangents[k] = marker;
    // Gives the first UV set values that differ between corners.
    o.triangles[0].uv[0][1] = 1.0f;
    o.triangles[0].uv[0][5] = 1.0f;
    // Marks a shape frame tangent, so zeroing or keeping of shape frames can be seen too.
    for (int f = 0; f < 2; ++f) o.shapeSets[0].frames[f].tangents[2] = marker;
    // Value-initialised, so useAngle is 0 here, unlike in RoadScene.
    ExportOptions options{};
    options.type = c.type;
    options.useSourceNormals = c.useSourceNormals;
    options.angle = 90;
    MeshComputeNormals(table.data(), 1, options);
    const Vec3 n = o.triangles[0].normals[1];
    const Vec3 st = o.shapeSets[0].frames[1].tangents[2];
    if (c.zeroed) {
      EXPECT_EQ(n.x, 0.0f) << c.name;
      EXPECT_EQ(n.z, 0.0f) << c.name;
      EXPECT_EQ(st.x, 0.0f) << c.name;
      EXPECT_EQ(o.triangles[0].tangents[2].y, 0.0f) << c.name;
    } else if (c.untouched) {
      EXPECT_EQ(n.y, 0.5f) << c.name;
      EXPECT_EQ(st.z, 0.75f) << c.name;
    } else if (c.missing == kMissingTangents) {
      // Normals keep the marker while tangents are recomputed and so move off it.
      EXPECT_EQ(n.y, 0.5f) << c.name;
      EXPECT_NE(o.triangles[0].tangents[1].y, 0.5f) << c.name;
    } else {
      EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5) << c.name;  // the face normal of a triangle in z = 0
    }
  }
}

// --- The whole road ----------------------------------------------------------

// Two textured boxes (the second moved by its world matrix), a skinned strip
// and a bone; vertices doubled so that the weld has work.
void BuildCar(RoadScene& s) {
  // Bitmaps 1 and 2; the glass alpha of 128 is what the road test expects to give the alpha blend
  // flag.
  const int paint = s.AddBitmap("car_paint");
  const int glass = s.AddBitmap("glass_nolighting", 128);
  s.AddMaterial(paint);
  s.AddMaterial(glass, glass);
  s.AddMaterial(paint);
  s.materials[2] = s.materials[0];  // a duplicate
  s.AddMaterial();                  // used by nothing
  const std::vector<Vec3> quad = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
  ExportObject& body = s.Add(MakeObject("body", quad, {{0, 1, 2}, {0, 2, 3}}));
  // The body's second triangle uses the copy of material 0. After duplicates merge, both body
  // triangles fall into one batch, as the road test expects.
  body.triangles[1].material = 2;
  // The third door triangle repeats corner 0, so it has no area; the road test expects it gone
  // from the indices.
  ExportObject& door = s.Add(MakeObject("door", quad, {{0, 1, 2}, {0, 2, 3}, {0, 0, 1}}));
  door.triangles[0].material = door.triangles[1].material = 1;
  // The road test expects this to move the door by 10 in x, so its box reaches 11.
  door.worldMatrix.m[3] = 10.0f;
  ExportObject& strip = s.Add(MakeObject("strip", {V(0, 0, 0), V(1, 0, 0), V(0, 2, 0)}, {{0, 1, 2}}));
  strip.flags |= kObjectSkinned;
  strip.influences = AllocInfluences(3);
  for (int v = 0; v < 3; ++v) {
    strip.influences[v].count = 1;
    // Every strip vertex is fully weighted to object 3, the bone added next.
    strip.influences[v].bones[0] = 3;
    strip.influences[v].weights[0] = 1.0f;
  }
  ExportObject& bone = s.Add(MakeObject("bone"));
  bone.flags |= kObjectBone | kObjectNoGeometry;
  // The road test expects the bone at 5 to see the strip's bind positions at -5 to -4 in x.
  bone.worldMatrix.m[3] = 5.0f;
  // A bone that no influence names; the export is expected to clear its bone flag.
  ExportObject& idle = s.Add(MakeObject("idle"));
  idle.flags |= kObjectBone | kObjectNoGeometry;
  s.Sync();
}

TEST_F(MeshExportTest, RoadWritesACheckedFile) {
  RoadScene s;
  BuildCar(s);
  const std::string path = dir.File("car");
  // "car" has no extension, so one extension warning is expected and the file is written as
  // car.qvt. Afterwards the export's working output pointers are null again.
  EXPECT_EQ(MeshExport(s.Sync(), s.options, path.c_str(), ""), 0);
  EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 0);
  EXPECT_EQ(s.scene.meshObjects, nullptr);
  EXPECT_EQ(s.scene.streams.positions, nullptr);
  // Four materials go in: material 2 merges with 0 and the unused material 3 is dropped.
  EXPECT_EQ(s.scene.materialCount, 2);  // unused and duplicate gone

  QvtFile file;
  ASSERT_EQ(QvtReadFile(dir.File("car.qvt"), file), "");
  const QvtBody& b = file.part0;
  ASSERT_EQ(b.materials.size(), 2u);
  EXPECT_EQ(b.materials[0].flags, 0u);
  EXPECT_EQ(b.materials[1].flags, 2u);  // NOLIGHTING
  ASSERT_EQ(file.bitmaps.size(), 2u);
  EXPECT_EQ(file.bitmaps[1].flags & kBitmapAlphaBlend, kBitmapAlphaBlend);
  ASSERT_EQ(b.objects.size(), 5u);
  // Body: two triangles of one material; the second object's batch starts after them.
  EXPECT_EQ(b.objects[0].batches.size(), 1u);
  EXPECT_EQ(b.objects[1].batches[0].firstTriangle, 2);
  // Five triangles remain: two of the body, two of the door and the strip's one.
  EXPECT_EQ(b.indices.size(), 3u * 5);  // the degenerate door triangle is gone
  // Scene bounds: the door moved by 10 in x, the skinned strip reaching y = 2.
  EXPECT_EQ(b.boundsMin[0], 0.0f);
  EXPECT_EQ(b.boundsMax[0], 11.0f);
  EXPECT_EQ(b.boundsMax[1], 2.0f);
  // Object bounds in object space.
  EXPECT_EQ(b.objects[1].boundsMin[0], 0.0f);
  EXPECT_EQ(b.objects[1].boundsMax[0], 1.0f);
  // The bone: the strip's bind positions in its space (moved by -5 in x).
  EXPECT_EQ(b.objects[3].flags & kObjectBone, kObjectBone);
  EXPECT_EQ(b.objects[3].boundsMin[0], -5.0f);
  EXPECT_EQ(b.objects[3].boundsMax[0], -4.0f);
  EXPECT_EQ(b.objects[3].boundsMax[1], 2.0f);
  // The bone nothing names: no bone flag, bounds as the output build left them.
  EXPECT_EQ(b.objects[4].flags, kObjectNoGeometry);
  EXPECT_EQ(b.objects[4].boundsMax[0], 0.0f);
  // One skin record per strip vertex, each still naming object 3.
  ASSERT_EQ(b.objects[2].skins.size(), 3u);
  EXPECT_EQ(b.objects[2].skins[0].bones[0], 3);
}

TEST_F(MeshExportTest, SameSceneGivesSameBytes) {
  // Two identically built scenes exported under different names must give the same bytes, so the
  // output depends only on the scene.
  RoadScene a, b;
  BuildCar(a);
  BuildCar(b);
  MeshExport(a.Sync(), a.options, dir.File("a.qvt").c_str(), "");
  MeshExport(b.Sync(), b.options, dir.File("b.qvt").c_str(), "");
  EXPECT_EQ(ReadFileBytes(dir.File("a.qvt")), ReadFileBytes(dir.File("b.qvt")));
}

TEST_F(MeshExportTest, AppendTargets) {
  struct Case {
    const char* name;
    const char* existing;   // file on disk before, or null
    const char* output;
    const char* appended;   // file that must hold two parts, or null
    const char* notFound;   // expected not-found line's path, or null
    int warnings;
    std::vector<std::string> files;
  };
  // A non-empty part name makes MeshExport append a part to an existing target. "car" and
  // "car.dat" find an existing car.qvt without a warning, and an existing car.dat is itself the
  // target. With no file there, one not-found error and one extension warning are logged, and a
  // fresh car.qvt with no parts is written.
  const Case cases[] = {
      {"output exists", "car.qvt", "car.qvt", "car.qvt", nullptr, 0, {"car.qvt"}},
      {"without extension", "car.qvt", "car", "car.qvt", nullptr, 0, {"car.qvt"}},
      {"other extension", "car.qvt", "car.dat", "car.qvt", nullptr, 0, {"car.qvt"}},
      {"other extension exists", "car.dat", "car.dat", "car.dat", nullptr, 0, {"car.dat"}},
      {"nothing there", nullptr, "car", nullptr, "car", 1, {"car.qvt"}},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    if (c.existing != nullptr) {
      RoadScene first;
      BuildCar(first);
      // The existing file is made by exporting to first.qvt, copying its bytes under the case's
      // name and deleting first.qvt. The folder then holds only the target.
      MeshExport(first.Sync(), first.options, here.File("first.qvt").c_str(), "");
      WriteFileBytes(here.File(c.existing), ReadFileBytes(here.File("first.qvt")));
      std::remove(here.File("first.qvt").c_str());
    }
    RoadScene s;
    BuildCar(s);
    LogCaptureClear();
    MeshExport(s.Sync(), s.options, here.File(c.output).c_str(), "part2");
    EXPECT_EQ(LogCaptureCount("ERROR: "), c.notFound ? 1 : 0) << c.name;
    if (c.notFound != nullptr) {
      EXPECT_EQ(LogCaptureCount(("ERROR: " + here.File(c.notFound) + " not found").c_str()), 1) << c.name;
    }
    EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), c.warnings) << c.name;
    // In every case exactly one file remains in the folder.
    EXPECT_EQ(ListFolder(here.path()), c.files) << c.name;
    QvtFile file;
    // Reads the file that gained the part, or the fresh car.qvt when there was none.
    ASSERT_EQ(QvtReadFile(here.File(c.appended ? c.appended : "car.qvt"), file), "") << c.name;
    EXPECT_EQ(file.parts.size(), c.appended ? 1u : 0u) << c.name;
    if (c.appended) {
      EXPECT_EQ(file.parts[0].name, "part2") << c.name;
    }
  }
}

}  // namespace

// --- Bounds -------------------------------------------------------------------

namespace {

// Strict comparisons keep the first of equal values, so between -0 and +0, which compare equal,
// the first one met stays. A NaN fails both comparisons and is never stored.
void Widen(Vec3& minimum, Vec3& maximum, const Vec3& p) {
  if (p.x < minimum.x) minimum.x = p.x;
  if (p.y < minimum.y) minimum.y = p.y;
  if (p.z < minimum.z) minimum.z = p.z;
  if (p.x > maximum.x) maximum.x = p.x;
  if (p.y > maximum.y) maximum.y = p.y;
  if (p.z > maximum.z) maximum.z = p.z;
}

void Empty(Vec3& minimum, Vec3& maximum) {
  // The largest finite float in each direction, so the first real point replaces both corners.
  minimum = V(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
  maximum = V(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
}

// Compares raw bytes, which tells -0 from +0 where operator== would not.
bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Scene and object bounds of objects large enough to be taken in many runs
// side by side: the bits of one pass over the points in order, on 1 thread and
// on several. The extremes are zeros of both signs (the first one met wins a
// tie) and NaNs (never an extreme), placed in different runs.
TEST_F(MeshExportTest, BoundsAreThoseOfOnePassInOrderOnAnyThreadCount) {
  const int large = 150000;
  std::vector<Vec3> points(static_cast<size_t>(large));
  for (int i = 0; i < large; ++i)
    points[static_cast<size_t>(i)] = V(1.0f + static_cast<float>(i % 977), -1.0f - static_cast<float>(i % 613),
                                       static_cast<float>(i % 331) - 100.0f);
  // A +0 met after the -0 at index 3, so a reduction that lets a later equal value win gives +0.
  points[70000].x = 0.0f;
  points[3].x = -0.0f;   // first zero met: the minimum x
  points[100].y = -0.0f;  // first zero met: the maximum y
  points[140000].y = 0.0f;
  points[20000].z = std::nanf("");
  points[90000].x = std::nanf("");

  ObjectTable table;
  table.objects.push_back(MakeObject("large", points));
  table.objects.push_back(MakeObject("small", {V(5, 6, 7), V(-5, 2, 1)}));
  table.objects.push_back(MakeObject("shape", std::vector<Vec3>(30000, V(1, 1, 1))));
  fixture::AddShapeSet(table.objects[2], 3);
  table.objects.push_back(MakeObject("empty"));
  table.objects[0].worldMatrix.m[12] = 10.0f;  // moved and scaled in the scene
  table.objects[0].worldMatrix.m[0] = 2.0f;
  table.objects[2].worldMatrix.m[13] = -4.0f;

  // Output positions: the large object's points, then the small one's.
  std::vector<float> positions;
  for (const Vec3& p : points) positions.insert(positions.end(), {p.x, p.y, p.z});
  // The small object follows the large one in the stream; the shape and empty objects put nothing
  // in it.
  positions.insert(positions.end(), {5, 6, 7, -5, 2, 1});
  std::vector<MeshObject> meshObjects(4);
  std::memset(static_cast<void*>(meshObjects.data()), 0, meshObjects.size() * sizeof(MeshObject));
  meshObjects[0].vertexCount = large;
  meshObjects[1].firstVertex = large;
  meshObjects[1].vertexCount = 2;
  meshObjects[2].flags = kObjectShapeAnimated;
  meshObjects[2].vertexCount = 30000;
  meshObjects[2].shapeSetCount = 1;
  meshObjects[2].shapeSets[0].frameCount = 3;
  // The shape object's bounds are read from its set's positions rather than the stream.
  meshObjects[2].shapeSets[0].positions = table.objects[2].shapeSets[0].positions;
  meshObjects[3].flags = kObjectNoGeometry;

  // One pass in order.
  Vec3 sceneMin, sceneMax;
  Empty(sceneMin, sceneMax);
  for (const ExportObject& object : table.objects) {
    if (object.flags & kObjectShapeAnimated) {
      const ShapeSet& set = object.shapeSets[0];
      // Every frame's positions count toward the scene: 3 frames of 30000 vertices here, each
      // transformed by the world matrix.
      for (int i = 0; i < set.frameCount * object.vertexCount; ++i) {
        Vec3 p;
        Mat44TransformPoint(p, object.worldMatrix, V(set.positions[3 * i], set.positions[3 * i + 1], set.positions[3 * i + 2]));
        Widen(sceneMin, sceneMax, p);
      }
      continue;
    }
    for (int v = 0; v < object.vertexCount; ++v) {
      Vec3 p;
      Mat44TransformPoint(p, object.worldMatrix, object.vertices[v]);
      Widen(sceneMin, sceneMax, p);
    }
  }
  // Object bounds come from the output positions as given, with no world matrix, and only for the
  // three objects with geometry.
  Vec3 objectMin[3], objectMax[3];
  for (int o = 0; o < 3; ++o) {
    Empty(objectMin[o], objectMax[o]);
    const MeshObject& mesh = meshObjects[static_cast<size_t>(o)];
    const float* xyz = o == 2 ? mesh.shapeSets[0].positions : positions.data() + 3 * mesh.firstVertex;
    // For the shape object, 3 * vertexCount points covers its three frames.
    const int count = o == 2 ? 3 * mesh.vertexCount : mesh.vertexCount;
    for (int i = 0; i < count; ++i) Widen(objectMin[o], objectMax[o], V(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]));
  }
  // Confirms the reference kept the -0 values, so the bit comparisons below really test tie
  // handling.
  ASSERT_TRUE(std::signbit(objectMin[0].x));
  ASSERT_TRUE(std::signbit(objectMax[0].y));

  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    // Each thread count must give the same bits as the single ordered pass.
    ThreadPoolSetThreadCount(threads);
    ExportScene scene;
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    scene.objectCount = table.count();
    scene.objects = table.data();
    scene.meshObjectCount = 4;
    scene.meshObjects = meshObjects.data();
    scene.streams.vertexCount = large + 2;
    scene.streams.positions = positions.data();
    MeshComputeBounds(scene);
    EXPECT_TRUE(SameBits(scene.boundsMin, sceneMin));
    EXPECT_TRUE(SameBits(scene.boundsMax, sceneMax));
    for (int o = 0; o < 3; ++o) {
      EXPECT_TRUE(SameBits(meshObjects[static_cast<size_t>(o)].boundsMin, objectMin[o])) << o;
      EXPECT_TRUE(SameBits(meshObjects[static_cast<size_t>(o)].boundsMax, objectMax[o])) << o;
    }
    EXPECT_EQ(meshObjects[3].boundsMin.x, 0.0f);  // an object without geometry keeps its bounds
    // Zeroed between runs so each thread count must write every bound itself rather than pass on
    // the previous run's values.
    for (MeshObject& mesh : meshObjects) mesh.boundsMin = mesh.boundsMax = V(0, 0, 0);
  }
  ThreadPoolSetThreadCount(0);
}
