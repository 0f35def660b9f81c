// The plug-in's tables and log: start capacities, growth, release through
// the copy the export core worked on, and log lines with and without a sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin_fixture.h"
#include "support/memory.h"

namespace {

using PluginTableTest = PluginTest;

TEST_F(PluginTableTest, StartCapacitiesAndGrowth) {
  ASSERT_EQ(PluginInitSceneTables(), 0);
  PluginSceneTables& t = tables();
  EXPECT_EQ(t.objectCapacity, 1);
  EXPECT_EQ(t.materialCapacity, 10);
  EXPECT_EQ(t.bitmapCapacity, 1);
  EXPECT_EQ(t.objectCount, 0);
  EXPECT_EQ(t.materialCount, 0);
  EXPECT_EQ(t.bones.count, 0);
  EXPECT_EQ(t.animations, nullptr);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(PluginGrowObjectTables(), 0);
    t.objects[t.objectCount].flags = 7;
    ++t.objectCount;
  }
  EXPECT_EQ(t.objectCapacity, 8);
  EXPECT_EQ(t.objects[4].flags, 7u);
  EXPECT_EQ(t.objects[5].flags, 0u) << "new records zero-filled";
  EXPECT_EQ(t.sources[7].node, nullptr);
  // A second start releases the first tables.
  ASSERT_EQ(PluginInitSceneTables(), 0);
  EXPECT_EQ(tables().objectCount, 0);
}

// The export core worked on a copy of the object table: it replaced one
// record's vertex array (releasing the old one) and shifted a record to the
// front, leaving a duplicate at the end. Every array is released once, none
// twice (the sanitizer build checks both).
TEST_F(PluginTableTest, ReleaseGoesThroughTheCopyTheCoreWorkedOn) {
  ASSERT_EQ(PluginInitSceneTables(), 0);
  PluginSceneTables& t = tables();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PluginGrowObjectTables(), 0);
    ExportObject& o = t.objects[t.objectCount];
    o.vertexCount = 4;
    o.vertices = MemAllocZeroed<Vec3>(4);
    o.triangleCount = 1;
    o.triangles = MemAllocZeroed<Triangle>(1);
    t.sources[t.objectCount].worldVertices = MemAllocZeroed<Vec3>(4);
    ++t.objectCount;
  }
  t.exportObjects = MemAllocZeroed<ExportObject>(t.objectCount);
  std::memcpy(static_cast<void*>(t.exportObjects), t.objects, sizeof(ExportObject) * 3);
  // Welded: a new array in the copy, the old one released by the core.
  MemFree(t.exportObjects[1].vertices);
  t.exportObjects[1].vertices = MemAllocZeroed<Vec3>(2);
  // Shifted: record 2 moved to the front (record 0's arrays released by the
  // core), its duplicate left at the end.
  MemFree(t.exportObjects[0].vertices);
  MemFree(t.exportObjects[0].triangles);
  t.exportObjects[0] = t.exportObjects[2];
  PluginFreeSceneTables();
  EXPECT_EQ(tables().objects, nullptr);
  EXPECT_EQ(tables().exportObjects, nullptr);
  PluginFreeSceneTables();  // nothing left: no harm
}

TEST_F(PluginTableTest, LogLinesGoToTheSinkCutToTheBuffer) {
  PluginSetLogSink(nullptr);
  PluginLogMessage("shown nowhere %d", 1);  // no log window: no failure
  PluginLogLines log;
  PluginLogMessage("NOTE:: %s %d", "Unit scale:", 5);
  const std::string longText(2000, 'x');
  PluginLogMessage("%s", longText.c_str());
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "NOTE:: Unit scale: 5");
  EXPECT_EQ(log.lines()[1], longText.substr(0, kPluginLogLineSize - 1));
}

}  // namespace
