/*
 * Builds inputs for the converter tests: ASCII FBX text, captured standard output, text split into
 * lines, one shared converter state and object tables filled by hand. FixtureFbxText gives node i
 * the Model id 1000+i and its attribute object the id 5000+i, then connects each model to its
 * parent's model id or to 0 for the scene root. FixtureSetObjects releases and recreates
 * FixtureState().tables, then grows the tables and fills one object and one source per entry. The
 * tables stay filled until the test releases them.
 */
#include "fbx2qvt/conv_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fbx2qvt/conv_scene.h"
#include "support/memory.h"

namespace {

// The classic locale keeps '.' as the decimal point whatever the global locale is, and 17
// significant digits let each double be read back unchanged.
std::string Triple(const double v[3]) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(17);
  out << v[0] << "," << v[1] << "," << v[2];
  return out.str();
}

// Copies the text with its terminating zero into memory from MemAlloc; the size passed is length +
// 1, cast to int.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(MemAlloc(static_cast<int>(text.size() + 1)));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

std::string FixtureFbxText(const std::vector<FixtureNode>& nodes, double unitScaleFactor) {
  std::ostringstream objects, links;
  objects.imbue(std::locale::classic());
  objects.precision(17);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const FixtureNode& n = nodes[i];
    // Node 2 gets model 1002 and attribute 5002; the two ranges stay apart while there are fewer
    // than 4000 nodes.
    const long long model = 1000 + static_cast<long long>(i);
    const long long attribute = 5000 + static_cast<long long>(i);
    // An empty attribute still writes a "Null" Model, but it writes no NodeAttribute and no
    // attribute connection.
    const std::string modelClass = n.attribute.empty() ? "Null" : n.attribute;
    objects << "\tModel: " << model << ", \"Model::" << n.name << "\", \"" << modelClass << "\" {\n"
            << "\t\tProperties70:  {\n"
            << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," << Triple(n.translation) << "\n"
            << "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\"," << Triple(n.rotation) << "\n"
            << "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\"," << Triple(n.scaling) << "\n"
            << "\t\t}\n\t}\n";
    if (n.attribute == "Mesh") {
      objects << "\tGeometry: " << attribute << ", \"Geometry::" << n.name << "\", \"Mesh\" {\n"
              << "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
              << "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n";
    } else if (!n.attribute.empty()) {
      objects << "\tNodeAttribute: " << attribute << ", \"NodeAttribute::" << n.name << "\", \""
              << n.attribute << "\" {\n\t}\n";
    }
    // A parent of -1 links to 0, the scene root; parent 0 links to model 1000.
    const long long parent = n.parent < 0 ? 0 : 1000 + n.parent;
    links << "\tC: \"OO\"," << model << "," << parent << "\n";
    // Connections list the child first, so the attribute or geometry hangs below its model.
    if (!n.attribute.empty()) links << "\tC: \"OO\"," << attribute << "," << model << "\n";
  }
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "; FBX 7.4.0 project file\n"
      << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," << unitScaleFactor << "\n"
      << "\t}\n}\n"
      << "Objects:  {\n" << objects.str() << "}\n"
      << "Connections:  {\n" << links.str() << "}\n";
  return out.str();
}

void FixtureWriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void FixtureCaptureStdout() { testing::internal::CaptureStdout(); }

std::string FixtureCapturedStdout() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> FixtureLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

ConvSceneState& FixtureState() {
  // One zero-initialised state for the whole test program, so whatever a test leaves in it is
  // still there for the next test.
  static ConvSceneState state = {};
  return state;
}

void FixtureSetObjects(const std::vector<FixtureObject>& objects) {
  ConvTables& tables = FixtureState().tables;
  ConvReleaseTables(tables);
  // ASSERT in a void helper returns only from FixtureSetObjects, not from the calling test.
  ASSERT_EQ(ConvCreateTables(tables), 0);
  for (const FixtureObject& o : objects) {
    ASSERT_EQ(ConvGrowObjectTables(tables), 0);
    // The tables are grown before each write, so index objectCount is valid here; the count is
    // raised only after the entry is filled.
    ExportObject& object = tables.objects[tables.objectCount];
    SourceNode& source = tables.sources[tables.objectCount];
    // snprintf cuts a long name to fit object.name, while source.name below keeps the whole text.
    std::snprintf(object.name, sizeof object.name, "%s", o.name.c_str());
    Mat44Identity(object.worldMatrix);
    // Indices 3, 7 and 11 are the last entries of the first three rows, where the translation
    // goes.
    object.worldMatrix.m[3] = o.position.x;
    object.worldMatrix.m[7] = o.position.y;
    object.worldMatrix.m[11] = o.position.z;
    object.importWorldMatrix = object.worldMatrix;
    source.name = CopyText(o.name);
    source.parentName = CopyText(o.parentName);
    ++tables.objectCount;
  }
}
