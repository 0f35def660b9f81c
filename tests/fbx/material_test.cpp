// Materials and textures: classes by shading model, legacy property names,
// textures on properties (7.x links and 6.x layer elements), file names
// resolved beside the file, embedded media written to "<base>.fbm/".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "platform/fbx/scene/fbx_graph.h"
#include "platform/fbx/scene/fbx_property.h"
#include "support/thread_pool.h"

namespace {

// Relative texture names come as stored (Windows separators) on Windows and
// with '/' elsewhere; the expectations below are written with '/'.
std::string LocalPath(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

const char kMaterialScene[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Definitions:  {
	ObjectType: "Material" {
		Count: 3
		PropertyTemplate: "FbxSurfacePhong" {
			Properties70:  {
				P: "SpecularColor", "Color", "", "A",0.25,0.25,0.25
				P: "DiffuseColor", "Color", "", "A",0.8,0.8,0.8
			}
		}
	}
}
Objects:  {
	Geometry: 100, "Geometry::Quad", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
	}
	Model: 200, "Model::Quad", "Mesh" {
	}
	Material: 300, "Material::Old", "" {
		ShadingModel: "Lambert"
		Properties70:  {
			P: "Diffuse", "Vector3D", "Vector", "",1,0,0
			P: "DiffuseFactor", "Number", "", "A",0.5
		}
	}
	Material: 301, "Material::Shiny", "" {
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0,1,0
			P: "Diffuse", "Vector3D", "Vector", "",9,9,9
		}
	}
	Material: 302, "Material::Toon", "" {
		ShadingModel: "toon"
	}
	Texture: 400, "Texture::Wood", "" {
		Properties70:  {
			P: "UVSet", "KString", "", "", "second"
		}
		FileName: "/nowhere/wood.png"
		RelativeFilename: "maps\wood.png"
	}
	Texture: 401, "Texture::Gloss", "" {
		FileName: ""
		RelativeFilename: "gloss.png"
	}
	LayeredTexture: 402, "LayeredTexture::Mix", "" {
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",300,200
	C: "OO",301,200
	C: "OO",302,200
	C: "OP",400,300, "Diffuse"
	C: "OP",402,301, "DiffuseColor"
	C: "OP",401,301, "SpecularFactor"
	C: "OO",400,402
}
)";

std::string WriteScene(const ScratchDir& dir, const std::string& text) {
  const std::string path = dir.File("scene.fbx");
  WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  return path;
}

TEST(FbxMaterial, ClassesPropertiesAndTextures) {
  ScratchDir dir;
  FbxImportedScene f(WriteScene(dir, kMaterialScene));
  ASSERT_TRUE(f.initialized) << f.error;
  FbxNode* node = f.Find("Quad");
  ASSERT_EQ(node->GetMaterialCount(), 3);
  EXPECT_EQ(node->GetMaterial(3), nullptr);

  FbxSurfaceMaterial* old = node->GetMaterial(0);
  FbxSurfaceLambert* lambert = FbxCast<FbxSurfaceLambert>(old);
  ASSERT_NE(lambert, nullptr);
  EXPECT_EQ(FbxCast<FbxSurfacePhong>(old), nullptr);
  EXPECT_STREQ(old->ShadingModel.Get().Buffer(), "Lambert");
  // Only the legacy name on the material: it stands for the current one,
  // before the template's value.
  EXPECT_EQ(lambert->Diffuse.Get()[0], 1.0);
  EXPECT_EQ(lambert->DiffuseFactor.Get(), 0.5);
  EXPECT_EQ(lambert->TransparencyFactor.Get(), 0.0);  // default
  EXPECT_TRUE(old->FindProperty("DiffuseColor").IsValid());
  EXPECT_FALSE(old->FindProperty("NoSuchProperty").IsValid());
  FbxFileTexture* wood = FbxCast<FbxFileTexture>(old->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0));
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(old->FindProperty("Diffuse").GetSrcObject<FbxTexture>(0), wood);
  EXPECT_STREQ(wood->UVSet.Get().Buffer(), "second");
  EXPECT_STREQ(wood->GetFileName(), "/nowhere/wood.png");  // nothing found: as stored
  EXPECT_EQ(wood->GetRelativeFileName(), LocalPath("maps/wood.png"));

