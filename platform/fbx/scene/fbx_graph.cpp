// The object graph over an FBX document: 7.x files name objects by 64-bit
// ids and connect them with "C:" records; 6.x files name them "Class::Name"
// and connect them with "Connect:" records. Both end up as the same records
// with ids; 6.x objects get ids 1, 2, 3 in file order.
#include "platform/fbx/scene/fbx_graph.h"

#include "platform/fbx/scene/fbx_old_layout.h"
#include "platform/fbx/document/fbx_read.h"
#include "support/thread_pool.h"

#include <string_view>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace fbx {
namespace {

// Reads "&quot;" in name as a quote, in place. The writers put "&quot;"
// for a quote in names, in both encodings. One pass from the front (a quote
// put in cannot start a new "&quot;"), so a name of a million of them takes
// no longer than a million letters.
void DecodeName(std::string& name) {
  // Returns early when the name holds no "&quot;", so most names are left untouched. Otherwise the
  // write position `out` trails the read position `at`. Each match writes one letter for six read,
  // so `out` never passes `at` and the string can be rewritten in place. Example: `a&quot;b` (8
  // letters) writes '"' at 1 and 'b' at 2, then is cut to 3 letters: `a"b`.
  size_t at = name.find("&quot;");
  if (at == std::string::npos) return;
  size_t out = at;
  while (at < name.size()) {
    if (name.compare(at, 6, "&quot;") == 0) {
      name[out++] = '"';
      at += 6;
    } else {
      name[out++] = name[at++];
    }
  }
  name.resize(out);
}

// "Name\0\1Class" (binary) or "Class::Name" (ASCII) -> class, name.
void SplitName(const std::string& full, std::string_view fallbackClass, std::string& className,
               std::string& name) {
  // The marker is built with an explicit length of 2 because a plain literal would end at its NUL.
  // "Cube\0\1Model" gives name "Cube" and class "Model"; "Model::Cube" gives the same pair. Text
  // with neither marker keeps the whole text as the name, under the fallback class. Only the name
  // is decoded, after the split.
  size_t mark = full.find(std::string_view("\0\1", 2));
  if (mark != std::string::npos) {
    name.assign(full, 0, mark);
    className.assign(full, mark + 2, std::string::npos);
  } else if ((mark = full.find("::")) != std::string::npos) {
    className.assign(full, 0, mark);
    name.assign(full, mark + 2, std::string::npos);
  } else {
    className.assign(fallbackClass.data(), fallbackClass.size());
    name = full;
  }
  DecodeName(name);
}

// The key a 6.x file uses for an object in its connections.
std::string NameKey(const std::string& full) {
  // Binary and ASCII names both come out as "Class::Name" with the name decoded, so an object and
  // a connection that names it compare alike. With an empty fallback, text without a separator
  // gives "::Name".
  std::string className, name;
  SplitName(full, "", className, name);
  return className + "::" + name;
}

// name == text, lengths first (most names differ in length).
bool Is(std::string_view name, const char* text, size_t length) {
  // Sizes are compared before any bytes, so most mismatches cost one comparison.
  return name.size() == length && memcmp(name.data(), text, length) == 0;
}
template <size_t N>
bool Is(std::string_view name, const char (&text)[N]) {
  // N - 1 leaves out the literal's terminating NUL.
  return Is(name, text, N - 1);
}

// A "P" record (7.x) starts with four texts: name, type, label and flags. A "Property" record
// (6.x) starts with three: name, type and flags. Other children and records without values are
// skipped. Each Property keeps a pointer to its record, so it is valid only while the document's
// nodes live.
void ReadProperties(const Node* record, std::vector<Property>& out) {
  if (!record) return;
  out.reserve(out.size() + record->children.size());
  for (const Node& p : record->children) {
    size_t texts = Is(p.name, "P") ? 4 : Is(p.name, "Property") ? 3 : 0;
    if (texts == 0 || p.values.empty()) continue;
    // As NodeGetString: the text of value i when it is text, else "".
    auto text = [&p](size_t i, std::string& to) {
      // A value that is not text leaves the field as emplace_back made it, that is empty.
      if (i < p.values.size() && (p.values[i].type == 'S' || p.values[i].type == 'R'))
        to = p.values[i].text;
    };
    out.emplace_back();
    Property& prop = out.back();
    text(0, prop.name);
    text(1, prop.type);
    if (texts == 4) {
      text(2, prop.label);
      text(3, prop.flags);
    } else {
      text(2, prop.flags);
    }
    prop.node = &p;
    // `first` is the index of the first value after the texts, clamped to the value count.
    // Example: a "P" with only 3 values gets first 3 and so no values, and PropertyValueCount
    // cannot underflow.
    prop.first = std::min(texts, p.values.size());
  }
}

void ReadPropertyBlock(const Node& owner, std::vector<Property>& out) {
  // The 7.x block wins when both are present. With neither, ReadProperties gets null and adds
  // nothing.
  const Node* block = NodeFindChild(owner, "Properties70");
  if (!block) block = NodeFindChild(owner, "Properties60");
  ReadProperties(block, out);
}

const Property* FindIn(const std::vector<Property>& list, const char* name) {
  // A linear scan in list order, so the first property of a name wins. strlen is worked out once,
  // not once per property.
  const size_t length = strlen(name);
  for (const Property& p : list)
    if (Is(p.name, name, length)) return &p;
  return nullptr;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 valid arguments for tolower.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // An empty tail never matches. Without this, an object with no sub-class or no ShadingModel
  // would match every template through the empty string.
  return !tail.empty() && s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One type may have several templates (Material: FbxSurfacePhong and
// FbxSurfaceLambert); the one whose name ends with the object's sub-class
// or shading model wins, else the first.
const PropertyTemplate* PickTemplate(const Graph& graph, const Object& object) {
  // Templates are scanned in Definitions order. Example: sub-class "" and shading model "phong",
  // with templates FbxSurfaceLambert then FbxSurfacePhong, returns Phong even though Lambert is
  // the fallback. Reads object.node, which every object added in BuildGraph has.
  const PropertyTemplate* first = nullptr;
  std::string sub = Lower(object.subClass);
  const Node* shading = NodeFindChild(*object.node, "ShadingModel");
  std::string model = shading ? Lower(NodeGetString(*shading, 0)) : std::string();
  for (const PropertyTemplate& t : graph.templates) {
    if (t.element != object.element) continue;
    if (!first) first = &t;
    std::string name = Lower(t.name);
    if (EndsWith(name, sub) || EndsWith(name, model)) return &t;
  }
  return first;
}

void ReadSettings(const Node& node, GlobalSettings& s) {
  ReadPropertyBlock(node, s.properties);
  // Each value is clamped to ±1000000 before narrowing to int, so a huge stored number cannot
  // wrap. The field's current value is the fallback, so a missing property leaves the default in
  // place.
  auto integer = [&](const char* name, int& out) {
    if (const Property* p = FindIn(s.properties, name))
      out = static_cast<int>(std::clamp<int64_t>(PropertyGetInt(p, 0, out), -1000000, 1000000));
  };
  auto real = [&](const char* name, double& out) {
    if (const Property* p = FindIn(s.properties, name)) out = PropertyGetDouble(p, 0, out);
  };
  integer("UpAxis", s.upAxis);
  integer("UpAxisSign", s.upAxisSign);
  integer("FrontAxis", s.frontAxis);
  integer("FrontAxisSign", s.frontAxisSign);
  integer("CoordAxis", s.coordAxis);
  integer("CoordAxisSign", s.coordAxisSign);
  real("UnitScaleFactor", s.unitScaleFactor);
  real("OriginalUnitScaleFactor", s.originalUnitScaleFactor);
  integer("TimeMode", s.timeMode);
  real("CustomFrameRate", s.customFrameRate);
  // The time span is stored as a 64-bit integer, without the clamp applied to the small settings
  // above.
  if (const Property* p = FindIn(s.properties, "TimeSpanStart")) s.timeSpanStart = PropertyGetInt(p);
  if (const Property* p = FindIn(s.properties, "TimeSpanStop")) s.timeSpanStop = PropertyGetInt(p);
}

void ReadTakes(const Node& takes, Graph& graph) {
  // Children are taken in file order. A later "Current" overwrites an earlier one. LocalTime and
  // ReferenceTime give start and stop from their values 0 and 1. Other children are ignored.
  for (const Node& child : takes.children) {
    if (Is(child.name, "Current")) {
      graph.currentTake = NodeGetString(child, 0);
    } else if (Is(child.name, "Take")) {
      Take take;
      take.name = NodeGetString(child, 0);
      take.node = &child;
      if (const Node* n = NodeFindChild(child, "FileName")) take.fileName = NodeGetString(*n, 0);
      if (const Node* n = NodeFindChild(child, "LocalTime")) {
        take.localStart = NodeGetInteger(*n, 0);
        take.localStop = NodeGetInteger(*n, 1);
      }
      if (const Node* n = NodeFindChild(child, "ReferenceTime")) {
        take.referenceStart = NodeGetInteger(*n, 0);
        take.referenceStop = NodeGetInteger(*n, 1);
      }
      graph.takes.push_back(std::move(take));
    }
  }
}

std::string Describe(const Graph& graph, int index) {
  // A negative index stands for the root, which has no object. Any other index must be a valid
  // object index.
  if (index < 0) return "the scene root";
  const Object& o = graph.objects[static_cast<size_t>(index)];
  return "'" + o.className + "::" + o.name + "'";
}

// A link of a chain: an object-object link between two objects of the same
// element, as Model under Model (the node tree) or Cluster under Skin. Links
// between elements (Geometry under Model, a bone Model under its Cluster)
// legitimately form loops with the node tree when a skinned mesh hangs below
// one of its own bones, so they are never taken for a loop.
bool IsChainLink(const Graph& graph, const Connection& link) {
  // Root links (parent -1) are excluded, so the root is never part of a loop.
  return Is(link.kind, "OO") && link.parent >= 0 &&
         graph.objects[static_cast<size_t>(link.child)].element ==
             graph.objects[static_cast<size_t>(link.parent)].element;
}

// A node has one parent: a second Model parent (or the root, twice) of a
// Model is dropped, the first one in the file kept.
void KeepOneParent(Graph& graph, std::vector<bool>& dropped, ReadContext& ctx) {
  // Only object-object links of a Model child to a Model or to the root count. The first such link
  // in connection order is kept and each later one is flagged. Example: Model A linked to the root
  // and then to Model B keeps the root and drops the link to B.
  std::vector<int> parentOf(graph.objects.size(), -2);  // -2 none yet, -1 the root
  for (size_t c = 0; c < graph.connections.size(); ++c) {
    const Connection& link = graph.connections[c];
    const Object& child = graph.objects[static_cast<size_t>(link.child)];
    if (!Is(link.kind, "OO") || !Is(child.element, "Model")) continue;
    if (link.parent >= 0 && !Is(graph.objects[static_cast<size_t>(link.parent)].element, "Model"))
      continue;
    int& first = parentOf[static_cast<size_t>(link.child)];
    if (first == -2) {
      first = link.parent;
      continue;
    }
    dropped[c] = true;
    ctx.Warn("%s has a second parent %s besides %s; that link is dropped",
             Describe(graph, link.child).c_str(), Describe(graph, link.parent).c_str(),
             Describe(graph, first).c_str());
  }
}

// Drops every chain link that would close a loop, so that following parents
// always ends. Depth-first over the links in file order; the link that
// reaches an object on the current path goes.
void BreakCycles(Graph& graph, std::vector<bool>& dropped, ReadContext& ctx) {
  const size_t n = graph.objects.size();
  // up[o] holds the indices of o's chain links still kept. Links flagged by KeepOneParent are left
  // out, so they cannot be counted again here.
  std::vector<std::vector<int>> up(n);
  for (size_t c = 0; c < graph.connections.size(); ++c) {
    const Connection& link = graph.connections[c];
    if (!dropped[c] && IsChainLink(graph, link))
      up[static_cast<size_t>(link.child)].push_back(static_cast<int>(c));
  }
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the path, 2 done
  // An explicit stack of (object, next link to try) replaces recursion, so a very long parent
  // chain cannot overflow the call stack.
  std::vector<std::pair<int, size_t>> stack;
  for (size_t start = 0; start < n; ++start) {
    if (state[start]) continue;
    stack.push_back({static_cast<int>(start), 0});
    state[start] = 1;
    while (!stack.empty()) {
      // `at` and `next` refer into the stack. `next` is advanced before any push_back, which may
      // move the stack, and neither is read after one.
      auto& [at, next] = stack.back();
      const std::vector<int>& links = up[static_cast<size_t>(at)];
      if (next == links.size()) {
        state[static_cast<size_t>(at)] = 2;
        stack.pop_back();
        continue;
      }
      int c = links[next++];
      int to = graph.connections[static_cast<size_t>(c)].parent;
      // A parent that is on the current path closes a loop, so the link is dropped. A parent
      // already done cannot reach the path and is passed over. Each object is explored once, so
      // the walk is linear in objects plus links. Example: chain links A->B then B->A: from A to
      // B, then B's link back to A is dropped.
      if (state[static_cast<size_t>(to)] == 1) {
        dropped[static_cast<size_t>(c)] = true;
        ctx.Warn("connection %s -> %s closes a loop; dropped",
                 Describe(graph, graph.connections[static_cast<size_t>(c)].child).c_str(),
                 Describe(graph, to).c_str());
      } else if (state[static_cast<size_t>(to)] == 0) {
        state[static_cast<size_t>(to)] = 1;
        stack.push_back({to, 0});
      }
    }
  }
}

bool BuildGraph(Graph& graph, ReadContext& ctx) {
  // Files older than 6.0 are read in the 6.x layout they are rewritten to.
  if (IsOldLayout(graph.document)) ConvertOldLayout(graph.document, ctx);
  const Document& doc = graph.document;
  const Node& root = doc.root;
  graph.version = doc.version;
  const Node* objects = NodeFindChild(root, "Objects");
  // Fail records the message in ctx, and GraphBuild returns it as the error.
  if (!objects) return ctx.Fail("no 'Objects' section: not an FBX scene");

  // The first value of each ObjectType names the element shared by all its PropertyTemplate
  // children. Templates keep their file order, and PickTemplate's fallback relies on it.
  if (const Node* definitions = NodeFindChild(root, "Definitions")) {
    for (const Node& type : definitions->children) {
      if (!Is(type.name, "ObjectType")) continue;
      for (const Node& t : type.children) {
        if (!Is(t.name, "PropertyTemplate")) continue;
        PropertyTemplate templ;
        templ.element = NodeGetString(type, 0);
        templ.name = NodeGetString(t, 0);
        ReadPropertyBlock(t, templ.properties);
        graph.templates.push_back(std::move(templ));
      }
    }
  }

  // Objects: each record's names first, side by side on the thread pool (a
  // file of thousands of small objects splits thousands of names), then in
  // file order the ids, the checks and their warnings.
  enum RecordKind : uint8_t { kSettings, kNumbered, kNamed, kUnnamed };
  const size_t records = objects->children.size();
  // Each record has its own slot in made and kinds, so the threads never write the same element.
  // Ids are given out later, serially, so they do not depend on thread timing.
  std::vector<Object> made(records);
  std::vector<RecordKind> kinds(records, kUnnamed);
  // ParallelFor takes an int count, so the record count is narrowed here.
  ParallelFor(static_cast<int>(std::min<size_t>(records, INT32_MAX)), 64, [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      const Node& record = objects->children[static_cast<size_t>(k)];
      Object& object = made[static_cast<size_t>(k)];
      RecordKind& kind = kinds[static_cast<size_t>(k)];
      size_t nameAt;
      if (Is(record.name, "GlobalSettings")) {
        kind = kSettings;
        continue;
      } else if (!record.values.empty() && (record.values[0].type == 'L' || record.values[0].type == 'I')) {
        object.id = record.values[0].integer;
        kind = kNumbered;
        nameAt = 1;
      } else if (!record.values.empty() && record.values[0].type == 'S') {
        kind = kNamed;
        nameAt = 0;
      } else {
        continue;  // kUnnamed
      }
      object.element = record.name;
      object.node = &record;
      // The record's own name is the fallback class, so a 6.x name without "::" takes its element
      // as class.
      SplitName(NodeGetString(record, nameAt), record.name, object.className, object.name);
      object.subClass = NodeGetString(record, nameAt + 1);
    }
  });
  std::unordered_map<std::string, int64_t> byName;  // 6.x "Class::Name" -> id
  int64_t nextId = 1;
  graph.objects.reserve(records);
  graph.byId.reserve(records);
  for (size_t k = 0; k < records; ++k) {
    const Node& record = objects->children[k];
    Object& object = made[k];
    const bool named = kinds[k] == kNamed;
    if (kinds[k] == kSettings) {
      ReadSettings(record, graph.settings);
      continue;
    }
    if (kinds[k] == kUnnamed) {
      ctx.Warn("object record '%s' has neither id nor name; skipped", record.name.c_str());
      continue;
    }
    // 6.x objects get the next id even if they are later skipped, and ids start at 1, so a named
    // object never lands on the root's id 0.
    if (named) object.id = nextId++;
    const std::string& full = NodeGetString(record, named ? 0 : 1);
    if (object.id == 0) {
      ctx.Warn("object %s uses id 0, which is the scene root; skipped", Describe(graph, -1).c_str());
      continue;
    }
    // The first object of an id in file order is kept. byId is filled in this loop, so later
    // duplicates are seen.
    if (graph.byId.count(object.id)) {
      ctx.Warn("object '%s::%s' reuses id %" PRId64 "; the later one is dropped",
               object.className.c_str(), object.name.c_str(), object.id);
      continue;
    }
    if (named) {
      // A second object with the same key is still added, but byName keeps the first object's id
      // for connections.
      std::string key = NameKey(full);
      if (!byName.emplace(key, object.id).second)
        ctx.Warn("second object named '%s'; connections reach the first", key.c_str());
    }
    graph.byId[object.id] = static_cast<int>(graph.objects.size());
    graph.objects.push_back(std::move(object));
  }
  // Each object's properties and template, side by side on the thread pool:
  // a file of thousands of small objects holds tens of thousands of
  // properties, each read into four texts. Every object's own list, in file
  // order, whatever the thread count.
  ParallelFor(static_cast<int>(graph.objects.size()), 64, [&graph](int from, int to) {
    for (int k = from; k < to; ++k) {
      Object& object = graph.objects[static_cast<size_t>(k)];
      ReadPropertyBlock(*object.node, object.properties);
      object.templ = PickTemplate(graph, object);
    }
  });

  // Properties are appended, and FindIn returns the first match. So for a setting found both
  // inside Objects and here, the value read first is the one used.
  if (const Node* settings = NodeFindChild(root, "GlobalSettings"))
    ReadSettings(*settings, graph.settings);

  // Connections.
  if (const Node* connections = NodeFindChild(root, "Connections")) {
    graph.connections.reserve(connections->children.size());
    for (const Node& record : connections->children) {
      // Values are: kind, child, then the child property for PO/PP, then parent, then the parent
      // property for OP/PP.
      if (!Is(record.name, "C") && !Is(record.name, "Connect")) continue;
      Connection link;
      link.kind = NodeGetString(record, 0);
      bool childProp = Is(link.kind, "PO") || Is(link.kind, "PP");
      bool parentProp = Is(link.kind, "OP") || Is(link.kind, "PP");
      if (!childProp && !parentProp && !Is(link.kind, "OO")) {
        ctx.Warn("connection of unknown kind '%s' skipped", link.kind.c_str());
        continue;
      }
      size_t at = 1;
      // Reads the endpoint at `at` and moves past it. The text "Model::Scene" and the id 0 both
      // mean the root (index -1). A text names a 6.x object through byName, and a number is a 7.x
      // id. Unknown objects drop the whole connection.
      auto endpoint = [&](int64_t& id, int& index) {
        if (at >= record.values.size()) return false;
        const Value& v = record.values[at++];
        if (v.type == 'S') {
          std::string key = NameKey(v.text);
          if (key == "Model::Scene") {
            id = 0;
          } else {
            auto found = byName.find(key);
            if (found == byName.end()) {
              ctx.Warn("connection names unknown object '%s'; dropped", key.c_str());
              return false;
            }
            id = found->second;
          }
        } else if (ValueIsNumber(v)) {
          id = ValueGetInt(v);
        } else {
          return false;
        }
        if (id == 0) {
          index = -1;
          return true;
        }
        auto found = graph.byId.find(id);
        if (found == graph.byId.end()) {
          ctx.Warn("connection names unknown object id %" PRId64 "; dropped", id);
          return false;
        }
        index = found->second;
        return true;
      };
      // Example: "C", "OP", 12, 34, "DiffuseColor" reads child 12 at 1, parent 34 at 2 and the
      // parent property at 3.
      if (!endpoint(link.childId, link.child)) continue;
      if (childProp) link.childProperty = NodeGetString(record, at++);
      if (!endpoint(link.parentId, link.parent)) continue;
      if (parentProp) link.parentProperty = NodeGetString(record, at++);
      // The root may only be a parent. Self links are dropped as well, before the loop checks.
      if (link.child < 0) {
        ctx.Warn("connection from the scene root skipped");
        continue;
      }
      if (link.child == link.parent) {
        ctx.Warn("connection of %s to itself dropped", Describe(graph, link.child).c_str());
        continue;
      }
      graph.connections.push_back(std::move(link));
    }
  }
  std::vector<bool> dropped(graph.connections.size(), false);
  // KeepOneParent runs first, so BreakCycles sees only the parent links that are kept.
  KeepOneParent(graph, dropped, ctx);
  BreakCycles(graph, dropped, ctx);
  // Compacting keeps file order. Every connection index stored later refers to this compacted
  // list.
  std::vector<Connection> kept;
  kept.reserve(graph.connections.size());
  for (size_t c = 0; c < graph.connections.size(); ++c)
    if (!dropped[c]) kept.push_back(std::move(graph.connections[c]));
  graph.connections = std::move(kept);
  // Each object's parents and children lists hold connection indices in file order. Links to the
  // root go to rootChildren.
  for (size_t c = 0; c < graph.connections.size(); ++c) {
    const Connection& link = graph.connections[c];
    graph.objects[static_cast<size_t>(link.child)].parents.push_back(static_cast<int>(c));
    if (link.parent >= 0)
      graph.objects[static_cast<size_t>(link.parent)].children.push_back(static_cast<int>(c));
    else
      graph.rootChildren.push_back(static_cast<int>(c));
  }

  if (const Node* takes = NodeFindChild(root, "Takes")) ReadTakes(*takes, graph);
  return true;
}

}  // namespace

int GraphBuild(Document&& doc, Graph& graph, std::string& error) {
  // The graph is reset first, so nothing from an earlier build survives. ctx writes into the local
  // list, which lives only for this call.
  graph = Graph();
  graph.document = std::move(doc);
  error.clear();
  std::vector<std::string> warnings;
  ReadContext ctx(graph.document.fileName, &warnings);
  bool ok = BuildGraph(graph, ctx);
  // The document's warnings come before the graph's, and both are kept even when the build fails.
  // The return value is 0 on success and 1 on failure.
  graph.warnings = graph.document.warnings;
  graph.warnings.insert(graph.warnings.end(), warnings.begin(), warnings.end());
  if (!ok) {
    error = ctx.message();
    return 1;
  }
  return 0;
}

int GraphLoadFile(const char* path, Graph& graph, std::string& error) {
  Document doc;
  // On a read failure the graph is emptied, and the error text is the loader's.
  if (DocumentLoadFile(path, doc, error) != 0) {
    graph = Graph();
    return 1;
  }
  return GraphBuild(std::move(doc), graph, error);
}

int GraphParse(const void* data, size_t size, const char* fileName, Graph& graph,
               std::string& error) {
  Document doc;
  if (DocumentParse(data, size, fileName, doc, error) != 0) {
    graph = Graph();
    return 1;
  }
  return GraphBuild(std::move(doc), graph, error);
}

size_t PropertyValueCount(const Property* p) {
  // A null property or a property without a record has no values. `first` never exceeds the value
  // count, so the subtraction cannot wrap.
  return p && p->node ? p->node->values.size() - p->first : 0;
}

// i counts from the first value after the texts. Example: a "P" with four texts and three numbers
// has first 4, so i = 2 reads values[6].
double PropertyGetDouble(const Property* p, size_t i, double fallback) {
  if (i >= PropertyValueCount(p)) return fallback;
  return ValueGetDouble(p->node->values[p->first + i], fallback);
}

int64_t PropertyGetInt(const Property* p, size_t i, int64_t fallback) {
  if (i >= PropertyValueCount(p)) return fallback;
  return ValueGetInt(p->node->values[p->first + i], fallback);
}

const std::string& PropertyGetString(const Property* p, size_t i) {
  // A static empty string, so the returned reference stays valid after the call.
  static const std::string empty;
  if (i >= PropertyValueCount(p)) return empty;
  return ValueGetString(p->node->values[p->first + i]);
}

const Object* GraphFindObject(const Graph& graph, int64_t id) {
  // Returns null for an unknown id, and also for 0, since the root is never stored in byId.
  auto found = graph.byId.find(id);
  return found == graph.byId.end() ? nullptr : &graph.objects[static_cast<size_t>(found->second)];
}

const Property* ObjectFindProperty(const Graph&, const Object& object, const char* name) {
  // The object's own property wins over the template's. Without a template, only the object's own
  // list is searched.
  if (const Property* p = FindIn(object.properties, name)) return p;
  return object.templ ? FindIn(object.templ->properties, name) : nullptr;
}

const Property* GraphFindSetting(const Graph& graph, const char* name) {
  return FindIn(graph.settings.properties, name);
}

namespace {

bool LinkMatches(const Connection& link, const char* property, bool parentSide) {
  (void)parentSide;
  // Without a property, only object-object links match. With one, the link must carry a parent
  // property equal to the given text, whichever side the caller looks from.
  if (!property) return Is(link.kind, "OO");
  return (Is(link.kind, "OP") || Is(link.kind, "PP")) && link.parentProperty == property;
}

}  // namespace

std::vector<const Object*> ObjectChildren(const Graph& graph, const Object* parent,
                                          const char* element, const char* property) {
  std::vector<const Object*> out;
  // A null parent means the scene root. The results follow connection order, and element is
  // compared as exact text.
  const std::vector<int>& links = parent ? parent->children : graph.rootChildren;
  for (int c : links) {
    const Connection& link = graph.connections[static_cast<size_t>(c)];
    if (!LinkMatches(link, property, true)) continue;
    const Object& child = graph.objects[static_cast<size_t>(link.child)];
    if (element && child.element != element) continue;
    out.push_back(&child);
  }
  return out;
}

std::vector<const Object*> ObjectParents(const Graph& graph, const Object& child,
                                         const char* element, const char* property) {
  std::vector<const Object*> out;
  for (int c : child.parents) {
    const Connection& link = graph.connections[static_cast<size_t>(c)];
    // Root links are skipped, since the root has no Object to return.
    if (link.parent < 0 || !LinkMatches(link, property, false)) continue;
    const Object& parent = graph.objects[static_cast<size_t>(link.parent)];
    if (element && parent.element != element) continue;
    out.push_back(&parent);
  }
  return out;
}

// --- dump ---

namespace {

void AppendNumber(std::string& out, double d) {
  char buffer[40];
  // Whole numbers below 1e15 are printed without decimals and all others with %.7g, so small
  // floating-point differences do not change the dump. Examples: 3.0 gives "3", 0.1 gives "0.1",
  // 1e20 gives "1e+20".
  if (d == 0) d = 0;  // -0 and 0 print alike: writers differ in the sign of zero
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
    snprintf(buffer, sizeof buffer, "%.0f", d);
  else
    snprintf(buffer, sizeof buffer, "%.7g", d);
  out += buffer;
}

void AppendText(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    // Control bytes, the quote, the backslash and bytes from 127 up become \xNN, so every text
    // stays on one ASCII line. Example: a tab prints as \x09.
    if (c < 32 || c == '"' || c == '\\' || c >= 127) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const Value& v) {
  if (v.type == 'S' || v.type == 'R') {
    AppendText(out, v.text);
  } else if (v.type == 'F' || v.type == 'D') {
    AppendNumber(out, v.real);
  } else if (ValueIsNumber(v)) {
    out += std::to_string(v.integer);
  } else {
    // Arrays print only their element count, in brackets.
    out += "[" + std::to_string(ValueArrayCount(v)) + "]";
  }
}

void AppendProperty(std::string& out, const Property& p) {
  out += "    P ";
  AppendText(out, p.name);
  out += " " + p.type + "|" + p.label + "|" + p.flags;
  // Expects p.node to be set, as ReadProperties always sets it.
  for (size_t i = p.first; i < p.node->values.size(); ++i) {
    out += ' ';
    AppendValue(out, p.node->values[i]);
  }
  out += '\n';
}

}  // namespace

std::string GraphDump(const Graph& graph, bool withIds) {
  std::string out;
  // With ids the dump names objects by file id. Without them it uses "#index", so two dumps can be
  // compared either way. The root prints as "root".
  auto ref = [&](int index) {
    if (index < 0) return std::string("root");
    if (withIds) return std::to_string(graph.objects[static_cast<size_t>(index)].id);
    return "#" + std::to_string(index);
  };
  const GlobalSettings& s = graph.settings;
  char line[512];
  // snprintf cuts off output at the 512-byte buffer rather than overrunning it.
  snprintf(line, sizeof line,
           "settings up %d%+d front %d%+d coord %d%+d unit %.7g time mode %d rate %.7g\n",
           s.upAxis, s.upAxisSign, s.frontAxis, s.frontAxisSign, s.coordAxis, s.coordAxisSign,
           s.unitScaleFactor, s.timeMode, s.customFrameRate);
  out += line;
  for (const Take& t : graph.takes) {
    out += "take ";
    AppendText(out, t.name);
    snprintf(line, sizeof line, " local %" PRId64 " %" PRId64 " reference %" PRId64 " %" PRId64 "\n",
             t.localStart, t.localStop, t.referenceStart, t.referenceStop);
    out += line;
  }
  // Objects are printed in their stored order, each followed by its own properties. Template
  // values are not repeated here.
  for (size_t i = 0; i < graph.objects.size(); ++i) {
    const Object& o = graph.objects[i];
    out += "object " + ref(static_cast<int>(i)) + " " + o.element + " ";
    AppendText(out, o.className + "::" + o.name);
    out += " ";
    AppendText(out, o.subClass);
    if (o.templ) out += " template " + o.templ->name;
    out += '\n';
    for (const Property& p : o.properties) AppendProperty(out, p);
  }
  // Connections print in their kept order, with ".property" added on the side that has one.
  for (const Connection& c : graph.connections) {
    out += "connection " + c.kind + " " + ref(c.child);
    if (!c.childProperty.empty()) out += "." + c.childProperty;
    out += " -> " + ref(c.parent);
    if (!c.parentProperty.empty()) out += "." + c.parentProperty;
    out += '\n';
  }
  return out;
}

}  // namespace fbx
