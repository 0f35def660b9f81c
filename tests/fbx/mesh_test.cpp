// Meshes, layer elements and the geometry converter: a hand-written scene
// whose every value tells where it came from, broken elements, and the
// shared scenes in every version and encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "support/thread_pool.h"

namespace {

// One mesh of 7 control points: a concave pentagon (corner 3 is reflex), a
// triangle and a two-corner polygon. Corner k's normal is (0, 0, k) and its
// first UV (k, 0) through a reversed index; the second UV set is per
// control point (v, 1) with the legacy "Index" reference; materials per
// polygon; smoothing per edge (in the order of first use); a colour for the
// whole mesh.
const char kMeshScene[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 100, "Geometry::Arrow", "Mesh" {
		Vertices: *21 {
			a: 0,0,0,2,0,0,2,2,0,1,1,0,0,2,0,3,0,0,3,1,0
		}
		PolygonVertexIndex: *10 {
			a: 0,1,2,3,-5,1,5,-7,6,-1
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *30 {
				a: 0,0,0,0,0,1,0,0,2,0,0,3,0,0,4,0,0,5,0,0,6,0,0,7,0,0,8,0,0,9
			}
		}
		LayerElementUV: 0 {
			Name: "first"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *20 {
				a: 9,0,8,0,7,0,6,0,5,0,4,0,3,0,2,0,1,0,0,0
			}
			UVIndex: *10 {
				a: 9,8,7,6,5,4,3,2,1,0
			}
		}
		LayerElementUV: 1 {
			Name: "second"
			MappingInformationType: "ByVertice"
			ReferenceInformationType: "Index"
			UV: *14 {
				a: 0,1,1,1,2,1,3,1,4,1,5,1,6,1
			}
			UVIndex: *7 {
				a: 0,1,2,3,4,5,6
			}
		}
		LayerElementMaterial: 0 {
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *3 {
				a: 1,0,1
			}
		}
		LayerElementSmoothing: 0 {
			MappingInformationType: "ByEdge"
			ReferenceInformationType: "Direct"
			Smoothing: *9 {
				a: 1,0,1,0,1,0,1,0,1
			}
		}
		LayerElementColor: 0 {
			MappingInformationType: "AllSame"
			ReferenceInformationType: "Direct"
			Colors: *4 {
				a: 1,0,0,1
			}
		}
		Layer: 0 {
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementMaterial"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementSmoothing"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementColor"
				TypedIndex: 0
			}
		}
		Layer: 1 {
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 1
			}
		}
	}
	Model: 200, "Model::Arrow", "Mesh" {
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
}
)";

std::string WriteScene(const ScratchDir& dir, const std::string& text, const char* name = "scene.fbx") {
  const std::string path = dir.File(name);
  WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  return path;
}

TEST(FbxMesh, PolygonsAndElementsAsWritten) {
  ScratchDir dir;
  FbxImportedScene f(WriteScene(dir, kMeshScene));
  ASSERT_TRUE(f.initialized) << f.error;
  EXPECT_EQ(f.Warnings(), "");
  FbxNode* node = f.Find("Arrow");
  ASSERT_NE(node, nullptr);
  FbxMesh* mesh = node->GetMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetControlPointsCount(), 7);
  EXPECT_EQ(mesh->GetControlPoints()[3][0], 1.0);
  EXPECT_EQ(mesh->GetControlPoints()[3][3], 1.0);
  ASSERT_EQ(mesh->GetPolygonCount(), 3);
  EXPECT_EQ(mesh->GetPolygonSize(0), 5);
  EXPECT_EQ(mesh->GetPolygonSize(2), 2);
  EXPECT_EQ(mesh->GetPolygonSize(3), -1);
  EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 6);
  EXPECT_EQ(mesh->GetPolygonVertex(2, 1), 0);
  EXPECT_EQ(mesh->GetPolygonVertex(2, 2), -1);
  EXPECT_EQ(mesh->GetPolygonVertex(-1, 0), -1);
  EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 5);
  EXPECT_FALSE(mesh->IsTriangleMesh());
  EXPECT_EQ(mesh->GetMeshEdgeCount(), 9);

  EXPECT_EQ(mesh->GetLayerCount(), 2);
  EXPECT_EQ(mesh->GetElementNormalCount(), 1);
  ASSERT_EQ(mesh->GetElementUVCount(), 2);
  EXPECT_STREQ(mesh->GetElementUV(0)->GetName(), "first");
  EXPECT_STREQ(mesh->GetElementUV(1)->GetName(), "second");
  EXPECT_EQ(mesh->GetLayer(1)->GetUVs(), mesh->GetElementUV(1));
  EXPECT_EQ(mesh->GetElementUV(1)->GetMappingMode(), FbxLayerElement::eByControlPoint);
  EXPECT_EQ(mesh->GetElementUV(1)->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
  EXPECT_EQ(mesh->GetElementUV(2), nullptr);
  EXPECT_EQ(mesh->GetElementTangentCount(), 0);
  ASSERT_EQ(mesh->GetElementMaterialCount(), 1);
  EXPECT_EQ(mesh->GetElementMaterial(0)->GetMappingMode(), FbxLayerElement::eByPolygon);
  EXPECT_EQ(mesh->GetElementMaterial(0)->GetIndexArray().GetAt(2), 1);
  EXPECT_EQ(mesh->GetElementVertexColor(0)->GetDirectArray().GetAt(0).mRed, 1.0);
  const FbxLayerElementUV* uv = mesh->GetElementUV(0);
  EXPECT_EQ(uv->GetDirectArray().GetAt(uv->GetIndexArray().GetAt(3))[0], 3.0);
  // Out of range reads give the default.
  EXPECT_EQ(uv->GetDirectArray().GetAt(99)[0], 0.0);
  EXPECT_EQ(uv->GetIndexArray().GetAt(-1), 0);
}

