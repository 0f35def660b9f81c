// The plug-in's tables and log: its start capacities, a new start releasing
// the old tables, and log lines with and without a sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin_fixture.h"
#include "support/memory.h"

namespace {

using PluginTableTest = PluginTest;

TEST_F(PluginTableTest, StartCapacitiesAndRestart) {
  ASSERT_EQ(PluginInitSceneTables(), 0);
  PluginSceneTables& t = tables();
  EXPECT_EQ(t.objectCapacity, 1);
  EXPECT_EQ(t.materialCapacity, 10);
  EXPECT_EQ(t.materialCount, 0) << "no default material";
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(SceneGrowObjectTables(t), 0);
    t.sources[t.objectCount].worldVertices = MemAllocZeroed<Vec3>(2);
    ++t.objectCount;
  }
  // A second start releases the first tables.
  ASSERT_EQ(PluginInitSceneTables(), 0);
  EXPECT_EQ(tables().objectCount, 0);
  EXPECT_EQ(tables().objectCapacity, 1);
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
