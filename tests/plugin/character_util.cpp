/*
 * Describes the character once, as a list of node records built by Nodes() with mesh data from
 * Body(), Hat() and Plate(), and turns that list into either a host scene or FBX text.
 * BuildCharacterScene adds the nodes in list order, so each parent is in the name map before its
 * child. It then attaches each mesh through HostMesh, which builds the triangles and the material
 * and, for the body, a derived object carrying Physique and then Skin. CharacterFbxText walks the
 * same list with FbxWriter: models first, then geometry, materials and deformers, then the
 * animation stack, layer and curves. FbxPoint, FbxRotation and FbxScale turn host Z-up values into
 * FBX Y-up ones.
 */
#include "character.h"

#include <array>
#include <locale>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "common/tga_file.h"
#include "platform/max/max_host.h"

namespace {

// kBone nodes get a Biped part object in the host and a LimbNode model with a Skeleton attribute
// in FBX; kMesh nodes get geometry.
enum class Kind { kBone, kMesh };
// Chooses the material: one bitmap, three coloured sub-materials picked by face id, one plain
// colour, or no material at all.
enum class Look { kTextured, kMulti, kPlain, kNone };

// One bone's Skin weights; the vertex numbers index MeshData::points.
struct Cluster {
  std::string bone;
  std::vector<std::pair<int, float>> weights;  // (vertex, weight)
};

// faces index points and ids runs parallel to faces; uvs, when present, run parallel to points, so
// the texture faces reuse the face indices unchanged.
struct MeshData {
  std::vector<Point3> points;
  std::vector<std::array<DWORD, 3>> faces;
  std::vector<MtlID> ids;     // per face
  std::vector<UVVert> uvs;    // per point (texture faces = faces); empty: none
  Look look = Look::kNone;
  std::vector<Cluster> clusters;  // Skin, in bone order
  std::string physiqueBone;       // every vertex rigid to it ("" none)
};

// parent must name an earlier entry, since both builders look it up by name. With no keys the FBX
// model takes a default HostKey as its rest pose; one key gives only a rest pose; more than one
// key also gives curves.
struct NodeData {
  std::string name;
  std::string parent;  // "" : the root
  Kind kind;
  std::vector<HostKey> keys;
  MeshData mesh;
};

// Scale defaults to 1 on each axis so that a key naming only position and rotation leaves the size
// unchanged.
HostKey Key(TimeValue t, Point3 position, Point3 rotation = Point3(), Point3 scale = Point3(1, 1, 1)) {
  HostKey key;
  key.time = t;
  key.position = position;
  key.rotation = rotation;
  key.scale = scale;
  return key;
}

// A column of three square rings (z 0.8, 1.3, 1.8), its sides as triangles.
MeshData Body() {
  // Point ring * 4 + c sits at corner c of that ring and has uv (0.25 * c, 0.5 * ring); for
  // example ring 1, corner 2 gives (0.2, 0.2, 1.3) with uv (0.5, 0.5).
  MeshData m;
  const float corners[4][2] = {{-0.2f, -0.2f}, {0.2f, -0.2f}, {0.2f, 0.2f}, {-0.2f, 0.2f}};
  for (int ring = 0; ring < 3; ++ring) {
    for (int c = 0; c < 4; ++c) {
      m.points.emplace_back(corners[c][0], corners[c][1], 0.8f + 0.5f * static_cast<float>(ring));
      m.uvs.emplace_back(0.25f * static_cast<float>(c), 0.5f * static_cast<float>(ring), 0.0f);
    }
  }
  for (DWORD ring = 0; ring < 2; ++ring) {
    for (DWORD c = 0; c < 4; ++c) {
      // Each side quad between two rings becomes two triangles; the % 4 closes the ring. For
      // example ring 0, c 3 gives a 3, b 0, d 7, e 4, so the faces are {3, 0, 4} and {3, 4, 7}.
      // That makes 2 rings * 4 sides * 2 = 16 faces.
      const DWORD a = ring * 4 + c, b = ring * 4 + (c + 1) % 4, d = a + 4, e = b + 4;
      m.faces.push_back({a, b, e});
      m.faces.push_back({a, e, d});
    }
  }
  m.ids.assign(m.faces.size(), 0);
  m.look = Look::kTextured;
  // Ring 0 goes fully to Bip01, ring 1 is split 0.5/0.5 between spine and Bip01, and ring 2 is
  // split 0.75/0.25 between spine and arm, so every vertex sums to 1. The cluster order spine,
  // arm, hips becomes the Skin bone order, which is why vertex 5 lists the spine before Bip01.
  Cluster spine{"Bip01 Spine", {}}, arm{"Bip01 L UpperArm", {}}, hips{"Bip01", {}};
  for (int v = 0; v < 12; ++v) {
    if (v < 4) hips.weights.emplace_back(v, 1.0f);
    if (v >= 4 && v < 8) {
      spine.weights.emplace_back(v, 0.5f);
      hips.weights.emplace_back(v, 0.5f);
    }
    if (v >= 8) {
      spine.weights.emplace_back(v, 0.75f);
      arm.weights.emplace_back(v, 0.25f);
    }
  }
  m.clusters = {spine, arm, hips};
  // Physique makes every vertex rigid to the upper arm; its weights differ from the Skin's so the
  // reader shows which modifier won.
  m.physiqueBone = "Bip01 L UpperArm";
  return m;
}

// A pyramid of four sides and a base of two triangles, material ids 0 to 5.
MeshData Hat() {
  MeshData m;
  m.points = {Point3(-0.1f, -0.1f, 0), Point3(0.1f, -0.1f, 0), Point3(0.1f, 0.1f, 0), Point3(-0.1f, 0.1f, 0),
              Point3(0, 0, 0.3f)};
  // The two base triangles are wound so their normal points down: for {0, 2, 1} the cross product
  // of (0.2, 0.2, 0) and (0.2, 0, 0) is (0, 0, -0.04).
  m.faces = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}, {0, 3, 2}};
  // Six ids over three colours. The FBX side writes id % 3, so ids 3 to 5 name the same colours as
  // 0 to 2, giving red, green, blue, red, green, blue.
  m.ids = {0, 1, 2, 3, 4, 5};
  m.look = Look::kMulti;
  return m;
}

