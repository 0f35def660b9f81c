// Writes the large FBX scenes that bench_fbx_load measures, each as binary
// FBX 7.4 (zlib arrays, as the DCC exporters write them) and as ASCII FBX
// 7.4, laid out the way the common exporters lay them out (per-corner
// normals, indexed UVs, one material element, the "Edges" list, sparse
// shape targets, baked animation curves of one attribute each):
//
//   grid_1m        one mesh of 1,000,000 triangles (500,000 quads) with
//                  normals and UVs, a rolling height field
//   objects_1000   1,000 meshes of 800 triangles each, sharing a material
//   tiny_5000      5,000 cubes, each with a material of its own
//   character      a 100-bone skinned body (100 rings of 100 vertices) with
//                  a 2,000-frame animation of every bone
//   shapes_20      a mesh of 80,000 triangles with 20 shape keys, each
//                  moving about a quarter of the vertices
//
// Deterministic: every value is a function of its position, so two runs
// write the same bytes.
//   make_fbx_scenes <folder> [scene]   (writes <name>_binary.fbx, <name>_ascii.fbx;
//                                       grid_100k and grid_3m, the growth grids,
//                                       binary only and only when named)
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "fixtures/fbx_fixture.h"
#include "platform/fbx/document/fbx_document.h"

namespace {

using fbx::Node;
using fbx::Value;

// The KTime units in one second; BuildCharacter divides it by 30 for one frame: 46186158000 / 30 =
// 1539538600 ticks, and the last of 2,000 frames falls at 1999 × 1539538600 = 3,077,537,661,400.
constexpr int64_t kTicksPerSecond = 46186158000LL;

// A string of type 'S'; object names also pass through here in their name, "\0\1", class form,
// which AsciiWriter splits again.
Value Text(const std::string& s) {
  Value v;
  v.type = 'S';
  v.text = s;
  return v;
}
// The type defaults to 'I'; ids and times are given 'L', and the Shading record passes the
// character 'T' with type 'C'.
Value Int(int64_t i, char type = 'I') {
  Value v;
  v.type = type;
  v.integer = i;
  return v;
}
Value Real(double d) {
  Value v;
  v.type = 'D';
  v.real = d;
  return v;
}
// Reals are held as doubles whatever the type: the binary writer narrows
// 'f' arrays as it writes them, the ASCII writer prints the numbers given.
Value Reals(const std::vector<double>& d, char type = 'd') {
  Value v;
  // Reals are always stored as 'd' first and only then relabelled, so an 'f' array still holds the
  // full doubles given.
  fbx::ValueSetReals(v, 'd', d);
  v.type = type;
  return v;
}
// Unlike Reals, the type goes straight to ValueSetInts: 'i' by default, 'l' for the KeyTime
// arrays.
Value Ints(const std::vector<int64_t>& i, char type = 'i') {
  Value v;
  fbx::ValueSetInts(v, type, i);
  return v;
}

// Values and children are taken by value and moved in, so callers can hand over large arrays
// without a second copy.
Node Make(const char* name, std::vector<Value> values = {}, std::vector<Node> children = {}) {
  Node n;
  n.name = name;
  n.values.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  n.children.assign(std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
  return n;
}

// An object name as binary files write it; the ASCII writer turns it into
// "Class::Name".
std::string ObjectName(const std::string& name, const char* cls) { return name + std::string("\0\1", 2) + cls; }

// "P:" property records.
Node P(const char* name, const char* type, const char* label, const char* flags, std::vector<Value> values) {
  // The four leading texts are the property's name, type, label and flags; the property's own
  // values follow them.
  std::vector<Value> all = {Text(name), Text(type), Text(label), Text(flags)};
  for (Value& v : values) all.push_back(std::move(v));
  return Make("P", std::move(all));
}
// The type is the property's own name, as in "Lcl Translation", with the "A" flag.
Node Vector3(const char* name, double x, double y, double z) {
  return P(name, name, "", "A", {Real(x), Real(y), Real(z)});
}

// Collects objects and connections in the order they are made; Assemble moves both into the
// document, so a Scene serves one file.
struct Scene {
  std::vector<Node> objects;
  std::vector<Node> connections;
  std::vector<std::pair<std::string, int>> counts;  // Definitions: element, count
  // Ids start high and only grow, so 0 stays free to mean the scene root as a Link parent.
  int64_t nextId = 1000000;
  int64_t stopTicks = 0;  // animation length, 0 for none

  int64_t Id() { return nextId++; }
  // A linear scan keeps element types in first-seen order for Definitions; the scenes here use at
  // most nine kinds, so the scan stays short even with thousands of objects.
  void Count(const char* element) {
    for (auto& c : counts)
      if (c.first == element) {
        ++c.second;
        return;
      }
    counts.emplace_back(element, 1);
  }
  // Every object goes through here, so the Definitions counts match the Objects list.
  void Add(Node object) {
    Count(object.name.c_str());
    objects.push_back(std::move(object));
  }
  // An "OO" connection, child first, then parent; parent 0 hangs the child under the root.
  void Link(int64_t child, int64_t parent) {
    connections.push_back(Make("C", {Text("OO"), Int(child, 'L'), Int(parent, 'L')}));
  }
  // An "OP" connection attaches the child to a named property of the parent, such as a curve node
  // to a bone's "Lcl Rotation" or a curve to "d|Y".
  void LinkProperty(int64_t child, int64_t parent, const char* property) {
    connections.push_back(Make("C", {Text("OP"), Int(child, 'L'), Int(parent, 'L'), Text(property)}));
  }
};

// --- meshes ---

struct MeshData {
  std::vector<double> points;         // x y z per control point
  // A quad over points 0, 1, 2, 3 is written 0, 1, 2, -4; the negative entry both ends the polygon
  // and, as -(v + 1), still encodes point 3.
  std::vector<int64_t> polygons;      // last corner of a polygon as -(i + 1)
  std::vector<double> normals;        // x y z per corner
  // In all three builders uvIndex repeats the corner's point index, so each point has exactly one
  // UV.
  std::vector<double> uvs;            // u v per control point
  std::vector<int64_t> uvIndex;       // per corner
};

// A grid of nx by ny quads in x and y, z from height(x, y) with normals
// from its slope; UVs span 0..1.
template <class Height>
MeshData Grid(int nx, int ny, double size, Height height) {
  MeshData m;
  // The step depends on nx alone, so y spans ny × step: BuildGrid's 1000 by 500 quads over 1000
  // units give step 1 and y from 0 to 500, while v still runs 0 to 1.
  const double step = size / nx;
  // Row-major with nx + 1 points per row: for nx = 20, at(3, 2) = 2 × 21 + 3 = 45.
  auto at = [&](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const double x = i * step, y = j * step;
      m.points.insert(m.points.end(), {x, y, height(x, y)});
      m.uvs.insert(m.uvs.end(), {static_cast<double>(i) / nx, static_cast<double>(j) / ny});
    }
  }
  // Central differences over half a step; (-dx, -dy, 1) divided by its length is a unit normal. It
  // is recomputed per corner, so an inner point gets the same normal from each of its four quads.
  auto normal = [&](int i, int j) {
    const double x = i * step, y = j * step, e = step * 0.5;
    const double dx = (height(x + e, y) - height(x - e, y)) / (2 * e);
    const double dy = (height(x, y + e) - height(x, y - e)) / (2 * e);
    const double l = std::sqrt(dx * dx + dy * dy + 1.0);
    return std::vector<double>{-dx / l, -dy / l, 1.0 / l};
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // The corners go counter-clockwise seen from +z, the side the normals face.
      const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      for (int k = 0; k < 4; ++k) {
        const int v = at(corner[k][0], corner[k][1]);
        // Each quad later becomes two triangles: 1000 by 500 quads give the 1,000,000 triangles of
        // grid_1m.
        m.polygons.push_back(k == 3 ? -(v + 1) : v);
        m.uvIndex.push_back(v);
        const std::vector<double> n = normal(corner[k][0], corner[k][1]);
        m.normals.insert(m.normals.end(), n.begin(), n.end());
      }
    }
  }
  return m;
}