// After triangulation every corner still carries the values of the corner
// it came from, every triangle its polygon's material, and the edges that
// were there keep their smoothing (the diagonals are smooth).
TEST(FbxMesh, TriangulationRemapsEveryElement) {
  ScratchDir dir;
  FbxImportedScene f(WriteScene(dir, kMeshScene));
  FbxNode* node = f.Find("Arrow");
  FbxMesh* before = node->GetMesh();
  FbxGeometryConverter converter(f.manager);
  FbxNodeAttribute* result = converter.Triangulate(node->GetNodeAttribute(), true, false);
  ASSERT_NE(result, nullptr);
  FbxMesh* mesh = node->GetMesh();
  ASSERT_EQ(mesh, result);
  EXPECT_NE(mesh, before);
  EXPECT_EQ(mesh->GetNode(), node);
  ASSERT_TRUE(mesh->IsTriangleMesh());
  ASSERT_EQ(mesh->GetPolygonCount(), 4);  // 3 from the pentagon, the triangle; the pair is dropped
  EXPECT_EQ(mesh->GetControlPointsCount(), 7);

  const FbxLayerElementNormal* normals = mesh->GetElementNormal(0);
  const FbxLayerElementUV* first = mesh->GetElementUV(0);
  const FbxLayerElementUV* second = mesh->GetElementUV(1);
  const std::vector<int> sourceVertex = {0, 1, 2, 3, 4, 1, 5, 6, 6, 0};
  for (int t = 0; t < 4; ++t) {
    // Winding kept, nothing folded: every triangle turns counter-clockwise.
    FbxVector4 p[3];
    for (int c = 0; c < 3; ++c) p[c] = mesh->GetControlPointAt(mesh->GetPolygonVertex(t, c));
    EXPECT_GT((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]), 0.0) << t;
    for (int c = 0; c < 3; ++c) {
      const int k = 3 * t + c;
      const int source = static_cast<int>(normals->GetDirectArray().GetAt(k)[2]);
      EXPECT_EQ(sourceVertex[static_cast<size_t>(source)], mesh->GetPolygonVertex(t, c));
      EXPECT_EQ(first->GetDirectArray().GetAt(first->GetIndexArray().GetAt(k))[0], source);
      const int v = mesh->GetPolygonVertex(t, c);
      EXPECT_EQ(second->GetDirectArray().GetAt(second->GetIndexArray().GetAt(v))[0], v);
    }
    EXPECT_EQ(mesh->GetElementMaterial(0)->GetIndexArray().GetAt(t), t < 3 ? 1 : 0);
  }
  // Edges: the pentagon's five, two diagonals, the triangle's three.
  const FbxLayerElementSmoothing* smoothing = mesh->GetElementSmoothing(0);
  ASSERT_EQ(mesh->GetMeshEdgeCount(), 10);
  ASSERT_EQ(smoothing->GetDirectArray().GetCount(), 10);
  const std::map<std::pair<int, int>, int> expected = {
      {{0, 1}, 1}, {{1, 2}, 0}, {{2, 3}, 1}, {{3, 4}, 0}, {{0, 4}, 1}, {{1, 5}, 0}, {{5, 6}, 1}, {{1, 6}, 0}};
  int diagonals = 0;
  for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e) {
    int a, b;
    mesh->GetMeshEdgeVertices(e, a, b);
    const auto it = expected.find({std::min(a, b), std::max(a, b)});
    const int value = smoothing->GetDirectArray().GetAt(e);
    if (it == expected.end()) {
      ++diagonals;
      EXPECT_EQ(value, 1) << a << "-" << b;
    } else {
      EXPECT_EQ(value, it->second) << a << "-" << b;
    }
  }
  EXPECT_EQ(diagonals, 2);
  EXPECT_EQ(mesh->GetElementVertexColor(0)->GetMappingMode(), FbxLayerElement::eAllSame);

  // Smoothing groups from these normals: every corner's normal differs, so
  // every edge between triangles is hard and no two neighbours share a bit.
  ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(mesh));
  ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0));
  EXPECT_EQ(smoothing->GetMappingMode(), FbxLayerElement::eByPolygon);
  ASSERT_EQ(smoothing->GetDirectArray().GetCount(), 4);
  for (int t = 0; t < 4; ++t) EXPECT_NE(smoothing->GetDirectArray().GetAt(t), 0);
  EXPECT_FALSE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0));  // already per polygon
  EXPECT_EQ(converter.Triangulate(nullptr, true), nullptr);
}