MeshData Plate() {
  MeshData m;
  // Corner 2 is raised 0.5, so the plate is not flat.
  m.points = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0.5f), Point3(0, 1, 0)};
  m.faces = {{0, 1, 2}, {0, 2, 3}};
  m.ids = {0, 0};
  m.uvs = {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(1, 1, 0), UVVert(0, 1, 0)};
  m.look = Look::kPlain;
  return m;
}

// The nodes in walk order (each after its parent, children in order).
std::vector<NodeData> Nodes() {
  std::vector<NodeData> nodes;
  // Bip01 is keyed at ticks 0, 2400 and 4800, the start, middle and end of the range
  // BuildCharacterScene sets.
  nodes.push_back({"Bip01", "", Kind::kBone,
                   {Key(0, Point3(0, 0, 1)), Key(2400, Point3(0, 0.25f, 1.1f), Point3(0, 0, 20)),
                    Key(4800, Point3(0, 0.5f, 1), Point3(0, 0, 30))},
                   {}});
  nodes.push_back({"Bip01 Spine", "Bip01", Kind::kBone,
                   {Key(0, Point3(0, 0, 0.5f)), Key(2400, Point3(0, 0, 0.5f), Point3(20, 0, 0)),
                    Key(4800, Point3(0, 0, 0.5f))},
                   {}});
  // The upper arm keeps its position and only turns about z, so points hung below it keep their
  // distance from its origin.
  nodes.push_back({"Bip01 L UpperArm", "Bip01 Spine", Kind::kBone,
                   {Key(0, Point3(0.3f, 0, 0.3f)), Key(4800, Point3(0.3f, 0, 0.3f), Point3(0, 0, -45))},
                   {}});
  // One key only: the twist bone is placed 0.1 beyond the arm's origin along x, under the spine,
  // and gets no FBX curves.
  nodes.push_back({"Bip01 LUpArmTwist", "Bip01 Spine", Kind::kBone, {Key(0, Point3(0.4f, 0, 0.3f))}, {}});
  nodes.push_back({"Hat", "Bip01 Spine", Kind::kMesh, {Key(0, Point3(0, 0, 0.4f), Point3(0, 0, 45))}, Hat()});
  nodes.push_back({"Body", "", Kind::kMesh, {}, Body()});
  // The negative x scale mirrors the plate; FbxScale turns (-1, 1, 1) into FBX (-1, 1, 1).
  nodes.push_back({"Mirror", "", Kind::kMesh, {Key(0, Point3(2, 0, 0), Point3(), Point3(-1, 1, 1))}, Plate()});
  return nodes;
}

