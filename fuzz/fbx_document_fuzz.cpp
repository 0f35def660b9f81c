// The FBX document (binary and ASCII) and the object graph built on it: the
// whole file in memory, as the importer reads it. Each input is read on one
// thread and on four: the results must be the same (every node, value and
// warning, the graph, or the same refusal), whichever parallel paths the
// reading took.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fbx_memory.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "platform/fbx/document/fbx_document.h"
#include "platform/fbx/scene/fbx_graph.h"
#include "support/thread_pool.h"

namespace {

// Everything a node holds, its children included.
struct Digest : FuzzDigest {
  void AddNode(const fbx::Node& node) {
    AddNumber(node.name.size());
    Add(node.name.data(), node.name.size());
    AddNumber(node.line);
    AddNumber(node.values.size());
    for (const fbx::Value& v : node.values) {
      AddNumber(v.type);
      AddNumber(v.integer);
      AddNumber(v.real);
      AddNumber(v.text.size());
      Add(v.text.data(), v.text.size());
      AddNumber(v.array.kind());
      AddNumber(v.array.size());
      if (v.array.size() > 0) Add(v.array.data(), v.array.size() * fbx::ArrayBuffer::ElementBytes(v.array.kind()));
    }
    AddNumber(node.children.size());
    for (const fbx::Node& child : node.children) AddNode(child);
  }
};

// What reading the input gave, as text: the refusal, or the document's
// digest, its warnings and the graph.
std::string ReadOnThreads(const uint8_t* data, size_t size, int threads) {
  ThreadPoolSetThreadCount(threads);
  std::string error;
  fbx::Graph graph;
  if (fbx::GraphParse(data, size, "input.fbx", graph, error) != 0) {
    if (error.compare(0, 11, "input.fbx: ") != 0 || error.size() <= 11)
      FuzzFail("a refused file gave the message \"%s\", which does not name the file and the fault", error.c_str());
    return "refused: " + error;
  }
  Digest digest;
  digest.AddNode(graph.document.root);
  std::string result = "version " + std::to_string(graph.document.version) + ", nodes " +
                       std::to_string(digest.h) + "\n";
  for (const std::string& warning : graph.warnings) result += warning + "\n";
  // Every property and connection as text: the value helpers over whatever
  // the file held.
  result += fbx::GraphDump(graph, false);
  return result;
}

}  // namespace

QVT_FUZZ_TARGET(FuzzFbxDocument) {
  FuzzMemoryBegin();
  const std::string one = ReadOnThreads(data, size, 1);
  const std::string four = ReadOnThreads(data, size, 4);
  ThreadPoolSetThreadCount(0);
  FuzzCheckFbxMemory(FuzzMemoryEnd(), size, "Reading the document and the graph");
  if (one != four) {
    size_t at = 0;
    while (at < one.size() && at < four.size() && one[at] == four[at]) ++at;
    FuzzFail("reading on 1 thread and on 4 gave different results from byte %zu:\n1: %.200s\n4: %.200s", at,
             one.c_str() + (at > 40 ? at - 40 : 0), four.c_str() + (at > 40 ? at - 40 : 0));
  }
  return 0;
}
