// Mesh scenes for the converter tests: ASCII FBX 7.4 text with meshes, layer
// elements, materials with file textures, skins and blend shapes, written
// from plain descriptions; small TGA images; and a conversion's reading
// stage (import, tables, walk) run on such a file.
#pragma once

#include <string>
#include <vector>

#include "core/scene.h"
#include "fbx2qvt/conv_fixture.h"

struct MeshElement {
  std::string type;       // "Normal", "Tangent", "Binormal", "UV", "Material" or "Smoothing"
  std::string mapping;    // "ByPolygonVertex", "ByVertice", "ByPolygon", "ByEdge", "AllSame"
  std::string reference = "Direct";
  std::vector<double> values;  // 3 per vector, 2 per UV, 1 per smoothing entry; material numbers
  std::vector<int> index;      // IndexToDirect only
  std::string name;
};

struct MeshTexture {
  std::string property;   // "DiffuseColor", "TransparentColor", ...
  std::string fileName;   // absolute name as stored ("" for none)
  std::string relative;   // relative name as stored
  std::string uvSet;
};

struct MeshMaterial {
  std::string name = "mat";
  std::string shading = "lambert";
  double diffuse[3] = {1, 1, 1};
  double factor = 1;
  std::vector<MeshTexture> textures;
};

struct MeshCluster {
  std::string bone;       // "" : no bone model linked
  std::vector<int> indexes;
  std::vector<double> weights;
};

struct MeshShape {
  std::vector<int> indexes;
  std::vector<double> offsets;  // 3 per index
  std::vector<double> normals;  // 3 per index (offsets of the normals); may be empty
};

struct MeshChannel {
  std::string name = "channel";
  std::vector<double> fullWeights;
  std::vector<MeshShape> shapes;
};

struct MeshNode {
  std::string name = "Mesh";
  double translation[3] = {0, 0, 0};
  double rotation[3] = {0, 0, 0};
  double scaling[3] = {1, 1, 1};
  double geoTranslation[3] = {0, 0, 0};
  double geoRotation[3] = {0, 0, 0};
  double geoScaling[3] = {1, 1, 1};
  std::vector<double> points;   // x, y, z per control point
  std::vector<int> polygons;    // corners, each polygon's last one as -(index + 1)
  std::vector<MeshElement> elements;
  std::vector<MeshMaterial> materials;
  bool skin = false;
  std::vector<MeshCluster> clusters;
  bool blendShape = false;
  std::vector<MeshChannel> channels;
};

// One triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with corners 0, 1, 2.
MeshNode MeshTriangle();

std::string MeshFbxText(const std::vector<MeshNode>& nodes);

// A 32-bit uncompressed TGA of width x height pixels (folders made).
void MeshWriteTga(const std::string& path, int width, int height);

// Writes the scene to folder + "scene.fbx" and runs the conversion's reading
// stage on it: manager, import, tables, walk (FixtureState() released first).
// Returns what the walk logged and printed.
std::string MeshReadScene(const std::string& folder, const std::vector<MeshNode>& nodes);
// The same stage on an existing FBX file.
std::string MeshReadFile(const std::string& path);