// Sub-material i of the hat is pure colour i, so a face's colour shows which sub-material it
// chose.
const Color kMultiColors[3] = {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)};
const Color kPlainColor(0.2f, 0.4f, 0.6f);

// --- The host scene -----------------------------------------------------------

Object* HostMesh(HostScene& scene, const MeshData& data, HostNode* node, const std::map<std::string, HostNode*>& named,
                 const std::string& folder) {
  // The vertex and face counts are set before any setVert or setFace, and the map vertex and face
  // counts before their arrays are filled.
  HostTriObject* object = scene.AddTriObject();
  Mesh& mesh = object->GetMesh();
  mesh.setNumVerts(static_cast<int>(data.points.size()));
  for (size_t i = 0; i < data.points.size(); ++i) mesh.setVert(static_cast<int>(i), data.points[i]);
  mesh.setNumFaces(static_cast<int>(data.faces.size()));
  for (size_t f = 0; f < data.faces.size(); ++f) {
    Face face;
    face.setVerts(data.faces[f][0], data.faces[f][1], data.faces[f][2]);
    // Every face shares smoothing group 1.
    face.smGroup = 1;
    face.setMatID(data.ids[f]);
    mesh.setFace(static_cast<int>(f), face);
  }
  if (!data.uvs.empty()) {
    mesh.setNumMapVerts(kMapChannelTexture, static_cast<int>(data.uvs.size()));
    for (size_t i = 0; i < data.uvs.size(); ++i) mesh.mapVerts(kMapChannelTexture)[i] = data.uvs[i];
    for (size_t f = 0; f < data.faces.size(); ++f) {
      // The texture face reuses the face's point indices, because uvs hold one entry per point.
      mesh.mapFaces(kMapChannelTexture)[f] = TVFace(data.faces[f][0], data.faces[f][1], data.faces[f][2]);
    }
  }

  HostMtl* material = scene.AddMaterial();
  // kNone leaves the node with a null material.
  switch (data.look) {
    case Look::kTextured:
      material->SetSubTexmap(kMapDiffuse, scene.AddBitmapTexture((folder + kCharacterTexture).c_str()));
      break;
    case Look::kMulti:
      for (const Color& color : kMultiColors) {
        HostMtl* sub = scene.AddMaterial();
        sub->SetAmbient(color);
        sub->SetDiffuse(color);
        material->AddSubMtl(sub);
      }
      break;
    case Look::kPlain:
      material->SetAmbient(kPlainColor);
      material->SetDiffuse(kPlainColor);
      break;
    case Look::kNone:
      material = nullptr;
      break;
  }
  node->SetMaterial(material);

  // A mesh with neither Skin nor Physique is returned as a bare triangle object, without a derived
  // object.
  if (data.clusters.empty() && data.physiqueBone.empty()) return object;
  HostDerivedObject* derived = scene.AddDerivedObject(object);
  if (!data.physiqueBone.empty()) {
    HostPhysique* physique = nullptr;
    // AddPhysiqueModifier hands the modifier back through the out pointer, which the next line
    // uses.
    derived->AddModifier(scene.AddPhysiqueModifier(&physique));
    // Each vertex becomes rigid, with a single bone at weight 1.
    physique->Context(node).Vertices().assign(data.points.size(),
                                              HostPhyVertex{kPhyVertexRigid, {named.at(data.physiqueBone)}, {1.0f}});
  }
  if (!data.clusters.empty()) {
    HostSkin* skin = nullptr;
    derived->AddModifier(scene.AddSkinModifier(&skin));
    HostSkinContext& context = skin->Context(node);
    // Sized first so that every point has a list, even one that no cluster names.
    context.Points().resize(data.points.size());
    for (const Cluster& cluster : data.clusters) {
      // AddBone's returned index is what the point weights name; adding in cluster order makes
      // spine 0, arm 1 and Bip01 2.
      const int bone = skin->AddBone(named.at(cluster.bone));
      // A point's weights are appended in cluster order, so point 5 holds (spine, 0.5) and then
      // (Bip01, 0.5).
      for (const auto& w : cluster.weights) context.Points()[static_cast<size_t>(w.first)].push_back({bone, w.second});
    }
  }
  return derived;
}