// The meshes of a scene, each described by its corners: per polygon its
// control points (with their positions), its material, and every corner's
// normal and first UV as the elements give them; per mesh its deformers.
std::string DescribeMeshes(FbxScene* scene) {
  std::string text;
  char line[256];
  for (int n = 0; n < scene->GetNodeCount(); ++n) {
    const FbxMesh* mesh = scene->GetNode(n)->GetMesh();
    if (!mesh) continue;
    text += std::string(scene->GetNode(n)->GetName()) + " deformers " + std::to_string(mesh->GetDeformerCount()) + "\n";
    const FbxLayerElementNormal* normals = mesh->GetElementNormal(0);
    const FbxLayerElementUV* uvs = mesh->GetElementUV(0);
    const FbxLayerElementMaterial* materials = mesh->GetElementMaterial(0);
    for (int p = 0, k = 0; p < mesh->GetPolygonCount(); ++p) {
      const int material = materials ? materials->GetIndexArray().GetAt(p) : -1;
      text += "polygon " + std::to_string(p) + " material " + std::to_string(material) + ":";
      for (int c = 0; c < mesh->GetPolygonSize(p); ++c, ++k) {
        const int v = mesh->GetPolygonVertex(p, c);
        const FbxVector4 point = mesh->GetControlPointAt(v);
        FbxVector4 normal;
        FbxVector2 uv;
        if (normals && normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
          normal = normals->GetDirectArray().GetAt(fbx::LayerElementDirectIndex(*normals, k));
        if (uvs && uvs->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
          uv = uvs->GetDirectArray().GetAt(fbx::LayerElementDirectIndex(*uvs, k));
        std::snprintf(line, sizeof line, " %d (%g %g %g) n(%g %g %g) uv(%g %g)", v, point[0], point[1], point[2],
                      normal[0], normal[1], normal[2], uv[0], uv[1]);
        text += line;
      }
      text += "\n";
    }
  }
  return text;
}

// Triangulation in two steps, the copies made side by side on the thread
// pool and placed in node order, leaves every scene as Triangulate node by
// node does; making the copies changes nothing the scene shows.
TEST(FbxMesh, TriangulatedCopiesMadeSideBySideMatchTriangulate) {
  for (const char* file : {"handmade_track_7400_ascii.fbx", "maya_blend_shape_cube_7700_binary.fbx",
                           "max_transformed_skin_7500_binary.fbx", "blender_279_default_6100_ascii.fbx"}) {
    SCOPED_TRACE(file);
    FbxImportedScene one(FbxTestPath(file));
    FbxImportedScene two(FbxTestPath(file));
    ASSERT_TRUE(one.initialized && two.initialized) << one.error;
    const std::string original = DescribeMeshes(two.scene);
    FbxGeometryConverter converter(one.manager);
    for (int n = 0; n < one.scene->GetNodeCount(); ++n) {
      if (FbxMesh* mesh = one.scene->GetNode(n)->GetMesh()) converter.Triangulate(mesh, true);
    }

    std::vector<FbxMesh*> meshes;
    for (int n = 0; n < two.scene->GetNodeCount(); ++n) {
      if (FbxMesh* mesh = two.scene->GetNode(n)->GetMesh()) meshes.push_back(mesh);
    }
    ASSERT_FALSE(meshes.empty());
    std::vector<std::unique_ptr<FbxMesh>> copies(meshes.size());
    ThreadPoolSetThreadCount(4);
    const FbxGeometryConverter maker(two.manager);
    ParallelFor(static_cast<int>(meshes.size()), 1, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) copies[static_cast<size_t>(i)] = maker.TriangulatedCopy(meshes[static_cast<size_t>(i)]);
    });
    ThreadPoolSetThreadCount(0);
    EXPECT_EQ(DescribeMeshes(two.scene), original);
    FbxGeometryConverter placer(two.manager);
    for (size_t i = 0; i < meshes.size(); ++i) {
      ASSERT_NE(copies[i], nullptr);
      FbxMesh* copy = copies[i].get();
      EXPECT_EQ(placer.PlaceTriangulated(meshes[i], std::move(copies[i]), true), copy);
      EXPECT_EQ(meshes[i]->GetNode()->GetMesh(), copy);
      EXPECT_TRUE(copy->IsTriangleMesh());
    }
    EXPECT_EQ(DescribeMeshes(two.scene), DescribeMeshes(one.scene));
  }
  FbxImportedScene f(FbxTestPath("maya_cube_7400_binary.fbx"));
  FbxGeometryConverter converter(f.manager);
  EXPECT_EQ(converter.TriangulatedCopy(nullptr), nullptr);
  // No copy, or none of a mesh: nothing is placed and nothing changes.
  FbxMesh* mesh = f.FirstMeshNode()->GetMesh();
  EXPECT_EQ(converter.PlaceTriangulated(mesh, nullptr, true), nullptr);
  EXPECT_EQ(f.FirstMeshNode()->GetMesh(), mesh);
  EXPECT_EQ(converter.PlaceTriangulated(nullptr, converter.TriangulatedCopy(mesh), true), nullptr);
  EXPECT_EQ(f.FirstMeshNode()->GetMesh(), mesh);
}

