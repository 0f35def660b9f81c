/*
 * Exercises SceneCollectShapeAnimations, which folds objects named Base_SHAPEANIMnKEYk into one
 * upper-cased base object holding up to five shape sets of frames. It drops the key objects from
 * the scene and renumbers the parents, children and bone references of the objects that remain.
 * ShapeScene owns the object array as a front end would and releases every record up to the
 * original count, so records left behind the new end must hold distinct arrays. Mesh tags
 * positions and first-corner normals with a number, so each frame shows which key object it came
 * from. Log output is captured so the warnings can be counted.
 */
#include "core/anim/shape_anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "core/log.h"
#include "fixtures/scene_fixture.h"
#include "support/memory.h"

namespace {

using fixture::MakeObject;
using fixture::V;

// A scene whose object table is one MemAlloc'd array, released at the end the
// way a front end does: through every record of the original count.
struct ShapeScene {
  ExportScene scene;
  int originalCount = 0;

  explicit ShapeScene(const std::vector<ExportObject>& objects) {
    // Zeroing the whole scene leaves every field not set here at zero.
    std::memset(static_cast<void*>(&scene), 0, sizeof scene);
    originalCount = static_cast<int>(objects.size());
    scene.objectCount = originalCount;
    scene.objects = static_cast<ExportObject*>(MemAlloc(originalCount * static_cast<int>(sizeof(ExportObject))));
    for (int i = 0; i < originalCount; ++i) scene.objects[i] = objects[static_cast<size_t>(i)];
    // Each scene routes the core's log into the capture and clears it, so counts only see the
    // messages of this scene's collection.
    CoreSetLogFunction(LogCaptureMessage);
    LogCaptureClear();
  }
  // The loop runs to originalCount, not to the lowered objectCount, because the collection leaves
  // removed records behind the end.
  ~ShapeScene() {
    for (int i = 0; i < originalCount; ++i) fixture::FreeObject(scene.objects[i]);
    MemFree(scene.objects);
  }
  ExportObject& operator[](int i) { return scene.objects[i]; }
  // Only records below the current objectCount are listed, so removed key objects do not appear.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < scene.objectCount; ++i) names.push_back(scene.objects[i].name);
    return names;
  }
};

// An object of `vertices` vertices whose positions carry a tag, and one
// triangle per three vertices whose first corner normal carries the tag.
ExportObject Mesh(const std::string& name, float tag, int vertices = 3) {
  // Vertex v sits at (tag, v, 0), so x names the source object and y the vertex index.
  std::vector<Vec3> positions;
  for (int v = 0; v < vertices; ++v) positions.push_back(V(tag, static_cast<float>(v), 0));
  std::vector<fixture::Corners> triangles;
  // Triangles are made only for whole groups of three vertices: 6 vertices give two, 3 give one.
  for (int t = 0; t + 2 < vertices; t += 3) triangles.push_back({t, t + 1, t + 2});
  ExportObject object = MakeObject(name, positions, triangles);
  for (int t = 0; t < object.triangleCount; ++t) object.triangles[t].normals[0] = V(tag, 0, 1);
  return object;
}

std::vector<float> KeyTimes(const ShapeSet& set) {
  return std::vector<float>(set.keyTimes, set.keyTimes + set.frameCount);
}

// Three keys of set 0, the third named in lower case, become three frames timed evenly from 0 to
// 1. Frame f sits at f / 2.
TEST(ShapeAnimations, OneSetOfThreeFrames) {
  ShapeScene s({Mesh("Flag_SHAPEANIM0KEY0", 0), Mesh("Other", 9), Mesh("Flag_SHAPEANIM0KEY1", 1),
                Mesh("flag_shapeanim0key2", 2)});
  EXPECT_EQ(SceneCollectShapeAnimations(s.scene), 0);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"FLAG", "Other"}));
  const ExportObject& flag = s[0];
  EXPECT_TRUE(flag.flags & kObjectShapeAnimated);
  ASSERT_EQ(flag.shapeSetCount, 1);
  const ShapeSet& set = flag.shapeSets[0];
  ASSERT_EQ(set.frameCount, 3);
  EXPECT_EQ(KeyTimes(set), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  for (int f = 0; f < 3; ++f) {
    // Each frame stores 3 vertices of xyz, 9 floats. So f * 9 + 0 is the x of vertex 0, which
    // equals tag f, and f * 9 + 4 is the y of vertex 1.
    EXPECT_EQ(set.positions[f * 9 + 0], static_cast<float>(f));   // vertex 0 x of frame f
    EXPECT_EQ(set.positions[f * 9 + 4], 1.0f);                     // vertex 1 y
    EXPECT_EQ(set.frames[f].normals[0].x, static_cast<float>(f));  // triangle 0 of frame f
  }
  EXPECT_TRUE(LogCaptureLines().empty());
}