// --- The FBX text -------------------------------------------------------------

// Host (x, y, z) as FBX (x, z, -y); host Euler (x, 0, z) as FBX (x, z, 0).
std::array<double, 3> FbxPoint(const Point3& p) { return {p.x, p.z, -static_cast<double>(p.y)}; }
// Rotations follow the point mapping: host Euler (x, 0, z) becomes (x, z, 0).
std::array<double, 3> FbxRotation(const Point3& r) { return {r.x, r.z, -static_cast<double>(r.y)}; }
// Scale has no direction, so y and z are swapped without negating.
std::array<double, 3> FbxScale(const Point3& s) { return {s.x, s.z, s.y}; }

// FBX ticks of a host time.
long long FbxTicks(TimeValue t) { return static_cast<long long>(t) * 46186158000LL / kTicksPerSecond; }

// Object blocks and connection lines are gathered apart because the file puts all Objects before
// all Connections. Ids are handed out from 100000 and never reused, and 0 in Link stands for the
// scene root.
class FbxWriter {
 public:
  FbxWriter() {
    // The classic locale keeps '.' as the decimal point. Precision 9 is set only on the objects
    // stream, as the links hold only integers and names.
    objects_.imbue(std::locale::classic());
    objects_.precision(9);
    links_.imbue(std::locale::classic());
  }
  long long NextId() { return next_++; }
  std::ostringstream& objects() { return objects_; }
  // OO connects object to object; OP connects an object to the named property of its parent.
  void Link(long long child, long long parent, const char* property = nullptr) {
    links_ << "\tC: \"" << (property ? "OP" : "OO") << "\"," << child << "," << parent;
    if (property) links_ << ", \"" << property << "\"";
    links_ << "\n";
  }
  template <class T>
  void Array(const char* name, const std::vector<T>& values, const char* indent) {
    // Writes "name: *N {", the values on one comma-separated "a:" line, then the closing brace.
    objects_ << indent << name << ": *" << values.size() << " {\n" << indent << "\ta: ";
    for (size_t i = 0; i < values.size(); ++i) objects_ << (i ? "," : "") << values[i];
    objects_ << "\n" << indent << "}\n";
  }
  void Triple(const std::array<double, 3>& v) { objects_ << v[0] << "," << v[1] << "," << v[2]; }
  std::string links() const { return links_.str(); }

 private:
  std::ostringstream objects_;
  std::ostringstream links_;
  long long next_ = 100000;
};

