// Meshes of geometry nodes: corners and winding, materials by face material
// id, the three UV sets, vertex colours, face normals and smoothing groups.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/scratch_dir.h"
#include "common/tga_file.h"
#include "core/scene.h"
#include "plugin_fixture.h"

namespace {

using PluginMesh = PluginTest;

// A quad of two faces (0, 1, 2) and (0, 2, 3) with texture coordinates
// u = x, v = y in channel 1.
HostTriObject* AddQuad(HostScene& scene) {
  HostTriObject* object = AddMeshObject(scene, {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)},
                                        {{0, 1, 2}, {0, 2, 3}});
  Mesh& mesh = object->GetMesh();
  // Channel 1 gets one map vertex per position with u = x and v = y, and map faces that repeat the
  // geometry faces. Tests overwrite single entries afterwards to try bad indices.
  mesh.setNumMapVerts(1, 4);
  for (int i = 0; i < 4; ++i) mesh.mapVerts(1)[i] = UVVert(mesh.getVert(i).x, mesh.getVert(i).y, 0);
  mesh.mapFaces(1)[0] = TVFace(0, 1, 2);
  mesh.mapFaces(1)[1] = TVFace(0, 2, 3);
  return object;
}

// Looks an object up by node name. A missing name fails the expectation and falls back to object
// 0, so the test goes on without indexing -1.
const ExportObject& Object(const char* name) {
  const int i = FindObject(name);
  EXPECT_GE(i, 0) << name;
  return PluginTables().objects[i < 0 ? 0 : i];
}

TEST_F(PluginMesh, AMirroredNodeExchangesCornersOneAndTwoWithTheirUvsAndColours) {
  HostScene scene;
  for (const char* name : {"plain", "mirrored"}) {
    HostTriObject* quad = AddQuad(scene);
    Mesh& mesh = quad->GetMesh();
    // Colour channel 0 holds red, green and blue, and both faces use map vertices 0, 1, 2, so
    // triangle 0's corners read red, green, blue before any swap.
    mesh.setNumMapVerts(0, 3);
    mesh.mapVerts(0)[0] = VertColor(1, 0, 0);
    mesh.mapVerts(0)[1] = VertColor(0, 1, 0);
    mesh.mapVerts(0)[2] = VertColor(0, 0, 1);
    mesh.mapFaces(0)[0] = TVFace(0, 1, 2);
    mesh.mapFaces(0)[1] = TVFace(0, 1, 2);
    HostNode* node = scene.AddNode(name);
    node->SetObject(quad);
    // The third transform vector (-1, 1, 1) negates X, as the world-vertex check at the end of the
    // test bears out.
    if (std::string(name) == "mirrored") node->SetTransform(Point3(), Point3(), Point3(-1, 1, 1));
  }
  ReadHostScene(scene);
  const ExportObject& plain = Object("plain");
  const ExportObject& mirrored = Object("mirrored");
  ASSERT_EQ(plain.triangleCount, 2);
  ASSERT_EQ(mirrored.triangleCount, 2);
  const Triangle& p = plain.triangles[0];
  const Triangle& m = mirrored.triangles[0];
  EXPECT_EQ(p.corners[0], 0);
  EXPECT_EQ(p.corners[1], 1);
  EXPECT_EQ(p.corners[2], 2);
  EXPECT_EQ(m.corners[0], 0);
  EXPECT_EQ(m.corners[1], 2);
  EXPECT_EQ(m.corners[2], 1);
  // u of corners 0, 1, 2 then v: (0, 1, 1) (0, 0, 1), exchanged with corners.
  const float plainUv[6] = {0, 1, 1, 0, 0, 1};
  // Corners 1 and 2 of the mirrored triangle both have u = 1, so only v shows the swap: 0, 0, 1
  // becomes 0, 1, 0.
  const float mirroredUv[6] = {0, 1, 1, 0, 1, 0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(p.uv[0][k], plainUv[k]) << k;
    EXPECT_EQ(m.uv[0][k], mirroredUv[k]) << k;
  }
  // Corner colours pack as 0xAARRGGBB with alpha 0xFF, so green (0, 1, 0) is 0xFF00FF00.
  EXPECT_EQ(p.colors[1], 0xFF00FF00u);
  EXPECT_EQ(p.colors[2], 0xFF0000FFu);
  EXPECT_EQ(m.colors[0], 0xFFFF0000u);
  EXPECT_EQ(m.colors[1], 0xFF0000FFu);
  EXPECT_EQ(m.colors[2], 0xFF00FF00u);
  EXPECT_EQ(Mat44IsMirrored(mirrored.worldMatrix), 0) << "node matrices never mirror";
  EXPECT_EQ(mirrored.mirrored, 0);
  // The mirror stays in the vertices: host x -1 is game x -1.
  EXPECT_FLOAT_EQ(PluginTables().sources[FindObject("mirrored")].worldVertices[1].x, -1.0f);
}

