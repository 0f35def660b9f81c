/*
 * Writes ASCII FBX 7.4 text from plain MeshNode descriptions and runs the converter's reading
 * stage on such a file. MeshFbxText streams object records into one buffer and connection lines
 * into another, giving every record a fresh id from one counter, then wraps both in header, global
 * settings, Objects and Connections sections. MeshReadScene writes that text to scene.fbx in the
 * given folder and hands the path to MeshReadFile, which releases the previous scene, creates an
 * SDK manager with IO settings, captures stdout, then imports, builds the tables and walks the
 * scene.
 */
#include "fbx2qvt/conv_mesh_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/tga_file.h"
#include "fbx2qvt/conv_fixture.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "platform/fbx/fbxsdk.h"
#include "support/path.h"
#include "core/scene_setup.h"

namespace {

template <class T>
std::string Join(const std::vector<T>& values) {
  std::ostringstream out;
  // The classic locale keeps '.' as decimal point and no digit grouping whatever the global locale
  // is, and 17 digits let every double read back unchanged; for example {1, 0.5} becomes "1,0.5".
  out.imbue(std::locale::classic());
  out.precision(17);
  for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

template <class T>
std::string Array(const char* name, const std::vector<T>& values, const char* indent) {
  // Array("Indexes", {0, 2}, "\t\t") gives "\t\tIndexes: *2 {", then "\t\t\ta: 0,2", then "\t\t}";
  // the count after * is the number of values, not of vectors.
  std::ostringstream out;
  out << indent << name << ": *" << values.size() << " {\n" << indent << "\ta: " << Join(values) << "\n"
      << indent << "}\n";
  return out.str();
}

std::string Triple(const double v[3]) { return Join(std::vector<double>{v[0], v[1], v[2]}); }

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Record names and value names of the layer elements.
struct ElementNames {
  const char* record;
  const char* values;
  const char* index;
};

ElementNames NamesOf(const std::string& type) {
  static const std::map<std::string, ElementNames> names = {
      {"Normal", {"LayerElementNormal", "Normals", "NormalsIndex"}},
      {"Tangent", {"LayerElementTangent", "Tangents", "TangentsIndex"}},
      {"Binormal", {"LayerElementBinormal", "Binormals", "BinormalsIndex"}},
      {"UV", {"LayerElementUV", "UV", "UVIndex"}},
      {"Material", {"LayerElementMaterial", "Materials", ""}},
      {"Smoothing", {"LayerElementSmoothing", "Smoothing", ""}},
  };
  // at() throws std::out_of_range for a type missing from the table; Material and Smoothing have
  // an empty index name because they are never written with an index array.
  return names.at(type);
}

}  // namespace

MeshNode MeshTriangle() {
  MeshNode node;
  node.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  node.polygons = {0, 1, -3};
  return node;
}

std::string MeshFbxText(const std::vector<MeshNode>& nodes) {
  std::ostringstream objects, links;
  objects.imbue(std::locale::classic());
  objects.precision(17);
  // Ids start at 100000 and each record takes the next, so they are unique within one text; id 0
  // in a connection is the scene root.
  long long next = 100000;
  // Shared across all nodes, so a bone name used by clusters of several nodes gets a single
  // LimbNode model.
  std::map<std::string, long long> bones;  // bone models, made once per name
  for (const MeshNode& n : nodes) {
    const long long model = next++, geometry = next++;
    objects << "\tModel: " << model << ", \"Model::" << n.name << "\", \"Mesh\" {\n\t\tProperties70:  {\n"
            << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," << Triple(n.translation) << "\n"
            << "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\"," << Triple(n.rotation) << "\n"
            << "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\"," << Triple(n.scaling) << "\n"
            << "\t\t\tP: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\"," << Triple(n.geoTranslation) << "\n"
            << "\t\t\tP: \"GeometricRotation\", \"Vector3D\", \"Vector\", \"\"," << Triple(n.geoRotation) << "\n"
            << "\t\t\tP: \"GeometricScaling\", \"Vector3D\", \"Vector\", \"\"," << Triple(n.geoScaling) << "\n"
            << "\t\t}\n\t}\n";
    links << "\tC: \"OO\"," << model << ",0\n";
    objects << "\tGeometry: " << geometry << ", \"Geometry::" << n.name << "\", \"Mesh\" {\n"
            << Array("Vertices", n.points, "\t\t") << Array("PolygonVertexIndex", n.polygons, "\t\t");
    std::map<std::string, int> typed;
    for (const MeshElement& e : n.elements) {
      ElementNames names = NamesOf(e.type);
      // typed counts elements per type, so two Normal elements become records 0 and 1 in the order
      // given.
      objects << "\t\t" << names.record << ": " << typed[e.type]++ << " {\n\t\t\tVersion: 101\n"
              << "\t\t\tName: " << Quote(e.name) << "\n"
              << "\t\t\tMappingInformationType: " << Quote(e.mapping) << "\n"
              << "\t\t\tReferenceInformationType: " << Quote(e.reference) << "\n";
      // These values are converted from double to long long (truncating) and get no index array
      // even when the reference is not Direct.
      if (e.type == "Material" || e.type == "Smoothing") {
        std::vector<long long> ints(e.values.begin(), e.values.end());
        objects << Array(names.values, ints, "\t\t\t");
      } else {
        objects << Array(names.values, e.values, "\t\t\t");
        if (e.reference != "Direct") objects << Array(names.index, e.index, "\t\t\t");
      }
      objects << "\t\t}\n";
    }
    objects << "\t}\n";
    // Connection lines name the child first, then the parent: the geometry hangs under its model,
    // as the model hangs under root 0.
    links << "\tC: \"OO\"," << geometry << "," << model << "\n";

    for (const MeshMaterial& m : n.materials) {
      const long long material = next++;
      objects << "\tMaterial: " << material << ", \"Material::" << m.name << "\", \"\" {\n"
              << "\t\tShadingModel: " << Quote(m.shading) << "\n\t\tProperties70:  {\n"
              << "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\"," << Triple(m.diffuse) << "\n"
              << "\t\t\tP: \"DiffuseFactor\", \"Number\", \"\", \"A\"," << Join(std::vector<double>{m.factor}) << "\n"
              << "\t\t}\n\t}\n";
      // Materials are connected in the order of n.materials, each under the node's model.
      links << "\tC: \"OO\"," << material << "," << model << "\n";
      for (const MeshTexture& t : m.textures) {
        const long long texture = next++;
        objects << "\tTexture: " << texture << ", \"Texture::tex" << texture << "\", \"\" {\n"
                << "\t\tType: \"TextureVideoClip\"\n\t\tProperties70:  {\n"
                << "\t\t\tP: \"UVSet\", \"KString\", \"\", \"\", " << Quote(t.uvSet) << "\n\t\t}\n"
                << "\t\tFileName: " << Quote(t.fileName) << "\n"
                << "\t\tRelativeFilename: " << Quote(t.relative) << "\n\t}\n";
        // An "OP" link attaches the texture to the material's property named by t.property, such
        // as DiffuseColor.
        links << "\tC: \"OP\"," << texture << "," << material << ", " << Quote(t.property) << "\n";
      }
    }

    // The skin hangs under the geometry and each cluster under the skin; a cluster with an empty
    // bone name gets no bone link.
    if (n.skin) {
      const long long skin = next++;
      objects << "\tDeformer: " << skin << ", \"Deformer::\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
      links << "\tC: \"OO\"," << skin << "," << geometry << "\n";
      for (const MeshCluster& c : n.clusters) {
        const long long cluster = next++;
        objects << "\tDeformer: " << cluster << ", \"SubDeformer::\", \"Cluster\" {\n\t\tVersion: 100\n"
                << Array("Indexes", c.indexes, "\t\t") << Array("Weights", c.weights, "\t\t") << "\t}\n";
        links << "\tC: \"OO\"," << cluster << "," << skin << "\n";
        if (c.bone.empty()) continue;
        // A bone model is written and linked to the root only the first time its name appears.
        if (!bones.count(c.bone)) {
          const long long bone = next++;
          bones[c.bone] = bone;
          objects << "\tModel: " << bone << ", \"Model::" << c.bone << "\", \"LimbNode\" {\n\t}\n";
          links << "\tC: \"OO\"," << bone << ",0\n";
        }
        links << "\tC: \"OO\"," << bones[c.bone] << "," << cluster << "\n";
      }
    }
    // The blend shape hangs under the geometry, each channel under the blend shape and each shape
    // geometry under its channel, with DeformPercent written as 0.
    if (n.blendShape) {
      const long long blend = next++;
      objects << "\tDeformer: " << blend << ", \"Deformer::blend\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n";
      links << "\tC: \"OO\"," << blend << "," << geometry << "\n";
      for (const MeshChannel& c : n.channels) {
        const long long channel = next++;
        objects << "\tDeformer: " << channel << ", \"SubDeformer::" << c.name << "\", \"BlendShapeChannel\" {\n"
                << "\t\tVersion: 100\n\t\tDeformPercent: 0\n" << Array("FullWeights", c.fullWeights, "\t\t") << "\t}\n";
        links << "\tC: \"OO\"," << channel << "," << blend << "\n";
        for (const MeshShape& s : c.shapes) {
          const long long shape = next++;
          objects << "\tGeometry: " << shape << ", \"Geometry::shape" << shape << "\", \"Shape\" {\n\t\tVersion: 100\n"
                  << Array("Indexes", s.indexes, "\t\t") << Array("Vertices", s.offsets, "\t\t");
          // Shape normals are written only when given, so a shape may carry offsets alone.
          if (!s.normals.empty()) objects << Array("Normals", s.normals, "\t\t");
          objects << "\t}\n";
          links << "\tC: \"OO\"," << shape << "," << channel << "\n";
        }
      }
    }
  }
  std::ostringstream out;
  out << "; FBX 7.4.0 project file\n"
      << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t}\n}\n"
      << "Objects:  {\n" << objects.str() << "}\n"
      << "Connections:  {\n" << links.str() << "}\n";
  return out.str();
}

void MeshWriteTga(const std::string& path, int width, int height) { WriteTestTga(path, width, height); }

std::string MeshReadScene(const std::string& folder, const std::vector<MeshNode>& nodes) {
  const std::string path = folder + "scene.fbx";
  FixtureWriteText(path, MeshFbxText(nodes));
  return MeshReadFile(path);
}

std::string MeshReadFile(const std::string& path) {
  // Releasing first lets one test read several files in turn; the import needs the manager and IO
  // settings made next.
  ConvReleaseScene();
  ConvSceneState& state = ConvState();
  SceneCopyName(state.inputFolder, PathGetFolder(path.c_str()));
  state.manager = FbxManager::Create();
  FbxIOSettings* settings = FbxIOSettings::Create(state.manager, IOSROOT);
  state.manager->SetIOSettings(settings);
  // Capturing starts before the import so that both the import's and the walk's printing end up in
  // the returned text.
  FixtureCaptureStdout();
  // Failures are reported but the stage goes on to the walk and still returns what was captured.
  EXPECT_EQ(ConvImportFbxFile(path.c_str()), 0);
  EXPECT_EQ(ConvCreateTables(state.tables), 0);
  ConvWalkScene();
  return FixtureCapturedStdout();
}