// A closed-side cylinder of rings x segments quads around z, ring r at
// height r; normals point outwards.
MeshData Tube(int rings, int segments, double radius) {
  // Each ring has exactly `segments` points with no seam copy: Tube(99, 100, …) gives 100 rings,
  // 10,000 points and 9,900 quads.
  MeshData m;
  const double pi = 3.14159265358979323846;
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const double a = 2 * pi * s / segments;
      m.points.insert(m.points.end(), {radius * std::cos(a), radius * std::sin(a), static_cast<double>(r)});
      m.uvs.insert(m.uvs.end(), {static_cast<double>(s) / segments, static_cast<double>(r) / rings});
    }
  }
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      // The last quad of a ring wraps to point 0 of the ring, which closes the side.
      const int t = (s + 1) % segments;
      const int corner[4][2] = {{r, s}, {r, t}, {r + 1, t}, {r + 1, s}};
      for (int k = 0; k < 4; ++k) {
        const int v = corner[k][0] * segments + corner[k][1];
        m.polygons.push_back(k == 3 ? -(v + 1) : v);
        m.uvIndex.push_back(v);
        const double a = 2 * pi * corner[k][1] / segments;
        // The normal depends only on the angle around z, so it is the same for a point in every
        // ring.
        m.normals.insert(m.normals.end(), {std::cos(a), std::sin(a), 0.0});
      }
    }
  }
  return m;
}

