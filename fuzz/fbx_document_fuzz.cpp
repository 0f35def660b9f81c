// The FBX document (binary and ASCII) and the object graph built on it: the
// whole file in memory, as the importer reads it.
#include <string>

#include "fuzz/fbx_memory.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "platform/fbx/document/fbx_document.h"
#include "platform/fbx/scene/fbx_graph.h"

QVT_FUZZ_TARGET(FuzzFbxDocument) {
  const char* name = "input.fbx";
  std::string error;
  FuzzMemoryBegin();
  {
    fbx::Graph graph;
    if (fbx::GraphParse(data, size, name, graph, error) == 0) {
      // Every property and connection as text: the value helpers over
      // whatever the file held.
      (void)fbx::GraphDump(graph, false);
    } else if (error.compare(0, 11, "input.fbx: ") != 0 || error.size() <= 11) {
      FuzzFail("a refused file gave the message \"%s\", which does not name the file and the fault",
               error.c_str());
    }
  }
  FuzzCheckFbxMemory(FuzzMemoryEnd(), size, "Reading the document and the graph");
  return 0;
}