// Each call writes one lambert material linked to the model. The order of the calls sets the
// material indices that LayerElementMaterial refers to.
void FbxMaterial(FbxWriter& w, long long model, const char* name, const Color& color, const std::string& texture) {
  const long long id = w.NextId();
  w.objects() << "\tMaterial: " << id << ", \"Material::" << name << "\", \"\" {\n\t\tShadingModel: \"lambert\"\n"
              << "\t\tProperties70:  {\n\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\"," << color.r << ","
              << color.g << "," << color.b << "\n\t\t\tP: \"DiffuseFactor\", \"Number\", \"\", \"A\",1\n\t\t}\n\t}\n";
  w.Link(id, model);
  if (texture.empty()) return;
  const long long tex = w.NextId();
  w.objects() << "\tTexture: " << tex << ", \"Texture::skin\", \"\" {\n\t\tType: \"TextureVideoClip\"\n"
              << "\t\tFileName: \"" << texture << "\"\n\t\tRelativeFilename: \"" << kCharacterTexture << "\"\n\t}\n";
  // The texture is linked to the material's DiffuseColor property, not to the material object
  // itself.
  w.Link(tex, id, "DiffuseColor");
}

void FbxMesh(FbxWriter& w, long long model, const MeshData& m, const std::map<std::string, long long>& models,
             const std::string& folder) {
  const long long geometry = w.NextId();
  std::vector<double> points;
  for (const Point3& p : m.points) {
    for (double v : FbxPoint(p)) points.push_back(v);
  }
  std::vector<long long> polygons;
  for (const auto& f : m.faces) {
    polygons.push_back(f[0]);
    polygons.push_back(f[1]);
    // The last index of each polygon is stored as -(index) - 1 to mark the polygon's end; index 4
    // becomes -5 and index 0 becomes -1.
    polygons.push_back(-static_cast<long long>(f[2]) - 1);
  }
  w.objects() << "\tGeometry: " << geometry << ", \"Geometry::mesh\", \"Mesh\" {\n";
  w.Array("Vertices", points, "\t\t");
  w.Array("PolygonVertexIndex", polygons, "\t\t");
  if (!m.uvs.empty()) {
    std::vector<double> uvs;
    for (const UVVert& uv : m.uvs) {
      uvs.push_back(uv.x);
      uvs.push_back(uv.y);
    }
    std::vector<long long> uvIndex;
    // One UV index per polygon corner, equal to the point index.
    for (const auto& f : m.faces) uvIndex.insert(uvIndex.end(), {f[0], f[1], f[2]});
    w.objects() << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                << "\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
    w.Array("UV", uvs, "\t\t\t");
    w.Array("UVIndex", uvIndex, "\t\t\t");
    w.objects() << "\t\t}\n";
  }
  if (m.look != Look::kNone) {
    // Per face for the multi-material, else one for the whole mesh.
    std::vector<long long> ids;
    if (m.look == Look::kMulti) {
      for (MtlID id : m.ids) ids.push_back(id % 3);
    } else {
      // AllSame needs a single entry for the whole mesh.
      ids.push_back(0);
    }
    w.objects() << "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                << "\t\t\tMappingInformationType: \"" << (m.look == Look::kMulti ? "ByPolygon" : "AllSame")
                << "\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
    w.Array("Materials", ids, "\t\t\t");
    w.objects() << "\t\t}\n";
  }
  w.objects() << "\t}\n";
  w.Link(geometry, model);

  switch (m.look) {
    case Look::kTextured: FbxMaterial(w, model, "skin", Color(1, 1, 1), folder + kCharacterTexture); break;
    case Look::kMulti:
      for (int i = 0; i < 3; ++i) FbxMaterial(w, model, ("part" + std::to_string(i)).c_str(), kMultiColors[i], "");
      break;
    case Look::kPlain: FbxMaterial(w, model, "plain", kPlainColor, ""); break;
    case Look::kNone: break;
  }

  // Only Skin clusters are written; FBX here has no Physique counterpart, so the body carries only
  // its Skin weights.
  if (m.clusters.empty()) return;
  const long long skin = w.NextId();
  w.objects() << "\tDeformer: " << skin << ", \"Deformer::\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
  w.Link(skin, geometry);
  for (const Cluster& c : m.clusters) {
    const long long cluster = w.NextId();
    std::vector<long long> indexes;
    std::vector<double> weights;
    for (const auto& v : c.weights) {
      indexes.push_back(v.first);
      weights.push_back(v.second);
    }
    w.objects() << "\tDeformer: " << cluster << ", \"SubDeformer::\", \"Cluster\" {\n\t\tVersion: 100\n";
    w.Array("Indexes", indexes, "\t\t");
    w.Array("Weights", weights, "\t\t");
    w.objects() << "\t}\n";
    w.Link(cluster, skin);
    // The bone's model is connected to the cluster, which ties the weights to the bone.
    w.Link(models.at(c.bone), cluster);
  }
}