// With LOOP on key 0, the times step by 1/3 for three frames, so the last frame stops at 2/3
// instead of 1.
TEST(ShapeAnimations, LoopingKeyTimesStopShortOfOne) {
  ShapeScene s({Mesh("Flag_SHAPEANIM0KEY0LOOP", 0), Mesh("Flag_SHAPEANIM0KEY1", 1), Mesh("Flag_SHAPEANIM0KEY2", 2)});
  SceneCollectShapeAnimations(s.scene);
  ASSERT_EQ(s.scene.objectCount, 1);
  EXPECT_STREQ(s[0].name, "FLAG");
  EXPECT_EQ(KeyTimes(s[0].shapeSets[0]), (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
}

// Set 0 has only key 0, giving one frame at time 1. Set 2 is missing, so set 3 stays a plain
// object.
TEST(ShapeAnimations, SetsStopAtTheFirstMissingKeyZeroAndAfterFive) {
  ShapeScene a({Mesh("Door_SHAPEANIM0KEY0", 0), Mesh("Door_SHAPEANIM1KEY0", 10), Mesh("Door_SHAPEANIM1KEY1", 11),
                Mesh("Door_SHAPEANIM3KEY0", 30)});
  SceneCollectShapeAnimations(a.scene);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"DOOR", "Door_SHAPEANIM3KEY0"}));
  ASSERT_EQ(a[0].shapeSetCount, 2);
  EXPECT_EQ(KeyTimes(a[0].shapeSets[0]), std::vector<float>{1.0f});
  EXPECT_EQ(KeyTimes(a[0].shapeSets[1]), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(a[0].shapeSets[1].positions[0], 10.0f);

  std::vector<ExportObject> objects = {Mesh("Box_SHAPEANIM0KEY0", 0)};
  // Sets 0 to 5 exist, but only the first five are collected and set 5 stays behind.
  for (int set = 1; set <= 5; ++set) objects.push_back(Mesh("Box_SHAPEANIM" + std::to_string(set) + "KEY0", 1));
  ShapeScene b(objects);
  SceneCollectShapeAnimations(b.scene);
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"BOX", "Box_SHAPEANIM5KEY0"}));
  EXPECT_EQ(b[0].shapeSetCount, 5);
}

TEST(ShapeAnimations, KeyBeforeItsBaseIsFound) {
  // Key 1 comes before its base at index 2. B, a child of the base, must be renumbered from 2 to 1
  // for its parent and from 3 to 2 in the base's child list.
  ShapeScene s({Mesh("A", 5), Mesh("Flag_SHAPEANIM0KEY1", 1), Mesh("Flag_SHAPEANIM0KEY0", 0), Mesh("B", 6)});
  s[3].hasParent = 1;
  s[3].parentIndex = 2;
  s[2].childCount = 1;
  s[2].children = static_cast<int*>(MemAlloc(sizeof(int)));
  s[2].children[0] = 3;
  SceneCollectShapeAnimations(s.scene);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"A", "FLAG", "B"}));
  EXPECT_EQ(s[1].shapeSets[0].frameCount, 2);
  EXPECT_EQ(s[2].parentIndex, 1);
  EXPECT_EQ(s[1].children[0], 2);
}

TEST(ShapeAnimations, KeyNamesMatchWholeNumbersAndWholeBaseNames) {
  // "KEY10" is not read as key 1, and "BigFlag" is not taken for base "Flag". "KEY1_copy" is taken
  // as key 1, and its tag 1 shows up at positions[9].
  ShapeScene s({Mesh("Flag_SHAPEANIM0KEY0", 0), Mesh("Flag_SHAPEANIM0KEY10", 10), Mesh("BigFlag_SHAPEANIM0KEY1", 7),
                Mesh("Flag_SHAPEANIM0KEY1_copy", 1)});
  SceneCollectShapeAnimations(s.scene);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"FLAG", "Flag_SHAPEANIM0KEY10", "BigFlag_SHAPEANIM0KEY1"}));
  EXPECT_EQ(s[0].shapeSets[0].frameCount, 2);
  EXPECT_EQ(s[0].shapeSets[0].positions[9], 1.0f);
}

TEST(ShapeAnimations, SmallerKeyIsRefusedWithAWarning) {
  // Key 2 has 3 vertices against the base's 6, so it is refused with one warning and collection
  // stops there, leaving key 3 too.
  ShapeScene s({Mesh("Flag_SHAPEANIM0KEY0", 0, 6), Mesh("Flag_SHAPEANIM0KEY1", 1, 6), Mesh("Flag_SHAPEANIM0KEY2", 2, 3),
                Mesh("Flag_SHAPEANIM0KEY3", 3, 6)});
  SceneCollectShapeAnimations(s.scene);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"FLAG", "Flag_SHAPEANIM0KEY2", "Flag_SHAPEANIM0KEY3"}));
  EXPECT_EQ(s[0].shapeSets[0].frameCount, 2);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 1);
  // A key with more vertices than its base gives its first ones.
  ShapeScene t({Mesh("Flag_SHAPEANIM0KEY0", 0, 3), Mesh("Flag_SHAPEANIM0KEY1", 1, 6)});
  SceneCollectShapeAnimations(t.scene);
  EXPECT_EQ(t[0].shapeSets[0].frameCount, 2);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 0);
}

