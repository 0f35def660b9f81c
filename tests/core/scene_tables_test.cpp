// The scene tables both front ends keep: start capacities, growth of the
// object and side-record tables together, and the release through the
// records the export core worked on. Run under the sanitizer build, a leak
// or a double release fails these cases.
#include <gtest/gtest.h>

#include "core/scene_tables.h"
#include "support/memory.h"

namespace {

struct TestNode {
  int id;
};
using Tables = SceneTables<TestNode>;

// Appends an object with vertices, a triangle and a side record with names
// and world vertices.
void AddObject(Tables& t) {
  ASSERT_EQ(SceneGrowObjectTables(t), 0);
  ExportObject& o = t.objects[t.objectCount];
  o.vertexCount = 4;
  o.vertices = MemAllocZeroed<Vec3>(4);
  o.triangleCount = 1;
  o.triangles = MemAllocZeroed<Triangle>(1);
  SourceNode<TestNode>& s = t.sources[t.objectCount];
  s.name = MemAllocZeroed<char>(8);
  s.worldVertices = MemAllocZeroed<Vec3>(4);
  ++t.objectCount;
}

TEST(SceneTables, StartCapacitiesAndGrowthTogether) {
  Tables t = {};
  ASSERT_EQ(SceneCreateTables(t, 10), 0);
  EXPECT_EQ(t.objectCapacity, 1);
  EXPECT_EQ(t.materialCapacity, 10);
  EXPECT_EQ(t.bitmapCapacity, 1);
  EXPECT_EQ(t.objectCount, 0);
  EXPECT_EQ(t.materialCount, 0);
  EXPECT_EQ(t.bones.count, 0);
  EXPECT_EQ(t.animations, nullptr);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(SceneGrowObjectTables(t), 0);
    t.objects[t.objectCount].flags = 7;
    ++t.objectCount;
  }
  EXPECT_EQ(t.objectCapacity, 8);
  EXPECT_EQ(t.objects[4].flags, 7u);
  EXPECT_EQ(t.objects[5].flags, 0u) << "new records zero-filled";
  EXPECT_EQ(t.sources[7].node, nullptr) << "the side records grew with the objects";
  SceneReleaseTables(t);
  EXPECT_EQ(t.objects, nullptr);
  EXPECT_EQ(t.objectCapacity, 0);
}

// The export core worked on the object records themselves: it replaced one
// record's vertex array (releasing the old one) and shifted a record to the
// front, leaving a duplicate at the end. Every array is released once, none
// twice; an object being read when memory ran out is released on its own.
TEST(SceneTables, ReleaseGoesThroughTheRecordsTheCoreWorkedOn) {
  Tables t = {};
  ASSERT_EQ(SceneCreateTables(t, 1), 0);
  for (int i = 0; i < 3; ++i) AddObject(t);
  // Welded: a new array, the old one released by the core.
  MemFree(t.objects[1].vertices);
  t.objects[1].vertices = MemAllocZeroed<Vec3>(2);
  // Shifted: record 2 moved to the front (record 0's arrays released by the
  // core), its duplicate left at the end.
  MemFree(t.objects[0].vertices);
  MemFree(t.objects[0].triangles);
  t.objects[0] = t.objects[2];
  // Object 3 is being read: not counted yet.
  ASSERT_EQ(SceneGrowObjectTables(t), 0);
  t.objects[3].vertices = MemAllocZeroed<Vec3>(3);
  t.sources[3].parentName = MemAllocZeroed<char>(4);
  SceneReleaseUncountedObject(t);
  EXPECT_EQ(t.objects[3].vertices, nullptr);
  EXPECT_EQ(t.sources[3].parentName, nullptr);
  SceneReleaseTables(t);
  EXPECT_EQ(t.objects, nullptr);
  EXPECT_EQ(t.sources, nullptr);
  SceneReleaseTables(t);  // nothing left: no harm
  SceneReleaseUncountedObject(t);
}

}  // namespace
