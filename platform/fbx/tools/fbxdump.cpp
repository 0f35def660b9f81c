// fbxdump: prints the object graph of FBX files (objects, properties,
// connections), or with -t the raw node tree.
//   fbxdump [-t] [-n] file.fbx...     -n: objects as #index instead of ids
#include "platform/fbx/scene/fbx_graph.h"

#include <cstdio>
#include <cstring>

// Prints only the children of the given node, never the node itself, one line each with two spaces
// of indent per depth. Strings and raw values ('S', 'R') print quoted, arrays print as their type
// and element count, 'F' and 'D' reals print with 17 significant digits so a double is shown in
// full, and every other type prints as an integer. Recursion goes one call deep per tree level.
static void DumpTree(const fbx::Node& node, int depth) {
  for (const fbx::Node& child : node.children) {
    printf("%*s%s:", depth * 2, "", child.name.c_str());
    for (const fbx::Value& v : child.values) {
      if (v.type == 'S' || v.type == 'R') printf(" %c\"%s\"", v.type, v.text.c_str());
      else if (fbx::ValueIsArray(v)) printf(" %c[%zu]", v.type, fbx::ValueArrayCount(v));
      else if (v.type == 'F' || v.type == 'D') printf(" %c%.17g", v.type, v.real);
      else printf(" %c%lld", v.type, static_cast<long long>(v.integer));
    }
    printf("\n");
    DumpTree(child, depth + 1);
  }
}

int main(int argc, char** argv) {
  bool tree = false, ids = true;
  int status = 0;
  // Options are read in order with the file names, so a flag affects only the files after it:
  // "a.fbx -t b.fbx" dumps a.fbx as a graph and b.fbx as a tree.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-t") == 0) { tree = true; continue; }
    if (strcmp(argv[i], "-n") == 0) { ids = false; continue; }
    std::string error;
    if (tree) {
      fbx::Document doc;
      if (fbx::DocumentLoadFile(argv[i], doc, error) != 0) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        // A failed file makes the exit status 1, but the remaining files are still dumped.
        status = 1;
        continue;
      }
      printf("version %d %s%s\n", doc.version, doc.binary ? "binary" : "ascii",
             doc.bigEndian ? " big-endian" : "");
      DumpTree(doc.root, 0);
      continue;
    }
    fbx::Graph graph;
    if (fbx::GraphLoadFile(argv[i], graph, error) != 0) {
      fprintf(stderr, "ERROR: %s\n", error.c_str());
      status = 1;
      continue;
    }
    // Warnings go to stderr so that stdout carries only the dump.
    for (const std::string& w : graph.warnings) fprintf(stderr, "WARNING: %s\n", w.c_str());
    fputs(fbx::GraphDump(graph, ids).c_str(), stdout);
  }
  return status;
}