  FbxSurfaceMaterial* shiny = node->GetMaterial(1);
  FbxSurfacePhong* phong = FbxCast<FbxSurfacePhong>(shiny);
  ASSERT_NE(phong, nullptr);
  EXPECT_NE(FbxCast<FbxSurfaceLambert>(shiny), nullptr);  // a Phong is a Lambert
  EXPECT_EQ(phong->Diffuse.Get()[1], 1.0);                 // the current name wins
  EXPECT_EQ(phong->DiffuseFactor.Get(), 1.0);
  EXPECT_EQ(phong->Specular.Get()[0], 0.25);               // from the template
  EXPECT_EQ(phong->Shininess.Get(), 20.0);
  // A layered texture is a texture but not a file texture.
  FbxTexture* mix = shiny->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0);
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(FbxCast<FbxFileTexture>(mix), nullptr);
  EXPECT_NE(FbxCast<FbxLayeredTexture>(mix), nullptr);
  FbxFileTexture* gloss = FbxCast<FbxFileTexture>(shiny->FindProperty("SpecularFactor").GetSrcObject<FbxTexture>(0));
  ASSERT_NE(gloss, nullptr);
  EXPECT_STREQ(gloss->GetFileName(), "");
  EXPECT_STREQ(gloss->UVSet.Get().Buffer(), "default");
  EXPECT_EQ(shiny->FindProperty("TransparentColor").GetSrcObject<FbxTexture>(0), nullptr);

  FbxSurfaceMaterial* toon = node->GetMaterial(2);
  EXPECT_EQ(FbxCast<FbxSurfaceLambert>(toon), nullptr);
  EXPECT_TRUE(toon->FindProperty("DiffuseColor").IsValid());  // from the template
  EXPECT_FALSE(toon->FindProperty("BumpFactor").IsValid());   // not a Lambert: no defaults
}

