// The object graph over every version and encoding of the same scenes.
#include "fixtures/fbx_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// One test input, identified by scene name and version string. FileOf adds the encoding to form
// the file name.
struct SceneFile {
  const char* scene;
  const char* version;  // "6100", "7500", ...
};

// One body, run over every version and encoding of each scene.
const SceneFile kScenes[] = {
    {"maya_cube", "6100"},          {"maya_cube", "7100"},
    {"maya_cube", "7400"},          {"maya_cube", "7500"},
    {"max_quote", "6100"},          {"max_quote", "7500"},
    {"maya_anim_interpolation", "6100"}, {"maya_anim_interpolation", "7700"},
    {"max_geometry_transform", "6100"},  {"max_geometry_transform", "7700"},
    {"maya_textured_cube", "7500"},
};

std::string FileOf(const SceneFile& s, const char* encoding) {
  // For example, {"maya_cube", "6100"} with "ascii" gives maya_cube_6100_ascii.fbx under the test
  // data directory.
  return FbxTestPath((std::string(s.scene) + "_" + s.version + "_" + encoding + ".fbx").c_str());
}

// What must be the same in every version: the models under the root with
// their names, local transforms (own value or template default) and the
// names of their materials.
std::string SceneSummary(const fbx::Graph& g) {
  std::string out;
  char line[256];
  // The list doubles as a breadth-first queue. Child models are appended during the loop, so it
  // walks by index because push_back may reallocate and would invalidate an iterator.
  std::vector<const fbx::Object*> todo = fbx::ObjectChildren(g, nullptr, "Model");
  for (size_t k = 0; k < todo.size(); ++k) {
    const fbx::Object* m = todo[k];
    auto parents = fbx::ObjectParents(g, *m, "Model");
    // Only the first Model parent is named, and a model with no Model parent is reported as under
    // the root.
    out += "model " + m->name + " under " + (parents.empty() ? "root" : parents[0]->name) + ":";
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) {
      const fbx::Property* p = fbx::ObjectFindProperty(g, *m, name);
      double d[3];
      for (int i = 0; i < 3; ++i) {
        // A missing property falls back to 1 for scaling and 0 for translation and rotation,
        // matching the usual identity transform.
        d[i] = fbx::PropertyGetDouble(p, i, std::strcmp(name, "Lcl Scaling") == 0 ? 1.0 : 0.0);
        // Tiny values are snapped to exactly 0, so -0 or float noise from one version prints the
        // same as 0 from another.
        if (std::fabs(d[i]) < 1e-9) d[i] = 0;
      }
      snprintf(line, sizeof line, " %.5g %.5g %.5g", d[0], d[1], d[2]);
      out += line;
    }
    for (const fbx::Object* mat : fbx::ObjectChildren(g, m, "Material")) out += " material " + mat->name;
    out += "\n";
    for (const fbx::Object* c : fbx::ObjectChildren(g, m, "Model")) todo.push_back(c);
  }
  return out;
}

// Parameterised over kScenes, so each test below runs once per scene file.
class SceneTest : public ::testing::TestWithParam<SceneFile> {};