// A unit cube of 6 quads with flat normals.
MeshData Cube() {
  MeshData m;
  // Points 0 to 3 are the bottom square and 4 to 7 the top, each going counter-clockwise from the
  // origin corner.
  m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  // The UV comes from the index bits, not the position: point 6 gets (0, 1).
  for (int v = 0; v < 8; ++v) m.uvs.insert(m.uvs.end(), {static_cast<double>(v & 1), static_cast<double>(v >> 1 & 1)});
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 4; ++k) {
      m.polygons.push_back(k == 3 ? -(faces[f][k] + 1) : faces[f][k]);
      m.uvIndex.push_back(faces[f][k]);
      // Each face repeats its flat normal for all four corners, so corners at one point differ by
      // face.
      m.normals.insert(m.normals.end(), normals[f], normals[f] + 3);
    }
  }
  return m;
}

// The "Edges" list: per edge, the corner that first starts it.
std::vector<int64_t> Edges(const std::vector<int64_t>& polygons) {
  // Each unordered pair of point indices is packed as low << 32 | high, which needs indices below
  // 2^32.
  std::vector<int64_t> edges;
  std::unordered_map<uint64_t, int> seen;
  seen.reserve(polygons.size());
  size_t first = 0;
  for (size_t k = 0; k < polygons.size(); ++k) {
    const bool last = polygons[k] < 0;
    // At a polygon's last corner the edge closes back to its first corner.
    const size_t next = last ? first : k + 1;
    uint64_t a = static_cast<uint64_t>(polygons[k] < 0 ? -(polygons[k] + 1) : polygons[k]);
    uint64_t b = static_cast<uint64_t>(polygons[next] < 0 ? -(polygons[next] + 1) : polygons[next]);
    if (a > b) std::swap(a, b);
    // The first corner to reach a pair records the edge. For quads 0,1,2,-4 and 1,5,6,-3, the
    // second quad's last corner closes on the same pair 1 and 2, so only seven corners are
    // recorded.
    if (seen.emplace(a << 32 | b, 1).second) edges.push_back(static_cast<int64_t>(k));
    if (last) first = k + 1;
  }
  return edges;
}

Node LayerRef(const char* type) {
  // TypedIndex 0 refers to element number 0 of the type, which each AddGeometry element carries as
  // its first value.
  return Make("LayerElement", {}, {Make("Type", {Text(type)}), Make("TypedIndex", {Int(0)})});
}

// The Geometry object of a mesh; returns its id.
int64_t AddGeometry(Scene& scene, const std::string& name, MeshData m) {
  const int64_t id = scene.Id();
  // The edges must be taken before m.polygons is moved into the Geometry record below.
  std::vector<int64_t> edges = Edges(m.polygons);
  // One normal per corner written directly: three values for each entry of polygons.
  Node normals = Make("LayerElementNormal", {Int(0)},
                      {Make("Version", {Int(102)}), Make("Name", {Text("")}),
                       Make("MappingInformationType", {Text("ByPolygonVertex")}),
                       Make("ReferenceInformationType", {Text("Direct")}), Make("Normals", {Reals(std::move(m.normals))})});
  Node uvs = Make("LayerElementUV", {Int(0)},
                  {Make("Version", {Int(101)}), Make("Name", {Text("UVMap")}),
                   Make("MappingInformationType", {Text("ByPolygonVertex")}),
                   Make("ReferenceInformationType", {Text("IndexToDirect")}), Make("UV", {Reals(std::move(m.uvs))}),
                   Make("UVIndex", {Ints(std::move(m.uvIndex))})});
  // AllSame with the single index 0: the whole mesh uses the first material linked to its model.
  Node materials = Make("LayerElementMaterial", {Int(0)},
                        {Make("Version", {Int(101)}), Make("Name", {Text("")}),
                         Make("MappingInformationType", {Text("AllSame")}),
                         Make("ReferenceInformationType", {Text("IndexToDirect")}), Make("Materials", {Ints({0})})});
  Node layer = Make("Layer", {Int(0)},
                    {Make("Version", {Int(100)}), LayerRef("LayerElementNormal"), LayerRef("LayerElementUV"),
                     LayerRef("LayerElementMaterial")});
  // The id is written as 'L' so connections can refer to it; the empty Properties70 is written as
  // an empty block.
  scene.Add(Make("Geometry", {Int(id, 'L'), Text(ObjectName(name, "Geometry")), Text("Mesh")},
                 {Make("Properties70"), Make("GeometryVersion", {Int(124)}),
                  Make("Vertices", {Reals(std::move(m.points))}),
                  Make("PolygonVertexIndex", {Ints(std::move(m.polygons))}), Make("Edges", {Ints(std::move(edges))}),
                  std::move(normals), std::move(uvs), std::move(materials), std::move(layer)}));
  return id;
}