// A scene of many models, each with a material of its own (Phong, Lambert
// or neither, with properties of their own and from the templates) and
// every third with a texture on its diffuse colour.
std::string ManyMaterialsScene(int models) {
  std::string t = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nDefinitions:  {\n"
                  "\tObjectType: \"Material\" {\n\t\tPropertyTemplate: \"FbxSurfacePhong\" {\n\t\t\tProperties70:  {\n"
                  "\t\t\t\tP: \"SpecularColor\", \"Color\", \"\", \"A\",0.25,0.25,0.25\n\t\t\t}\n\t\t}\n\t}\n"
                  "\tObjectType: \"Model\" {\n\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
                  "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1\n\t\t\t}\n\t\t}\n\t}\n}\nObjects:  {\n";
  std::string links;
  const char* shading[] = {"phong", "Lambert", "toon"};
  for (int k = 0; k < models; ++k) {
    const std::string id = std::to_string(1000 + 10 * k), n = std::to_string(k);
    t += "\tModel: " + id + ", \"Model::M" + n + "\", \"Mesh\" {\n\t\tProperties70:  {\n\t\t\tP: \"Lcl Translation\", "
         "\"Lcl Translation\", \"\", \"A\"," + n + ",0,1\n\t\t}\n\t}\n";
    t += "\tMaterial: " + id + "1, \"Material::Mat" + n + "\", \"\" {\n\t\tShadingModel: \"" + shading[k % 3] +
         "\"\n\t\tProperties70:  {\n\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",0." + n + ",1,0\n" +
         (k % 2 ? "\t\t\tP: \"Diffuse\", \"Vector3D\", \"Vector\", \"\",9," + n + ",9\n" : "") +
         "\t\t\tP: \"ShininessExponent\", \"Number\", \"\", \"A\"," + n + "\n\t\t}\n\t}\n";
    links += "\tC: \"OO\"," + id + ",0\n\tC: \"OO\"," + id + "1," + id + "\n";
    if (k % 3 == 0) {
      t += "\tTexture: " + id + "2, \"Texture::T" + n + "\", \"\" {\n\t\tFileName: \"/nowhere/t" + n + ".png\"\n\t}\n";
      links += "\tC: \"OP\"," + id + "2," + id + "1, \"DiffuseColor\"\n";
    }
  }
  return t + "}\nConnections:  {\n" + links + "}\n";
}

// What a scene's graph and materials read as: the same on one thread as on
// four (the objects' properties and the materials are read side by side).
TEST(FbxMaterial, ManyMaterialsReadAlikeOnAnyThreadCount) {
  ScratchDir dir;
  const std::string path = WriteScene(dir, ManyMaterialsScene(300));
  std::string seen[2];
  for (int pass = 0; pass < 2; ++pass) {
    ThreadPoolSetThreadCount(pass == 0 ? 1 : 4);
    fbx::Graph graph;
    std::string error;
    ASSERT_EQ(0, fbx::GraphLoadFile(path.c_str(), graph, error)) << error;
    std::string& out = seen[pass];
    out = fbx::GraphDump(graph, true);
    FbxImportedScene f(path);
    ASSERT_TRUE(f.initialized && f.imported) << f.error;
    for (int i = 1; i < f.scene->GetNodeCount(); ++i) {
      FbxNode* node = f.scene->GetNode(i);
      ASSERT_EQ(1, node->GetMaterialCount());
      FbxSurfaceMaterial* m = node->GetMaterial(0);
      FbxSurfaceLambert* lambert = FbxCast<FbxSurfaceLambert>(m);
      FbxSurfacePhong* phong = FbxCast<FbxSurfacePhong>(m);
      out += std::string(node->GetName()) + " " + m->GetName() + " " + m->ShadingModel.Get().Buffer();
      if (lambert) out += " d" + std::to_string(lambert->Diffuse.Get()[0]) + "," + std::to_string(lambert->Diffuse.Get()[1]);
      if (phong) out += " s" + std::to_string(phong->Specular.Get()[0]) + " e" + std::to_string(phong->Shininess.Get());
      if (FbxTexture* t = m->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0)) out += std::string(" t") + t->GetName();
      out += "\n";
    }
  }
  ThreadPoolSetThreadCount(0);
  EXPECT_NE(seen[0].find("M299 Mat299 toon\n"), std::string::npos);
  EXPECT_NE(seen[0].find("M298 Mat298 Lambert d0.298000,1.000000\n"), std::string::npos);
  EXPECT_NE(seen[0].find("Mat297 phong d0.297000,1.000000 s0.250000 e297.000000 tT297"), std::string::npos);
  EXPECT_EQ(seen[0], seen[1]);
}

// A relative name found beside the FBX file is used when the absolute one
// is missing.
// A property's numbers: up to four kept in place, more on the heap. Every
// count on both sides of four reads back the same through a copy, an
// assignment and a refill after clear().
TEST(FbxMaterial, PropertyNumbersOfAnyCount) {
  for (size_t count = 0; count <= 17; ++count) {
    fbx::PropertyNumbers numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(0.5 * static_cast<double>(i) - 1.0);
    fbx::PropertyNumbers copy(numbers);
    fbx::PropertyNumbers assigned = {9.0};
    assigned = numbers;
    for (const fbx::PropertyNumbers* n : {&numbers, &copy, &assigned}) {
      ASSERT_EQ(count, n->size()) << count;
      EXPECT_EQ(count == 0, n->empty());
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(0.5 * static_cast<double>(i) - 1.0, (*n)[i]) << count << " " << i;
    }
    numbers.clear();
    EXPECT_TRUE(numbers.empty());
    numbers = {1.0, 2.0, 3.0};
    ASSERT_EQ(3u, numbers.size());
    EXPECT_EQ(3.0, numbers[2]);
    EXPECT_EQ(copy.size(), count);  // the copy keeps its own numbers
  }
}