TEST_P(SceneTest, BinaryAndAsciiGiveTheSameGraph) {
  const SceneFile& s = GetParam();
  fbx::Graph ascii, binary;
  std::string error;
  // The same error string is reused, so the second load's message replaces the first's.
  ASSERT_EQ(0, fbx::GraphLoadFile(FileOf(s, "ascii").c_str(), ascii, error)) << error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FileOf(s, "binary").c_str(), binary, error)) << error;
  EXPECT_TRUE(binary.document.binary);
  EXPECT_FALSE(ascii.document.binary);
  // The parsed version must equal the number in the file name, e.g. "7500" gives 7500.
  EXPECT_EQ(std::atoi(s.version), ascii.version);
  EXPECT_EQ(std::atoi(s.version), binary.version);
  EXPECT_FALSE(ascii.objects.empty());
  // The ASCII and binary saves must agree line for line once save-specific lines are filtered out.
  EXPECT_EQ(FbxComparableDump(ascii), FbxComparableDump(binary));

  // Shared facts of these scenes: Y up (Maya) or Z up (3ds Max), one take,
  // models under the root.
  for (const fbx::Graph* g : {&ascii, &binary}) {
    // Scenes whose name starts with "max" expect Z up (axis 2), and the others expect Y up (axis
    // 1), as the comment above says.
    EXPECT_EQ(std::strncmp(s.scene, "max", 3) == 0 ? 2 : 1, g->settings.upAxis);
    EXPECT_EQ(1, g->settings.upAxisSign);
    EXPECT_NE(nullptr, fbx::GraphFindSetting(*g, "UnitScaleFactor"));
    EXPECT_GT(g->settings.unitScaleFactor, 0.0);
    ASSERT_FALSE(g->takes.empty());
    EXPECT_LT(g->takes[0].localStart, g->takes[0].localStop);
    EXPECT_FALSE(fbx::ObjectChildren(*g, nullptr, "Model").empty());
    for (const fbx::Object& o : g->objects) {
      // Looking up each object by its id must return that same object, so ids are unique and the
      // lookup points into g->objects.
      EXPECT_EQ(&o, fbx::GraphFindObject(*g, o.id));
      EXPECT_FALSE(o.element.empty());
    }
  }
}

// Re-encodes the loaded document in all eight combinations of version (7400 or 7500), byte order
// and compression. Each copy is parsed from memory and must dump exactly like the original.
TEST_P(SceneTest, RewrittenInEveryBinaryFormGivesTheSameGraph) {
  const SceneFile& s = GetParam();
  fbx::Graph original;
  std::string error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FileOf(s, "binary").c_str(), original, error)) << error;
  // This is the full dump, with no filtering, because both sides come from one document.
  const std::string expected = fbx::GraphDump(original, true);
  for (int version : {7400, 7500})
    for (bool bigEndian : {false, true})
      for (bool compress : {false, true}) {
        FbxWriteOptions options;
        options.version = version;
        options.bigEndian = bigEndian;
        options.compress = compress;
        std::vector<uint8_t> bytes = FbxWriteBinary(original.document, options);
        fbx::Graph copy;
        ASSERT_EQ(0, fbx::GraphParse(bytes.data(), bytes.size(), "copy.fbx", copy, error))
            << error << " version " << version << " big " << bigEndian;
        EXPECT_EQ(bigEndian, copy.document.bigEndian);
        EXPECT_EQ(expected, fbx::GraphDump(copy, true))
            << "version " << version << " big-endian " << bigEndian << " zlib " << compress;
      }
}

// The name generator turns each parameter into scene_version, e.g. maya_cube_6100. Each pair in
// kScenes is distinct, so the test names stay unique.
INSTANTIATE_TEST_SUITE_P(Fixtures, SceneTest, ::testing::ValuesIn(kScenes),
                         [](const auto& info) {
                           return std::string(info.param.scene) + "_" + info.param.version;
                         });

// 6.1 and 7.x files of the same scene: the same models, transforms, materials.
TEST(FbxGraph, VersionsOfOneSceneAgree) {
  // Each row lists saves of one scene in different versions and encodings. Shorter rows are padded
  // with nullptr, which the loop skips.
  const char* groups[][4] = {
      {"maya_cube_6100_binary.fbx", "maya_cube_7100_ascii.fbx", "maya_cube_7400_binary.fbx",
       "maya_cube_7500_ascii.fbx"},
      {"max_geometry_transform_6100_ascii.fbx", "max_geometry_transform_7700_binary.fbx", nullptr,
       nullptr},
      {"maya_anim_interpolation_6100_binary.fbx", "maya_anim_interpolation_7700_ascii.fbx",
       nullptr, nullptr},
      {"blender_279_default_6100_ascii.fbx", "blender_279_default_7400_binary.fbx", nullptr,
       nullptr},
  };
  for (const auto& group : groups) {
    std::string first;
    for (const char* name : group) {
      if (!name) continue;
      fbx::Graph g;
      std::string error;
      ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath(name).c_str(), g, error)) << error;
      std::string summary = SceneSummary(g);
      EXPECT_FALSE(summary.empty()) << name;
      // The first file of a group gives the reference summary, and every later file is compared
      // against it.
      if (first.empty()) first = summary;
      else EXPECT_EQ(first, summary) << name;
    }
  }
}

