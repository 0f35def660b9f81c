// FBX object graph: the objects of a document, their properties (with the
// defaults of the Definitions templates), the connections between them, the
// global settings and the takes. Built from a `Document` (fbx_document.h) of
// FBX 6.x or 7.x, binary or ASCII, or of an older file (3.x, 5.x), whose
// layout is first rewritten as 6.x (fbx_old_layout.h); the same scene gives
// the same graph in every version and encoding.
//
// How to use it
//   Graph graph;  std::string error;
//   if (GraphLoadFile("scene.fbx", graph, error) != 0) { report error; }
//   for (const Object& o : graph.objects) ...            // every object, file order
//   const Object* o = GraphFindObject(graph, id);         // by id
//   const Property* p = ObjectFindProperty(graph, *o, "Lcl Translation");
//   double x = PropertyGetDouble(p, 0);                   // own value, else template default
//   ObjectChildren(graph, nullptr, "Model")               // models under the scene root
//   ObjectChildren(graph, o, "Geometry")                  // its geometry (OO connections)
//   ObjectChildren(graph, material, nullptr, "DiffuseColor")  // textures on a property (OP)
//   ObjectParents(graph, o, "Model")                      // what o hangs below
// Raw links: o.parents / o.children hold indices into graph.connections.
//
// Objects
//   `element` is the record's key in "Objects" ("Model", "Geometry",
//   "Material", "NodeAttribute", "Deformer", "AnimationCurveNode", ...);
//   `className` the class in the name ("Model" of "Model::Cube" or of
//   "Cube\0\1Model"), `name` the name part ("Cube", with "&quot;" read as a
//   quote), `subClass` the last text value ("Mesh", "LimbNode", "Skin", "").
//   7.x objects carry their 64-bit id; 6.x objects get ids 1, 2, 3, ... in file
//   order and their connections are resolved by "Class::Name".
//   The scene root is id 0 (7.x) or "Model::Scene" (6.x); it is not an object.
//
// Properties
//   7.x "P: name, type, label, flags, values..." (Properties70) and 6.x
//   "Property: name, type, flags, values..." (Properties60) both become a
//   `Property`; its values stay in the document and are read with
//   PropertyGet*. ObjectFindProperty looks at the object's own properties,
//   then at its template (Definitions/ObjectType/PropertyTemplate, 7.x only).
//
// Faults read around (each leaves a warning in graph.warnings): a second
// object with an id already used (dropped), connections naming unknown
// objects or linking an object to itself (dropped), a second parent of a
// Model (dropped: a node has one parent), object-object links between
// objects of one element (Model under Model, Cluster under Skin) that would
// close a loop (dropped, so that walking parents always ends).
#pragma once

#include "platform/fbx/document/fbx_document.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fbx {

struct Property {
  std::string name;   // "Lcl Translation"
  std::string type;   // "Lcl Translation", "double", "KString", "Color", ...
  std::string label;  // 7.x second type text ("" in 6.x)
  std::string flags;  // "A", "A+U", ...
  const Node* node = nullptr;  // the P / Property record
  size_t first = 0;            // index of the first value in node->values
};

// Number of values the property holds (a Vector3D has 3).
size_t PropertyValueCount(const Property* p);
// Value i as a number; fallback when p is null or i is out of range.
double PropertyGetDouble(const Property* p, size_t i = 0, double fallback = 0.0);
int64_t PropertyGetInt(const Property* p, size_t i = 0, int64_t fallback = 0);
// Value i as text ("" when it is no text).
const std::string& PropertyGetString(const Property* p, size_t i = 0);

// Default properties of one object type (7.x Definitions).
struct PropertyTemplate {
  std::string element;  // "Model"
  std::string name;     // "FbxNode"
  std::vector<Property> properties;
};

