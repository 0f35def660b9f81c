// Files older than FBX 6.0: their layout (models that carry their geometry,
// nest their materials, textures, skin links and shapes, and name their
// children) read into the graph a 6.x save of the same scene gives, in both
// encodings; the counts that decide what the old fields map to; and what is
// read around in a damaged one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "platform/fbx/scene/fbx_graph.h"
#include "platform/fbx/fbxsdk.h"

namespace {

std::string Dump(const std::string& name) {
  fbx::Graph g;
  std::string error;
  EXPECT_EQ(0, fbx::GraphLoadFile(FbxTestPath(name.c_str()).c_str(), g, error)) << error;
  EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();
  return fbx::GraphDump(g, false);
}

// Names as binary files of the old layout write them: "Box01" for
// "Model::Box01".
void StripClassNames(fbx::Node& node) {
  for (fbx::Value& v : node.values) {
    if (v.type != 'S') continue;
    for (const char* prefix : {"Model::", "Material::", "Texture::", "Video::"}) {
      if (v.text.rfind(prefix, 0) == 0) v.text = v.text.substr(std::strlen(prefix));
    }
  }
  for (fbx::Node& child : node.children) StripClassNames(child);
}

// The hand-made rig in the old layout gives the very graph of its 6.1 save:
// the same objects with the same properties, the same links in the same
// order. So does the old layout written in binary, names without their class.
TEST(FbxOldLayout, GraphIsTheGraphOfTheNewerSave) {
  const std::string newer = Dump("handmade_rig_6100_ascii.fbx");
  EXPECT_EQ(Dump("handmade_rig_5800_ascii.fbx"), newer);

  fbx::Document doc;
  std::string error;
  ASSERT_EQ(0, fbx::DocumentLoadFile(FbxTestPath("handmade_rig_5800_ascii.fbx").c_str(), doc, error)) << error;
  StripClassNames(doc.root);
  for (bool big : {false, true}) {
    const std::vector<uint8_t> bytes = FbxWriteBinary(doc, {5800, big, false});
    fbx::Graph g;
    ASSERT_EQ(0, fbx::GraphParse(bytes.data(), bytes.size(), "rig.fbx", g, error)) << error;
    EXPECT_EQ(g.version, 5800);
    EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();
    EXPECT_EQ(fbx::GraphDump(g, false), newer);
  }
}

// What the scene layer makes of the old rig: the tree, the skin, the blend
// shape, the materials with their texture, the take.
TEST(FbxOldLayout, RigReadsWhole) {
  FbxImportedScene f(FbxTestPath("handmade_rig_5800_ascii.fbx"));
  ASSERT_TRUE(f.initialized) << f.error;
  EXPECT_EQ(f.Warnings(), "");
  FbxNode* root = f.scene->GetRootNode();
  ASSERT_EQ(root->GetChildCount(), 1);
  FbxNode* rig = root->GetChild(0);
  EXPECT_STREQ(rig->GetName(), "Rig");
  EXPECT_EQ(rig->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eNull);
  ASSERT_EQ(rig->GetChildCount(), 2);
  EXPECT_STREQ(rig->GetChild(0)->GetName(), "Body");
  EXPECT_STREQ(rig->GetChild(1)->GetName(), "Bone1");
  EXPECT_EQ(rig->GetChild(1)->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eSkeleton);
  EXPECT_STREQ(rig->GetChild(1)->GetChild(0)->GetName(), "Bone2");

  FbxNode* body = f.Find("Body");
  FbxMesh* mesh = body->GetMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetControlPointsCount(), 8);
  EXPECT_EQ(mesh->GetPolygonCount(), 6);
  const FbxLayerElementMaterial* materials = mesh->GetElementMaterial(0);
  ASSERT_NE(materials, nullptr);
  EXPECT_EQ(materials->GetMappingMode(), FbxLayerElement::eByPolygon);
  EXPECT_EQ(materials->GetIndexArray().GetAt(2), 1);
  ASSERT_EQ(body->GetMaterialCount(), 2);
  FbxSurfaceMaterial* paint = body->GetMaterial(0);
  FbxSurfaceMaterial* chrome = body->GetMaterial(1);
  EXPECT_STREQ(paint->GetName(), "Paint");
  ASSERT_NE(FbxCast<FbxSurfacePhong>(paint), nullptr);
  EXPECT_DOUBLE_EQ(FbxCast<FbxSurfacePhong>(paint)->Diffuse.Get()[0], 0.8);
  FbxFileTexture* checker =
      FbxCast<FbxFileTexture>(paint->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0));
  ASSERT_NE(checker, nullptr);
  EXPECT_STREQ(checker->GetRelativeFileName(), "checker.tga");
  EXPECT_EQ(chrome->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0), nullptr);
  EXPECT_NE(FbxCast<FbxSurfaceLambert>(chrome), nullptr);

  ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
  FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
  ASSERT_EQ(skin->GetClusterCount(), 2);
  EXPECT_EQ(skin->GetCluster(0)->GetLink(), f.Find("Bone1"));
  EXPECT_EQ(skin->GetCluster(1)->GetLink(), f.Find("Bone2"));
  EXPECT_EQ(skin->GetCluster(1)->GetControlPointIndicesCount(), 4);
  EXPECT_DOUBLE_EQ(skin->GetCluster(1)->GetControlPointWeights()[0], 0.75);
  EXPECT_EQ(skin->GetCluster(0)->GetLinkMode(), FbxCluster::eTotalOne);

  ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
  FbxBlendShape* shapes = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
  ASSERT_EQ(shapes->GetBlendShapeChannelCount(), 1);
  FbxShape* bulge = shapes->GetBlendShapeChannel(0)->GetTargetShape(0);
  ASSERT_NE(bulge, nullptr);
  EXPECT_DOUBLE_EQ(bulge->GetControlPoints()[7][2], 1.5);
  EXPECT_DOUBLE_EQ(bulge->GetControlPoints()[0][2], -1.0);

  // The static transform: Rig's own channels; Bone2's from the take.
  FbxAnimEvaluator* e = f.scene->GetAnimationEvaluator();
  EXPECT_NEAR(e->GetNodeGlobalTransform(rig).GetT()[0], 10.0, 1e-12);
  EXPECT_NEAR(e->GetNodeLocalTransform(f.Find("Bone2")).GetT()[1], 2.0, 1e-12);
  // The take: Rig's X from 10 to 20 and Bone2 turning 45 degrees about Z over
  // one second, at 30 frames per second.
  EXPECT_EQ(f.scene->GetGlobalSettings().GetTimeMode(), FbxTime::eFrames30);
  ASSERT_EQ(f.scene->GetAnimStackCount(), 1);
  FbxTakeInfo* take = f.scene->GetTakeInfo("Take 001");
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->mLocalTimeSpan.GetStop().Get(), 46186158000LL);
  FbxTime half;
  half.SetSecondDouble(0.5);
  EXPECT_NEAR(e->GetNodeGlobalTransform(rig, half).GetT()[0], 15.0, 1e-9);
  FbxTime end;
  end.SetSecondDouble(1.0);
  EXPECT_NEAR(f.Find("Bone2")->EvaluateTransformValues(end).rotation[2], 45.0, 1e-9);
}