// A Model of a sub-class ("Mesh", "LimbNode", "Null") at a translation;
// returns its id.
int64_t AddModel(Scene& scene, const std::string& name, const char* subClass, double x, double y, double z,
                 double rx = 0) {
  const int64_t id = scene.Id();
  // Shading holds the character 'T' as a 'C' value, which the ASCII writer prints as a bare
  // character.
  scene.Add(Make("Model", {Int(id, 'L'), Text(ObjectName(name, "Model")), Text(subClass)},
                 {Make("Version", {Int(232)}),
                  Make("Properties70", {},
                       {Vector3("Lcl Translation", x, y, z), Vector3("Lcl Rotation", rx, 0, 0),
                        Vector3("Lcl Scaling", 1, 1, 1), P("DefaultAttributeIndex", "int", "Integer", "", {Int(0)}),
                        P("InheritType", "enum", "", "", {Int(1)})}),
                  Make("Shading", {Int('T', 'C')}), Make("Culling", {Text("CullingOff")})}));
  return id;
}

int64_t AddMaterial(Scene& scene, const std::string& name, double r, double g, double b) {
  const int64_t id = scene.Id();
  scene.Add(Make("Material", {Int(id, 'L'), Text(ObjectName(name, "Material")), Text("")},
                 {Make("Version", {Int(102)}), Make("ShadingModel", {Text("Phong")}), Make("MultiLayer", {Int(0)}),
                  Make("Properties70", {},
                       {P("DiffuseColor", "Color", "", "A", {Real(r), Real(g), Real(b)}),
                        P("SpecularColor", "Color", "", "A", {Real(0.2), Real(0.2), Real(0.2)}),
                        P("Shininess", "double", "Number", "", {Real(20.0)})})}));
  return id;
}

// A mesh node with its geometry and material, under parent (0: the root).
int64_t AddMeshNode(Scene& scene, const std::string& name, MeshData m, int64_t material, double x, double y, double z,
                    int64_t parent = 0) {
  // The material must already exist: its id comes from AddMaterial. The Geometry is added right
  // after the Model, so it is the last object when this returns; BuildCharacter and BuildShapes
  // rely on that.
  const int64_t model = AddModel(scene, name, "Mesh", x, y, z);
  const int64_t geometry = AddGeometry(scene, name, std::move(m));
  scene.Link(model, parent);
  scene.Link(geometry, model);
  scene.Link(material, model);
  return model;
}

// --- the scenes ---

// The terrain of nx by ny quads over 1000 units.
void BuildTerrain(Scene& scene, int nx, int ny) {
  const int64_t material = AddMaterial(scene, "Ground", 0.5, 0.6, 0.3);
  // Two sine terms of amplitude 3 and 0.5, so the height stays within ±3.5.
  MeshData m = Grid(nx, ny, 1000.0, [](double x, double y) {
    return 3.0 * std::sin(x * 0.031) * std::cos(y * 0.047) + 0.5 * std::sin((x + y) * 0.21);
  });
  AddMeshNode(scene, "Terrain", std::move(m), material, 0, 0, 0);
}

// 1000 by 500 quads give 1,000,000 triangles.
void BuildGrid(Scene& scene) { BuildTerrain(scene, 1000, 500); }
// The same terrain at a tenth and at three times the triangles (the growth
// of the conversion time; written only when named).
void BuildGrid100k(Scene& scene) { BuildTerrain(scene, 250, 200); }
// 1500 by 1000 quads give 3,000,000 triangles; the 250 by 200 grid above gives 100,000.
void BuildGrid3m(Scene& scene) { BuildTerrain(scene, 1500, 1000); }

void BuildObjects(Scene& scene) {
  // One material shared by all 1,000 models.
  const int64_t material = AddMaterial(scene, "Stone", 0.6, 0.6, 0.6);
  for (int k = 0; k < 1000; ++k) {
    const double phase = k * 0.37;
    // 20 by 20 quads give 800 triangles each; the phase makes each rock's wave different.
    MeshData m = Grid(20, 20, 2.0, [phase](double x, double y) { return 0.2 * std::sin(x * 3 + phase) * std::cos(y * 2); });
    // 40 to a row, 3 units apart, 25 rows: Rock41 sits at (3, 3).
    AddMeshNode(scene, "Rock" + std::to_string(k), std::move(m), material, (k % 40) * 3.0, (k / 40) * 3.0, 0);
  }
}

void BuildTiny(Scene& scene) {
  for (int k = 0; k < 5000; ++k) {
    // A material per cube; its colour channels repeat every 7, 11 and 13 cubes.
    const int64_t material = AddMaterial(scene, "Paint" + std::to_string(k), (k % 7) / 7.0, (k % 11) / 11.0, (k % 13) / 13.0);
    // 100 crates to a row, 2 units apart, 50 rows: Crate250 sits at (100, 4).
    AddMeshNode(scene, "Crate" + std::to_string(k), Cube(), material, (k % 100) * 2.0, (k / 100) * 2.0, 0);
  }
}

