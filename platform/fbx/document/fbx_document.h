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
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "support/size_gate.h"

namespace fbx {

// Deepest node nesting accepted (real files nest about 6 deep).
constexpr int kMaxDepth = 64;
// Largest array, in bytes after decompression, that one value may hold.
constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 30;
// The memory rule (see above).
constexpr uint64_t kMemoryPerByte = 40;
constexpr uint64_t kMemoryAllowance = uint64_t(1) << 19;
constexpr uint64_t kArrayCopies = 3;

// Arrays, node blocks and files' bytes from this size on (in bytes) are held
// in large-page blocks (support/memory.h); smaller ones would not fill a
// large page.
constexpr size_t kLargeBlockBytes = SizeGate<size_t>(size_t(1) << 22, 512);

// The elements of an array value, kept as the file stores them: 32-bit
// floats and integers are not widened. Owned by the value; copies copy the
// elements. The element kind says how they are held; readers of a value go
// through the Value helpers below, which accept every kind.
class ArrayBuffer {
 public:
  enum Kind : uint8_t { kNone, kFloat32, kFloat64, kInt32, kInt64, kUint8 };

  ArrayBuffer() = default;
  ArrayBuffer(const ArrayBuffer& other);
  ArrayBuffer(ArrayBuffer&& other) noexcept;
  ArrayBuffer& operator=(const ArrayBuffer& other);
  ArrayBuffer& operator=(ArrayBuffer&& other) noexcept;
  ~ArrayBuffer();

  Kind kind() const { return kind_; }
  size_t size() const { return count_; }  // elements
  size_t capacity() const { return capacity_; }
  size_t capacityBytes() const { return size_t(capacity_) * ElementBytes(kind_); }  // bytes the storage holds
  bool empty() const { return count_ == 0; }
  const void* data() const { return data_; }
  void* data() { return data_; }
  // Bytes of one element of a kind (0 for kNone).
  static size_t ElementBytes(Kind kind);

  // Makes the buffer hold `count` elements of `kind`: the first ones kept
  // when the kind stays, the rest uninitialised. Storage grows by doubling
  // when `grow` is set (a list read number by number). False, leaving the
  // buffer empty, when the memory cannot be had (or count passes 2^32 - 1).
  bool Resize(Kind kind, size_t count, bool grow = false);
  // Appends one element of `kind` (T its type), growing by doubling. False
  // when the memory cannot be had.
  template <class T>
  bool Append(Kind kind, T value) {
    if (kind != kind_ || count_ == capacity_) {
      if (!Resize(kind, count_ + 1, true)) return false;
      --count_;
    }
    static_cast<T*>(data_)[count_++] = value;
    return true;
  }
  // Gives the storage back.
  void Release();

 private:
  void FreeData();

  void* data_ = nullptr;
  // Counts fit 32 bits (an array of more elements cannot be had): a
  // document holds very many values, each with a buffer.
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;  // elements the storage holds
  Kind kind_ = kNone;
  // Storage of kLargeBlockBytes or more is a large-page block
  // (MemAllocLargePages): a large array is written whole as it is read.
  bool large_ = false;
};

// One value of a node. Which fields are used follows `type`. A document holds
// hundreds of thousands: `type` sits in the array's padding (72 bytes, not
// 80).
struct Value {
  int64_t integer = 0;        // Y C I L ('C' holds its byte, e.g. 'Y' or 'T')
  double real = 0.0;          // F D
  std::string text;           // S R (raw bytes, may hold "\0\1")
  [[no_unique_address]] ArrayBuffer array;  // f float, d double, i int32, l int64, b c bytes (0..255)
  char type = 0;              // 'Y' 'C' 'I' 'L' 'F' 'D' 'S' 'R' 'f' 'd' 'l' 'i' 'b' 'c';
                              // a skipped array keeps its unknown type and no elements
};

// A node's name, values and children. The nodes a reader makes keep their
// lists and long names in their document's arena (`Node(memory)`); a node
// built by hand (`Node()`) and every copy of a node use the heap.
struct Node {
  Node() = default;
  explicit Node(std::pmr::memory_resource* memory) : name(memory), values(memory), children(memory) {}