// The meshes are read side by side once the nodes are made; their messages
// still come in the order of a reading node by node: each mesh's after its
// model's own, before the next model's.
TEST(FbxMesh, WarningsOfMeshesReadSideBySideKeepTheirOrder) {
  std::string objects, connections;
  constexpr int kModels = 40;
  for (int m = 0; m < kModels; ++m) {
    const std::string id = std::to_string(1000 + m), geometry = std::to_string(2000 + m);
    // A partial point in every third geometry, a bad order in every fourth
    // model: the two kinds interleave.
    const char* vertices = m % 3 == 0 ? "0,0,0,1,0,0,0,1,0,5" : "0,0,0,1,0,0,0,1,0";
    objects += "\tGeometry: " + geometry + ", \"Geometry::G" + std::to_string(m) + "\", \"Mesh\" {\n\t\tVertices: *" +
               std::to_string(m % 3 == 0 ? 10 : 9) + " {\n\t\t\ta: " + vertices +
               "\n\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n";
    objects += "\tModel: " + id + ", \"Model::M" + std::to_string(m) + "\", \"Mesh\" {\n";
    if (m % 4 == 1) objects += "\t\tProperties70:  {\n\t\t\tP: \"RotationOrder\", \"enum\", \"\", \"\",9\n\t\t}\n";
    objects += "\t}\n";
    connections += "\tC: \"OO\"," + id + ",0\n\tC: \"OO\"," + geometry + "," + id + "\n";
  }
  const std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                           "Objects:  {\n" + objects + "}\nConnections:  {\n" + connections + "}\n";
  ScratchDir dir;
  const std::string path = WriteScene(dir, text);
  std::string expected;
  for (int m = 0; m < kModels; ++m) {
    if (m % 4 == 1) expected += path + ": 'Model::M" + std::to_string(m) + "': unknown RotationOrder or InheritType, the default used\n";
    if (m % 3 == 0) expected += path + ": 'Geometry::G" + std::to_string(m) + "': \"Vertices\" holds a partial point; it is left out\n";
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    FbxImportedScene f(path);
    ASSERT_TRUE(f.initialized) << f.error;
    EXPECT_EQ(f.Warnings(), expected);
    EXPECT_EQ(f.Find("M39")->GetMesh()->GetPolygonCount(), 1);
  }
  ThreadPoolSetThreadCount(0);
}

