// A whole export through CoreRunExport, then the release of every table the
// way a front end does it. Run under LeakSanitizer (the sanitizer build of the
// test script), a leak or a double release fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/scratch_dir.h"
#include "core/bitmap/bitmap_load.h"
#include "core/export/core_entry.h"
#include "fixtures/bitmap_fixture.h"
#include "fixtures/scene_fixture.h"
#include "support/memory.h"

namespace {

using fixture::MakeObject;
using fixture::V;

template <typename T>
T* Table(int count) {
  T* table = static_cast<T*>(MemAlloc(count * static_cast<int>(sizeof(T))));
  std::memset(static_cast<void*>(table), 0, static_cast<size_t>(count) * sizeof(T));
  return table;
}

// The tables of a front end: objects, materials and bitmaps in MemAlloc'd
// arrays, released once each through all records of the object array handed
// to the core (the records the export moved behind the count included).
struct FrontEnd {
  ScratchDir dir;
  ExportScene scene;
  ExportOptions options;
  int objectCount = 0;

  FrontEnd() {
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    std::memset(static_cast<void*>(&options), 0, sizeof options);
    options.merge = 1;
    options.mergeDistance = 0.0001f;
    options.scaling = 1.0f;
    options.angle = 90;
    options.smoothingGroups = 1;
    options.lightDirection = V(1, 1, 1);
    scene.unitScale = 0.01f;
    LogCaptureClear();

    // Bitmaps: one that no material uses, then the textured one with its
    // shader block, layer and flags.
    bitmap_test::WriteTexturedBitmap(dir.path());
    bitmap_test::WriteTga(dir.File("tex/unused.tga"), bitmap_test::MakeImage(2, 2, 9));
    scene.bitmapCount = 2;
    scene.bitmaps = Table<Bitmap>(2);
    EXPECT_EQ(BitmapLoad(&scene.bitmaps[0], dir.File("tex/unused.tga").c_str()), 0);
    EXPECT_EQ(BitmapLoad(&scene.bitmaps[1], dir.File("tex/car.tga").c_str()), 0);
    EXPECT_NE(scene.bitmaps[1].shader, nullptr);
    EXPECT_EQ(scene.bitmaps[1].layerCount, 1);

    scene.materialCount = 3;
    scene.materials = Table<Material>(3);
    for (int m = 0; m < 3; ++m) {
      for (int c = 0; c < 3; ++c) scene.materials[m].color1[c] = scene.materials[m].color2[c] = 1.0f;
    }
    scene.materials[1].diffuseBitmap = 2;
    // Material 2 repeats material 1: merged away by the export.
    scene.materials[2].diffuseBitmap = 2;

    // Objects: a skinned body with a repeated corner (welded), the two keys
    // of a shape animation, a bone, and a root holding them.
    std::vector<ExportObject> objects;
    objects.push_back(MakeObject("Car"));
    objects.push_back(MakeObject("Body", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 0, 0), V(1, 1, 0)},
                                 {{0, 1, 2}, {3, 4, 2}}));
    objects.push_back(MakeObject("Flag_SHAPEANIM0KEY0", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, {{0, 1, 2}}));
    objects.push_back(MakeObject("Flag_SHAPEANIM0KEY1", {V(0, 0, 1), V(1, 0, 1), V(0, 1, 1)}, {{0, 1, 2}}));
    objects.push_back(MakeObject("Bone"));
    objects[0].flags = kObjectNoGeometry;
    objects[4].flags = kObjectBone | kObjectNoGeometry;
    objects[4].worldMatrix.m[7] = 1.0f;
    fixture::AddInfluences(objects[1]);
    for (int v = 0; v < objects[1].vertexCount; ++v) {
      objects[1].influences[v].count = 1;
      objects[1].influences[v].bones[0] = 4;
      objects[1].influences[v].weights[0] = 1.0f;
    }
    objects[1].triangles[1].material = 2;
    objects[2].triangles[0].material = 1;
    objects[3].triangles[0].material = 1;
    objects[0].childCount = 4;
    objects[0].children = Table<int>(4);
    for (int c = 0; c < 4; ++c) {
      objects[0].children[c] = c + 1;
      objects[static_cast<size_t>(c + 1)].hasParent = 1;
    }
    objectCount = static_cast<int>(objects.size());
    scene.objectCount = objectCount;
    scene.objects = Table<ExportObject>(objectCount);
    std::memcpy(static_cast<void*>(scene.objects), objects.data(), objects.size() * sizeof(ExportObject));
  }

  ~FrontEnd() {
    for (int i = 0; i < objectCount; ++i) {
      ExportObject& o = scene.objects[i];
      MemFree(o.vertices);
      MemFree(o.triangles);
      MemFree(o.children);
      MemFree(o.influences);
      for (ShapeSet& set : o.shapeSets) {
        MemFree(set.positions);
        MemFree(set.keyTimes);
        MemFree(set.frames);
      }
    }
    MemFree(scene.objects);
    MemFree(scene.materials);
    for (int b = 0; b < scene.bitmapCount; ++b) BitmapFree(&scene.bitmaps[b]);
    MemFree(scene.bitmaps);
  }
};

TEST(ExportOwnership, WholeSceneReleasedByTheFrontEnd) {
  FrontEnd f;
  ASSERT_EQ(CoreRunExport(f.scene, f.options, f.dir.File("car.qvt").c_str(), "", LogCaptureMessage), 0);
  EXPECT_EQ(LogCaptureCount("ERROR"), 0);
  EXPECT_TRUE(FileExists(f.dir.File("car.qvt")));
  // The export worked on a copy of the bitmap table: the front end's keeps
  // its order and count, the unused bitmap included.
  EXPECT_EQ(f.scene.bitmapCount, 2);
  EXPECT_STREQ(f.scene.bitmaps[0].name, "unused");
  EXPECT_STREQ(f.scene.bitmaps[1].name, "car");
  // The weld gave the body a new, smaller vertex array.
  EXPECT_EQ(f.scene.objects[1].vertexCount, 4);
  // The shape animation took its key out of the table (moved behind the end).
  EXPECT_STREQ(f.scene.objects[2].name, "FLAG");
  EXPECT_EQ(f.scene.objects[2].shapeSetCount, 1);
}

TEST(ExportOwnership, SplitCopiesReleasedByTheCore) {
  FrontEnd f;
  bitmap_test::WriteText(f.dir.File("params.ini"), "[Hierarchy]\nSplit=1\nCar=" + f.dir.File("car.qvt") +
                                                       "\nBone=" + f.dir.File("bone.qvt") + "\n");
  std::strcpy(f.options.paramsFile, f.dir.File("params.ini").c_str());
  f.options.hierarchySplit = 1;
  ASSERT_EQ(CoreRunExport(f.scene, f.options, "", "", LogCaptureMessage), 0);
  EXPECT_TRUE(FileExists(f.dir.File("car.qvt")));
  EXPECT_TRUE(FileExists(f.dir.File("bone.qvt")));
  // Only copies were worked on: the front end's records are as it made them.
  EXPECT_EQ(f.scene.objects[1].vertexCount, 5);
  EXPECT_STREQ(f.scene.objects[2].name, "Flag_SHAPEANIM0KEY0");
  EXPECT_EQ(f.scene.objects[2].shapeSetCount, 0);
  EXPECT_EQ(f.scene.objects[1].influences[0].bones[0], 4);
  EXPECT_EQ(f.scene.materials[2].diffuseBitmap, 2);
  EXPECT_EQ(f.scene.splitMarks, nullptr);
}

}  // namespace