TEST_F(PluginMesh, FacesChooseSubMaterialsByMaterialIdModuloTheirCount) {
  HostScene scene;
  HostNode* first = scene.AddNode("first");
  first->SetObject(AddTriangle(scene));
  // 0x000000FF puts 0xFF in the red byte, so the material made for this node, which has none of
  // its own, is red in both colours.
  first->SetWireColor(0x000000FF);

  HostMtl* multi = scene.AddMaterial();
  multi->SetDiffuse(Color(0.5f, 0.5f, 0.5f));
  HostMtl* subs[2] = {scene.AddMaterial(), scene.AddMaterial()};
  subs[0]->SetDiffuse(Color(1, 0, 0));
  subs[1]->SetDiffuse(Color(0, 1, 0));
  multi->AddSubMtl(subs[0]);
  multi->AddSubMtl(subs[1]);
  // The materials come out as entry 0 from the wire colour, then red and green for the
  // sub-materials, then the multi-material's grey for the null slot. The multi-material gets no
  // entry apart from that slot, so the count is 4.
  multi->AddSubMtl(nullptr);  // read as the multi-material itself
  HostTriObject* object = AddMeshObject(scene, {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)},
                                        {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  // With 3 sub-material slots, ids 0, 7, 2 and 65535 pick slots 0, 1, 2 and 0 (7 mod 3 = 1, 65535
  // mod 3 = 0). The material number is base 1 plus the slot.
  const MtlID ids[4] = {0, 7, 2, 65535};
  for (int f = 0; f < 4; ++f) {
    Face face = object->GetMesh().getFace(f);
    face.setMatID(ids[f]);
    object->GetMesh().setFace(f, face);
  }
  HostNode* second = scene.AddNode("second");
  second->SetObject(object);
  second->SetMaterial(multi);

  ReadHostScene(scene);
  const PluginSceneTables& t = tables();
  ASSERT_EQ(t.materialCount, 4);
  // The node without material: its wire colour (red) in both colours.
  EXPECT_EQ(t.materials[0].color1[0], 1.0f);
  EXPECT_EQ(t.materials[0].color2[1], 0.0f);
  EXPECT_EQ(Object("first").triangles[0].material, 0);
  EXPECT_EQ(t.materials[1].color2[0], 1.0f);
  EXPECT_EQ(t.materials[2].color2[1], 1.0f);
  EXPECT_EQ(t.materials[3].color2[0], 0.5f);
  const ExportObject& o = Object("second");
  EXPECT_EQ(o.triangles[0].material, 1);
  EXPECT_EQ(o.triangles[1].material, 2) << "id 7 of 3 sub-materials: base + 1";
  EXPECT_EQ(o.triangles[2].material, 3);
  EXPECT_EQ(o.triangles[3].material, 1) << "id 65535 of 3: base + 0";

  // A material without sub-materials: every face uses it, whatever its id.
  HostNode* third = scene.AddNode("third");
  third->SetObject(object);
  // The third node's material gets entry 4 of its own, although the same host material already has
  // entry 2 through the multi-material.
  third->SetMaterial(subs[1]);
  ReadHostScene(scene);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(Object("third").triangles[f].material, 4);
}

TEST_F(PluginMesh, UvSetsTwoAndThreeFollowTheChannelsOfTheOpacityAndSpecularBitmaps) {
  ScratchDir dir;
  WriteTestTga(dir.File("alpha.tga"), 4, 4);
  WriteTestTga(dir.File("gloss.tga"), 4, 4);
  HostScene scene;
  HostMtl* material = scene.AddMaterial();
  HostTexmap* alpha = scene.AddBitmapTexture(dir.File("alpha.tga").c_str());
  // Opacity on channel 2 drives UV set 2 and shininess strength on channel 5 drives set 3. A
  // channel the mesh lacks falls back to set 1's coordinates.
  alpha->SetMapChannel(2);
  HostTexmap* gloss = scene.AddBitmapTexture(dir.File("gloss.tga").c_str());
  gloss->SetMapChannel(5);  // a channel the mesh does not have
  material->SetSubTexmap(kMapOpacity, alpha);
  material->SetSubTexmap(kMapShininessStrength, gloss);

  HostTriObject* quad = AddQuad(scene);
  Mesh& mesh = quad->GetMesh();
  mesh.setNumMapVerts(2, 2);
  mesh.mapVerts(2)[0] = UVVert(0.25f, 0.5f, 0);
  mesh.mapVerts(2)[1] = UVVert(0.75f, 1.0f, 0);
  // Triangle 0 in channel 2 reads map vertices 1, 0 and 9: u is 0.75, 0.25, 0 and v is 1, 0.5, 0,
  // the missing vertex giving zeros.
  mesh.mapFaces(2)[0] = TVFace(1, 0, 9);           // 9: no such map vertex
  // Triangle 1 in channel 2: corner 0 has no vertex, and corners 1 and 2 take vertices 0 and 1,
  // giving u 0, 0.25, 0.75 and v 0, 0.5, 1.
  mesh.mapFaces(2)[1] = TVFace(0x80000000u, 0, 1);  // an index of 2^31
  // Triangle 1 in channel 1: corner 0 takes vertex 0 (0, 0), corner 1 none, and corner 2 vertex 3
  // (0, 1), so u is all 0 and v is 0, 0, 1.
  mesh.mapFaces(1)[1] = TVFace(0, 0xFFFFFFFFu, 3);
  HostNode* node = scene.AddNode("quad");
  node->SetObject(quad);
  node->SetMaterial(material);

  ReadHostScene(scene);
  const ExportObject& o = Object("quad");
  ASSERT_EQ(o.triangleCount, 2);
  const Triangle& a = o.triangles[0];
  const Triangle& b = o.triangles[1];
  const float set1a[6] = {0, 1, 1, 0, 0, 1};
  const float set2a[6] = {0.75f, 0.25f, 0, 1.0f, 0.5f, 0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a.uv[0][k], set1a[k]) << k;
    EXPECT_EQ(a.uv[1][k], set2a[k]) << k;
    EXPECT_EQ(a.uv[2][k], set1a[k]) << "channel 5 missing: set 1's values, " << k;
  }
  // Indices past the vertices (2^31 and 2^32 - 1 among them) leave 0.
  const float set1b[6] = {0, 0, 0, 0, 0, 1};
  const float set2b[6] = {0, 0.25f, 0.75f, 0, 0.5f, 1.0f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(b.uv[0][k], set1b[k]) << k;
    EXPECT_EQ(b.uv[1][k], set2b[k]) << k;
  }
}