TEST(FbxMaterial, RelativeFileNameResolvedBesideTheFile) {
  ScratchDir dir;
  const std::string path = WriteScene(dir, kMaterialScene);
  WriteFileBytes(dir.File("gloss.png"), {1, 2, 3});
  FbxImportedScene f(path);
  FbxSurfaceMaterial* shiny = f.Find("Quad")->GetMaterial(1);
  FbxFileTexture* gloss = FbxCast<FbxFileTexture>(shiny->FindProperty("SpecularFactor").GetSrcObject<FbxTexture>(0));
  EXPECT_EQ(std::string(gloss->GetFileName()), dir.File("gloss.png"));
}

// 6.x: textures linked to the model, bound to the material's channels by
// the texture layer elements; the same textures as 7.5 links give.
TEST(FbxMaterial, LegacyTextureLayersMatchTheLinks) {
  const char* const properties[] = {"DiffuseColor", "TransparentColor", "SpecularColor", "EmissiveColor",
                                    "AmbientColor", "ReflectionColor"};
  std::vector<std::string> reference;
  for (const char* file : {"maya_textured_cube_7500_ascii.fbx", "maya_textured_cube_7500_binary.fbx",
                           "maya_textured_cube_6100_ascii.fbx", "maya_textured_cube_6100_binary.fbx"}) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    FbxSurfaceMaterial* m = f.FirstMeshNode()->GetMaterial(0);
    ASSERT_NE(FbxCast<FbxSurfacePhong>(m), nullptr);
    std::vector<std::string> names;
    for (const char* p : properties) {
      FbxFileTexture* t = FbxCast<FbxFileTexture>(m->FindProperty(p).GetSrcObject<FbxTexture>(0));
      names.push_back(t ? std::string(t->GetRelativeFileName()) + " " + t->UVSet.Get().Buffer() : "none");
    }
    EXPECT_EQ(names[0], LocalPath("textures/checkerboard_diffuse.png map1"));
    if (reference.empty()) {
      reference = names;
    } else {
      EXPECT_EQ(names, reference);
    }
  }
}

// Embedded media: written once beside a copy of the file, found by the
// texture; not written when the switch is off.
TEST(FbxMaterial, EmbeddedMediaWrittenBesideTheFile) {
  ScratchDir dir;
  const std::string path = dir.File("cube.fbx");
  const std::vector<unsigned char> bytes = ReadFileBytes(FbxTestPath("max2009_cube_texture_6100_binary.fbx"));
  ASSERT_FALSE(bytes.empty());
  WriteFileBytes(path, bytes);
  {
    FbxImportedScene f(path, false);
    FbxFileTexture* t = FbxCast<FbxFileTexture>(
        f.FirstMeshNode()->GetMaterial(0)->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(FileExists(dir.File("cube.fbm/tiny_clouds.png")));
  }
  FbxImportedScene f(path, true);
  FbxFileTexture* t = FbxCast<FbxFileTexture>(
      f.FirstMeshNode()->GetMaterial(0)->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t->GetFileName()), dir.File("cube.fbm/tiny_clouds.png"));
  const std::vector<unsigned char> png = ReadFileBytes(t->GetFileName());
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(ListFolder(dir.File("cube.fbm")), std::vector<std::string>{"tiny_clouds.png"});
}

TEST(FbxMaterial, EmbeddedMediaNames) {
  struct Case {
    const char* stored;
    const char* written;
  };
  const Case cases[] = {
      {"textures\\wood.png", "wood.png"}, {"../../../etc/wood.png", "wood.png"}, {"C:\\maps\\a.tga", "a.tga"},
      {"..", ""},  {"maps/", ""},  {"a:b.png", ""},  {"tab\there.png", ""},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fbx::EmbeddedMediaFileName(c.stored), c.written) << c.stored;
  EXPECT_EQ(fbx::EmbeddedMediaFolder("/data/cars/car.v2.fbx"), "/data/cars/car.v2.fbm/");
  EXPECT_EQ(fbx::EmbeddedMediaFolder("car.fbx"), "car.fbm/");
}

}  // namespace