// 3ds Max 7's FBX 5.0 cube: a "Fbx_Root" null turned -90 degrees about X
// (its own channels) above the box, whose normals are one per control point.
TEST(FbxOldLayout, Max7CubeOfVersion5) {
  FbxImportedScene f(FbxTestPath("max7_cube_5000_binary.fbx"));
  ASSERT_TRUE(f.initialized) << f.error;
  EXPECT_EQ(f.Warnings(), "");
  FbxNode* root = f.Find("Fbx_Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eNull);
  EXPECT_NEAR(root->GetTransformValues().rotation[0], -90.0, 1e-12);
  FbxNode* box = f.Find("Box01");
  ASSERT_EQ(box->GetParent(), root);
  const FbxLayerElementNormal* normals = box->GetMesh()->GetElementNormal(0);
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->GetMappingMode(), FbxLayerElement::eByControlPoint);
  EXPECT_EQ(normals->GetDirectArray().GetCount(), 8);
  const FbxLayerElementUV* uvs = box->GetMesh()->GetElementUV(0);
  ASSERT_NE(uvs, nullptr);
  EXPECT_EQ(uvs->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
  EXPECT_EQ(uvs->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
  EXPECT_EQ(f.scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 1.0);
}

// One old-layout scene around a mesh whose fields vary.
std::string OldScene(int version, const std::string& meshFields, const std::string& more = "") {
  return "; FBX old layout\nFBXHeaderExtension:  {\n\tFBXVersion: " + std::to_string(version) +
         "\n}\nModel: \"Model::Tri\" {\n\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 2,1,-1\n" + meshFields +
         "}\n" + more;
}

// The scene of an old-layout text, imported as the converter imports.
struct OldImport {
  ScratchDir dir;
  std::unique_ptr<FbxImportedScene> scene;
  explicit OldImport(const std::string& text) {
    scene = std::make_unique<FbxImportedScene>(dir.Write("old.fbx", text));
    EXPECT_TRUE(scene->initialized) << scene->error;
  }
  FbxMesh* Mesh() const { return scene->FirstMeshNode() ? scene->FirstMeshNode()->GetMesh() : nullptr; }
};

// Normals hold one vector per control point or per corner, whichever their
// count fits; where it fits both, files before 5.8 mean control points. UVs
// ("ByPolygon" in old files even when they are one per corner) follow their
// index, else their own count. A count that fits nothing is left out with a
// warning.
TEST(FbxOldLayout, CountsDecideWhatTheOldFieldsMapTo) {
  const std::string three = "\tNormals: 0,0,1,0,0,1,0,0,1\n";
  for (int version : {5000, 5800}) {
    OldImport old(OldScene(version, three));
    ASSERT_NE(old.Mesh(), nullptr);
    ASSERT_NE(old.Mesh()->GetElementNormal(0), nullptr);
    EXPECT_EQ(old.Mesh()->GetElementNormal(0)->GetMappingMode(),
              version < 5800 ? FbxLayerElement::eByControlPoint : FbxLayerElement::eByPolygonVertex);
  }
  {
    OldImport old(OldScene(5800, "\tNormals: 0,0,1,0,0,1\n"));
    ASSERT_NE(old.Mesh(), nullptr);
    EXPECT_EQ(old.Mesh()->GetElementNormal(0), nullptr);
    EXPECT_NE(old.scene->Warnings().find("old.fbx: 'Model::Tri': \"Normals\" holds 2 values for 3 control points, "
                                         "3 corners and 1 polygons; left out"),
              std::string::npos)
        << old.scene->Warnings();
  }
  const struct {
    std::string fields;
    FbxLayerElement::EMappingMode mapping;
    FbxLayerElement::EReferenceMode reference;
  } uvCases[] = {
      {"\tGeometryUVInfo: {\n\tMappingInformationType: \"ByPolygon\"\n\tTextureUV: 0,0,1,1\n"
       "\tTextureUVVerticeIndex: 0,1,1\n}\n",
       FbxLayerElement::eByPolygonVertex, FbxLayerElement::eIndexToDirect},
      {"\tGeometryUVInfo: {\n\tMappingInformationType: \"ByVertice\"\n\tTextureUV: 0,0,1,0,0,1\n}\n",
       FbxLayerElement::eByControlPoint, FbxLayerElement::eDirect},
      {"\tGeometryUVInfo: {\n\tMappingInformationType: \"ByPolygon\"\n\tTextureUV: 0,0,1,0,0,1\n}\n",
       FbxLayerElement::eByPolygonVertex, FbxLayerElement::eDirect},
  };
  for (const auto& c : uvCases) {
    SCOPED_TRACE(c.fields);
    OldImport old(OldScene(5800, c.fields));
    ASSERT_NE(old.Mesh(), nullptr);
    const FbxLayerElementUV* uv = old.Mesh()->GetElementUV(0);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetMappingMode(), c.mapping);
    EXPECT_EQ(uv->GetReferenceMode(), c.reference);
    EXPECT_EQ(old.scene->Warnings(), "");
  }
  // Vertex colours: four numbers each, here one per control point.
  OldImport coloured(OldScene(5800, "\tVertexColorInfo: {\n\tMappingInformationType: \"ByVertice\"\n"
                                    "\tColors: 1,0,0,1,0,1,0,1,0,0,1,0.5\n}\n"));
  ASSERT_NE(coloured.Mesh(), nullptr);
  const FbxLayerElementVertexColor* colours = coloured.Mesh()->GetElementVertexColor(0);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetMappingMode(), FbxLayerElement::eByControlPoint);
  ASSERT_EQ(colours->GetDirectArray().GetCount(), 3);
  EXPECT_DOUBLE_EQ(colours->GetDirectArray().GetAt(2).mAlpha, 0.5);
}

