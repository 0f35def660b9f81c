// Helpers for the plug-in tests: the plug-in's log lines kept, meshes built
// in the in-memory host, and the plug-in's reading stage (tables, root
// search, walk) run on a host scene.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/max/host_scene.h"
#include "plugin/plugin_tables.h"

// Keeps the plug-in's log lines while it lives (installs itself as the sink).
class PluginLogLines {
 public:
  PluginLogLines();
  ~PluginLogLines();
  PluginLogLines(const PluginLogLines&) = delete;
  PluginLogLines& operator=(const PluginLogLines&) = delete;
  const std::vector<std::string>& lines() const;
  // Lines that begin with prefix.
  int Count(const std::string& prefix) const;
  void Clear();
};

// A triangle mesh object of the scene with these points and faces (material
// id 0, smoothing group 1).
HostTriObject* AddMeshObject(HostScene& scene, const std::vector<Point3>& points,
                             const std::vector<std::array<DWORD, 3>>& faces);
// One triangle (0, 0, 0), (1, 0, 0), (0, 1, 0).
HostTriObject* AddTriangle(HostScene& scene);

// Fresh tables (the host settings back to their defaults is the caller's
// choice), then the root search and the walk from the root at time t.
// Fails the test when no root is found.
void ReadHostScene(HostScene& scene, TimeValue t = 0, int selectedOnly = 0);

// Object i of the tables, by name; -1 when none.
int FindObject(const std::string& name);

// Releases the tables and resets the host settings after each test.
class PluginTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  PluginSceneTables& tables() { return PluginTables(); }
};