// Curves of one node's keys: T and R, each of three channels.
void FbxCurves(FbxWriter& w, long long model, long long layer, const std::vector<HostKey>& keys) {
  std::vector<long long> times;
  // The key times are shared by all six curves of the node.
  for (const HostKey& k : keys) times.push_back(FbxTicks(k.time));
  const char* properties[2] = {"Lcl Translation", "Lcl Rotation"};
  for (int p = 0; p < 2; ++p) {
    const long long node = w.NextId();
    // The first key's values become the curve node's d|X, d|Y and d|Z defaults.
    const std::array<double, 3> first = p == 0 ? FbxPoint(keys[0].position) : FbxRotation(keys[0].rotation);
    w.objects() << "\tAnimationCurveNode: " << node << ", \"AnimCurveNode::" << (p == 0 ? "T" : "R")
                << "\", \"\" {\n\t\tProperties70:  {\n";
    const char* channels[3] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
      w.objects() << "\t\t\tP: \"d|" << channels[c] << "\", \"Number\", \"\", \"A\"," << first[static_cast<size_t>(c)]
                  << "\n";
    }
    w.objects() << "\t\t}\n\t}\n";
    w.Link(node, layer);
    w.Link(node, model, properties[p]);
    for (int c = 0; c < 3; ++c) {
      const long long curve = w.NextId();
      std::vector<double> values;
      for (const HostKey& k : keys) {
        values.push_back((p == 0 ? FbxPoint(k.position) : FbxRotation(k.rotation))[static_cast<size_t>(c)]);
      }
      w.objects() << "\tAnimationCurve: " << curve << ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n";
      w.Array("KeyTime", times, "\t\t");
      w.Array("KeyValueFloat", values, "\t\t");
      w.Array("KeyAttrFlags", std::vector<long long>{4}, "\t\t");
      w.Array("KeyAttrDataFloat", std::vector<long long>{0, 0, 0, 0}, "\t\t");
      // The single attribute entry covers every key through a ref count equal to the key count.
      w.Array("KeyAttrRefCount", std::vector<long long>{static_cast<long long>(keys.size())}, "\t\t");
      w.objects() << "\t}\n";
      const std::string channel = std::string("d|") + channels[c];
      // Each curve drives one channel property of its curve node.
      w.Link(curve, node, channel.c_str());
    }
  }
}

}  // namespace

// Two passes are needed. Every node exists, and every bone has its object, before any mesh is
// built, because HostMesh looks up Skin and Physique bones by name; named.at throws if a parent or
// bone is missing.
void BuildCharacterScene(HostScene& scene, const std::string& folder) {
  HostSetFrameRate(30);
  HostSetSystemUnit(1.0);
  scene.Host()->SetTime(0);
  scene.Host()->SetAnimRange(0, 4800);
  std::map<std::string, HostNode*> named;
  const std::vector<NodeData> nodes = Nodes();
  for (const NodeData& n : nodes) {
    HostNode* node = scene.AddNode(n.name.c_str(), n.parent.empty() ? nullptr : named.at(n.parent));
    named[n.name] = node;
    for (const HostKey& key : n.keys) node->AddKey(key);
    if (n.kind == Kind::kBone) node->SetObject(scene.AddObject(kSuperClassGeometry, kClassBipedPart, false));
  }
  for (const NodeData& n : nodes) {
    if (n.kind != Kind::kMesh) continue;
    HostNode* node = named.at(n.name);
    node->SetObject(HostMesh(scene, n.mesh, node, named, folder));
  }
}