// Broken arrays leave their element out, with a message naming the file,
// the geometry and the fault; the rest of the mesh is read.
TEST(FbxMesh, BrokenElementsAreLeftOut) {
  struct Case {
    const char* from;
    const char* to;
    const char* message;
    int normals, uvs;
  };
  const Case cases[] = {
      {"Normals: *30 {\n\t\t\t\ta: 0,0,0,", "Normals: *27 {\n\t\t\t\ta: ", "holds 9 of 10 normals", 0, 2},
      {"UVIndex: *10 {\n\t\t\t\ta: 9,8", "UVIndex: *10 {\n\t\t\t\ta: 10,8", "entry 0 is 10, outside the 10 UVs", 1, 1},
      {"UVIndex: *10 {\n\t\t\t\ta: 9,8", "UVIndex: *10 {\n\t\t\t\ta: -1,8", "entry 0 is -1", 1, 1},
      {"UVIndex: *7 {\n\t\t\t\ta: 0,1,2,3,4,5,6", "UVIndex: *6 {\n\t\t\t\ta: 0,1,2,3,4,5", "holds 6 of 7 entries", 1, 1},
      {"\"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n\t\t\tNormals",
       "\"Sideways\"\n\t\t\tReferenceInformationType: \"Direct\"\n\t\t\tNormals", "unknown mapping \"Sideways\"", 0, 2},
      {"ReferenceInformationType: \"Direct\"\n\t\t\tNormals", "ReferenceInformationType: \"Pointer\"\n\t\t\tNormals",
       "unknown reference mode", 0, 2},
      {"UVIndex: *7", "UVIndices: *7", "no \"UVIndex\"", 1, 1},
      {"Smoothing: *9 {\n\t\t\t\ta: 1,0,1,0,1,0,1,0,1", "Smoothing: *2 {\n\t\t\t\ta: 1,0", "holds 2 of 9", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string text = kMeshScene;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(c.from), c.to);
    ScratchDir dir;
    FbxImportedScene f(WriteScene(dir, text));
    ASSERT_TRUE(f.initialized) << f.error;
    const std::string warnings = f.Warnings();
    EXPECT_NE(warnings.find("scene.fbx: 'Geometry::Arrow': LayerElement"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(c.message), std::string::npos) << warnings;
    FbxMesh* mesh = f.Find("Arrow")->GetMesh();
    EXPECT_EQ(mesh->GetElementNormalCount(), c.normals);
    EXPECT_EQ(mesh->GetElementUVCount(), c.uvs);
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    FbxGeometryConverter converter(f.manager);
    FbxMesh* triangles = static_cast<FbxMesh*>(converter.Triangulate(mesh, true));
    EXPECT_EQ(triangles->GetPolygonCount(), 4);
    EXPECT_EQ(converter.ComputeEdgeSmoothingFromNormals(triangles), c.normals == 1);
  }
}

TEST(FbxMesh, PolygonIndexOutsideTheControlPoints) {
  std::string text = kMeshScene;
  text.replace(text.find("a: 0,1,2,3,-5"), 13, "a: 0,1,2,7,-5");
  ScratchDir dir;
  FbxImportedScene f(WriteScene(dir, text));
  FbxMesh* mesh = f.Find("Arrow")->GetMesh();
  EXPECT_EQ(mesh->GetControlPointsCount(), 7);
  EXPECT_EQ(mesh->GetPolygonCount(), 0);
  EXPECT_NE(f.Warnings().find("entry 3 names control point 7 of 7; the mesh has no polygons"), std::string::npos)
      << f.Warnings();
  // Without polygons the per-corner elements cannot be checked against
  // anything longer than nothing: they stay, and give nothing to read.
  FbxGeometryConverter converter(f.manager);
  FbxMesh* triangles = static_cast<FbxMesh*>(converter.Triangulate(mesh, true));
  ASSERT_NE(triangles, nullptr);
  EXPECT_EQ(triangles->GetPolygonCount(), 0);
}

// --- shared scenes ---

struct SceneCounts {
  const char* scene;
  std::vector<const char*> versions;
  int controlPoints, polygons, triangles, uvSets, materials;
};

const SceneCounts kScenes[] = {
    {"maya_cube", {"6100_ascii", "6100_binary", "7100_ascii", "7100_binary", "7400_ascii", "7400_binary", "7500_ascii",
                   "7500_binary"}, 8, 6, 12, 1, 1},
    {"maya_uv_sets", {"6100_ascii", "6100_binary", "7500_ascii", "7500_binary"}, 8, 6, 12, 3, 1},
    {"maya_blend_shape_cube", {"6100_ascii", "6100_binary", "7100_ascii", "7100_binary", "7700_ascii", "7700_binary"},
     8, 6, 12, 1, 1},
    {"maya_textured_cube", {"6100_ascii", "6100_binary", "7500_ascii", "7500_binary"}, 8, 6, 12, 1, 1},
    {"max2009_cube_texture", {"6100_ascii", "6100_binary", "5800_ascii", "5800_binary"}, 8, 12, 12, 1, 1},
    {"handmade_rig", {"6100_ascii", "5800_ascii"}, 8, 6, 12, 1, 2},
    {"max7_cube", {"5000_binary"}, 8, 6, 12, 1, 0},
    {"max_transformed_skin", {"6100_ascii", "6100_binary", "7500_ascii", "7500_binary"}, 90, 88, 176, 1, 0},
    {"maya_game_sausage", {"6100_binary", "7500_binary"}, 24, 22, 44, 1, 1},
};

// The triangles of the first mesh of a file as text: per corner its
// control point, position, normal and first UV, rounded so that the
// encodings' float and double storage agree.
std::string TriangleText(FbxImportedScene& f) {
  FbxNode* node = f.FirstMeshNode();
  if (!node) return "no mesh";
  FbxGeometryConverter converter(f.manager);
  FbxMesh* mesh = static_cast<FbxMesh*>(converter.Triangulate(node->GetNodeAttribute(), true));
  const FbxLayerElementNormal* normals = mesh->GetElementNormal(0);
  const FbxLayerElementUV* uvs = mesh->GetElementUV(0);
  std::string out;
  char buffer[160];
  for (int t = 0; t < mesh->GetPolygonCount(); ++t) {
    for (int c = 0; c < 3; ++c) {
      const int k = 3 * t + c;
      const int v = mesh->GetPolygonVertex(t, c);
      const FbxVector4 p = mesh->GetControlPointAt(v);
      FbxVector4 n;
      if (normals && normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex) {
        n = normals->GetDirectArray().GetAt(fbx::LayerElementDirectIndex(*normals, k));
      }
      FbxVector2 uv;
      if (uvs && uvs->GetMappingMode() == FbxLayerElement::eByPolygonVertex) {
        uv = uvs->GetDirectArray().GetAt(fbx::LayerElementDirectIndex(*uvs, k));
      }
      std::snprintf(buffer, sizeof buffer, "%d (%.4f %.4f %.4f) (%.3f %.3f %.3f) (%.4f %.4f)\n", v, p[0], p[1], p[2],
                    n[0], n[1], n[2], uv[0], uv[1]);
      out += buffer;
    }
  }
  return out;
}

TEST(FbxMesh, SharedScenesCountsAndTheSameTrianglesInEveryVersion) {
  for (const SceneCounts& s : kScenes) {
    std::string reference;
    for (const char* version : s.versions) {
      const std::string name = std::string(s.scene) + "_" + version + ".fbx";
      SCOPED_TRACE(name);
      FbxImportedScene f(FbxTestPath(name.c_str()));
      ASSERT_TRUE(f.initialized) << f.error;
      FbxNode* node = f.FirstMeshNode();
      ASSERT_NE(node, nullptr);
      FbxMesh* mesh = node->GetMesh();
      EXPECT_EQ(mesh->GetControlPointsCount(), s.controlPoints);
      EXPECT_EQ(mesh->GetPolygonCount(), s.polygons);
      EXPECT_EQ(mesh->GetElementUVCount(), s.uvSets);
      EXPECT_EQ(node->GetMaterialCount(), s.materials);
      const std::string triangles = TriangleText(f);
      EXPECT_EQ(std::count(triangles.begin(), triangles.end(), '\n'), 3 * s.triangles);
      if (reference.empty()) {
        reference = triangles;
      } else {
        EXPECT_EQ(triangles, reference);
      }
    }
  }
}

// Hard and smooth shading from the files' normals: the cube's faces meet
// at hard edges only, the two triangles of a face share their group; the
// skinned box has averaged normals everywhere and is one group.
TEST(FbxMesh, SmoothingGroupsFromNormals) {
  for (const char* file : {"maya_cube_7500_binary.fbx", "maya_cube_6100_ascii.fbx"}) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    FbxNode* node = f.FirstMeshNode();
    FbxGeometryConverter converter(f.manager);
    FbxMesh* mesh = static_cast<FbxMesh*>(converter.Triangulate(node->GetNodeAttribute(), true));
    ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(mesh));
    ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh));
    const FbxLayerElementSmoothing* groups = mesh->GetElementSmoothing(0);
    ASSERT_EQ(groups->GetDirectArray().GetCount(), 12);
    // Triangles 2f and 2f+1 make face f; faces that meet share no bit.
    for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e) {
      for (int t = 0; t < 12; ++t) {
        for (int u = 0; u < 12; ++u) {
          if (t / 2 == u / 2) continue;
          bool meet = false;
          for (int c = 0; c < 3; ++c) {
            for (int d = 0; d < 3; ++d) {
              meet = meet || (mesh->GetMeshEdgeIndexForPolygon(t, c) == e && mesh->GetMeshEdgeIndexForPolygon(u, d) == e);
            }
          }
          if (meet) {
            EXPECT_EQ(groups->GetDirectArray().GetAt(t) & groups->GetDirectArray().GetAt(u), 0);
          }
        }
      }
      EXPECT_EQ(groups->GetDirectArray().GetAt(2 * (e % 6)), groups->GetDirectArray().GetAt(2 * (e % 6) + 1));
    }
  }
  FbxImportedScene f(FbxTestPath("max_transformed_skin_7500_binary.fbx"));
  FbxGeometryConverter converter(f.manager);
  FbxMesh* mesh = static_cast<FbxMesh*>(converter.Triangulate(f.FirstMeshNode()->GetNodeAttribute(), true));
  ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(mesh));
  ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh));
  const FbxLayerElementSmoothing* groups = mesh->GetElementSmoothing(0);
  for (int t = 0; t < mesh->GetPolygonCount(); ++t) EXPECT_EQ(groups->GetDirectArray().GetAt(t), 1) << t;
}