// Names that name nothing are read around with a warning; the frame rate of
// the old settings becomes the time mode (a rate of no mode: custom).
TEST(FbxOldLayout, DamageIsReadAroundAndFrameRatesKept) {
  OldImport old(OldScene(5800, "\tTexture: \"Texture::Wood\" {\n\tMedia: \"Video::Gone\"\n}\n"
                               "\tChildren: \"Model::Nobody\"\n",
                         "Settings:  {\n\tFrameRate: \"12\"\n}\n"));
  const std::string warnings = old.scene->Warnings();
  EXPECT_NE(warnings.find("'Model::Tri' names child 'Nobody', which the file does not hold"), std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("'Texture::Wood' names video 'Video::Gone', which the file does not hold"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(old.scene->scene->GetRootNode()->GetChildCount(), 1);
  EXPECT_EQ(old.scene->scene->GetGlobalSettings().GetTimeMode(), FbxTime::eCustom);
  EXPECT_DOUBLE_EQ(old.scene->scene->GetGlobalSettings().GetFrameRate(), 12.0);
  OldImport pal(OldScene(5800, "", "Settings:  {\n\tFrameRate: \"25\"\n}\n"));
  EXPECT_EQ(pal.scene->scene->GetGlobalSettings().GetTimeMode(), FbxTime::ePAL);

  // No version in the file, models and no Objects: the old layout.
  std::string unversioned = OldScene(5800, "");
  unversioned.replace(unversioned.find("\tFBXVersion: 5800\n"), 18, "");
  OldImport bare(unversioned);
  EXPECT_NE(bare.Mesh(), nullptr);
}

// Damaged old-layout files (random bytes changed in the hand-made rig and the
// shared 5.x files) are refused with a message naming the file or read into
// a scene whose every node, mesh and deformer can be used; never a crash.
TEST(FbxOldLayout, RandomDamageNeverCrashes) {
  uint32_t seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  ScratchDir dir;
  const std::string path = dir.File("hit.fbx");
  for (const char* name : {"handmade_rig_5800_ascii.fbx", "max2009_cube_texture_5800_binary.fbx",
                           "max7_cube_5000_binary.fbx"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = FbxReadBytes(FbxTestPath(name));
    ASSERT_FALSE(original.empty());
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = original;
      const int hits = 1 + static_cast<int>(next() % 4);
      for (int h = 0; h < hits; ++h) {
        const size_t at = next() % bytes.size();
        switch (next() % 3) {
          case 0: bytes[at] = static_cast<uint8_t>(next()); break;
          case 1: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
          default: bytes[at] = static_cast<uint8_t>("0{}:,\"*;\n-"[next() % 10]); break;
        }
      }
      WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
      FbxImportedScene f(path);
      if (!f.initialized) {
        ASSERT_EQ(f.error.rfind(path + ": ", 0), 0u) << f.error;
        continue;
      }
      FbxAnimEvaluator* e = f.scene->GetAnimationEvaluator();
      FbxTime half;
      half.SetSecondDouble(0.5);
      for (int i = 0; i < f.scene->GetNodeCount(); ++i) {
        FbxNode* node = f.scene->GetNode(i);
        e->GetNodeGlobalTransform(node);
        e->GetNodeGlobalTransform(node, half);
        for (int m = 0; m < node->GetMaterialCount(); ++m) node->GetMaterial(m)->FindProperty("DiffuseColor");
        FbxMesh* mesh = node->GetMesh();
        if (!mesh) continue;
        FbxGeometryConverter converter(f.manager);
        FbxMesh* triangles = static_cast<FbxMesh*>(converter.Triangulate(mesh, false));
        if (triangles) converter.ComputeEdgeSmoothingFromNormals(triangles);
        for (int d = 0; d < mesh->GetDeformerCount(); ++d) ASSERT_NE(mesh->GetDeformer(d), nullptr);
      }
    }
  }
}

}  // namespace