TEST(FbxGraph, ObjectsPropertiesTemplatesAndConnections) {
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath("maya_cube_7500_binary.fbx").c_str(), g, error))
      << error;
  auto models = fbx::ObjectChildren(g, nullptr, "Model");
  ASSERT_EQ(1u, models.size());
  const fbx::Object& cube = *models[0];
  EXPECT_EQ("pCube1", cube.name);
  EXPECT_EQ("Model", cube.className);
  EXPECT_EQ("Mesh", cube.subClass);
  // 7.x objects link to their property template, which supplies defaults the object does not store
  // itself.
  ASSERT_NE(nullptr, cube.templ);
  EXPECT_EQ("FbxNode", cube.templ->name);
  // Own property, and one only the template gives.
  EXPECT_EQ("map1", fbx::PropertyGetString(fbx::ObjectFindProperty(g, cube, "currentUVSet")));
  const fbx::Property* scaling = fbx::ObjectFindProperty(g, cube, "Lcl Scaling");
  ASSERT_NE(nullptr, scaling);
  EXPECT_EQ(3u, fbx::PropertyValueCount(scaling));
  // Index 2 is the Z component of scaling.
  EXPECT_EQ(1.0, fbx::PropertyGetDouble(scaling, 2));
  EXPECT_EQ(nullptr, fbx::ObjectFindProperty(g, cube, "NoSuchProperty"));
  // A null property yields the given default instead of failing.
  EXPECT_EQ(7.0, fbx::PropertyGetDouble(nullptr, 0, 7.0));
  // Geometry and material hang below the model; the model below the root.
  auto geometry = fbx::ObjectChildren(g, &cube, "Geometry");
  ASSERT_EQ(1u, geometry.size());
  EXPECT_EQ("Mesh", geometry[0]->subClass);
  auto parents = fbx::ObjectParents(g, *geometry[0]);
  ASSERT_EQ(1u, parents.size());
  EXPECT_EQ(&cube, parents[0]);
  auto materials = fbx::ObjectChildren(g, &cube, "Material");
  ASSERT_EQ(1u, materials.size());
  EXPECT_EQ("lambert1", materials[0]->name);
  ASSERT_NE(nullptr, materials[0]->templ);
  EXPECT_EQ("FbxSurfaceLambert", materials[0]->templ->name);
  std::vector<double> vertices;
  // 24 doubles are eight corners of three coordinates each.
  fbx::NodeGetDoubles(*fbx::NodeFindChild(*geometry[0]->node, "Vertices"), vertices);
  EXPECT_EQ(24u, vertices.size());
  // Settings and takes.
  EXPECT_EQ(11, g.settings.timeMode);
  EXPECT_EQ(1.0, g.settings.unitScaleFactor);
  EXPECT_EQ("Take 001", g.currentTake);
  ASSERT_EQ(1u, g.takes.size());
  EXPECT_EQ("Take 001", g.takes[0].name);
}

TEST(FbxGraph, SixOneObjectsAreFoundByName) {
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath("maya_cube_6100_ascii.fbx").c_str(), g, error))
      << error;
  auto models = fbx::ObjectChildren(g, nullptr, "Model");
  ASSERT_EQ(1u, models.size());
  EXPECT_EQ("pCube1", models[0]->name);
  EXPECT_EQ(nullptr, models[0]->templ);  // 6.x files have no templates
  auto materials = fbx::ObjectChildren(g, models[0], "Material");
  ASSERT_EQ(1u, materials.size());
  EXPECT_NEAR(0.8, fbx::PropertyGetDouble(fbx::ObjectFindProperty(g, *materials[0], "DiffuseFactor")), 1e-6);
  EXPECT_EQ(11, g.settings.timeMode);
  std::vector<int64_t> indices;
  // In 6.x the mesh data sits on the Model node itself, with no separate Geometry object.
  fbx::NodeGetInts(*fbx::NodeFindChild(*models[0]->node, "PolygonVertexIndex"), indices);
  EXPECT_EQ(24u, indices.size());
}

