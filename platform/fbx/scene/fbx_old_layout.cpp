// The old (pre-6.0) layout rewritten as 6.x: see fbx_old_layout.h for the
// two layouts side by side.
//
// The rewrite moves the old records' values (a mesh's numbers are never
// copied) into new records shaped as a 6.x file shapes them, so that every
// reader downstream (nodes, meshes, layers, materials, textures, skins,
// shapes, takes) has one layout to know.
#include "platform/fbx/scene/fbx_old_layout.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fbx {
namespace {

// --- building records ---

Value Text(const std::string& s) {
  Value v;
  v.type = 'S';
  v.text = s;
  return v;
}

Value Integer(int64_t i) {
  Value v;
  v.type = 'L';
  v.integer = i;
  return v;
}

Value Real(double d) {
  Value v;
  v.type = 'D';
  v.real = d;
  return v;
}

Node Record(const char* name) {
  Node n;
  n.name = name;
  return n;
}

Node Record(const char* name, Value value) {
  Node n = Record(name);
  n.values.push_back(std::move(value));
  return n;
}

// A 6.x property: Property: "name", "type", "flags", values...
Node Property(const char* name, const char* type, const char* flags, std::vector<Value> values) {
  Node p = Record("Property");
  p.values.push_back(Text(name));
  p.values.push_back(Text(type));
  p.values.push_back(Text(flags));
  for (Value& v : values) p.values.push_back(std::move(v));
  return p;
}

Node Property3(const char* name, const char* type, const char* flags, const double xyz[3]) {
  return Property(name, type, flags, {Real(xyz[0]), Real(xyz[1]), Real(xyz[2])});
}

// --- reading the old records ---

bool Is(const std::string& s, const char* text) { return s == text; }

// "Model::Box01" (ASCII), "Box01\0\1Model" or plain "Box01" (binary) -> "Box01".
std::string PlainName(const std::string& full, const char* className) {
  const std::string prefix = std::string(className) + "::";
  if (full.compare(0, prefix.size(), prefix) == 0) return full.substr(prefix.size());
  const size_t mark = full.find(std::string("\0\1", 2));
  if (mark != std::string::npos) return full.substr(0, mark);
  return full;
}

// Names in messages: control bytes shown as '?'.
std::string Shown(const std::string& s) {
  std::string out = s.substr(0, 80);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return out;
}

// Numbers a node holds, scalars and arrays alike.
size_t NumberCount(const Node* n) {
  if (!n) return 0;
  size_t count = 0;
  for (const Value& v : n->values) {
    if (ValueIsArray(v)) {
      count += ValueArrayCount(v);
    } else if (ValueIsNumber(v)) {
      ++count;
    }
  }
  return count;
}

Node* FindChild(Node& node, const char* name) {
  for (Node& child : node.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

// The old field as a new record of another name, its values moved.
Node Moved(Node& field, const char* name) {
  Node n = Record(name);
  n.values = std::move(field.values);
  field.values.clear();
  return n;
}

// The "Default" of the X, Y and Z channels of channel `which` ("T", "R",
// "S") inside a Channel: "Transform" record; false when it is not there.
bool ChannelDefaults(const Node* transform, const char* which, double out[3]) {
  if (!transform) return false;
  for (const Node& channel : transform->children) {
    if (channel.name != "Channel" || NodeGetString(channel, 0) != which) continue;
    bool any = false;
    for (const Node& axis : channel.children) {
      if (axis.name != "Channel") continue;
      const std::string& a = NodeGetString(axis, 0);
      const int k = a == "X" ? 0 : a == "Y" ? 1 : a == "Z" ? 2 : -1;
      const Node* d = k >= 0 ? NodeFindChild(axis, "Default") : nullptr;
      if (!d || NumberCount(d) == 0) continue;
      out[k] = NodeGetNumber(*d, 0);
      any = true;
    }
    return any;
  }
  return false;
}

const Node* TransformChannel(const Node& model) {
  for (const Node& child : model.children) {
    if (child.name == "Channel" && NodeGetString(child, 0) == "Transform") return &child;
  }
  return nullptr;
}

// Polygons of a PolygonVertexIndex list: its end marks, and one more when
// the last polygon has none (the mesh reader closes it at the list's end).
size_t PolygonCount(const Node* indices) {
  if (!indices) return 0;
  size_t polygons = 0;
  bool open = false;
  auto one = [&](int64_t i) {
    if (i < 0) {
      ++polygons;
      open = false;
    } else {
      open = true;
    }
  };
  for (const Value& v : indices->values) {
    if (ValueIsArray(v)) {
      for (size_t k = 0; k < ValueArrayCount(v); ++k) {
        if (ValueArrayIsReal(v)) {
          one(ValueArrayReal(v, k) < 0 ? -1 : 0);
        } else {
          one(ValueArrayInteger(v, k));
        }
      }
    } else if (ValueIsNumber(v)) {
      one(ValueGetInt(v));
    }
  }
  return polygons + (open ? 1 : 0);
}

struct MeshCounts {
  size_t points = 0;
  size_t corners = 0;
  size_t polygons = 0;
};

// The 6.x mapping of n values for a mesh of these counts. Old files state a
// mapping that is not always the one the values have ("ByPolygon" for one
// UV per corner), so the count decides; where it fits both control points
// and corners, the stated mapping (or `pointsFirst`, when the file states
// none) decides. Null when the count fits nothing.
const char* MappingOfCount(size_t n, const std::string& stated, bool pointsFirst, const MeshCounts& c) {
  const bool corner = n == c.corners && n > 0;
  const bool point = n == c.points && n > 0;
  if (corner && point) {
    if (stated.empty()) return pointsFirst ? "ByVertice" : "ByPolygonVertex";
    const bool byPoint = stated == "ByVertice" || stated == "ByVertex" || stated == "ByControlPoint";
    return byPoint ? "ByVertice" : "ByPolygonVertex";
  }
  if (corner) return "ByPolygonVertex";
  if (point) return "ByVertice";
  if (n == c.polygons && n > 0) return "ByPolygon";
  if (n == 1) return "AllSame";
  return nullptr;
}

// Frames per second -> the 6.x time mode (the FBX time mode enum).
int TimeModeOfRate(double fps) {
  struct Mode {
    double rate;
    int mode;
  };
  const Mode modes[] = {{120, 1},   {100, 2}, {60, 3},           {50, 4},  {48, 5},
                        {30, 6},    {30000.0 / 1001.0, 9},       {25, 10}, {24, 11},
                        {1000, 12}, {24000.0 / 1001.0, 13},      {96, 15}, {72, 16},
                        {60000.0 / 1001.0, 17},                  {120000.0 / 1001.0, 18}};
  for (const Mode& m : modes) {
    if (std::fabs(fps - m.rate) < 0.005) return m.mode;
  }
  return 14;  // custom
}

class Converter {
 public:
  Converter(Document& doc, ReadContext& ctx) : doc_(doc), ctx_(ctx) {}
  void Run();

 private:
  struct ModelInfo {
    Node* record;
    std::string name;
    std::vector<std::string> children;
  };

  void Connect(const char* kind, const std::string& child, const std::string& parent,
               const std::string& property = std::string());
  void ReadVideos(Node& media);
  void ReadTakeDefaults(Node* takes);
  void ConvertModel(ModelInfo& info);
  void ConvertGeometry(Node& old, Node& out, const std::string& label);
  void AddLayerElement(Node& out, Node& layer, const char* record, Node element);
  std::string AddMaterial(Node& old);
  std::string AddTexture(Node& old);
  void AddSkinLink(Node& link, const std::string& model, const std::string& skin);
  Node Settings(const Node* settings);

  Document& doc_;
  ReadContext& ctx_;
  // The objects by kind, put together in the order 6.x files list them.
  std::vector<Node> models_, materials_, videos_, textures_, deformers_;
  Node connections_ = Record("Connections");
  std::unordered_set<std::string> objectKeys_;  // "Class::Name" of every object made
  std::unordered_map<std::string, const Node*> takeModels_;  // model name -> its entry in the current take
};

void Converter::Connect(const char* kind, const std::string& child, const std::string& parent,
                        const std::string& property) {
  Node c = Record("Connect", Text(kind));
  c.values.push_back(Text(child));
  c.values.push_back(Text(parent));
  if (!property.empty()) c.values.push_back(Text(property));
  connections_.children.push_back(std::move(c));
}

// Media: { Video: { Video: "name" { ... } } } -> Video objects.
void Converter::ReadVideos(Node& media) {
  for (Node& group : media.children) {
    if (group.name != "Video") continue;
    for (Node& video : group.children) {
      if (video.name != "Video") continue;
      const std::string key = "Video::" + PlainName(NodeGetString(video, 0), "Video");
      if (!objectKeys_.insert(key).second) continue;
      Node out = Record("Video", Text(key));
      out.values.push_back(Text("Clip"));
      out.children = std::move(video.children);
      videos_.push_back(std::move(out));
    }
  }
}

// The models of the current take (the one "Current" names, else the first):
// their channels' Default values are the static transform of models that
// give none themselves.
void Converter::ReadTakeDefaults(Node* takes) {
  if (!takes) return;
  const Node* current = NodeFindChild(*takes, "Current");
  const std::string wanted = current ? NodeGetString(*current, 0) : std::string();
  const Node* take = nullptr;
  for (const Node& t : takes->children) {
    if (t.name != "Take") continue;
    if (!take) take = &t;
    if (!wanted.empty() && NodeGetString(t, 0) == wanted) {
      take = &t;
      break;
    }
  }
  if (!take) return;
  for (const Node& m : take->children) {
    if (m.name == "Model") takeModels_.emplace(PlainName(NodeGetString(m, 0), "Model"), &m);
  }
}

std::string Converter::AddMaterial(Node& old) {
  const std::string key = "Material::" + PlainName(NodeGetString(old, 0), "Material");
  // One material of a name: models that nest the same material share it.
  if (!objectKeys_.insert(key).second) return key;
  Node out = Record("Material", Text(key));
  out.values.push_back(Text(""));
  out.children.push_back(Record("Version", Integer(102)));
  Node props = Record("Properties60");
  std::string shading;
  if (const Node* s = NodeFindChild(old, "ShadingModel")) shading = NodeGetString(*s, 0);
  if (!shading.empty()) {
    out.children.push_back(Record("ShadingModel", Text(shading)));
    props.children.push_back(Property("ShadingModel", "KString", "", {Text(shading)}));
  }
  // Old field -> the 6.x property of the same meaning.
  const struct {
    const char* field;
    const char* property;
    const char* type;
  } colours[] = {{"Emissive", "EmissiveColor", "ColorRGB"},
                 {"Ambient", "AmbientColor", "ColorRGB"},
                 {"Diffuse", "DiffuseColor", "ColorRGB"},
                 {"Specular", "SpecularColor", "ColorRGB"}};
  for (const auto& c : colours) {
    const Node* n = NodeFindChild(old, c.field);
    if (!n || NumberCount(n) < 3) continue;
    const double rgb[3] = {NodeGetNumber(*n, 0), NodeGetNumber(*n, 1), NodeGetNumber(*n, 2)};
    props.children.push_back(Property3(c.property, c.type, "", rgb));
  }
  const struct {
    const char* field;
    const char* property;
  } numbers[] = {{"Shininess", "ShininessExponent"}, {"Alpha", "Opacity"}, {"Reflectivity", "Reflectivity"}};
  for (const auto& n : numbers) {
    const Node* f = NodeFindChild(old, n.field);
    if (f && NumberCount(f) > 0) props.children.push_back(Property(n.property, "double", "", {Real(NodeGetNumber(*f, 0))}));
  }
  out.children.push_back(std::move(props));
  materials_.push_back(std::move(out));
  return key;
}

std::string Converter::AddTexture(Node& old) {
  const std::string key = "Texture::" + PlainName(NodeGetString(old, 0), "Texture");
  if (!objectKeys_.insert(key).second) return key;
  Node out = Record("Texture", Text(key));
  out.values.push_back(Text(""));
  std::string media;
  if (const Node* m = NodeFindChild(old, "Media")) media = NodeGetString(*m, 0);
  out.children = std::move(old.children);
  old.children.clear();
  textures_.push_back(std::move(out));
  if (!media.empty()) {
    const std::string video = "Video::" + PlainName(media, "Video");
    if (objectKeys_.count(video)) {
      Connect("OO", video, key);
    } else {
      ctx_.Warn("'%s' names video '%s', which the file does not hold", Shown(key).c_str(), Shown(media).c_str());
    }
  }
  return key;
}

// Link: "Model::Bone" { Mode  Indexes  Weights  Transform  TransformLink }
// -> a 6.x cluster of the model's skin, linked to the bone.
void Converter::AddSkinLink(Node& link, const std::string& model, const std::string& skin) {
  const std::string bone = PlainName(NodeGetString(link, 0), "Model");
  // Named after the bone as 6.x files name clusters; a bone that skins
  // several meshes gets the mesh's name too.
  std::string key = "SubDeformer::Cluster " + bone;
  if (objectKeys_.count(key)) key = "SubDeformer::Cluster " + model + " " + bone;
  for (int n = 2; objectKeys_.count(key); ++n) key = "SubDeformer::Cluster " + model + " " + bone + " " + std::to_string(n);
  objectKeys_.insert(key);
  Node out = Record("Deformer", Text(key));
  out.values.push_back(Text("Cluster"));
  out.children.push_back(Record("Version", Integer(100)));
  Node props = Record("Properties60");
  if (const Node* mode = NodeFindChild(link, "Mode")) {
    const std::string& m = NodeGetString(*mode, 0);
    const int linkMode = m == "Additive" ? 1 : (m == "Total1" || m == "TotalOne") ? 2 : 0;
    props.children.push_back(Property("LinkMode", "enum", "", {Integer(linkMode)}));
  }
  out.children.push_back(std::move(props));
  for (const char* field : {"Indexes", "Weights", "Transform", "TransformLink"}) {
    if (Node* f = FindChild(link, field)) out.children.push_back(Moved(*f, field));
  }
  deformers_.push_back(std::move(out));
  Connect("OO", key, skin);
  Connect("OO", "Model::" + bone, key);
}

void Converter::AddLayerElement(Node& out, Node& layer, const char* record, Node element) {
  element.name = record;
  element.values.insert(element.values.begin(), Integer(0));
  out.children.push_back(std::move(element));
  Node entry = Record("LayerElement");
  entry.children.push_back(Record("Type", Text(record)));
  entry.children.push_back(Record("TypedIndex", Integer(0)));
  layer.children.push_back(std::move(entry));
}

void Converter::ConvertGeometry(Node& old, Node& out, const std::string& label) {
  Node* vertices = FindChild(old, "Vertices");
  Node* indices = FindChild(old, "PolygonVertexIndex");
  MeshCounts counts;
  counts.points = NumberCount(vertices) / 3;
  counts.corners = NumberCount(indices);
  counts.polygons = PolygonCount(indices);
  if (vertices) out.children.push_back(Moved(*vertices, "Vertices"));
  if (indices) out.children.push_back(Moved(*indices, "PolygonVertexIndex"));
  out.children.push_back(Record("GeometryVersion", Integer(124)));
  Node layer = Record("Layer", Integer(0));
  layer.children.push_back(Record("Version", Integer(100)));
  auto element = [](const char* mapping, const char* reference) {
    Node e = Record("element");
    e.children.push_back(Record("Version", Integer(101)));
    e.children.push_back(Record("Name", Text("")));
    e.children.push_back(Record("MappingInformationType", Text(mapping)));
    e.children.push_back(Record("ReferenceInformationType", Text(reference)));
    return e;
  };
  auto leftOut = [&](const char* what, size_t n) {
    ctx_.Warn("%s: \"%s\" holds %zu values for %zu control points, %zu corners and %zu polygons; left out",
              label.c_str(), what, n, counts.points, counts.corners, counts.polygons);
  };

  // Normals: one per control point (5.0) or per corner (later); where both
  // fit, files before 5.8 mean control points.
  if (Node* normals = FindChild(old, "Normals")) {
    const size_t n = NumberCount(normals) / 3;
    const char* mapping = MappingOfCount(n, "", doc_.version < 5800, counts);
    if (mapping && (Is(mapping, "ByVertice") || Is(mapping, "ByPolygonVertex"))) {
      Node e = element(mapping, "Direct");
      e.children.push_back(Moved(*normals, "Normals"));
      AddLayerElement(out, layer, "LayerElementNormal", std::move(e));
    } else {
      leftOut("Normals", n);
    }
  }

  // Materials: the numbers of the model's nested materials.
  if (Node* materials = FindChild(old, "Materials")) {
    const Node* assignation = NodeFindChild(old, "MaterialAssignation");
    std::string mapping = assignation ? NodeGetString(*assignation, 0) : std::string("AllSame");
    if (mapping != "ByPolygon") mapping = "AllSame";
    Node e = element(mapping.c_str(), "IndexToDirect");
    e.children.push_back(Moved(*materials, "Materials"));
    AddLayerElement(out, layer, "LayerElementMaterial", std::move(e));
  }

  // Textures: the numbers of the model's nested textures, as 6.x texture
  // layer elements give them.
  if (Node* ids = FindChild(old, "TextureId")) {
    const Node* mode = NodeFindChild(old, "TextureMode");
    if (!mode) mode = NodeFindChild(old, "TextureAssignation");
    std::string mapping = mode ? NodeGetString(*mode, 0) : std::string("AllSame");
    if (mapping != "ByPolygon") mapping = "AllSame";
    Node e = element(mapping.c_str(), "IndexToDirect");
    e.children.push_back(Record("BlendMode", Text("Translucent")));
    e.children.push_back(Record("TextureAlpha", Real(1.0)));
    e.children.push_back(Moved(*ids, "TextureId"));
    AddLayerElement(out, layer, "LayerElementTexture", std::move(e));
  }

  // UVs (one set) and vertex colours (RGBA): old "info" records of values
  // and an optional index, which decides the mapping when there is one.
  const struct {
    const char* info;
    const char* values;
    const char* index;
    size_t components;
    const char* record;
    const char* newValues;
    const char* newIndex;
  } infos[] = {{"GeometryUVInfo", "TextureUV", "TextureUVVerticeIndex", 2, "LayerElementUV", "UV", "UVIndex"},
               {"VertexColorInfo", "Colors", "ColorIndex", 4, "LayerElementColor", "Colors", "ColorIndex"}};
  for (const auto& kind : infos) {
    Node* info = FindChild(old, kind.info);
    Node* values = info ? FindChild(*info, kind.values) : nullptr;
    if (!values) continue;
    Node* index = FindChild(*info, kind.index);
    const Node* stated = NodeFindChild(*info, "MappingInformationType");
    const std::string statedText = stated ? NodeGetString(*stated, 0) : std::string();
    const size_t n = index ? NumberCount(index) : NumberCount(values) / kind.components;
    const char* mapping = MappingOfCount(n, statedText, false, counts);
    if (!mapping) {
      leftOut(kind.values, n);
      continue;
    }
    Node e = element(mapping, index ? "IndexToDirect" : "Direct");
    e.children.push_back(Moved(*values, kind.newValues));
    if (index) e.children.push_back(Moved(*index, kind.newIndex));
    AddLayerElement(out, layer, kind.record, std::move(e));
  }
  out.children.push_back(std::move(layer));
}

// What a node without geometry is, from its "TypeFlags" or "Type".
std::string SubClassOf(const Node& model) {
  std::vector<std::string> words;
  for (const char* field : {"TypeFlags", "Type"}) {
    if (const Node* n = NodeFindChild(model, field)) {
      for (const Value& v : n->values) words.push_back(ValueGetString(v));
    }
  }
  for (const std::string& w : words) {
    if (w == "Skeleton" || w == "Limb" || w == "LimbNode" || w == "Root") return "LimbNode";
    if (w == "Camera" || w == "Light" || w == "Marker" || w == "Null") return w;
  }
  return std::string();
}

void Converter::ConvertModel(ModelInfo& info) {
  Node& old = *info.record;
  const std::string key = "Model::" + info.name;
  const bool mesh = NodeFindChild(old, "Vertices") || NodeFindChild(old, "PolygonVertexIndex");
  Node out = Record("Model", Text(key));
  out.values.push_back(Text(mesh ? "Mesh" : SubClassOf(old)));
  out.children.push_back(Record("Version", Integer(232)));

  // The static transform: the record's own channels, else the current take's.
  Node props = Record("Properties60");
  const Node* own = TransformChannel(old);
  auto found = takeModels_.find(info.name);
  const Node* inTake = found != takeModels_.end() ? TransformChannel(*found->second) : nullptr;
  const struct {
    const char* channel;
    const char* property;
    double fallback;
  } parts[] = {{"T", "Lcl Translation", 0.0}, {"R", "Lcl Rotation", 0.0}, {"S", "Lcl Scaling", 1.0}};
  for (const auto& p : parts) {
    double v[3] = {p.fallback, p.fallback, p.fallback};
    if (!ChannelDefaults(own, p.channel, v)) ChannelDefaults(inTake, p.channel, v);
    props.children.push_back(Property3(p.property, p.property, "A+", v));
  }
  out.children.push_back(std::move(props));

  if (mesh) ConvertGeometry(old, out, "'" + Shown(key) + "'");

  std::string skin;
  for (Node& child : old.children) {
    if (child.name == "Material") {
      Connect("OO", AddMaterial(child), key);
    } else if (child.name == "Texture") {
      Connect("OO", AddTexture(child), key);
    } else if (child.name == "Link") {
      if (skin.empty()) {
        skin = "Deformer::Skin " + info.name;
        for (int n = 2; objectKeys_.count(skin); ++n) skin = "Deformer::Skin " + info.name + " " + std::to_string(n);
        objectKeys_.insert(skin);
        Node s = Record("Deformer", Text(skin));
        s.values.push_back(Text("Skin"));
        s.children.push_back(Record("Version", Integer(100)));
        deformers_.push_back(std::move(s));
        Connect("OO", skin, key);
      }
      AddSkinLink(child, info.name, skin);
    } else if (child.name == "Shape") {
      out.children.push_back(std::move(child));  // as 6.x keeps them
    } else if (child.name == "Children") {
      for (const Value& v : child.values) {
        if (v.type == 'S' || v.type == 'R') info.children.push_back(PlainName(v.text, "Model"));
      }
    }
  }
  models_.push_back(std::move(out));
}

Node Converter::Settings(const Node* settings) {
  Node global = Record("GlobalSettings");
  global.children.push_back(Record("Version", Integer(1000)));
  Node props = Record("Properties60");
  const Node* rate = settings ? NodeFindChild(*settings, "FrameRate") : nullptr;
  if (rate) {
    // "30" as text in the files seen; a number is taken as well.
    const std::string& text = NodeGetString(*rate, 0);
    const double fps = text.empty() ? NodeGetNumber(*rate, 0) : std::strtod(text.c_str(), nullptr);
    if (fps > 0.0 && std::isfinite(fps)) {
      const int mode = TimeModeOfRate(fps);
      props.children.push_back(Property("TimeMode", "enum", "", {Integer(mode)}));
      if (mode == 14) props.children.push_back(Property("CustomFrameRate", "double", "", {Real(fps)}));
    }
  }
  global.children.push_back(std::move(props));
  return global;
}

void Converter::Run() {
  Node old = std::move(doc_.root);
  doc_.root = Node();
  Node* takes = FindChild(old, "Takes");
  ReadTakeDefaults(takes);
  for (Node& top : old.children) {
    if (top.name == "Media") ReadVideos(top);
  }

  std::vector<ModelInfo> models;
  for (Node& top : old.children) {
    if (top.name == "Model") models.push_back({&top, PlainName(NodeGetString(top, 0), "Model"), {}});
  }
  for (ModelInfo& m : models) ConvertModel(m);
  // Materials and textures the file keeps outside its models.
  for (Node& top : old.children) {
    if (top.name == "Material") AddMaterial(top);
    if (top.name == "Texture") AddTexture(top);
  }

  // The node tree: each model below the model whose "Children" name it first,
  // the others below the scene root, in file order.
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < models.size(); ++i) byName.emplace(models[i].name, i);
  std::vector<bool> listed(models.size(), false);
  std::vector<std::pair<size_t, size_t>> links;  // child, parent
  for (size_t p = 0; p < models.size(); ++p) {
    for (const std::string& name : models[p].children) {
      auto found = byName.find(name);
      if (found == byName.end()) {
        ctx_.Warn("'Model::%s' names child '%s', which the file does not hold", Shown(models[p].name).c_str(),
                  Shown(name).c_str());
        continue;
      }
      listed[found->second] = true;
      links.emplace_back(found->second, p);
    }
  }
  // The node tree's links first, as 6.x files have them.
  std::pmr::vector<Node> others;
  std::swap(others, connections_.children);
  for (size_t i = 0; i < models.size(); ++i) {
    if (!listed[i]) Connect("OO", "Model::" + models[i].name, "Model::Scene");
  }
  for (const auto& link : links) Connect("OO", "Model::" + models[link.first].name, "Model::" + models[link.second].name);
  for (Node& c : others) connections_.children.push_back(std::move(c));

  for (Node& top : old.children) {
    if (top.name == "FBXHeaderExtension" || top.name == "CreationTime" || top.name == "Creator") {
      doc_.root.children.push_back(std::move(top));
    }
  }
  Node objects = Record("Objects");
  for (std::vector<Node>* kind : {&models_, &materials_, &videos_, &textures_, &deformers_}) {
    for (Node& n : *kind) objects.children.push_back(std::move(n));
  }
  objects.children.push_back(Settings(FindChild(old, "Settings")));
  doc_.root.children.push_back(std::move(objects));
  doc_.root.children.push_back(std::move(connections_));
  if (takes) doc_.root.children.push_back(std::move(*takes));
}

}  // namespace

bool IsOldLayout(const Document& doc) {
  if (doc.version > 0) return doc.version < 6000;
  return !NodeFindChild(doc.root, "Objects") && NodeFindChild(doc.root, "Model");
}

void ConvertOldLayout(Document& doc, ReadContext& ctx) { Converter(doc, ctx).Run(); }

}  // namespace fbx