// Hostile files: refused or read soundly, with a message.
TEST(FbxMesh, HostileScenes) {
  {
    FbxImportedScene f(FbxTestPath("synthetic_by_vertex_bad_index_7500_ascii.fbx"));
    ASSERT_TRUE(f.initialized) << f.error;
    FbxMesh* mesh = f.FirstMeshNode()->GetMesh();
    EXPECT_EQ(mesh->GetElementNormalCount(), 0);
    EXPECT_EQ(mesh->GetElementUVCount(), 1);
    EXPECT_NE(f.Warnings().find("synthetic_by_vertex_bad_index_7500_ascii.fbx: 'Geometry' 2092169136384: "
                                "LayerElementNormal 0: \"NormalsIndex\" entry 3 is 2, outside the 2 normals"),
              std::string::npos)
        << f.Warnings();
  }
  {
    FbxImportedScene f(FbxTestPath("synthetic_missing_normals_7400_ascii.fbx"));
    FbxMesh* mesh = f.FirstMeshNode()->GetMesh();
    EXPECT_EQ(mesh->GetElementNormalCount(), 0);
    FbxGeometryConverter converter(f.manager);
    FbxMesh* triangles = static_cast<FbxMesh*>(converter.Triangulate(mesh, true));
    EXPECT_FALSE(converter.ComputeEdgeSmoothingFromNormals(triangles));
  }
  for (const char* file : {"synthetic_cube_nan_6100_ascii.fbx", "synthetic_cube_nan_7400_ascii.fbx"}) {
    FbxImportedScene f(FbxTestPath(file));
    FbxGeometryConverter converter(f.manager);
    FbxMesh* mesh = static_cast<FbxMesh*>(converter.Triangulate(f.FirstMeshNode()->GetNodeAttribute(), true));
    EXPECT_EQ(mesh->GetPolygonCount(), 12) << file;
    EXPECT_TRUE(converter.ComputeEdgeSmoothingFromNormals(mesh));
  }
  {
    FbxImportedScene f(FbxTestPath("synthetic_node_cycle_fail_7700_ascii.fbx"));
    EXPECT_NE(f.Warnings().find("closes a loop"), std::string::npos);
  }
}

