// Mesh reading: triangulation, the geometric matrix and the corner exchange,
// materials per triangle, smoothing groups, corner vectors with their
// missing-data bits, UV sets by slot, corner colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fbx2qvt/conv_scene.h"
#include "fixtures/conv_mesh_fixture.h"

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

}  // namespace
