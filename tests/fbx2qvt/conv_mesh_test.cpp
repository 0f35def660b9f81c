// Mesh reading: triangulation, the geometric matrix and the corner exchange,
// materials per triangle, smoothing groups, corner vectors with their
// missing-data bits, UV sets by slot, corner colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_mesh_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "support/thread_pool.h"

namespace {

class ConvMesh : public testing::Test {
 protected:
  void TearDown() override { ConvReleaseScene(FixtureState()); }
  const ConvTables& Tables() const { return FixtureState().tables; }
  const ExportObject& Object(int i = 0) const { return FixtureState().tables.objects[i]; }
  std::string Read(const std::vector<MeshNode>& nodes) { return MeshReadScene(dir_.path(), nodes); }

  ScratchDir dir_;
};

void ExpectVec(const Vec3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

MeshElement Normals(const std::vector<double>& values, const std::string& mapping = "ByPolygonVertex") {
  MeshElement e;
  e.type = "Normal";
  e.mapping = mapping;
  e.values = values;
  return e;
}

TEST_F(ConvMesh, OrdinaryNodeKeepsTheFileCornerOrder) {
  MeshNode node = MeshTriangle();
  node.points = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  node.elements.push_back(Normals({0, 0, 2, 0, 0, 2, 0, 0, 2}));
  Read({node});
  ASSERT_EQ(Tables().objectCount, 1);
  const ExportObject& o = Object();
  EXPECT_EQ(o.flags & kObjectNoGeometry, 0u);
  ASSERT_EQ(o.vertexCount, 3);
  ExpectVec(o.vertices[0], 0, 0, -1, "vertex 0");
  ExpectVec(o.vertices[1], 1, 0, -1, "vertex 1");
  ExpectVec(o.vertices[2], 0, 1, -1, "vertex 2");
  ASSERT_EQ(o.triangleCount, 1);
  const Triangle& t = o.triangles[0];
  // G holds the z mirror, so the file's order already gives the game's
  // winding.
  EXPECT_EQ(t.corners[0], 0);
  EXPECT_EQ(t.corners[1], 1);
  EXPECT_EQ(t.corners[2], 2);
  for (int c = 0; c < 3; ++c) {
    ExpectVec(t.normals[c], 0, 0, -1, "normal (normalised, mirrored)");
    EXPECT_EQ(t.colors[c], 0xFFFFFFFFu);
  }
  EXPECT_EQ(t.material, 0);
  EXPECT_EQ(o.missingData, kMissingTangents | kMissingBinormals);
  // The world copy stays in scene space.
  ExpectVec(Tables().sources[0].worldVertices[1], 1, 0, -1, "world vertex 1");
}

// Negative scale on x: G no longer mirrors, so corners 1 and 2 change
// places, and every per-corner value with them.
TEST_F(ConvMesh, MirroringNodeExchangesCorners) {
  MeshNode node = MeshTriangle();
  node.scaling[0] = -1;
  node.elements.push_back(Normals({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  MeshElement uv;
  uv.type = "UV";
  uv.mapping = "ByPolygonVertex";
  uv.values = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  node.elements.push_back(uv);
  Read({node});
  const ExportObject& o = Object();
  const Triangle& t = o.triangles[0];
  EXPECT_EQ(t.corners[0], 0);
  EXPECT_EQ(t.corners[1], 2);
  EXPECT_EQ(t.corners[2], 1);
  // The world matrix holds no mirror (a half turn about y): the mirror is
  // in the vertices.
  ExpectVec(Tables().sources[0].worldVertices[1], -1, 0, 0, "scene vertex 1");
  ExpectVec(o.vertices[1], 1, 0, 0, "vertex 1");
  ExpectVec(t.normals[0], 1, 0, 0, "normal of corner 0");
  ExpectVec(t.normals[1], 0, 0, 1, "normal of source corner 2");
  ExpectVec(t.normals[2], 0, 1, 0, "normal of source corner 1");
  const float expected[6] = {0.1f, 0.5f, 0.3f, 0.2f, 0.6f, 0.4f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(t.uv[0][i], expected[i]) << i;
}

TEST_F(ConvMesh, GeometricTransformMovesVerticesButNotTheObject) {
  MeshNode node = MeshTriangle();
  node.translation[0] = 5;
  node.geoTranslation[1] = 2;
  node.geoScaling[0] = 3;
  Read({node});
  const ExportObject& o = Object();
  EXPECT_FLOAT_EQ(o.worldMatrix.m[3], 5.0f);
  ExpectVec(o.vertices[1], 3, 2, 0, "vertex 1 in object space");
  ExpectVec(Tables().sources[0].worldVertices[1], 8, 2, 0, "vertex 1 in the scene");
  EXPECT_EQ(o.missingData, kMissingNormals | kMissingTangents | kMissingBinormals);
}

TEST_F(ConvMesh, QuadIsTriangulated) {
  MeshNode node;
  node.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  node.polygons = {0, 1, 2, -4};
  Read({node});
  const ExportObject& o = Object();
  ASSERT_EQ(o.triangleCount, 2);
  EXPECT_EQ(o.vertexCount, 4);
  for (int t = 0; t < 2; ++t) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(o.triangles[t].corners[c], 0);
      EXPECT_LT(o.triangles[t].corners[c], 4);
    }
  }
}

struct VectorCase {
  const char* name;
  MeshElement element;
  Vec3 corner[3];  // expected, in object space
};

void PrintTo(const VectorCase& c, std::ostream* out) { *out << c.name; }

class ConvMeshVectors : public ConvMesh, public testing::WithParamInterface<VectorCase> {};

TEST_P(ConvMeshVectors, ReadByMappingAndReference) {
  MeshNode node = MeshTriangle();
  const VectorCase& c = GetParam();
  for (const char* type : {"Normal", "Tangent", "Binormal"}) {
    MeshElement e = c.element;
    e.type = type;
    node.elements.push_back(e);
  }
  Read({node});
  const ExportObject& o = Object();
  EXPECT_EQ(o.missingData, 0u);
  const Triangle& t = o.triangles[0];
  for (int k = 0; k < 3; ++k) {
    ExpectVec(t.normals[k], c.corner[k].x, c.corner[k].y, c.corner[k].z, "normal");
    ExpectVec(t.tangents[k], c.corner[k].x, c.corner[k].y, c.corner[k].z, "tangent");
    ExpectVec(t.binormals[k], c.corner[k].x, c.corner[k].y, c.corner[k].z, "binormal");
  }
}

MeshElement Element(const char* mapping, const char* reference, std::vector<double> values, std::vector<int> index) {
  MeshElement e;
  e.mapping = mapping;
  e.reference = reference;
  e.values = std::move(values);
  e.index = std::move(index);
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ConvMeshVectors,
    testing::Values(
        VectorCase{"per corner, direct", Element("ByPolygonVertex", "Direct", {3, 0, 0, 0, 3, 0, 0, 0, 3}, {}),
                   {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        VectorCase{"per corner, indexed",
                   Element("ByPolygonVertex", "IndexToDirect", {0, 2, 0, 2, 0, 0}, {1, 1, 0}),
                   {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        VectorCase{"per control point, direct", Element("ByVertice", "Direct", {0, 0, 1, 0, 1, 0, 1, 0, 0}, {}),
                   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        VectorCase{"per control point, indexed",
                   Element("ByVertice", "IndexToDirect", {0, 1, 0, 1, 0, 0}, {1, 0, 0}),
                   {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}}},
        // Neither per corner nor per control point: nothing is stored, but
        // the element exists, so no missing-data bit.
        VectorCase{"per polygon", Element("ByPolygon", "Direct", {0, 1, 0}, {}), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        VectorCase{"whole mesh", Element("AllSame", "Direct", {0, 1, 0}, {}), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));

// Two triangles sharing an edge, for the material and smoothing elements.
MeshNode TwoTriangles() {
  MeshNode node;
  node.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  node.polygons = {0, 1, -3, 0, 2, -4};
  return node;
}

MeshElement MaterialElement(const char* mapping, std::vector<double> numbers) {
  MeshElement e;
  e.type = "Material";
  e.mapping = mapping;
  e.reference = "IndexToDirect";
  e.values = std::move(numbers);
  return e;
}

struct MaterialCase {
  const char* name;
  int materials;                   // materials of the node
  std::vector<MeshElement> elements;
  std::vector<int> expected;       // per triangle, with base 1
};

void PrintTo(const MaterialCase& c, std::ostream* out) { *out << c.name; }

class ConvMeshMaterials : public ConvMesh, public testing::WithParamInterface<MaterialCase> {};

TEST_P(ConvMeshMaterials, TriangleMaterialsFromTheElements) {
  const MaterialCase& c = GetParam();
  MeshNode node = TwoTriangles();
  for (int m = 0; m < c.materials; ++m) node.materials.push_back(MeshMaterial());
  node.elements = c.elements;
  Read({node});
  EXPECT_EQ(Tables().materialCount, 1 + c.materials);
  EXPECT_EQ(Tables().materialCapacity, 1 + c.materials);  // exact growth
  ASSERT_EQ(Object().triangleCount, 2);
  for (int t = 0; t < 2; ++t) EXPECT_EQ(Object().triangles[t].material, c.expected[static_cast<size_t>(t)]) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Elements, ConvMeshMaterials,
    testing::Values(MaterialCase{"all same index 1 of two", 2, {MaterialElement("AllSame", {1})}, {2, 2}},
                    MaterialCase{"no materials on the node", 0, {MaterialElement("AllSame", {0})}, {0, 0}},
                    MaterialCase{"no material element", 2, {}, {0, 0}},
                    MaterialCase{"per polygon", 3, {MaterialElement("ByPolygon", {2, 0})}, {3, 1}},
                    MaterialCase{"per polygon, index out of range", 2, {MaterialElement("ByPolygon", {5, -1})}, {0, 0}},
                    MaterialCase{"per polygon, the last element decides",
                                 3,
                                 {MaterialElement("ByPolygon", {0, 1}), MaterialElement("ByPolygon", {2, 2})},
                                 {3, 3}},
                    // A whole-mesh element among per-polygon ones has only
                    // entry 0: it speaks for the first triangle alone.
                    MaterialCase{"per polygon then whole mesh",
                                 3,
                                 {MaterialElement("ByPolygon", {0, 1}), MaterialElement("AllSame", {2})},
                                 {3, 2}}));

TEST_F(ConvMesh, MaterialsOfTwoNodesAreAppendedInTurn) {
  MeshNode a = MeshTriangle(), b = MeshTriangle();
  a.name = "A";
  b.name = "B";
  a.materials = {MeshMaterial()};
  b.materials = {MeshMaterial(), MeshMaterial()};
  b.elements = {MaterialElement("AllSame", {1})};
  Read({a, b});
  EXPECT_EQ(Tables().materialCount, 4);
  EXPECT_EQ(Object(1).triangles[0].material, 3);
}

TEST_F(ConvMesh, SmoothingGroupsPerPolygon) {
  MeshNode node = TwoTriangles();
  MeshElement s;
  s.type = "Smoothing";
  s.mapping = "ByPolygon";
  s.values = {4, 8};
  node.elements = {s};
  Read({node});
  EXPECT_EQ(Object().triangles[0].smoothingGroups, 4u);
  EXPECT_EQ(Object().triangles[1].smoothingGroups, 8u);
}

TEST_F(ConvMesh, SmoothingComputedFromNormals) {
  MeshNode node = TwoTriangles();
  // Both triangles lie in one plane with the same normals: one patch.
  node.elements = {Normals(std::vector<double>(18, 0.0))};
  for (int k = 0; k < 6; ++k) node.elements[0].values[3 * k + 2] = 1;
  Read({node});
  EXPECT_NE(Object().triangles[0].smoothingGroups, 0u);
  EXPECT_EQ(Object().triangles[0].smoothingGroups, Object().triangles[1].smoothingGroups);
}

TEST_F(ConvMesh, SmoothingPerEdgeBecomesGroups) {
  MeshNode node = TwoTriangles();
  MeshElement s;
  s.type = "Smoothing";
  s.mapping = "ByEdge";
  s.values = {1, 1, 1, 1, 1};
  node.elements = {s};
  Read({node});
  EXPECT_NE(Object().triangles[0].smoothingGroups, 0u);
  EXPECT_EQ(Object().triangles[0].smoothingGroups, Object().triangles[1].smoothingGroups);
}


// A bumpy n x n grid of quads (or of triangles, two per quad) with corner
// normals: smooth ones from the slope, except on every third quad (shifted
// by k), whose corners take its face's normal, so that the mesh has hard
// edges and many patches.
MeshNode BumpyGrid(const std::string& name, int n, int k, bool triangles) {
  MeshNode node;
  node.name = name;
  auto height = [&](double x, double y) { return std::sin(0.9 * x + k) * std::cos(0.7 * y) + 0.1 * x * y; };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) node.points.insert(node.points.end(), {double(i), double(j), height(i, j)});
  MeshElement normals = Normals({});
  auto add = [&](const std::vector<int>& corners, bool flat, int i, int j) {
    for (size_t c = 0; c < corners.size(); ++c) {
      const int v = corners[c];
      node.polygons.push_back(c + 1 == corners.size() ? -(v + 1) : v);
      const double x = v % (n + 1), y = v / (n + 1), e = 0.5;
      const double px = flat ? i + 0.5 : x, py = flat ? j + 0.5 : y;
      const double dx = (height(px + e, py) - height(px - e, py)) / (2 * e);
      const double dy = (height(px, py + e) - height(px, py - e)) / (2 * e);
      const double l = std::sqrt(dx * dx + dy * dy + 1.0);
      normals.values.insert(normals.values.end(), {-dx / l, -dy / l, 1.0 / l});
    }
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      const bool flat = (i + j + k) % 3 == 0;
      if (triangles) {
        add({a, b, c}, flat, i, j);
        add({a, c, d}, flat, i, j);
      } else {
        add({a, b, c, d}, flat, i, j);
      }
    }
  node.elements = {normals};
  return node;
}

// Per mesh node name, the smoothing groups of its triangles as the geometry
// converter gives them computed one mesh after another on the calling
// thread: the node's mesh triangulated, then the edge smoothing from the
// normals and the groups from the edges.
std::map<std::string, std::vector<int>> SerialSmoothingGroups(const std::string& path) {
  ThreadPoolSetThreadCount(1);
  std::map<std::string, std::vector<int>> groups;
  FbxImportedScene imported(path);
  EXPECT_TRUE(imported.imported);
  FbxGeometryConverter converter(imported.manager);
  for (int i = 1; i < imported.scene->GetNodeCount(); ++i) {
    FbxNode* node = imported.scene->GetNode(i);
    FbxMesh* mesh = node->GetMesh();
    if (!mesh) continue;
    if (!mesh->IsTriangleMesh()) {
      converter.Triangulate(mesh, true);
      mesh = node->GetMesh();
    }
    converter.ComputeEdgeSmoothingFromNormals(mesh);
    converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
    const FbxLayerElementSmoothing* s = mesh->GetElementSmoothing(0);
    std::vector<int>& g = groups[node->GetName()];
    for (int t = 0; t < mesh->GetPolygonCount(); ++t) {
      g.push_back(s && s->GetMappingMode() == FbxLayerElement::eByPolygon ? s->GetDirectArray().GetAt(t) : 0);
    }
  }
  ThreadPoolSetThreadCount(0);
  return groups;
}

TEST_F(ConvMesh, SmoothingGroupsComputedOnThePoolEqualTheSerialOnes) {
  // Enough quad meshes that one thread takes them in more than one wave,
  // a triangles-only mesh (smoothed without a copy), a mesh whose file
  // smoothing per edge becomes groups (no normals), one whose file groups
  // are replaced by those of its normals, and one without polygons.
  std::vector<MeshNode> nodes;
  for (int k = 0; k < 30; ++k) nodes.push_back(BumpyGrid("Rock" + std::to_string(k), 24, k, false));
  nodes.push_back(BumpyGrid("Triangles", 12, 1, true));
  MeshNode byEdge = TwoTriangles();
  byEdge.name = "ByEdge";
  MeshElement hard;
  hard.type = "Smoothing";
  hard.mapping = "ByEdge";
  hard.values = {1, 1, 0, 1, 1};
  byEdge.elements = {hard};
  nodes.push_back(byEdge);
  MeshNode fileGroups = BumpyGrid("FileGroups", 6, 2, false);
  MeshElement groups;
  groups.type = "Smoothing";
  groups.mapping = "ByPolygon";
  groups.values.assign(36, 16);
  fileGroups.elements.push_back(groups);
  nodes.push_back(fileGroups);
  MeshNode empty;
  empty.name = "Empty";
  empty.points = {0, 0, 0, 1, 0, 0};
  nodes.push_back(empty);
  const std::string path = dir_.path() + "scene.fbx";
  FixtureWriteText(path, MeshFbxText(nodes));
  const std::map<std::string, std::vector<int>> serial = SerialSmoothingGroups(path);
  ASSERT_EQ(serial.size(), nodes.size());
  int hardMeshes = 0;
  for (const auto& entry : serial) {
    int distinct = 0;
    for (size_t t = 0; t < entry.second.size(); ++t) distinct += entry.second[t] != entry.second[0];
    hardMeshes += distinct > 0;
  }
  EXPECT_GE(hardMeshes, 31);  // the groups differ inside every bumpy mesh
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ThreadPoolSetThreadCount(threads);
    MeshReadFile(path);
    ThreadPoolSetThreadCount(0);
    ASSERT_EQ(Tables().objectCount, static_cast<int>(nodes.size()));
    for (int o = 0; o < Tables().objectCount; ++o) {
      const ExportObject& object = Object(o);
      const std::vector<int>& expected = serial.at(object.name);
      ASSERT_EQ(object.triangleCount, static_cast<int>(expected.size())) << object.name;
      for (int t = 0; t < object.triangleCount; ++t) {
        ASSERT_EQ(object.triangles[t].smoothingGroups, static_cast<uint32_t>(expected[t]))
            << object.name << " triangle " << t;
      }
    }
  }
}

}  // namespace