TEST(FbxGraph, QuotesInNamesAreRead) {
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath("max_quote_7500_ascii.fbx").c_str(), g, error));
  bool found = false;
  // The expected name mixes a double quote, an apostrophe and an ampersand.
  for (const fbx::Object& o : g.objects) found |= o.name == "\"'&\"";
  EXPECT_TRUE(found);
}

TEST(FbxGraph, QuotesInNamesAreDecodedInOnePass) {
  struct Case {
    std::string written, read;
  };
  // The second and third cases show that decoded text is not scanned again and that an unfinished
  // "&quot" without its semicolon stays as written.
  const Case cases[] = {
      {"a&quot;b&quot;", "a\"b\""},
      {"&&quot;quot;", "&\"quot;"},
      {"&quot&quot;;", "&quot\";"},
      // A name of 150000 of them (900 kB) is read in one pass, not one pass per quote.
      {[] {
         std::string s;
         for (int i = 0; i < 150000; ++i) s += "&quot;";
         return s;
       }(),
       std::string(150000, '"')},
  };
  for (const Case& c : cases) {
    // A minimal 7.4 ASCII file with one Model whose name carries the case's text. The reader
    // strips the "Model::" prefix before the comparison.
    const std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
                             "Objects: {\n Model: 1, \"Model::" + c.written + "\", \"Null\" {\n }\n}\n"
                             "Connections: {\n C: \"OO\",1,0\n}\n";
    fbx::Graph g;
    std::string error;
    ASSERT_EQ(0, fbx::GraphParse(text.data(), text.size(), "quote.fbx", g, error)) << error;
    ASSERT_EQ(1u, g.objects.size());
    EXPECT_EQ(c.read, g.objects[0].name);
  }
}

TEST(FbxGraph, ConnectionLoopIsBrokenWithAWarning) {
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath("synthetic_node_cycle_fail_7700_ascii.fbx").c_str(),
                                  g, error))
      << error;
  // The warning must name both the loop and the file it came from.
  ASSERT_FALSE(g.warnings.empty());
  EXPECT_NE(std::string::npos, g.warnings[0].find("closes a loop")) << g.warnings[0];
  EXPECT_NE(std::string::npos, g.warnings[0].find("synthetic_node_cycle_fail_7700_ascii.fbx"));
  // Walking parents from every model ends.
  for (const fbx::Object& o : g.objects) {
    const fbx::Object* at = &o;
    int steps = 0;
    // The walk is capped at 100 steps, so an unbroken loop fails the check below instead of
    // hanging.
    while (at && steps < 100) {
      auto up = fbx::ObjectParents(g, *at, "Model");
      at = up.empty() ? nullptr : up[0];
      ++steps;
    }
    EXPECT_LT(steps, 100) << o.name;
  }
}