TEST_F(PluginMesh, WithoutTextureCoordinatesEveryUvIsZero) {
  HostScene scene;
  HostTriObject* quad = AddQuad(scene);
  // With channel 1 removed, every set reads zero even though channel 2 holds a vertex. Without
  // colour channel 0, every corner is opaque white 0xFFFFFFFF.
  quad->GetMesh().setMapSupport(1, 0);
  quad->GetMesh().setNumMapVerts(2, 1);
  quad->GetMesh().mapVerts(2)[0] = UVVert(0.5f, 0.5f, 0);
  scene.AddNode("bare")->SetObject(quad);
  ReadHostScene(scene);
  const ExportObject& o = Object("bare");
  for (int t = 0; t < o.triangleCount; ++t) {
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(o.triangles[t].uv[s][k], 0.0f);
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(o.triangles[t].colors[c], 0xFFFFFFFFu);
  }
}

TEST_F(PluginMesh, ColoursAreClampedIntoTheirBytes) {
  HostScene scene;
  HostTriObject* object = AddMeshObject(scene, {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)},
                                        {{0, 1, 2}, {0, 1, 2}});
  Mesh& mesh = object->GetMesh();
  mesh.setNumMapVerts(0, 3);
  // Each component is scaled by 255, clamped to 0..255 and truncated. 0.5 gives 0x7F, 0.999 gives
  // 0xFE, 0.1 gives 0x19 and 0.2 gives 0x33, while 2.0 clamps to 0xFF and -1.0 and NaN give 0.
  mesh.mapVerts(0)[0] = VertColor(2.0f, -1.0f, 0.5f);
  mesh.mapVerts(0)[1] = VertColor(1.0f, 0.999f, 0.0f);
  mesh.mapVerts(0)[2] = VertColor(std::nanf(""), 0.1f, 0.2f);
  mesh.mapFaces(0)[0] = TVFace(0, 1, 2);
  // Face 1 uses map vertex 3 and 2^31, both past the three colour vertices, so those corners fall
  // back to white; corner 2 reuses vertex 0.
  mesh.mapFaces(0)[1] = TVFace(3, 0x80000000u, 0);
  scene.AddNode("coloured")->SetObject(object);
  ReadHostScene(scene);
  const ExportObject& o = Object("coloured");
  EXPECT_EQ(o.triangles[0].colors[0], 0xFFFF007Fu);
  EXPECT_EQ(o.triangles[0].colors[1], 0xFFFFFE00u);
  EXPECT_EQ(o.triangles[0].colors[2], 0xFF001933u);
  EXPECT_EQ(o.triangles[1].colors[0], 0xFFFFFFFFu) << "no such colour vertex";
  EXPECT_EQ(o.triangles[1].colors[1], 0xFFFFFFFFu);
  EXPECT_EQ(o.triangles[1].colors[2], 0xFFFF007Fu);
}

