/*
 * Tests the scene clean-up steps: scaling every length in a scene, merging and dropping materials,
 * dropping unused bitmaps and renumbering references, setting alpha test or blend flags from
 * bitmap alpha, and removing degenerate triangles. Objects come from the scene fixture's
 * ObjectTable. Each test builds a small table by hand, so the expected renumbering can be traced
 * index by index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "fixtures/scene_fixture.h"
#include "support/memory.h"

namespace {

using fixture::MakeObject;
using fixture::ObjectTable;
using fixture::V;

// Entries run first, first + 1, up to first + 15, so each one differs and a moved or wrongly
// scaled entry shows up.
Mat44 Filled(float first) {
  Mat44 m;
  for (int i = 0; i < 16; ++i) m.m[i] = first + static_cast<float>(i);
  return m;
}

// Entries 3, 7 and 11 are the last column of the first three rows in a row-major 4 x 4 layout.
// Only they may change, by factor.
void ExpectTranslationScaled(const Mat44& got, const Mat44& before, float factor) {
  for (int i = 0; i < 16; ++i) {
    bool translation = i == 3 || i == 7 || i == 11;
    EXPECT_EQ(got.m[i], translation ? before.m[i] * factor : before.m[i]) << "entry " << i;
  }
}

// Scales object a by 0.5 with matrices, normals, influences, a shape set and two animations'
// samples set. Positions, translation entries and sample translations must halve. Normals, other
// matrix entries and importWorldMatrix must stay the same.
TEST(ApplyScale, TouchesExactlyTheLengths) {
  ObjectTable table;
  // Reserving two slots keeps the object reference taken below valid when the second object is
  // pushed.
  table.objects.reserve(2);
  table.objects.push_back(MakeObject("a", {V(1, 2, 3), V(-1, 0, 4)}, {{0, 1, 1}}));
  ExportObject& object = table.objects[0];
  object.localMatrix = Filled(1);
  object.worldMatrix = Filled(20);
  object.inverseBindMatrix = Filled(40);
  object.importWorldMatrix = Filled(60);
  object.triangles[0].normals[0] = V(0, 0, 1);
  object.triangles[0].faceNormal = V(0, 1, 0);
  fixture::AddInfluences(object);
  object.influences[1].bindNormal = V(1, 0, 0);
  fixture::AddShapeSet(object, 2);
  std::vector<float> shape(object.shapeSets[0].positions, object.shapeSets[0].positions + 12);
  // Two animations of 3 and 1 samples.
  Animation animations[2] = {};
  animations[0].sampleCount = 3;
  animations[1].sampleCount = 1;
  Mat44* samples0 = static_cast<Mat44*>(MemAlloc(3 * sizeof(Mat44)));
  Mat44* samples1 = static_cast<Mat44*>(MemAlloc(sizeof(Mat44)));
  for (int s = 0; s < 3; ++s) samples0[s] = Filled(100.0f * static_cast<float>(s));
  samples1[0] = Filled(7);
  // object.samples is indexed by animation; each entry holds that animation's sampleCount matrices
  // (3 and 1 here).
  Mat44* sampleTable[2] = {samples0, samples1};
  object.samples = sampleTable;

  // A second object that is not shape-animated keeps its set positions.
  table.objects.push_back(MakeObject("b", {V(1, 1, 1)}));
  fixture::AddShapeSet(table.objects[1], 1);
  // With its shape-animated flag cleared, object b's vertices still scale but its shape-set
  // positions do not.
  table.objects[1].flags &= ~kObjectShapeAnimated;
  float unflagged = table.objects[1].shapeSets[0].positions[0];

  EXPECT_EQ(SceneApplyScale(table.count(), table.data(), 2, animations, 0.5f), 0);

  EXPECT_EQ(object.vertices[0].x, 0.5f);
  // Vertex 1 started at z = 4, so a factor of 0.5 gives 2.
  EXPECT_EQ(object.vertices[1].z, 2.0f);
  ExpectTranslationScaled(object.localMatrix, Filled(1), 0.5f);
  ExpectTranslationScaled(object.worldMatrix, Filled(20), 0.5f);
  ExpectTranslationScaled(object.inverseBindMatrix, Filled(40), 0.5f);
  // importWorldMatrix is checked with factor 1, so all its entries must keep their values.
  ExpectTranslationScaled(object.importWorldMatrix, Filled(60), 1.0f);
  EXPECT_EQ(object.influences[1].bindPosition.z, 2.0f);
  // The bind normal is a direction and keeps its value of 1 after scaling.
  EXPECT_EQ(object.influences[1].bindNormal.x, 1.0f);
  for (size_t i = 0; i < shape.size(); ++i) EXPECT_EQ(object.shapeSets[0].positions[i], shape[i] * 0.5f);
  for (int s = 0; s < 3; ++s) ExpectTranslationScaled(samples0[s], Filled(100.0f * static_cast<float>(s)), 0.5f);
  ExpectTranslationScaled(samples1[0], Filled(7), 0.5f);
  EXPECT_EQ(object.triangles[0].normals[0].z, 1.0f);
  EXPECT_EQ(object.triangles[0].faceNormal.y, 1.0f);
  EXPECT_EQ(table.objects[1].vertices[0].x, 0.5f);
  EXPECT_EQ(table.objects[1].shapeSets[0].positions[0], unflagged);

  // object.samples points at a local array. It is cleared before the sample buffers go back
  // through MemFree.
  object.samples = nullptr;
  MemFree(samples0);
  MemFree(samples1);
}

// --- Degenerate triangles --------------------------------------------------

Material MakeMaterial(float red, int diffuse = 0, uint32_t flags = 0) {
  // color1 is (red, 1, 1) and color2 is (0.5, 0.5, 0.5), so two materials with the same red and
  // diffuse index match exactly.
  Material m{};
  m.flags = flags;
  m.color1[0] = red;
  m.color1[1] = m.color1[2] = 1.0f;
  m.color2[0] = m.color2[1] = m.color2[2] = 0.5f;
  m.diffuseBitmap = diffuse;
  return m;
}

void SetMaterials(ExportObject& object, const std::vector<int>& materials) {
  for (size_t t = 0; t < materials.size(); ++t) object.triangles[t].material = materials[t];
}

std::vector<int> MaterialsOf(const ExportObject& object) {
  std::vector<int> result;
  for (int t = 0; t < object.triangleCount; ++t) result.push_back(object.triangles[t].material);
  return result;
}

// near is 0.03 off in one channel (squared 0.0009) and counts as equal; far is 0.04 off (squared
// 0.0016) and does not. Any difference in flags or bitmap indices makes materials differ, reserved
// fields are ignored, and each pair is checked in both orders.
TEST(MaterialCompare, Table) {
  struct Case {
    const char* what;
    Material other;
    int expected;
  };
  Material base = MakeMaterial(0.5f, 2);
  Material near = base;
  near.color1[0] += 0.03f;  // squared distance 0.0009
  Material far = base;
  far.color1[0] += 0.04f;  // 0.0016
  Material second = base;
  second.color2[2] += 0.04f;
  Material flags = base;
  flags.flags = 1;
  Material opacity = base;
  opacity.opacityBitmap = 1;
  Material specular = base;
  specular.specularBitmap = 3;
  Material diffuse = base;
  diffuse.diffuseBitmap = 0;
  Material reserved = base;
  reserved.reserved[2] = 99;
  const Case cases[] = {{"same", base, 0},        {"near colour", near, 0}, {"far colour", far, 1},
                        {"second colour", second, 1}, {"flags", flags, 1},   {"opacity", opacity, 1},
                        {"specular", specular, 1}, {"diffuse", diffuse, 1}, {"reserved", reserved, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material pair[2] = {base, c.other};
    EXPECT_EQ(MaterialCompare(pair, 0, 1), c.expected);
    EXPECT_EQ(MaterialCompare(pair, 1, 0), c.expected);
  }
}

// Materials 0 and 2 differ in red by 0.03 and merge; 1 and 3 are identical. The table shrinks to
// 2, triangles naming 3 now name 1, those naming 2 now name 0, and 9, outside the table, stays.
TEST(MaterialMergeDuplicates, LaterEqualsTakeTheEarlierIndex) {
  // 0 and 2 are equal (colours 0.03 apart), 1 and 3 are equal.
  Material materials[4] = {MakeMaterial(0.5f), MakeMaterial(0.1f, 1), MakeMaterial(0.53f),
                           MakeMaterial(0.1f, 1)};
  materials[1].reserved[0] = 7;  // the survivor's record is kept whole
  ObjectTable table;
  table.objects.push_back(MakeObject("a", {V(0, 0, 0)}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  SetMaterials(table.objects[0], {3, 2, 1, 0, 9});
  int count = 4;
  MaterialMergeDuplicates(table.data(), table.count(), materials, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(materials[0].color1[0], 0.5f);
  EXPECT_EQ(materials[1].reserved[0], 7u);
  EXPECT_EQ(MaterialsOf(table.objects[0]), (std::vector<int>{1, 0, 1, 0, 9}));
}

// No triangle names materials 0 and 2, so 1 and 3 move down to 0 and 1 and the references follow.
// -1 and 12 are outside the table and stay. The second call finds both remaining materials in use.
TEST(MaterialRemoveUnused, DropsWhatNoTriangleNames) {
  Material materials[4] = {MakeMaterial(1.0f), MakeMaterial(0.2f), MakeMaterial(0.3f), MakeMaterial(0.4f)};
  ObjectTable table;
  table.objects.push_back(MakeObject("a", {V(0, 0, 0)}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  table.objects.push_back(MakeObject("b", {V(0, 0, 0)}, {{0, 0, 0}}));
  SetMaterials(table.objects[0], {3, 1, -1});
  SetMaterials(table.objects[1], {12});
  int count = 4;
  EXPECT_EQ(MaterialRemoveUnused(table.data(), table.count(), materials, count), 0);
  EXPECT_EQ(count, 2);  // the default white material 0 goes too
  EXPECT_EQ(materials[0].color1[0], 0.2f);
  EXPECT_EQ(materials[1].color1[0], 0.4f);
  EXPECT_EQ(MaterialsOf(table.objects[0]), (std::vector<int>{1, 0, -1}));
  EXPECT_EQ(MaterialsOf(table.objects[1]), std::vector<int>{12});

  // Everything used: nothing changes.
  SetMaterials(table.objects[1], {0});
  EXPECT_EQ(MaterialRemoveUnused(table.data(), table.count(), materials, count), 0);
  EXPECT_EQ(count, 2);
}

// Builds a one-row bitmap with one pixel per alpha value and colour bytes 0x80. The caller owns
// pixels, which must outlive the bitmap; the name is cut to kNameSize - 1 bytes.
Bitmap MakeBitmap(const char* name, const std::vector<uint8_t>& alphas, std::vector<uint8_t>& pixels) {
  Bitmap bitmap;
  std::memset(static_cast<void*>(&bitmap), 0, sizeof bitmap);
  std::strncpy(bitmap.name, name, kNameSize - 1);
  pixels.assign(alphas.size() * 4, 0x80);
  for (size_t i = 0; i < alphas.size(); ++i) pixels[i * 4 + 3] = alphas[i];
  bitmap.width = static_cast<int>(alphas.size());
  bitmap.height = 1;
  bitmap.pixels = pixels.data();
  return bitmap;
}

// References are 1-based: reference r names bitmap r - 1, so no material uses bitmap 1 (reference
// 2). After removal, 3 becomes 2, 1 stays, and 0 and the out-of-range 7 and -2 stay as they are.
TEST(BitmapRemoveUnused, ReferencesShiftDown) {
  std::vector<uint8_t> p0, p1, p2;
  Bitmap bitmaps[3] = {MakeBitmap("zero", {255}, p0), MakeBitmap("one", {255}, p1), MakeBitmap("two", {255}, p2)};
  Material materials[3] = {MakeMaterial(1.0f, 3), MakeMaterial(1.0f, 0), MakeMaterial(1.0f, 1)};
  materials[1].opacityBitmap = 3;
  materials[1].specularBitmap = 7;  // outside the table: stays
  materials[2].specularBitmap = -2;
  // Bitmap 1 (reference 2) is used by no material.
  int count = 3;
  EXPECT_EQ(BitmapRemoveUnused(materials, 3, bitmaps, count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(bitmaps[0].name, "zero");
  EXPECT_STREQ(bitmaps[1].name, "two");
  EXPECT_EQ(bitmaps[1].pixels, p2.data());  // moved whole, nothing freed
  EXPECT_EQ(materials[0].diffuseBitmap, 2);
  EXPECT_EQ(materials[1].diffuseBitmap, 0);
  EXPECT_EQ(materials[1].opacityBitmap, 2);
  EXPECT_EQ(materials[1].specularBitmap, 7);
  EXPECT_EQ(materials[2].diffuseBitmap, 1);
  EXPECT_EQ(materials[2].specularBitmap, -2);
}

// References 3 and 2 name bitmaps 2 and 1, so bitmap 0 is dropped. Each reference then drops by
// one: 3 becomes 2 and 2 becomes 1.
TEST(BitmapRemoveUnused, DroppingTheFirstShiftsReferenceThreeToTwo) {
  std::vector<uint8_t> p0, p1, p2;
  Bitmap bitmaps[3] = {MakeBitmap("a", {255}, p0), MakeBitmap("b", {255}, p1), MakeBitmap("c", {255}, p2)};
  Material materials[1] = {MakeMaterial(1.0f, 3)};
  materials[0].opacityBitmap = 2;
  int count = 3;
  BitmapRemoveUnused(materials, 1, bitmaps, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(materials[0].diffuseBitmap, 2);
  EXPECT_EQ(materials[0].opacityBitmap, 1);
}

// All alphas 255 clear both flags. Only 0s and 255s give alpha test, and any other value gives
// blend. A name starting with ck_, in any letter case, forces alpha test; ck_ later in the name
// does not. An image with no pixels counted is blended, and unrelated flag bits are kept.
TEST(BitmapClassifyAlpha, Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> alphas;
    uint32_t flagsBefore;
    uint32_t flagsAfter;
  };
  const Case cases[] = {
      {"opaque", {255, 255, 255, 255}, kBitmapAlphaBlend, 0},
      {"cutout", {0, 255, 255, 0}, 0, kBitmapAlphaTest},
      {"soft", {0, 128, 255, 255}, kBitmapAlphaTest, kBitmapAlphaBlend},
      {"CK_soft", {0, 128, 255, 255}, 0, kBitmapAlphaTest},
      {"ck_Soft", {0, 128, 255, 255}, 0, kBitmapAlphaTest},
      {"cK_x", {3, 4}, 0, kBitmapAlphaTest},
      {"xck_", {3, 4}, 0, kBitmapAlphaBlend},
      {"half", {128, 128}, 0, kBitmapAlphaBlend},
      {"twoOthers", {0, 128}, 0, kBitmapAlphaBlend},
      {"empty", {}, 0, kBitmapAlphaBlend},
      {"keepsOtherBits", {255}, kBitmapNoCompression | kBitmapClampV | kBitmapAlphaTest,
       kBitmapNoCompression | kBitmapClampV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels;
    Bitmap bitmap = MakeBitmap(c.name, c.alphas, pixels);
    uint8_t dummy[4] = {};
    if (c.alphas.empty()) bitmap.pixels = dummy;  // pixels present, none counted
    bitmap.flags = c.flagsBefore;
    EXPECT_EQ(BitmapClassifyAlpha(bitmap), 0);
    EXPECT_EQ(bitmap.flags, c.flagsAfter);
  }
  // With no pixel buffer the call returns 1 and leaves the flags as they were.
  Bitmap none;
  std::memset(static_cast<void*>(&none), 0, sizeof none);
  none.flags = kBitmapAlphaTest;
  none.width = 4;
  none.height = 4;
  EXPECT_EQ(BitmapClassifyAlpha(none), 1);
  EXPECT_EQ(none.flags, kBitmapAlphaTest);
}

// Each bitmap is classified by its own pixels, while every layer gets the blend flag added to the
// flags it already has.
TEST(BitmapClassifyAll, LayersAreAlwaysBlended) {
  std::vector<uint8_t> p0, p1;
  Bitmap bitmaps[2] = {MakeBitmap("a", {255}, p0), MakeBitmap("b", {0, 255}, p1)};
  TextureLayer layers[2] = {};
  layers[1].flags = kBitmapClampU;
  bitmaps[1].layerCount = 2;
  bitmaps[1].layers = layers;
  EXPECT_EQ(BitmapClassifyAll(2, bitmaps), 0);
  EXPECT_EQ(bitmaps[0].flags, 0u);
  EXPECT_EQ(bitmaps[1].flags, kBitmapAlphaTest);
  EXPECT_EQ(layers[0].flags, kBitmapAlphaBlend);
  EXPECT_EQ(layers[1].flags, kBitmapClampU | kBitmapAlphaBlend);
}

}  // namespace

namespace {

// Triangle t gets material t, so survivors can be traced. With 5 vertices, indices 5, 7, 9 and -1
// are out of range. {0,1,3} is collinear (area 0), {2,0,2} repeats a corner, and {0,1,4} has base
// 1 and height 1 (area 0.5). The "empty" object shows a table entry with no triangles.
TEST(RemoveDegenerateTriangles, RepeatedCornersSliversAndBadIndices) {
  ObjectTable table;
  // Vertices: a unit right triangle's corners, a point on the line 0-1, and a
  // point giving area exactly 0.5 with 0 and 1.
  table.objects.push_back(MakeObject(
      "a", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0.5f, 0, 0), V(7, 1, 0)},
      {{0, 1, 2}, {5, 5, 7}, {0, 1, 3}, {0, 1, 4}, {2, 0, 2}, {0, 1, 9}, {-1, 1, 2}, {2, 1, 0}}));
  table.objects.push_back(MakeObject("empty"));
  ExportObject& object = table.objects[0];
  for (int t = 0; t < object.triangleCount; ++t) object.triangles[t].material = t;
  fixture::AddShapeSet(object, 2);

  // The minimum is 0.5, so triangles whose area equals it are kept.
  SceneRemoveDegenerateTriangles(table.data(), table.count(), 0.5);

  // Survivors: 0 (area 0.5, exactly the minimum), 3 (area 0.5), 7 (0.5).
  EXPECT_EQ(MaterialsOf(object), (std::vector<int>{0, 3, 7}));
  ASSERT_EQ(object.triangleCount, 3);
  const int kept[3] = {0, 3, 7};
  // Shape-set frames are laid out frame by frame: frame f's entries start at f times the triangle
  // count and are compacted in the same order as the triangles.
  for (int f = 0; f < 2; ++f) {
    for (int j = 0; j < 3; ++j) {
      // The fixture stores (frame, triangle) in each frame's first normal.
      EXPECT_EQ(object.shapeSets[0].frames[f * 3 + j].normals[0].x, static_cast<float>(f));
      EXPECT_EQ(object.shapeSets[0].frames[f * 3 + j].normals[0].y, static_cast<float>(kept[j]));
    }
  }
  // A larger minimum removes the rest; strictly less than the minimum goes.
  SceneRemoveDegenerateTriangles(table.data(), table.count(), 0.5000001);
  EXPECT_EQ(object.triangleCount, 0);
}

}  // namespace