TEST(FbxGraph, DuplicateIdsAndUnknownEndsAreDropped) {
  const char text[] =
      "; FBX 7.5.0 project file\n"
      "FBXHeaderExtension: { FBXVersion: 7500 }\n"
      "Objects: {\n"
      "  Model: 10, \"Model::A\", \"Null\" { }\n"
      "  Model: 10, \"Model::B\", \"Null\" { }\n"
      "  Model: 11, \"Model::C\", \"Null\" { }\n"
      "}\n"
      "Connections: {\n"
      "  C: \"OO\", 10, 0\n"
      "  C: \"OO\", 11, 99\n"
      "  C: \"OO\", 11, 11\n"
      "  C: \"OP\", 11, 10, \"Lcl Translation\"\n"
      "}\n";
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphParse(text, sizeof text - 1, "dup.fbx", g, error)) << error;
  // Model B repeats id 10 and is dropped, so the first object with an id wins.
  ASSERT_EQ(2u, g.objects.size());
  EXPECT_EQ("A", fbx::GraphFindObject(g, 10)->name);
  // Of the four links, the one to unknown id 99 and the one from 11 to itself leave two. The OP
  // link is one of them, as the checks below show, and three warnings are logged.
  EXPECT_EQ(2u, g.connections.size());
  EXPECT_EQ(3u, g.warnings.size());
  const fbx::Object* a = fbx::GraphFindObject(g, 10);
  // The fourth argument selects links made to a property of A, here its Lcl Translation.
  auto driven = fbx::ObjectChildren(g, a, nullptr, "Lcl Translation");
  ASSERT_EQ(1u, driven.size());
  EXPECT_EQ("C", driven[0]->name);
  EXPECT_TRUE(fbx::ObjectChildren(g, a).empty());  // the OP link is no OO child
}

TEST(FbxGraph, SkinnedMeshBelowItsBoneKeepsEveryLink) {
  const char text[] =
      "FBXHeaderExtension: { FBXVersion: 7400 }\n"
      "Objects: {\n"
      "  Model: 1, \"Model::Mesh\", \"Mesh\" { }\n"
      "  Model: 2, \"Model::Bone\", \"LimbNode\" { }\n"
      "  Geometry: 3, \"Geometry::\", \"Mesh\" { }\n"
      "  Deformer: 4, \"Deformer::\", \"Skin\" { }\n"
      "  Deformer: 5, \"SubDeformer::\", \"Cluster\" { }\n"
      "  Model: 6, \"Model::Other\", \"Null\" { }\n"
      "}\n"
      "Connections: {\n"
      "  C: \"OO\",2,0\n  C: \"OO\",1,2\n  C: \"OO\",3,1\n  C: \"OO\",4,3\n"
      "  C: \"OO\",5,4\n  C: \"OO\",2,5\n  C: \"OO\",6,0\n  C: \"OO\",6,1\n"
      "}\n";
  fbx::Graph g;
  std::string error;
  ASSERT_EQ(0, fbx::GraphParse(text, sizeof text - 1, "skin.fbx", g, error)) << error;
  // The chain 2, 1, 3, 4, 5 and back to 2 through the cluster is kept whole. Only the link giving
  // Other (6) a second parent, Mesh, after the root is rejected.
  EXPECT_EQ(7u, g.connections.size());  // all but the second parent of Other
  ASSERT_EQ(1u, g.warnings.size());
  EXPECT_NE(std::string::npos, g.warnings[0].find("'Model::Other' has a second parent"))
      << g.warnings[0];
  const fbx::Object* bone = fbx::GraphFindObject(g, 2);
  // The bone's one Deformer parent is the cluster, via the link from 2 to 5.
  EXPECT_EQ(1u, fbx::ObjectParents(g, *bone, "Deformer").size());
  EXPECT_EQ("Mesh", fbx::ObjectChildren(g, bone, "Model").at(0)->name);
}

TEST(FbxGraph, RefusesWhatItCannotRead) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"FBXHeaderExtension: { FBXVersion: 7400 }\n", "no 'Objects' section"},
      {"FBXHeaderExtension: { FBXVersion: 6100 }\nModel: \"Model::Box\" { }\n", "no 'Objects' section"},
  };
  for (const Case& c : cases) {
    fbx::Graph g;
    std::string error;
    // Parsing fails with 1. A 6.1 file whose Model sits at the top level, outside any Objects
    // section, is refused the same way.
    EXPECT_EQ(1, fbx::GraphParse(c.text, strlen(c.text), "old.fbx", g, error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    // Every error message begins with the file name and a colon.
    EXPECT_EQ(0u, error.find("old.fbx: ")) << error;
  }
}

}  // namespace