constexpr int kBones = 100;
constexpr int kFrames = 2000;

void BuildCharacter(Scene& scene) {
  const int64_t ticksPerFrame = kTicksPerSecond / 30;
  // The time of the last key (frames 0 to 1999). Non-zero, it also turns on the take and the time
  // span in Assemble.
  scene.stopTicks = (kFrames - 1) * ticksPerFrame;
  // The bones: ten chains of ten, the first chain from bone 0 up, the
  // others branching off bone 0.
  std::vector<int64_t> bones(kBones);
  for (int b = 0; b < kBones; ++b) {
    // Bone 0 is the root; a multiple of ten hangs off bone 0 and any other bone off the one
    // before: bone 20 → 0, bone 23 → 22.
    const int parent = b == 0 ? -1 : (b % 10 == 0 ? 0 : b - 1);
    const double length = b == 0 ? 0.0 : 1.0;
    // Chain heads move 0.5 in x per chain (bone 30 at x = 1.5); every bone but bone 0 sits one
    // unit up z from its parent.
    bones[b] = AddModel(scene, "Bone" + std::to_string(b), "LimbNode", b % 10 == 0 ? 0.5 * (b / 10) : 0.0, 0, length);
    const int64_t attribute = scene.Id();
    scene.Add(Make("NodeAttribute", {Int(attribute, 'L'), Text(ObjectName("Bone" + std::to_string(b), "NodeAttribute")),
                                     Text("LimbNode")},
                   {Make("Properties70", {}, {P("Size", "double", "Number", "", {Real(1.0)})}),
                    Make("TypeFlags", {Text("Skeleton")})}));
    // The parent is always a lower number, so its id already exists when it is linked.
    scene.Link(bones[b], parent < 0 ? 0 : bones[parent]);
    scene.Link(attribute, bones[b]);
  }
  // The body: ring r follows bone r.
  const int segments = 100;
  const int64_t material = AddMaterial(scene, "Skin", 0.9, 0.7, 0.6);
  const int64_t body = AddMeshNode(scene, "Body", Tube(kBones - 1, segments, 1.5), material, 0, 0, 0);
  // The Geometry was the last object AddMeshNode added, and values[0] holds its id.
  const int64_t geometry = scene.objects.back().values[0].integer;
  (void)body;
  const int64_t skin = scene.Id();
  scene.Add(Make("Deformer", {Int(skin, 'L'), Text(ObjectName("Armature", "Deformer")), Text("Skin")},
                 {Make("Version", {Int(101)}), Make("Link_DeformAcuracy", {Real(50.0)})}));
  // The skin hangs off the Geometry, not the Model.
  scene.Link(skin, geometry);
  for (int b = 0; b < kBones; ++b) {
    std::vector<int64_t> indexes;
    std::vector<double> weights;
    for (int s = 0; s < segments; ++s) {
      indexes.push_back(b * segments + s);
      // Bone b weights ring b at 0.7 and ring b - 1 at 0.3, so ring r totals 0.7 + 0.3 = 1.0 with
      // bone r + 1. Ring 99 has no next bone and gets 1.0 from bone 99 alone.
      weights.push_back(b + 1 < kBones ? 0.7 : 1.0);
      if (b > 0) {
        indexes.push_back((b - 1) * segments + s);
        weights.push_back(0.3);
      }
    }
    // Transform and TransformLink move by -b and +b along z (elements 12 to 14), so each is the
    // other's inverse.
    std::vector<double> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -static_cast<double>(b), 1};
    std::vector<double> link = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, static_cast<double>(b), 1};
    const int64_t cluster = scene.Id();
    scene.Add(Make("Deformer", {Int(cluster, 'L'), Text(ObjectName("Bone" + std::to_string(b), "SubDeformer")),
                                Text("Cluster")},
                   {Make("Version", {Int(100)}), Make("UserData", {Text(""), Text("")}),
                    Make("Indexes", {Ints(std::move(indexes))}), Make("Weights", {Reals(std::move(weights))}),
                    Make("Transform", {Reals(transform)}), Make("TransformLink", {Reals(link)})}));
    scene.Link(cluster, skin);
    scene.Link(bones[b], cluster);
  }
  // The animation: every bone keyed on every frame in translation,
  // rotation and scaling (as baking exporters write it).
  const int64_t stack = scene.Id();
  scene.Add(Make("AnimationStack", {Int(stack, 'L'), Text(ObjectName("Walk", "AnimStack")), Text("")},
                 {Make("Properties70", {},
                       {P("LocalStop", "KTime", "Time", "", {Int(scene.stopTicks, 'L')}),
                        P("ReferenceStop", "KTime", "Time", "", {Int(scene.stopTicks, 'L')})})}));
  const int64_t layer = scene.Id();
  scene.Add(Make("AnimationLayer", {Int(layer, 'L'), Text(ObjectName("BaseLayer", "AnimLayer")), Text("")},
                 {Make("Properties70")}));
  scene.Link(layer, stack);
  std::vector<int64_t> times(kFrames);
  // One time array is copied into all 900 curves: 100 bones × 3 properties × 3 axes.
  for (int f = 0; f < kFrames; ++f) times[f] = f * ticksPerFrame;
  const char* properties[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
  const char* nodeNames[3] = {"T", "R", "S"};
  const char* channels[3] = {"d|X", "d|Y", "d|Z"};
  for (int b = 0; b < kBones; ++b) {
    for (int p = 0; p < 3; ++p) {
      const int64_t curveNode = scene.Id();
      // Real(p == 2) gives default 1 for scaling and 0 for translation and rotation.
      scene.Add(Make("AnimationCurveNode", {Int(curveNode, 'L'), Text(ObjectName(nodeNames[p], "AnimCurveNode")), Text("")},
                     {Make("Properties70", {},
                           {P("d|X", "Number", "", "A", {Real(p == 2)}), P("d|Y", "Number", "", "A", {Real(p == 2)}),
                            P("d|Z", "Number", "", "A", {Real(p == 2 ? 1.0 : 0.0)})})}));
      scene.Link(curveNode, layer);
      scene.LinkProperty(curveNode, bones[b], properties[p]);
      for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> values(kFrames);
        for (int f = 0; f < kFrames; ++f) {
          const double wave = std::sin(f * 0.05 + b * 0.3 + axis);
          // Translation stays near (0, 0, 1) within 0.01, rotation swings ±20, scaling stays
          // within 0.001 of 1. At f = 0, b = 0, axis = 0, wave is 0: values 0, 0 and 1.
          values[f] = p == 0 ? (axis == 2 ? 1.0 : 0.0) + 0.01 * wave : p == 1 ? 20.0 * wave : 1.0 + 0.001 * wave;
        }
        const int64_t curve = scene.Id();
        // KeyValueFloat is 'f', so the binary writer narrows it; Default holds the first key's
        // value.
        scene.Add(Make("AnimationCurve", {Int(curve, 'L'), Text(ObjectName("", "AnimCurve")), Text("")},
                       {Make("Default", {Real(values[0])}), Make("KeyVer", {Int(4009)}),
                        Make("KeyTime", {Ints(times, 'l')}), Make("KeyValueFloat", {Reals(std::move(values), 'f')}),
                        Make("KeyAttrFlags", {Ints({24836})}),
                        Make("KeyAttrDataFloat", {Reals({0, 0, 218434821, 0}, 'f')}),
                        Make("KeyAttrRefCount", {Ints({kFrames})})}));
        scene.LinkProperty(curve, curveNode, channels[axis]);
      }
    }
  }
}