std::string CharacterFbxText(const std::string& folder) {
  FbxWriter w;
  const std::vector<NodeData> nodes = Nodes();
  std::map<std::string, long long> models;
  for (const NodeData& n : nodes) {
    const long long model = w.NextId();
    models[n.name] = model;
    // The first key is the rest pose; Body has no keys and takes a default HostKey.
    const HostKey rest = n.keys.empty() ? HostKey() : n.keys[0];
    w.objects() << "\tModel: " << model << ", \"Model::" << n.name << "\", \""
                << (n.kind == Kind::kBone ? "LimbNode" : "Mesh") << "\" {\n\t\tProperties70:  {\n"
                << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",";
    w.Triple(FbxPoint(rest.position));
    w.objects() << "\n\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",";
    w.Triple(FbxRotation(rest.rotation));
    w.objects() << "\n\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",";
    w.Triple(FbxScale(rest.scale));
    w.objects() << "\n\t\t}\n\t}\n";
    w.Link(model, n.parent.empty() ? 0 : models.at(n.parent));
    if (n.kind == Kind::kBone) {
      const long long attribute = w.NextId();
      w.objects() << "\tNodeAttribute: " << attribute << ", \"NodeAttribute::" << n.name
                  << "\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n";
      w.Link(attribute, model);
    }
  }
  for (const NodeData& n : nodes) {
    // Meshes come after every model, so the models map already holds each bone a cluster names.
    if (n.kind == Kind::kMesh) FbxMesh(w, models.at(n.name), n.mesh, models, folder);
  }
  const long long stack = w.NextId();
  const long long layer = w.NextId();
  // FbxTicks scales by 46186158000 / kTicksPerSecond, multiplying first; 4800 * 46186158000 stays
  // well inside long long.
  const long long stop = FbxTicks(4800);
  w.objects() << "\tAnimationStack: " << stack << ", \"AnimStack::Take 001\", \"\" {\n\t\tProperties70:  {\n"
              << "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\"," << stop << "\n"
              << "\t\t\tP: \"ReferenceStop\", \"KTime\", \"Time\", \"\"," << stop << "\n\t\t}\n\t}\n"
              << "\tAnimationLayer: " << layer << ", \"AnimLayer::BaseLayer\", \"\" {\n\t}\n";
  w.Link(layer, stack);
  for (const NodeData& n : nodes) {
    // Nodes with a single key, the twist bone, hat and mirror, keep only their rest pose and get
    // no curves.
    if (n.keys.size() > 1) FbxCurves(w, models.at(n.name), layer, n.keys);
  }

  std::ostringstream out;
  out.imbue(std::locale::classic());
  // UpAxis 1 makes the file Y-up, and the take's LocalTime and ReferenceTime repeat the stack's
  // stop.
  out << "; FBX 7.4.0 project file\n"
      << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
      << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",100\n"
      << "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",6\n"
      << "\t}\n}\n"
      << "Objects:  {\n" << w.objects().str() << "}\n"
      << "Connections:  {\n" << w.links() << "}\n"
      << "Takes:  {\n\tCurrent: \"Take 001\"\n\tTake: \"Take 001\" {\n\t\tLocalTime: 0," << stop
      << "\n\t\tReferenceTime: 0," << stop << "\n\t}\n}\n";
  return out.str();
}

// A 4 x 4 image, written where both BuildCharacterScene and CharacterFbxText expect the texture.
void WriteCharacterTexture(const std::string& folder) { WriteTestTga(folder + kCharacterTexture, 4, 4); }
