// The FBX reader's memory: importing a file of n bytes never holds more than
// 64 x n bytes (and a small constant) of heap at any moment, whatever the
// file holds. Hostile files -- arrays that inflate a thousandfold, lists of
// two-byte values, empty nodes by the hundred thousand -- are refused before
// their memory is taken; real files and files just within the rule import.
//
// This program counts every operator new of the process (replaced below), so
// it measures what the reader itself holds, on every thread of the pool;
// zlib's small state is not counted.
#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "support/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <random>

namespace {

// The reader inflates and triangulates on the thread pool: the counts are
// shared by every thread.
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};

void CountTaken(size_t size) {
  const size_t now = g_current.fetch_add(size) + size;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

// Each block carries its size in front of it; 16 bytes keep the alignment
// operator new promises.
void* CountedAlloc(size_t size) {
  char* block = static_cast<char*>(std::malloc(size + 16));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  CountTaken(size);
  return block + 16;
}

void CountedFree(void* pointer) {
  if (!pointer) return;
  char* block = static_cast<char*>(pointer) - 16;
  g_current -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

// The document's later node blocks are large-page blocks of their own
// mapping: they are counted too.
void CountLargePages(std::ptrdiff_t bytes) {
  if (bytes > 0) {
    CountTaken(static_cast<size_t>(bytes));
  } else {
    g_current -= static_cast<size_t>(-bytes);
  }
}
[[maybe_unused]] const bool g_countingLargePages = (MemSetLargePageCounter(CountLargePages), true);

}  // namespace

void* operator new(size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

constexpr size_t kPerByte = 64;
constexpr size_t kConstant = size_t(1) << 20;

struct Measured {
  size_t size = 0;
  size_t peak = 0;
  bool imported = false;
  std::string error;
};

// Imports the bytes as the converter does and measures the heap it held.
Measured Import(const std::string& bytes) {
  ScratchDir dir;
  const std::string path = dir.Write("scene.fbx", bytes);
  Measured m;
  m.size = bytes.size();
  const size_t before = g_current.load();
  g_peak = before;
  {
    FbxImportedScene scene(path);
    m.imported = scene.imported;
    m.error = scene.error;
  }
  m.peak = g_peak - before;
  return m;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

fbx::Value Scalar(char type, int64_t integer) {
  fbx::Value v;
  v.type = type;
  v.integer = integer;
  return v;
}
fbx::Value Text(const std::string& text) {
  fbx::Value v;
  v.type = 'S';
  v.text = text;
  return v;
}
fbx::Node MakeNode(const char* name, std::vector<fbx::Value> values, std::vector<fbx::Node> children = {}) {
  fbx::Node n;
  n.name = name;
  n.values.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  n.children.assign(std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
  return n;
}
fbx::Value Reals(size_t count) {
  fbx::Value v;
  fbx::ValueSetReals(v, 'd', std::vector<double>(count, 0.0));
  return v;
}
fbx::Value Ints(char type, std::vector<int64_t> ints) {
  fbx::Value v;
  fbx::ValueSetInts(v, type, ints);
  return v;
}

// A 7.4 binary scene: one mesh of `triangles` triangles whose arrays (all
// zeros: they inflate about a thousandfold) are compressed, and `padding`
// bytes of random text that give the file its size.
std::string MeshScene(size_t triangles, size_t padding) {
  fbx::Document doc;
  std::vector<int64_t> corners;
  for (size_t t = 0; t < triangles; ++t) corners.insert(corners.end(), {0, 1, -3});
  fbx::Node geometry = MakeNode(
      "Geometry", {Scalar('L', 2), Text(std::string("g\0\1Geometry", 11)), Text("Mesh")},
      {MakeNode("Vertices", {Reals(9)}), MakeNode("PolygonVertexIndex", {Ints('i', corners)}),
       MakeNode("LayerElementNormal", {Scalar('I', 0)},
                {MakeNode("MappingInformationType", {Text("ByPolygonVertex")}),
                 MakeNode("ReferenceInformationType", {Text("Direct")}),
                 MakeNode("Normals", {Reals(9 * triangles)})}),
       MakeNode("Layer", {Scalar('I', 0)},
                {MakeNode("LayerElement", {}, {MakeNode("Type", {Text("LayerElementNormal")}),
                                               MakeNode("TypedIndex", {Scalar('I', 0)})})})});
  fbx::Node model = MakeNode("Model", {Scalar('L', 1), Text(std::string("m\0\1Model", 9)), Text("Mesh")});
  doc.root.children.push_back(MakeNode("FBXHeaderExtension", {}, {MakeNode("FBXVersion", {Scalar('I', 7400)})}));
  doc.root.children.push_back(MakeNode("Objects", {}, {model, geometry}));
  doc.root.children.push_back(MakeNode(
      "Connections", {}, {MakeNode("C", {Text("OO"), Scalar('L', 1), Scalar('L', 0)}),
                          MakeNode("C", {Text("OO"), Scalar('L', 2), Scalar('L', 1)})}));
  std::string noise(padding, ' ');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>('a' + random() % 26);
  doc.root.children.push_back(MakeNode("Padding", {Text(noise)}));
  FbxWriteOptions options;
  options.compress = true;
  return Bytes(FbxWriteBinary(doc, options));
}

// A binary file of one node with `count` one-letter values.
std::string LetterValues(size_t count) {
  fbx::Document doc;
  fbx::Node node = MakeNode("Letters", {});
  node.values.assign(count, Scalar('C', 'Y'));
  doc.root.children.push_back(node);
  return Bytes(FbxWriteBinary(doc, FbxWriteOptions()));
}

// A binary file of one compressed array of `count` zero elements.
std::string ZeroArray(char type, size_t count) {
  fbx::Document doc;
  fbx::Value array;
  if (type == 'd' || type == 'f') fbx::ValueSetReals(array, type, std::vector<double>(count, 0.0));
  else fbx::ValueSetInts(array, type, std::vector<int64_t>(count, 0));
  doc.root.children.push_back(MakeNode("Zeros", {array}));
  FbxWriteOptions options;
  options.compress = true;
  return Bytes(FbxWriteBinary(doc, options));
}

std::string Repeat(const std::string& head, const std::string& part, size_t count, const std::string& tail) {
  std::string text = head;
  text.reserve(head.size() + part.size() * count + tail.size());
  for (size_t i = 0; i < count; ++i) text += part;
  return text + tail;
}

void ExpectWithinRule(const Measured& m) {
  EXPECT_LE(m.peak, kPerByte * m.size + kConstant)
      << "a file of " << m.size << " bytes held " << m.peak << " bytes (" << double(m.peak) / double(m.size)
      << " times its size)";
}

TEST(FbxMemory, HostileFilesAreRefusedWithinTheRule) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"compressed bytes inflating 8000-fold", ZeroArray('b', 20000000)},
      {"compressed doubles inflating 1000-fold", ZeroArray('d', 4000000)},
      {"two-byte values", LetterValues(300000)},
      {"ASCII one-letter values", Repeat("Letters: ", "x,", 300000, "x\n")},
      {"ASCII mixed values", Repeat("Key: ", "0,x,", 150000, "x\n")},
      {"ASCII empty nodes", Repeat("", "a:\n", 300000, "")},
      {"ASCII empty nodes with braces", Repeat("Top: {\n", "a:{}", 300000, "}\n")},
      {"a mesh of compressed zeros", MeshScene(2000000, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = Import(c.bytes);
    EXPECT_FALSE(m.imported);
    EXPECT_NE(m.error.find("scene.fbx: the file would take more than"), std::string::npos) << m.error;
    EXPECT_NE(m.error.find("refused as damaged"), std::string::npos) << m.error;
    ExpectWithinRule(m);
  }
}

TEST(FbxMemory, FilesWithinTheRuleImport) {
  // Compressed zeros that, with the rest of the file, stay within what the
  // reader allows: the scene's copies of the arrays count too.
  for (size_t triangles : {20000, 100000}) {
    SCOPED_TRACE(triangles);
    const Measured m = Import(MeshScene(triangles, 1000000));
    EXPECT_TRUE(m.imported) << m.error;
    ExpectWithinRule(m);
  }
  // Every test scene, binary and ASCII.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QVT_TEST_DATA) + "/fbx")) {
    if (entry.path().extension() != ".fbx") continue;
    SCOPED_TRACE(entry.path().string());
    std::vector<uint8_t> bytes = FbxReadBytes(entry.path().string());
    const Measured m = Import(Bytes(bytes));
    EXPECT_EQ(m.error.find("of memory"), std::string::npos) << m.error;
    ExpectWithinRule(m);
    // Real files take far less than the rule allows.
    EXPECT_LE(m.peak, 20 * m.size + kConstant);
  }
}

}  // namespace