void BuildShapes(Scene& scene) {
  const int64_t material = AddMaterial(scene, "Face", 0.8, 0.7, 0.6);
  auto height = [](double x, double y) { return 2.0 * std::sin(x * 0.05) * std::sin(y * 0.05); };
  const int n = 200;
  // 200 by 200 quads over 200 units: step 1, 40,401 points, 80,000 triangles.
  MeshData m = Grid(n, n, 200.0, height);
  const int64_t model = AddMeshNode(scene, "Head", std::move(m), material, 0, 0, 0);
  (void)model;
  // As in BuildCharacter, the Geometry is the last object added by AddMeshNode.
  const int64_t geometry = scene.objects.back().values[0].integer;
  const int64_t blend = scene.Id();
  scene.Add(Make("Deformer", {Int(blend, 'L'), Text(ObjectName("Key", "Deformer")), Text("BlendShape")},
                 {Make("Version", {Int(100)})}));
  scene.Link(blend, geometry);
  for (int k = 0; k < 20; ++k) {
    // Shape k lifts a disc around its own centre: about a quarter of the
    // vertices move.
    const double cx = 50.0 + 100.0 * ((k * 7) % 20) / 20.0, cy = 50.0 + 100.0 * ((k * 13) % 20) / 20.0;
    // A disc of radius 56 covers about 9,850 of the 40,401 points, close to a quarter; discs near
    // the border are cut off and move fewer.
    const double radius = 56.0;
    std::vector<int64_t> indexes;
    std::vector<double> offsets, normals;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        const double dx = i - cx, dy = j - cy, d2 = dx * dx + dy * dy;
        if (d2 >= radius * radius) continue;
        // The lift falls from 5 at the centre to 0 at the rim.
        const double lift = 5.0 * (1.0 - d2 / (radius * radius));
        // With step 1, i and j are both the grid coordinates and, through Grid's row-major layout,
        // the point's index.
        indexes.push_back(j * (n + 1) + i);
        offsets.insert(offsets.end(), {0.0, 0.0, lift});
        normals.insert(normals.end(), {-dx * 0.001, -dy * 0.001, 0.0});
      }
    }
    const std::string name = "Key" + std::to_string(k);
    const int64_t channel = scene.Id();
    scene.Add(Make("Deformer", {Int(channel, 'L'), Text(ObjectName(name, "SubDeformer")), Text("BlendShapeChannel")},
                   {Make("Version", {Int(100)}), Make("DeformPercent", {Real(0.0)}),
                    Make("FullWeights", {Reals({100.0})})}));
    const int64_t shape = scene.Id();
    scene.Add(Make("Geometry", {Int(shape, 'L'), Text(ObjectName(name, "Geometry")), Text("Shape")},
                   {Make("Version", {Int(100)}), Make("Indexes", {Ints(std::move(indexes))}),
                    Make("Vertices", {Reals(std::move(offsets))}), Make("Normals", {Reals(std::move(normals))})}));
    // The channel hangs off the BlendShape, the shape off the channel.
    scene.Link(channel, blend);
    scene.Link(shape, channel);
  }
}

