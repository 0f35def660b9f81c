/*
 * Implements the fixture helpers: a file-level vector gathers every line the plug-in logs while a
 * PluginLogLines is the sink, the mesh helpers fill host tri objects, and ReadHostScene runs table
 * setup, root search and walk in that order. PluginTest resets the host settings before each test,
 * then frees the tables and resets the settings again after it.
 */
#include <gtest/gtest.h>

#include "plugin_fixture.h"

#include "platform/max/max_host.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_walk.h"

namespace {

// One store for every PluginLogLines; each constructor clears it, so two live instances share and
// wipe the same lines.
std::vector<std::string> gLines;

void KeepLine(const char* line) { gLines.emplace_back(line); }

}  // namespace

PluginLogLines::PluginLogLines() {
  gLines.clear();
  PluginSetLogSink(KeepLine);
}

// Unhooks KeepLine; the kept lines stay until the next constructor or Clear.
PluginLogLines::~PluginLogLines() { PluginSetLogSink(nullptr); }

const std::vector<std::string>& PluginLogLines::lines() const { return gLines; }

int PluginLogLines::Count(const std::string& prefix) const {
  int count = 0;
  // compare returns 0 only when the line starts with prefix; a shorter line never matches, and an
  // empty prefix matches every line.
  for (const std::string& line : gLines) count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return count;
}

void PluginLogLines::Clear() { gLines.clear(); }

HostTriObject* AddMeshObject(HostScene& scene, const std::vector<Point3>& points,
                             const std::vector<std::array<DWORD, 3>>& faces) {
  HostTriObject* object = scene.AddTriObject();
  Mesh& mesh = object->GetMesh();
  mesh.setNumVerts(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) mesh.setVert(static_cast<int>(i), points[i]);
  mesh.setNumFaces(static_cast<int>(faces.size()));
  for (size_t f = 0; f < faces.size(); ++f) {
    Face face;
    face.setVerts(faces[f][0], faces[f][1], faces[f][2]);
    // Every face gets smoothing group 1, so the whole mesh smooths as one.
    face.smGroup = 1;
    mesh.setFace(static_cast<int>(f), face);
  }
  return object;
}

HostTriObject* AddTriangle(HostScene& scene) {
  return AddMeshObject(scene, {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {{0, 1, 2}});
}

void ReadHostScene(HostScene& scene, TimeValue t, int selectedOnly) {
  // A failed ASSERT returns from this void helper only; the calling test keeps running after the
  // failure is recorded.
  ASSERT_EQ(PluginInitSceneTables(), 0);
  INode* root = nullptr;
  ASSERT_EQ(PluginFindRootNode(scene.Export()->theScene, &root), 0);
  ASSERT_EQ(PluginWalkNode(t, root, selectedOnly), 0);
}

int FindObject(const std::string& name) {
  const PluginSceneTables& t = PluginTables();
  for (int i = 0; i < t.objectCount; ++i) {
    if (name == t.objects[i].name) return i;
  }
  return -1;
}

void PluginTest::SetUp() { HostResetSettings(); }

void PluginTest::TearDown() {
  PluginFreeSceneTables();
  HostResetSettings();
}