struct Object {
  int64_t id = 0;
  std::string element;
  std::string className;
  std::string name;
  std::string subClass;
  const Node* node = nullptr;                  // the object's record, for its other children
  std::vector<Property> properties;            // own properties, file order
  const PropertyTemplate* templ = nullptr;     // defaults, or null
  std::vector<int> parents;                    // connections where this is the child
  std::vector<int> children;                   // connections where this is the parent
};

struct Connection {
  std::string kind;            // "OO", "OP", "PO", "PP"
  int64_t childId = 0;
  int64_t parentId = 0;
  int child = -1;              // index into graph.objects
  int parent = -1;             // index into graph.objects; -1 = the scene root
  std::string childProperty;   // PO, PP: property of the child
  std::string parentProperty;  // OP, PP: property of the parent
};

// The scene-wide settings that the converter uses, with FBX defaults when
// the file does not give them. Axes: 0 x, 1 y, 2 z; signs +1 or -1.
struct GlobalSettings {
  int upAxis = 1, upAxisSign = 1;
  int frontAxis = 2, frontAxisSign = 1;
  int coordAxis = 0, coordAxisSign = 1;
  double unitScaleFactor = 1.0;          // centimetres per file unit
  double originalUnitScaleFactor = 1.0;
  int timeMode = 0;                      // the FBX time mode enum (0 default, 6 = 30 fps, 11 = 24 fps, 14 custom)
  double customFrameRate = -1.0;
  int64_t timeSpanStart = 0, timeSpanStop = 0;  // ticks, 46186158000 per second
  std::vector<Property> properties;      // every property as written
};

struct Take {
  std::string name;      // "Take 001"
  std::string fileName;
  int64_t localStart = 0, localStop = 0;          // ticks
  int64_t referenceStart = 0, referenceStop = 0;  // ticks
  const Node* node = nullptr;  // the Take record (6.x keeps its curves here)
};

struct Graph {
  Document document;   // owns every Node the records above point to
  int version = 0;
  std::vector<Object> objects;
  std::vector<Connection> connections;
  std::vector<PropertyTemplate> templates;
  std::vector<int> rootChildren;  // connections whose parent is the scene root
  GlobalSettings settings;
  std::vector<Take> takes;
  std::string currentTake;
  std::unordered_map<int64_t, int> byId;  // id -> index into objects
  std::vector<std::string> warnings;      // the document's, then the graph's

  Graph() = default;
  Graph(const Graph&) = delete;  // records point into document
  Graph& operator=(const Graph&) = delete;
  Graph(Graph&&) = default;
  Graph& operator=(Graph&&) = default;
};

// Builds the graph from doc (taken over). 0 on success; 1 with error set.
int GraphBuild(Document&& doc, Graph& graph, std::string& error);
// DocumentLoadFile + GraphBuild.
int GraphLoadFile(const char* path, Graph& graph, std::string& error);
// GraphBuild from bytes in memory; fileName names them in messages.
int GraphParse(const void* data, size_t size, const char* fileName, Graph& graph,
               std::string& error);

const Object* GraphFindObject(const Graph& graph, int64_t id);
// Own property named `name`, else the template's, else null.
const Property* ObjectFindProperty(const Graph& graph, const Object& object, const char* name);
// A global setting's property by name, or null.
const Property* GraphFindSetting(const Graph& graph, const char* name);

// Objects connected below `parent` (null: the scene root), in connection
// order. element: only objects of that element (null: any). property: null
// for object-object links; a name for links to that property of the parent.
std::vector<const Object*> ObjectChildren(const Graph& graph, const Object* parent,
                                          const char* element = nullptr,
                                          const char* property = nullptr);
// Objects that `child` is connected to, same filters (property: the parent's
// property that the child drives). The scene root is never returned.
std::vector<const Object*> ObjectParents(const Graph& graph, const Object& child,
                                         const char* element = nullptr,
                                         const char* property = nullptr);

// Text dump of the graph: settings, takes, objects with their properties and
// connections. withIds false writes objects as #index so that files with
// other ids compare equal. Numbers are printed with 7 significant digits.
std::string GraphDump(const Graph& graph, bool withIds);

}  // namespace fbx