// --- the file ---

fbx::Document Assemble(Scene& scene) {
  fbx::Document doc;
  auto& top = doc.root.children;
  top.push_back(Make("FBXHeaderExtension", {},
                     {Make("FBXHeaderVersion", {Int(1003)}), Make("FBXVersion", {Int(7400)}),
                      Make("Creator", {Text("make_fbx_scenes")})}));
  top.push_back(Make("GlobalSettings", {},
                     {Make("Version", {Int(1000)}),
                      Make("Properties70", {},
                           {P("UpAxis", "int", "Integer", "", {Int(2)}), P("UpAxisSign", "int", "Integer", "", {Int(1)}),
                            P("FrontAxis", "int", "Integer", "", {Int(1)}),
                            P("FrontAxisSign", "int", "Integer", "", {Int(-1)}),
                            P("CoordAxis", "int", "Integer", "", {Int(0)}),
                            P("CoordAxisSign", "int", "Integer", "", {Int(1)}),
                            P("UnitScaleFactor", "double", "Number", "", {Real(1.0)}),
                            P("TimeMode", "enum", "", "", {Int(6)}),
                            P("TimeSpanStart", "KTime", "Time", "", {Int(0, 'L')}),
                            P("TimeSpanStop", "KTime", "Time", "", {Int(scene.stopTicks, 'L')})})}));
  // The total object count, then one ObjectType per kind in first-seen order.
  std::vector<Node> definitions = {Make("Version", {Int(100)}), Make("Count", {Int(static_cast<int64_t>(scene.objects.size()))})};
  for (const auto& c : scene.counts)
    definitions.push_back(Make("ObjectType", {Text(c.first)}, {Make("Count", {Int(c.second)})}));
  top.push_back(Make("Definitions", {}, std::move(definitions)));
  // Moves the scene's objects and connections out, which leaves the scene without them.
  top.push_back(Make("Objects", {}, std::move(scene.objects)));
  top.push_back(Make("Connections", {}, std::move(scene.connections)));
  // Current names the take only when there is an animation, otherwise it is empty; a Take record
  // is written only then.
  std::vector<Node> takes = {Make("Current", {Text(scene.stopTicks ? "Walk" : "")})};
  if (scene.stopTicks) {
    takes.push_back(Make("Take", {Text("Walk")},
                         {Make("FileName", {Text("Walk.tak")}),
                          Make("LocalTime", {Int(0, 'L'), Int(scene.stopTicks, 'L')}),
                          Make("ReferenceTime", {Int(0, 'L'), Int(scene.stopTicks, 'L')})}));
  }
  top.push_back(Make("Takes", {}, std::move(takes)));
  return doc;
}

// ASCII FBX 7.4: names "Class::Name", arrays "*N { a: ... }", numbers in
// the "C" locale with up to 15 significant digits.
class AsciiWriter {
 public:
  explicit AsciiWriter(FILE* file) : file_(file) {}
  void Document(const fbx::Document& doc) {
    // Every line is first appended to buffer_; Put writes it out once it passes 1 MiB.
    Put("; FBX 7.4.0 project file\n; ----------------------------------------------------\n\n");
    for (const Node& n : doc.root.children) Record(n, 0);
    Flush();
  }