TEST(ShapeAnimations, HierarchyAndBonesAreRenumbered) {
  // 0 Root, 1 Flag base (child of Root), 2 key (child of Root, parent of 3),
  // 3 Antenna, 4 Skin with influences on 0, 2, 3 and 4.
  ShapeScene s({Mesh("Root", 0), Mesh("Flag_SHAPEANIM0KEY0", 1), Mesh("Flag_SHAPEANIM0KEY1", 2), Mesh("Antenna", 3),
                Mesh("Skin", 4)});
  auto link = [&](int parent, std::vector<int> children) {
    s[parent].childCount = static_cast<int>(children.size());
    s[parent].children = static_cast<int*>(MemAlloc(static_cast<int>(children.size() * sizeof(int))));
    for (size_t c = 0; c < children.size(); ++c) {
      s[parent].children[c] = children[c];
      s[children[c]].hasParent = 1;
      s[children[c]].parentIndex = parent;
    }
  };
  link(0, {1, 2, 4});
  link(2, {3});
  // World and local values differ, so the check shows the orphaned child's local matrix taken from
  // its world matrix.
  s[3].worldMatrix.m[3] = 42.0f;
  s[3].localMatrix.m[3] = 2.0f;
  fixture::AddInfluences(s[4]);  // vertex v names bone v: 0, 1, 2
  s[4].influences[0].count = 4;
  s[4].influences[0].bones[0] = 0;
  s[4].influences[0].bones[1] = 2;
  s[4].influences[0].bones[2] = 3;
  s[4].influences[0].bones[3] = 4;

  // The key at index 2 is removed: Root's children {1, 2, 4} become {1, 3}, and bone references 0,
  // 2, 3, 4 become 0, -1, 2, 3.
  SceneCollectShapeAnimations(s.scene);

  EXPECT_EQ(s.Names(), (std::vector<std::string>{"Root", "FLAG", "Antenna", "Skin"}));
  ASSERT_EQ(s[0].childCount, 2);
  EXPECT_EQ(s[0].children[0], 1);
  EXPECT_EQ(s[0].children[1], 3);
  EXPECT_EQ(s[2].hasParent, 0);  // its parent was the key object
  EXPECT_EQ(s[2].localMatrix.m[3], 42.0f);
  EXPECT_EQ(s[3].parentIndex, 0);
  const VertexInfluence& influence = s[3].influences[0];
  EXPECT_EQ(influence.bones[0], 0);
  EXPECT_EQ(influence.bones[1], -1);
  EXPECT_EQ(influence.bones[2], 2);
  EXPECT_EQ(influence.bones[3], 3);
  EXPECT_EQ(s[3].influences[1].bones[0], 1);
}

TEST(ShapeAnimations, RemovedRecordsStayDistinctBehindTheEnd) {
  // With key 1 first and the base at 2, the count drops to 2. Each of the four records must still
  // hold its own vertex and triangle arrays for the destructor to release each one once.
  ShapeScene s({Mesh("Flag_SHAPEANIM0KEY1", 1), Mesh("X", 5), Mesh("Flag_SHAPEANIM0KEY0", 0), Mesh("Flag_SHAPEANIM0KEY2", 2)});
  SceneCollectShapeAnimations(s.scene);
  EXPECT_EQ(s.scene.objectCount, 2);
  std::set<const void*> arrays;
  for (int i = 0; i < s.originalCount; ++i) {
    EXPECT_TRUE(arrays.insert(s[i].vertices).second) << i;
    EXPECT_TRUE(arrays.insert(s[i].triangles).second) << i;
  }
  // The destructor releases all four records; ASan reports any double free.
}

// A base with no further keys still becomes one shape set with a single frame at time 1. The plain
// object gets no set and no flag.
TEST(ShapeAnimations, BaseAloneGetsOneFrameAtTimeOne) {
  ShapeScene s({Mesh("Solo_SHAPEANIM0KEY0", 0), Mesh("Plain", 1)});
  SceneCollectShapeAnimations(s.scene);
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"SOLO", "Plain"}));
  ASSERT_EQ(s[0].shapeSetCount, 1);
  EXPECT_EQ(KeyTimes(s[0].shapeSets[0]), std::vector<float>{1.0f});
  EXPECT_EQ(s[1].shapeSetCount, 0);
  EXPECT_EQ(s[1].flags & kObjectShapeAnimated, 0u);
}

}  // namespace