// A shape target's normals are the base's values plus their point's
// offset, worked out when read: a value whose point has no offset is the
// base's own item, unless it carries a w or a negative zero (then base + 0:
// w 0, zeros positive); a map entry below 0 reads a default vector moved
// the same way. Read directly, through a copy's corner map and after a
// write, the items are the same bits.
TEST(FbxLayerElements, OffsetsAddedToMappedItemsAsRead) {
  FbxLayerElementArrayTemplate<FbxVector4> base;
  base.Assign({FbxVector4(0, 0, 1, 0), FbxVector4(-0.0, 1, 0, 0), FbxVector4(1, 0, 0, 1), FbxVector4(0, -1, 0, 0)});
  // Six values over four points: value 4 has no base item.
  const std::vector<int> baseItem = {0, 1, 2, 3, -1, 0};
  const std::vector<int> pointOf = {0, 1, 2, 3, 1, 2};
  const std::vector<int> slot = {-1, -1, 0, -1};  // point 2 moved
  const FbxVector4 offset(0.5, -0.0, -1, 7);
  FbxLayerElementArrayTemplate<FbxVector4> target;
  target.GatherWithOffsets(base, fbx::MakeIndexMap(baseItem), fbx::MakeIndexMap(pointOf), fbx::MakeIndexMap(slot),
                           {offset});
  auto expected = [&](int i) {
    const FbxVector4 b = baseItem[i] >= 0 ? base.GetAt(baseItem[i]) : FbxVector4();
    const bool moved = slot[pointOf[i]] >= 0;
    const bool plain = b[3] == 0.0 && !std::signbit(b[3]) && !std::signbit(b[0]) && !std::signbit(b[1]) &&
                       !std::signbit(b[2]);
    if (!moved && plain) return b;
    const FbxVector4 o = moved ? offset : FbxVector4(0, 0, 0, 0);
    return FbxVector4(b[0] + o[0], b[1] + o[1], b[2] + o[2], 0.0);
  };
  auto sameBits = [](const FbxVector4& a, const FbxVector4& b) { return std::memcmp(a.mData, b.mData, sizeof a.mData) == 0; };
  ASSERT_EQ(target.GetCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameBits(target.GetAt(i), expected(i))) << i;
  EXPECT_FALSE(std::signbit(target.GetAt(1)[0]));  // -0 + 0
  EXPECT_EQ(target.GetAt(4)[3], 0.0);
  EXPECT_EQ(target.GetAt(2)[0], 1.5);
  // Through a copy's map (values 5, 2, 1 and past the end).
  FbxLayerElementArrayTemplate<FbxVector4> copy;
  copy.Gather(target, fbx::MakeIndexMap({5, 2, 1, 9}), FbxVector4());
  ASSERT_EQ(copy.GetCount(), 4);
  EXPECT_TRUE(sameBits(copy.GetAt(0), expected(5)));
  EXPECT_TRUE(sameBits(copy.GetAt(1), expected(2)));
  EXPECT_TRUE(sameBits(copy.GetAt(2), expected(1)));
  EXPECT_TRUE(sameBits(copy.GetAt(3), FbxVector4()));
  // A write gives the array a list of its own with the same items.
  target.SetAt(0, FbxVector4(9, 9, 9, 0));
  EXPECT_EQ(target.GetAt(0)[0], 9.0);
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(sameBits(target.GetAt(i), expected(i))) << i;
  // From an array that is mapped itself the items are copied once, alike.
  FbxLayerElementArrayTemplate<FbxVector4> mapped;
  mapped.Gather(base, fbx::MakeIndexMap({0, 1, 2, 3}), FbxVector4());
  FbxLayerElementArrayTemplate<FbxVector4> fromMapped;
  fromMapped.GatherWithOffsets(mapped, fbx::MakeIndexMap(baseItem), fbx::MakeIndexMap(pointOf),
                               fbx::MakeIndexMap(slot), {offset});
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameBits(fromMapped.GetAt(i), expected(i))) << i;
}

}  // namespace