 private:
  void Put(const std::string& s) {
    buffer_ += s;
    if (buffer_.size() > (1 << 20)) Flush();
  }
  void Flush() {
    fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }
  void Number(double d) {
    char text[64];
    // to_chars ignores the locale, so decimal points come out the same anywhere.
    const auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15);
    buffer_.append(text, r.ptr);
  }
  void Scalar(const Value& v) {
    switch (v.type) {
      case 'S': case 'R': {
        const size_t mark = v.text.find(std::string("\0\1", 2));
        buffer_ += '"';
        // "Terrain", "\0\1", "Model" becomes "Model::Terrain"; a text without the mark passes
        // through.
        buffer_ += mark == std::string::npos ? v.text : v.text.substr(mark + 2) + "::" + v.text.substr(0, mark);
        buffer_ += '"';
        break;
      }
      // A 'C' value is written as one bare character.
      case 'C': buffer_ += static_cast<char>(v.integer); break;
      case 'F': case 'D': Number(v.real); break;
      default: buffer_ += std::to_string(v.integer); break;
    }
  }
  void Record(const Node& n, int depth) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    Put(indent + std::string(n.name) + ": ");
    for (size_t i = 0; i < n.values.size(); ++i) {
      const Value& v = n.values[i];
      if (i) buffer_ += ", ";
      if (fbx::ValueIsArray(v)) {
        const size_t count = fbx::ValueArrayCount(v);
        Put("*" + std::to_string(count) + " {\n" + indent + "\ta: ");
        for (size_t k = 0; k < count; ++k) {
          // After every 64 numbers a line break and the array's indentation replace the plain
          // comma.
          if (k) buffer_ += k % 64 ? "," : ",\n" + indent + "\t";
          if (fbx::ValueArrayIsReal(v)) Number(fbx::ValueArrayReal(v, k));
          else buffer_ += std::to_string(fbx::ValueArrayInteger(v, k));
          // Array items bypass Put, so the loop checks the buffer size itself to bound it on large
          // arrays.
          if (buffer_.size() > (1 << 20)) Flush();
        }
        Put("\n" + indent + "} ");
      } else {
        Scalar(v);
      }
    }
    // A record without values or with children opens a block, so an empty Properties70 reads
    // "Properties70:  {" with "}" on the next line; values without children end the line.
    if (!n.children.empty() || n.values.empty()) {
      Put(" {\n");
      for (const Node& c : n.children) Record(c, depth + 1);
      Put(indent + "}\n");
    } else {
      Put("\n");
    }
  }

  FILE* file_;
  std::string buffer_;
};

bool WriteScene(const std::string& folder, const char* name, void (*build)(Scene&), bool ascii) {
  Scene scene;
  build(scene);
  // The document is built once and written twice, as binary and then as ASCII.
  const fbx::Document doc = Assemble(scene);
  FbxWriteOptions options;
  options.version = 7400;
  options.compress = true;
  options.compressFrom = 128;  // as the exporters do: small arrays stay raw
  const std::vector<uint8_t> binary = FbxWriteBinary(doc, options);
  const std::string binaryPath = folder + "/" + name + "_binary.fbx";
  const std::string asciiPath = folder + "/" + name + "_ascii.fbx";
  FILE* f = fopen(binaryPath.c_str(), "wb");
  // Covers an open failure, a short write and a failed close.
  if (!f || fwrite(binary.data(), 1, binary.size(), f) != binary.size() || fclose(f) != 0) {
    fprintf(stderr, "ERROR: cannot write %s\n", binaryPath.c_str());
    return false;
  }
  if (!ascii) {
    printf("%s: binary %.1f MB\n", name, binary.size() / 1e6);
    return true;
  }
  f = fopen(asciiPath.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "ERROR: cannot write %s\n", asciiPath.c_str());
    return false;
  }
  AsciiWriter(f).Document(doc);
  if (fclose(f) != 0) {
    fprintf(stderr, "ERROR: cannot write %s\n", asciiPath.c_str());
    return false;
  }
  printf("%s: binary %.1f MB\n", name, binary.size() / 1e6);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_fbx_scenes <folder> [scene]\n");
    return 1;
  }
  const std::string folder = argv[1];
  // The growth grids are written only when named, and as binary only.
  struct {
    const char* name;
    void (*build)(Scene&);
    bool named;
  } scenes[] = {{"grid_1m", BuildGrid, false},       {"objects_1000", BuildObjects, false},
                {"tiny_5000", BuildTiny, false},     {"character", BuildCharacter, false},
                {"shapes_20", BuildShapes, false},   {"grid_100k", BuildGrid100k, true},
                {"grid_3m", BuildGrid3m, true}};
  for (const auto& s : scenes) {
    // With a scene named, only that entry is written, whether marked named or not; without one,
    // only the unmarked ones. An unknown name writes nothing and still returns 0.
    if (argc > 2 ? std::string(argv[2]) != s.name : s.named) continue;
    // ASCII follows only for unmarked scenes, so naming grid_1m writes both forms and naming
    // grid_3m writes binary alone.
    if (!WriteScene(folder, s.name, s.build, !s.named)) return 1;
  }
  return 0;
}