  std::pmr::string name;
  std::pmr::vector<Value> values;
  std::pmr::vector<Node> children;
  uint32_t line = 0;  // ASCII: line of the key; binary: 0
};

// Where a reader's nodes keep their lists: blocks taken as the document
// grows, each twice the last, given back all at once with the document (no
// allocation or release per node). The first block is sized for the file; a
// document that outgrows it is one of very many small records, and its
// blocks of 4 MB and more are large-page blocks (MemAllocLargePages) of
// whole 2 MB spans.
//
// A large ASCII file is read in parts on the thread pool; each part's nodes
// come from an arena of its own (`AddPart`), which this one owns, so that
// the parts live exactly as long as the document. The parts of one block
// (`StartParts`) take their room in pieces of kPartPiece from large-page
// blocks that they share: a part's own large-page blocks would each leave
// the rest of its last 2 MB page unused, and a large page is taken whole
// once written.
class NodeArena : public std::pmr::memory_resource {
 public:
  explicit NodeArena(size_t firstBlock);
  ~NodeArena() override;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Bytes of the pieces that the parts take from their shared blocks.
  static constexpr size_t kPartPiece = SizeGate<size_t>(size_t(256) << 10, 256);

  // Starts the parts of one block, whose nodes are expected to take about
  // `bytes` (the size of the shared blocks); returns the mark that
  // DropParts takes to give them back. Then AddPart makes each part's arena
  // (only after StartParts).
  // Not thread-safe: parts are made before the threads start; each part's
  // arena is then used by one thread at a time, and the shared blocks are
  // handed out under a lock.
  size_t StartParts(size_t bytes);
  NodeArena* AddPart();
  size_t partCount() const { return parts_.size(); }
  // Gives back the parts from mark `count` on, with the blocks they share
  // (their nodes must be gone).
  void DropParts(size_t count);

 private:
  struct Shared;
  explicit NodeArena(Shared* shared);

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  struct Block {
    void* start;
    size_t bytes;
    bool large;  // from MemAllocLargePages, else from operator new
  };
  std::vector<Block> blocks_;
  char* next_ = nullptr;       // free room of the last block (a part: of its piece)
  size_t left_ = 0;
  size_t nextBlock_ = 0;       // bytes of the next block asked for
  Shared* shared_ = nullptr;   // a part's arena: where its pieces come from
  std::vector<std::unique_ptr<NodeArena>> parts_;
  std::vector<std::unique_ptr<Shared>> sharedBlocks_;  // one per StartParts, with its first part's mark
};

struct Document {
  Document() = default;
  Document(const Document& other) = default;  // the copy's nodes use the heap
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept = default;
  Document& operator=(Document&& other) noexcept;
  ~Document();

  // The arena of the nodes read (null for a document built by hand); it
  // outlives them.
  std::shared_ptr<NodeArena> arena;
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

// Arrays. The element count (0 for a value that is no array), element i as
// a double or as an integer (reals truncate and saturate, NaN gives 0;
// out of range gives 0), and the elements where they stand when they are
// held as that type (null otherwise): f floats, d doubles, i int32s, l
// int64s, b c bytes.
size_t ValueArrayCount(const Value& v);
double ValueArrayReal(const Value& v, size_t i);
int64_t ValueArrayInteger(const Value& v, size_t i);
bool ValueArrayIsReal(const Value& v);  // elements held as floats or doubles
const float* ValueFloats(const Value& v);
const double* ValueDoubles(const Value& v);
const int32_t* ValueInt32s(const Value& v);
const int64_t* ValueInt64s(const Value& v);
const uint8_t* ValueBytes(const Value& v);
// Copies of the elements: the real elements (f d) as doubles, the integer
// elements (i l b c) as int64; empty for values of the other kind.
std::vector<double> ValueArrayReals(const Value& v);
std::vector<int64_t> ValueArrayInts(const Value& v);
// Makes v an array value of `type` holding `values`, each converted to the
// element type (f float, d double; i int32, l int64, b c bytes, any other
// type int64). For documents built by hand (tests, writers).
void ValueSetReals(Value& v, char type, const std::vector<double>& values);
void ValueSetInts(Value& v, char type, const std::vector<int64_t>& values);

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
