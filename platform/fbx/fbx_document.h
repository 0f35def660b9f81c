// FBX documents: the node tree of a binary or ASCII FBX file.
//
// An FBX file, in either encoding, is a tree of named nodes; each node holds
// a list of values and a list of child nodes. `DocumentLoadFile` /
// `DocumentParse` read either encoding into the same `Document`:
//
//   binary  "Kaydara FBX Binary  \0" 0x1A, endian byte (0 little, 1 big),
//           u32 version; node records with 32-bit offsets below 7500 and
//           64-bit offsets from 7500; value types Y C I F D L S R and the
//           arrays f d l i b c, raw or zlib-compressed (an array of an
//           unknown lower-case type is skipped with a warning).
//   ASCII   "Key: value, value, ... { children }" with ';' comments; 7.x
//           arrays "Key: *N { a: v, v, ... }"; numbers in the "C" locale.
//
// Values keep the type code the binary file gives them (the ASCII reader
// picks 'L' for integers, 'D' for reals, 'S' for quoted text, 'C' for a bare
// single letter such as Y/T, and 'l'/'i'/'d' for arrays). A list of numbers
// may arrive as several scalar values (ASCII 6.x, short lists) or as one
// array value (binary, ASCII "*N" arrays, long ASCII lists): read numbers with
// `NodeGetDoubles` / `NodeGetInts` / `NodeGetNumber`, which accept both.
//
// Object names: binary files write "Name\0\1Class", ASCII files "Class::Name";
// the document keeps them as written, the graph (fbx_graph.h) splits them.
//
// Failures: a file that cannot be read gives result 1 and one message of the
// form "<file>: <where>: <what was wrong>". Everything is bounded by the file
// size, `kMaxDepth`, `kMaxArrayBytes` and the memory rule below; hostile input
// never crashes.
//
// Memory: reading a file of n bytes holds at most kMemoryPerByte x n +
// kMemoryAllowance bytes of nodes, values, texts and arrays (counted with the
// room their lists may grow into; arrays counted kArrayCopies times, for the
// copies the scene makes of them). Real files take 5 to 15 times their size;
// a file that would take more -- arrays that inflate a thousandfold, millions
// of two-byte values -- is refused before the memory is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fbx {

// Deepest node nesting accepted (real files nest about 6 deep).
constexpr int kMaxDepth = 64;
// Largest array, in bytes after decompression, that one value may hold.
constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 30;
// The memory rule (see above).
constexpr uint64_t kMemoryPerByte = 40;
constexpr uint64_t kMemoryAllowance = uint64_t(1) << 19;
constexpr uint64_t kArrayCopies = 3;

// One value of a node. Which fields are used follows `type`.
struct Value {
  char type = 0;              // 'Y' 'C' 'I' 'L' 'F' 'D' 'S' 'R' 'f' 'd' 'l' 'i' 'b' 'c';
                              // a skipped array keeps its unknown type and no elements
  int64_t integer = 0;        // Y C I L ('C' holds its byte, e.g. 'Y' or 'T')
  double real = 0.0;          // F D
  std::string text;           // S R (raw bytes, may hold "\0\1")
  std::vector<double> reals;  // f d
  std::vector<int64_t> ints;  // i l b c (b and c: bytes 0..255)
};

struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> children;
  uint32_t line = 0;  // ASCII: line of the key; binary: 0
};

struct Document {
  std::string fileName;   // the name used in messages (as given)
  int version = 0;        // e.g. 6100, 7500; 0 when the file does not say
  bool binary = false;
  bool bigEndian = false;
  Node root;              // top-level nodes are root.children
  std::vector<std::string> warnings;  // problems read around, same form as errors
};

// Reads a whole file. Returns 0 on success; 1 with `error` set otherwise.
// Only a regular file is read: a folder, pipe or device is refused before any
// byte is read ("<path>: cannot read a folder as an FBX file").
int DocumentLoadFile(const char* path, Document& doc, std::string& error);
// Parses `size` bytes; `fileName` only names the file in messages.
int DocumentParse(const void* data, size_t size, const char* fileName, Document& doc,
                  std::string& error);

// --- value and node helpers (never fail; out-of-range gives the default) ---

bool ValueIsNumber(const Value& v);  // scalar Y C I L F D
bool ValueIsArray(const Value& v);   // f d l i b c
double ValueGetDouble(const Value& v, double fallback = 0.0);
int64_t ValueGetInt(const Value& v, int64_t fallback = 0);  // reals truncate, saturate; NaN -> fallback
// Text of an S or R value, else "".
const std::string& ValueGetString(const Value& v);

// First child named `name`, or null.
const Node* NodeFindChild(const Node& node, const char* name);
// Child found by a '/' separated path, e.g. "GlobalSettings/Properties70".
const Node* NodeFindPath(const Node& node, const char* path);
// Every number of the node's values in order (scalars and arrays flattened).
void NodeGetDoubles(const Node& node, std::vector<double>& out);
void NodeGetInts(const Node& node, std::vector<int64_t>& out);
// Number i of that flattened sequence.
double NodeGetNumber(const Node& node, size_t i, double fallback = 0.0);
int64_t NodeGetInteger(const Node& node, size_t i, int64_t fallback = 0);
// Text of value i when it is S or R, else "".
const std::string& NodeGetString(const Node& node, size_t i);

}  // namespace fbx