TEST_F(PluginMesh, FaceNormalsAndSmoothingGroupsAsTheHostHoldsThem) {
  HostScene scene;
  HostTriObject* object = AddTriangle(scene);
  Face face = object->GetMesh().getFace(0);
  // All 32 smoothing-group bits, the top one included, are copied as they are.
  face.smGroup = 0x80000005u;
  object->GetMesh().setFace(0, face);
  HostNode* node = scene.AddNode("tri");
  node->SetTransform(Point3(5, 0, 0), Point3(90, 0, 0));
  node->SetObject(object);
  ReadHostScene(scene);
  const Triangle& t = Object("tri").triangles[0];
  EXPECT_EQ(t.smoothingGroups, 0x80000005u);
  // The host's normal in the object's own space, not converted.
  EXPECT_EQ(t.faceNormal.x, 0.0f);
  EXPECT_EQ(t.faceNormal.y, 0.0f);
  EXPECT_EQ(t.faceNormal.z, 1.0f);
  EXPECT_EQ(t.flags, 0u);
}

TEST_F(PluginMesh, AnEmptyMeshIsStillAMesh) {
  HostScene scene;
  // A tri object with no vertices or faces still counts as geometry, so kObjectNoGeometry stays
  // clear. One material entry is still made for the node.
  scene.AddNode("empty")->SetObject(scene.AddTriObject());
  ReadHostScene(scene);
  const ExportObject& o = Object("empty");
  EXPECT_EQ(o.flags & kObjectNoGeometry, 0u);
  EXPECT_EQ(o.vertexCount, 0);
  EXPECT_EQ(o.triangleCount, 0);
  EXPECT_EQ(tables().materialCount, 1);
}

}  // namespace
