// FBX documents: both encodings, and hostile input of every kind.
#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "support/thread_pool.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

namespace {

int Parse(const std::vector<uint8_t>& bytes, fbx::Document& doc, std::string& error) {
  return fbx::DocumentParse(bytes.data(), bytes.size(), "test.fbx", doc, error);
}

int ParseText(const std::string& text, fbx::Document& doc, std::string& error) {
  return fbx::DocumentParse(text.data(), text.size(), "test.fbx", doc, error);
}

// A small document built by hand: Top: 1 { Data: <array> }.
fbx::Document SmallDocument(char arrayType, size_t count) {
  fbx::Document doc;
  fbx::Node top;
  top.name = "Top";
  fbx::Value one;
  one.type = 'I';
  one.integer = 1;
  top.values.push_back(one);
  fbx::Node data;
  data.name = "Data";
  fbx::Value array;
  std::vector<double> reals;
  std::vector<int64_t> ints;
  for (size_t i = 0; i < count; ++i) {
    if (arrayType == 'f' || arrayType == 'd') reals.push_back(0.5 * static_cast<double>(i));
    else ints.push_back(static_cast<int64_t>(i % 2));
  }
  if (arrayType == 'f' || arrayType == 'd') fbx::ValueSetReals(array, arrayType, reals);
  else fbx::ValueSetInts(array, arrayType, ints);
  data.values.push_back(array);
  top.children.push_back(data);
  doc.root.children.push_back(top);
  return doc;
}

TEST(FbxDocument, ReadsEveryValueType) {
  fbx::Document doc;
  fbx::Node node;
  node.name = "All";
  const char scalars[] = "YCILFD";
  for (const char* t = scalars; *t; ++t) {
    fbx::Value v;
    v.type = *t;
    v.integer = *t == 'C' ? 'Y' : -7;
    v.real = -2.5;
    node.values.push_back(v);
  }
  fbx::Value s;
  s.type = 'S';
  s.text = std::string("Name\0\1Model", 11);
  node.values.push_back(s);
  s.type = 'R';
  s.text = std::string("\0\xff\x10", 3);
  node.values.push_back(s);
  for (char t : std::string("fdlibc")) {
    fbx::Value a;
    a.type = t;
    if (t == 'f' || t == 'd') fbx::ValueSetReals(a, t, {1.5, -2.25, 1e10});
    else if (t == 'c') fbx::ValueSetInts(a, t, {0, 200, 255});  // bytes, as thumbnails hold them
    else fbx::ValueSetInts(a, t, {0, 1, t == 'b' ? 1 : -3});
    node.values.push_back(a);
  }
  doc.root.children.push_back(node);
  for (int version : {7400, 7500})
    for (bool big : {false, true})
      for (bool zip : {false, true}) {
        std::vector<uint8_t> bytes = FbxWriteBinary(doc, {version, big, zip});
        fbx::Document back;
        std::string error;
        ASSERT_EQ(0, Parse(bytes, back, error)) << error;
        EXPECT_EQ(version, back.version);
        ASSERT_EQ(1u, back.root.children.size());
        const fbx::Node& n = back.root.children[0];
        ASSERT_EQ(node.values.size(), n.values.size());
        for (size_t i = 0; i < n.values.size(); ++i) {
          const fbx::Value& a = node.values[i];
          const fbx::Value& b = n.values[i];
          EXPECT_EQ(a.type, b.type);
          EXPECT_EQ(fbx::ValueGetDouble(a), fbx::ValueGetDouble(b)) << a.type;
          EXPECT_EQ(a.text, b.text);
          EXPECT_EQ(fbx::ValueArrayReals(a), fbx::ValueArrayReals(b)) << a.type;
          EXPECT_EQ(fbx::ValueArrayInts(a), fbx::ValueArrayInts(b)) << a.type;
        }
      }
}

// An array of a type the reader does not know has a known length: it is
// passed over with a warning, and the values and records after it are read.
// The node arena hands out records of any size and alignment, past its
// first block and into large-page blocks (a record bigger than a whole block
// too), and none overlaps another: every record keeps what was written to it
// until the arena goes.
TEST(FbxDocument, NodeArenaRecordsStayApart) {
  fbx::NodeArena arena(4096);
  std::pmr::memory_resource* memory = &arena;
  struct Record {
    unsigned char* at;
    size_t bytes;
  };
  std::vector<Record> records;
  std::mt19937 random(7);
  size_t total = 0;
  for (int i = 0; total < (size_t{24} << 20); ++i) {
    const size_t alignment = size_t{1} << (random() % 5);
    const size_t bytes = i == 500 ? (size_t{9} << 20) : 1 + random() % 300;
    auto* at = static_cast<unsigned char*>(memory->allocate(bytes, alignment));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u);
    memset(at, i & 0xff, bytes);
    records.push_back({at, bytes});
    total += bytes;
  }
  size_t wrong = 0;
  for (size_t i = 0; i < records.size(); ++i)
    for (size_t k = 0; k < records[i].bytes; ++k) wrong += records[i].at[k] != (i & 0xff);
  EXPECT_EQ(wrong, 0u);
}

// Arrays that grow past the size where their storage becomes a large-page
// block keep their elements, through appends, copies, moves and a change of
// kind.
TEST(FbxDocument, LargeArrayStorageKeepsItsElements) {
  const size_t count = fbx::kLargeBlockBytes / sizeof(int32_t) * 2 + 3;
  fbx::ArrayBuffer grown;
  for (size_t i = 0; i < count; ++i) ASSERT_TRUE(grown.Append(fbx::ArrayBuffer::kInt32, static_cast<int32_t>(i * 3)));
  fbx::ArrayBuffer exact;
  ASSERT_TRUE(exact.Resize(fbx::ArrayBuffer::kInt32, count));
  memcpy(exact.data(), grown.data(), count * sizeof(int32_t));
  fbx::ArrayBuffer copied(grown);
  fbx::ArrayBuffer moved(std::move(exact));
  fbx::ArrayBuffer assigned;
  ASSERT_TRUE(assigned.Resize(fbx::ArrayBuffer::kFloat64, 10));
  assigned = copied;
  for (const fbx::ArrayBuffer* b : {&grown, &copied, &moved, &assigned}) {
    ASSERT_EQ(b->size(), count);
    const int32_t* at = static_cast<const int32_t*>(b->data());
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) wrong += at[i] != static_cast<int32_t>(i * 3);
    EXPECT_EQ(wrong, 0u);
  }
  ASSERT_TRUE(grown.Resize(fbx::ArrayBuffer::kUint8, 5));
  EXPECT_EQ(grown.size(), 5u);
  moved.Release();
  EXPECT_TRUE(moved.empty());
}

TEST(FbxDocument, UnknownArrayTypeIsSkipped) {
  fbx::Document doc;
  fbx::Node node;
  node.name = "Thumbnail";
  fbx::Value odd;
  fbx::ValueSetInts(odd, 'x', {1, 2, 3});  // written as 8 bytes each
  node.values.push_back(odd);
  fbx::Value after;
  after.type = 'I';
  after.integer = 42;
  node.values.push_back(after);
  fbx::Node next;
  next.name = "Next";
  next.values.push_back(after);
  doc.root.children.push_back(node);
  doc.root.children.push_back(next);
  for (bool zip : {false, true}) {
    std::vector<uint8_t> bytes = FbxWriteBinary(doc, {7400, false, zip});
    fbx::Document back;
    std::string error;
    ASSERT_EQ(0, Parse(bytes, back, error)) << error;
    ASSERT_EQ(2u, back.root.children.size());
    ASSERT_EQ(2u, back.root.children[0].values.size());
    EXPECT_FALSE(fbx::ValueIsArray(back.root.children[0].values[0]));
    EXPECT_EQ(42, fbx::NodeGetInteger(back.root.children[0], 0));
    EXPECT_EQ(42, fbx::NodeGetInteger(back.root.children[1], 0));
    ASSERT_EQ(1u, back.warnings.size());
    EXPECT_NE(std::string::npos, back.warnings[0].find("array of 'Thumbnail' has unknown type 'x'"))
        << back.warnings[0];
  }
}

TEST(FbxDocument, ReadsAsciiSyntax) {
  const std::string text =
      "; FBX 7.4.0 project file\n"
      "Head: {\n"
      "  Flag: Y ; comment\n"
      "  Mixed: \"text\", -1.5e2, 42, 1.#INF, -1.#IND, T\n"
      "  Array: *4 {\n    a: 1,2,\n  3,4\n  }\n"
      "  Reals: *2 { a: 0.5,1 }\n"
      "  Empty: *0 {\n    a: \n  }\n"
      "  List: 1,2,3,4,5,6,7,8,9,10,\n   11,12,13,14,15,16,17\n"
      "  Later:\n    ,5,6\n"
      "  Content: ,\n    \"aGVs\", \"bG8=\"\n"
      "  Nothing:\n"
      "  Deep: { Deeper: { } }\n"
      "}\n";
  fbx::Document doc;
  std::string error;
  ASSERT_EQ(0, ParseText(text, doc, error)) << error;
  EXPECT_EQ(7400, doc.version);
  const fbx::Node* head = fbx::NodeFindChild(doc.root, "Head");
  ASSERT_NE(nullptr, head);
  const fbx::Node* flag = fbx::NodeFindChild(*head, "Flag");
  ASSERT_EQ(1u, flag->values.size());
  EXPECT_EQ('C', flag->values[0].type);
  EXPECT_EQ('Y', flag->values[0].integer);
  const fbx::Node* mixed = fbx::NodeFindChild(*head, "Mixed");
  ASSERT_EQ(6u, mixed->values.size());
  EXPECT_EQ("text", fbx::NodeGetString(*mixed, 0));
  EXPECT_EQ(-150.0, fbx::NodeGetNumber(*mixed, 0));
  EXPECT_EQ(42, fbx::NodeGetInteger(*mixed, 1));
  EXPECT_TRUE(std::isinf(fbx::NodeGetNumber(*mixed, 2)));
  EXPECT_TRUE(std::isnan(fbx::NodeGetNumber(*mixed, 3)));
  std::vector<int64_t> ints;
  fbx::NodeGetInts(*fbx::NodeFindChild(*head, "Array"), ints);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), ints);
  std::vector<double> reals;
  fbx::NodeGetDoubles(*fbx::NodeFindChild(*head, "Reals"), reals);
  EXPECT_EQ((std::vector<double>{0.5, 1.0}), reals);
  fbx::NodeGetDoubles(*fbx::NodeFindChild(*head, "Empty"), reals);
  EXPECT_TRUE(reals.empty());
  const fbx::Node* list = fbx::NodeFindChild(*head, "List");
  ASSERT_EQ(1u, list->values.size());  // a long list becomes one array
  EXPECT_EQ(17, fbx::NodeGetInteger(*list, 16));
  fbx::NodeGetInts(*fbx::NodeFindChild(*head, "Later"), ints);
  EXPECT_EQ((std::vector<int64_t>{5, 6}), ints);
  const fbx::Node* content = fbx::NodeFindChild(*head, "Content");
  ASSERT_EQ(1u, content->values.size());
  EXPECT_EQ('R', content->values[0].type);
  EXPECT_EQ("hello", content->values[0].text);
  EXPECT_TRUE(fbx::NodeFindChild(*head, "Nothing")->values.empty());
  EXPECT_NE(nullptr, fbx::NodeFindPath(doc.root, "Head/Deep/Deeper"));
}

TEST(FbxDocument, NumbersIgnoreTheLocale) {
  // from_chars is locale-free; a comma-decimal locale must not matter.
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  fbx::Document doc;
  std::string error;
  ASSERT_EQ(0, ParseText("V: 0.25\n", doc, error)) << error;
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(0.25, fbx::NodeGetNumber(doc.root.children[0], 0));
}

// Each hostile input gives a clear error that names the file and the fault.
TEST(FbxDocument, HostileAsciiIsRefused) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"A: *3 { a: 1,2 }\n", "declares 3 values but holds 2"},
      {"A: *1 { a: 1,2 }\n", "declares 1 values but holds 2"},
      {"A: *99999999999 { a: 1 }\n", "declares 99999999999 values"},
      {"A: \"open\n", "never closes"},
      {"A: {\n B: 1\n", "file ends inside 'A'"},
      {"}\n", "without an open"},
      {"A: 1.2.3\n", "bad number"},
      {"A: *2 { b: 1,2 }\n", "should start with 'a:'"},
      {"just words\n", "expected 'Key:'"},
      {std::string(200, '\0'), "expected 'Key:'"},
      {"", "no FBX nodes"},
      {[] {
         std::string deep;
         for (int i = 0; i < 100; ++i) deep += "A: {\n";
         return deep;
       }(),
       "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    fbx::Document doc;
    std::string error;
    EXPECT_EQ(1, ParseText(c.text, doc, error)) << c.text;
    EXPECT_EQ(0u, error.find("test.fbx: ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// Patches one 32-bit field of a binary file (little-endian).
void Patch32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  memcpy(bytes.data() + at, &value, 4);
}

// Offset of the array header of "Data" in a SmallDocument written at 7400:
// header 27, Top record 13 + 3 name + 5 value, Data record 13 + 4 name, type byte.
constexpr size_t kArrayAt = 27 + 13 + 3 + 5 + 13 + 4 + 1;

TEST(FbxDocument, HostileBinaryIsRefused) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    const char* message;
  } cases[] = {
      {"count above data", [](std::vector<uint8_t>& b) { Patch32(b, kArrayAt, 9); },
       "has 9 elements (72 bytes) but holds 64 bytes"},
      {"count below data", [](std::vector<uint8_t>& b) { Patch32(b, kArrayAt, 7); },
       "has 7 elements"},
      {"stored beyond record", [](std::vector<uint8_t>& b) { Patch32(b, kArrayAt + 8, 5000); },
       "stores 5000 bytes"},
      {"unknown encoding", [](std::vector<uint8_t>& b) { Patch32(b, kArrayAt + 4, 7); },
       "unknown encoding 7"},
      {"unknown type", [](std::vector<uint8_t>& b) { b[kArrayAt - 1] = 'Q'; },
       "unknown type 0x51"},
      {"record ends past parent", [](std::vector<uint8_t>& b) { Patch32(b, 27 + 21, 100000); },
       "outside"},
      {"top record past file", [](std::vector<uint8_t>& b) { Patch32(b, 27, 100000); },
       "outside"},
      {"value bytes lie", [](std::vector<uint8_t>& b) { Patch32(b, 27 + 8, 4); },
       "'I' value of 'Top' cut off"},
      {"value count lie", [](std::vector<uint8_t>& b) { Patch32(b, 27 + 4, 1000); },
       "declares 1000 values in 5 bytes"},
      {"bad header", [](std::vector<uint8_t>& b) { b[21] = 0; }, "damaged binary header"},
      {"bad byte order", [](std::vector<uint8_t>& b) { b[22] = 7; }, "byte order mark 7"},
      {"bad version", [](std::vector<uint8_t>& b) { Patch32(b, 23, 99); }, "implausible version 99"},
  };
  const fbx::Document doc = SmallDocument('d', 8);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = FbxWriteBinary(doc, {7400, false, false});
    c.damage(bytes);
    fbx::Document back;
    std::string error;
    EXPECT_EQ(1, Parse(bytes, back, error)) << c.what;
    EXPECT_EQ(0u, error.find("test.fbx: ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
  }
}

// Replaces the stored data of the array with a zlib stream of `raw`.
std::vector<uint8_t> WithCompressedArray(uint32_t count, const std::vector<uint8_t>& raw) {
  fbx::Document doc = SmallDocument('d', 0);
  std::vector<uint8_t> bytes = FbxWriteBinary(doc, {7400, false, false});
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  Patch32(bytes, kArrayAt, count);
  Patch32(bytes, kArrayAt + 4, 1);
  Patch32(bytes, kArrayAt + 8, static_cast<uint32_t>(packed.size()));
  bytes.insert(bytes.begin() + kArrayAt + 12, packed.begin(), packed.end());
  // Grow the end offsets of Top and Data and Data's value bytes.
  uint32_t end;
  for (size_t at : {size_t(27), size_t(27 + 21), size_t(27 + 21 + 8)}) {
    memcpy(&end, bytes.data() + at, 4);
    Patch32(bytes, at, end + static_cast<uint32_t>(packed.size()));
  }
  return bytes;
}

TEST(FbxDocument, CompressedArraysMustInflateToTheirSize) {
  fbx::Document doc;
  std::string error;
  std::vector<uint8_t> eight(64, 0);
  ASSERT_EQ(0, Parse(WithCompressedArray(8, eight), doc, error)) << error;
  EXPECT_EQ(8u, fbx::ValueArrayReals(doc.root.children[0].children[0].values[0]).size());
  EXPECT_EQ(1, Parse(WithCompressedArray(9, eight), doc, error));
  EXPECT_NE(std::string::npos, error.find("inflates to 64 bytes, 72 declared")) << error;
  EXPECT_EQ(1, Parse(WithCompressedArray(7, eight), doc, error));
  EXPECT_NE(std::string::npos, error.find("inflates to more than its 56 bytes")) << error;
  // A small stream claiming a huge array is refused before any allocation.
  EXPECT_EQ(1, Parse(WithCompressedArray(0x7fffffff, eight), doc, error));
  EXPECT_NE(std::string::npos, error.find("claims")) << error;
  std::vector<uint8_t> damaged = WithCompressedArray(8, eight);
  damaged[kArrayAt + 14] ^= 0xff;
  EXPECT_EQ(1, Parse(damaged, doc, error));
  EXPECT_NE(std::string::npos, error.find("compressed array of 'Data'")) << error;
}

// Large compressed arrays inflate together on the thread pool: the values,
// and the fault reported (the first damaged array in the file), are the
// same on one thread and on several, in both byte orders, and the same
// read from a file (whose compressed bytes go back to the system in runs of
// neighbouring arrays as they are inflated) as from memory. One array is
// large enough to have its pages mapped by the other threads while it
// inflates; many small ones share their runs.
TEST(FbxDocument, CompressedArraysReadTheSameOnAnyThreadCount) {
  fbx::Document doc;
  const char types[] = {'d', 'f', 'l', 'i', 'b'};
  for (int k = 0; k < 10 + 200; ++k) {
    fbx::Node node;
    node.name = (k < 10 ? "Data" : "Small") + std::to_string(k);
    fbx::Value v;
    v.type = types[k % 5];
    std::vector<double> reals;
    std::vector<int64_t> ints;
    const int count = k == 0 ? 1100000 : k < 10 ? 40000 : 4100;
    for (int i = 0; i < count; ++i) {
      // Varied enough not to pack into nothing.
      const int64_t n = (static_cast<int64_t>(i) * 2654435761LL + k) % 1000003;
      if (v.type == 'd' || v.type == 'f') reals.push_back(static_cast<double>(n) * 0.25);
      else ints.push_back(v.type == 'b' ? n % 2 : n - 500000);
    }
    if (v.type == 'd' || v.type == 'f') fbx::ValueSetReals(v, v.type, reals);
    else fbx::ValueSetInts(v, v.type, ints);
    node.values.push_back(v);
    doc.root.children.push_back(node);
  }
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::vector<uint8_t> bytes = FbxWriteBinary(doc, {7500, bigEndian, true});
    // Two damaged arrays: the first one is the fault to report.
    std::vector<uint8_t> damaged = bytes;
    for (const char* name : {"Data3", "Data7"}) {
      const std::string key(name);
      const auto at = std::search(damaged.begin(), damaged.end(), key.begin(), key.end());
      ASSERT_NE(at, damaged.end());
      std::fill(at + 5 + 13 + 40, at + 5 + 13 + 48, 0xff);  // inside the deflate stream
    }
    ScratchDir dir;
    const std::string file = dir.Write("arrays.fbx", std::string(bytes.begin(), bytes.end()));
    const std::string damagedFile = dir.Write("damaged.fbx", std::string(damaged.begin(), damaged.end()));
    // Read from memory on 1 and 4 threads, then from the files.
    std::vector<fbx::Document> read(4);
    std::vector<std::string> faults(4);
    const int threads[4] = {1, 4, 1, 4};
    for (int t = 0; t < 4; ++t) {
      ThreadPoolSetThreadCount(threads[t]);
      std::string error;
      fbx::Document broken;
      if (t < 2) {
        ASSERT_EQ(0, Parse(bytes, read[t], error)) << error;
        EXPECT_EQ(1, Parse(damaged, broken, faults[t]));
      } else {
        ASSERT_EQ(0, fbx::DocumentLoadFile(file.c_str(), read[t], error)) << error;
        EXPECT_EQ(1, fbx::DocumentLoadFile(damagedFile.c_str(), broken, faults[t]));
        // The same fault, named after the file.
        ASSERT_EQ(0u, faults[t].rfind(damagedFile + ": ", 0)) << faults[t];
        faults[t] = faults[t].substr(damagedFile.size() + 2);
      }
    }
    ThreadPoolSetThreadCount(0);
    ASSERT_EQ(read[0].root.children.size(), doc.root.children.size());
    for (size_t k = 0; k < doc.root.children.size(); ++k) {
      const fbx::Value& want = doc.root.children[k].values[0];
      const std::vector<double> wantReals = fbx::ValueArrayReals(want);
      const std::vector<int64_t> wantInts = fbx::ValueArrayInts(want);
      for (const fbx::Document& got : read) {
        const fbx::Value& v = got.root.children[k].values[0];
        const std::vector<double> vReals = fbx::ValueArrayReals(v);
        EXPECT_EQ(v.type, want.type) << k;
        if (want.type == 'f') {
          ASSERT_EQ(vReals.size(), wantReals.size());
          for (size_t i = 0; i < vReals.size(); ++i) ASSERT_EQ(vReals[i], static_cast<float>(wantReals[i])) << k;
        } else {
          EXPECT_EQ(vReals, wantReals) << k;
        }
        EXPECT_EQ(fbx::ValueArrayInts(v), wantInts) << k;
      }
    }
    EXPECT_NE(std::string::npos, faults[0].find("compressed array of 'Data3'")) << faults[0];
    EXPECT_EQ(faults[0], faults[1]);
    ASSERT_EQ(0u, faults[0].rfind("test.fbx: ", 0)) << faults[0];
    EXPECT_EQ(faults[0].substr(10), faults[2]);
    EXPECT_EQ(faults[2], faults[3]);
  }
}

TEST(FbxDocument, BinaryNestingIsBounded) {
  fbx::Document doc;
  fbx::Node* at = &doc.root;
  for (int i = 0; i < 100; ++i) {
    at->children.emplace_back();
    at = &at->children.back();
    at->name.assign(1, 'N');  // GCC 12 at -O3 (-Wrestrict) warns falsely on "= \"N\"" here
  }
  std::vector<uint8_t> bytes = FbxWriteBinary(doc, {7500, false, false});
  fbx::Document back;
  std::string error;
  EXPECT_EQ(1, Parse(bytes, back, error));
  EXPECT_NE(std::string::npos, error.find("nested deeper than 64")) << error;
}

// Every prefix of a real file either fails with a message naming the file
// or reads soundly, and the graph over it never crashes.
void CheckEveryTruncation(const std::vector<uint8_t>& bytes, size_t step) {
  ASSERT_FALSE(bytes.empty());
  size_t failures = 0;
  for (size_t n = 0; n < bytes.size(); n += step) {
    fbx::Graph graph;
    std::string error;
    if (fbx::GraphParse(bytes.data(), n, "cut.fbx", graph, error) != 0) {
      ++failures;
      ASSERT_EQ(0u, error.find("cut.fbx: ")) << n << ": " << error;
    } else {
      fbx::GraphDump(graph, true);
    }
  }
  EXPECT_GT(failures, 0u);
}

// The fixtures without their Definitions (property templates, half of the
// bytes and nothing the truncation paths need), so that the loops over every
// prefix stay quick under the sanitizers.
fbx::Document WithoutDefinitions(const char* name) {
  fbx::Document doc;
  std::string error;
  EXPECT_EQ(0, fbx::DocumentLoadFile(FbxTestPath(name).c_str(), doc, error)) << error;
  auto& top = doc.root.children;
  for (size_t i = 0; i < top.size(); ++i)
    if (top[i].name == "Definitions") top.erase(top.begin() + static_cast<long>(i));
  return doc;
}

std::vector<uint8_t> AsciiWithoutDefinitions(const char* name) {
  std::vector<uint8_t> bytes = FbxReadBytes(FbxTestPath(name));
  std::string text(bytes.begin(), bytes.end());
  size_t from = text.find("\nDefinitions:");
  size_t to = text.find("\n}", from);
  if (from != std::string::npos && to != std::string::npos) text.erase(from, to + 2 - from);
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(FbxDocument, EveryTruncationOfABinaryFile) {
  CheckEveryTruncation(FbxWriteBinary(WithoutDefinitions("maya_cube_7400_binary.fbx"),
                                      {7400, false, false}), 1);
}

TEST(FbxDocument, EveryTruncationOfA64BitCompressedBigEndianFile) {
  CheckEveryTruncation(FbxWriteBinary(WithoutDefinitions("maya_cube_7500_binary.fbx"),
                                      {7500, true, true}), 1);
}

TEST(FbxDocument, EveryTruncationOfAnAsciiFile) {
  CheckEveryTruncation(AsciiWithoutDefinitions("maya_cube_7400_ascii.fbx"), 1);
  CheckEveryTruncation(AsciiWithoutDefinitions("maya_cube_6100_ascii.fbx"), 5);
}

// Random damage to a few bytes: every result is an error naming the file or
// a graph that can be dumped. A fixed seed keeps runs alike.
void CheckRandomDamage(const std::vector<uint8_t>& original, int rounds) {
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = original;
    int hits = 1 + static_cast<int>(next() % 4);
    for (int h = 0; h < hits; ++h) {
      size_t at = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<uint8_t>(next()); break;
        case 1: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        default: bytes[at] = static_cast<uint8_t>("0{}:,\"*;\n\xff"[next() % 10]); break;
      }
    }
    fbx::Graph graph;
    std::string error;
    if (fbx::GraphParse(bytes.data(), bytes.size(), "hit.fbx", graph, error) != 0)
      ASSERT_EQ(0u, error.find("hit.fbx: ")) << error;
    else
      fbx::GraphDump(graph, true);
  }
}

TEST(FbxDocument, RandomDamageNeverCrashes) {
  fbx::Document doc = WithoutDefinitions("maya_cube_7500_binary.fbx");
  CheckRandomDamage(FbxWriteBinary(doc, {7500, false, false}), 800);
  CheckRandomDamage(FbxWriteBinary(doc, {7400, true, true}), 800);
  CheckRandomDamage(AsciiWithoutDefinitions("maya_cube_7500_ascii.fbx"), 800);
  CheckRandomDamage(AsciiWithoutDefinitions("maya_cube_6100_ascii.fbx"), 800);
}

TEST(FbxDocument, NanAndInfinityInRealFiles) {
  for (const char* name : {"synthetic_cube_nan_6100_ascii.fbx", "synthetic_cube_nan_7400_ascii.fbx"}) {
    fbx::Graph g;
    std::string error;
    ASSERT_EQ(0, fbx::GraphLoadFile(FbxTestPath(name).c_str(), g, error)) << error;
    const fbx::Node* vertices = nullptr;
    for (const fbx::Object& o : g.objects)
      if (!vertices) vertices = fbx::NodeFindChild(*o.node, "Vertices");
    ASSERT_NE(nullptr, vertices) << name;
    std::vector<double> v;
    fbx::NodeGetDoubles(*vertices, v);
    ASSERT_EQ(24u, v.size());
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_TRUE(std::isinf(v[1]) || std::isinf(v[2]));
  }
}

// ASCII numbers are read to the same double or integer that from_chars
// gives, in scalar lists and in arrays, including the short decimals read
// without it and the forms left to it.
TEST(FbxDocument, AsciiNumbersAreExact) {
  const char* numbers[] = {
      "0.1", "-0.0", "0.30000000000000004", "1.0000000000000002", "3.14159265358979",
      "123456789012345.6", "0.000001", "1e-22", "1e22", "1e23", "-1.5e2", "1E5", "1e+5",
      "7.0e-10", "1.7976931348623157e308", "4.9e-324", "2.2250738585072014e-308",
      "9007199254740993", "123456789012345678", "1234567890123456789",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808", "007", "-0",
      "0.1000000000000000000001", "99999999999999.99", "1e0022"};
  std::string scalars = "S: ", array = "A: *" + std::to_string(std::size(numbers)) + " { a: ";
  for (size_t k = 0; k < std::size(numbers); ++k) {
    scalars += (k ? "," : "") + std::string(numbers[k]) + ", \"x\"";
    array += (k ? "," : "") + std::string(numbers[k]);
  }
  fbx::Document doc;
  std::string error;
  ASSERT_EQ(0, ParseText(scalars + "\n" + array + " }\n", doc, error)) << error;
  const fbx::Node& s = doc.root.children[0];
  const fbx::Node& a = doc.root.children[1];
  ASSERT_EQ(2 * std::size(numbers), s.values.size());
  for (size_t k = 0; k < std::size(numbers); ++k) {
    const char* text = numbers[k];
    const char* end = text + strlen(text);
    int64_t i = 0;
    double d = 0.0;
    auto asInt = std::from_chars(text, end, i);
    const fbx::Value& v = s.values[2 * k];
    if (asInt.ec == std::errc() && asInt.ptr == end) {
      EXPECT_EQ('L', v.type) << text;
      EXPECT_EQ(i, v.integer) << text;
    } else {
      ASSERT_EQ(end, std::from_chars(text, end, d).ptr) << text;
      EXPECT_EQ('D', v.type) << text;
      EXPECT_EQ(0, memcmp(&d, &v.real, sizeof d)) << text << ": " << v.real << " vs " << d;
      // In the array (reals, as one real is there) the same double.
      const double got = fbx::NodeGetNumber(a, k);
      EXPECT_EQ(0, memcmp(&d, &got, sizeof d)) << text;
    }
  }
}

// Random numbers of every form the writers use and some they do not, in
// scalar lists and in arrays: each reads to what from_chars gives -- an
// integer when the whole text is one, else the double, with infinity or zero
// for a value out of range -- whichever way the reader takes.
TEST(FbxDocument, AsciiNumbersMatchFromCharsOnRandomText) {
  std::mt19937_64 rng(2024);
  auto digits = [&](int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += static_cast<char>('0' + rng() % 10);
    return out;
  };
  auto randomNumber = [&]() -> std::string {
    const std::string sign = rng() % 3 == 0 ? "-" : "";
    char buffer[64];
    switch (rng() % 8) {
      case 0:  // integers of every length, leading zeros too
        return sign + digits(1 + static_cast<int>(rng() % 21));
      case 1: {  // doubles as printed with a precision
        double d;
        do {
          const uint64_t bits = rng();
          memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        snprintf(buffer, sizeof buffer, "%.*g", 1 + static_cast<int>(rng() % 17), d);
        return buffer;
      }
      case 2: {  // values of a mesh: small, 6 to 17 digits
        const double d = (static_cast<double>(rng() % 2000001) - 1000000.0) / static_cast<double>(1 + rng() % 100000);
        snprintf(buffer, sizeof buffer, "%.*g", 6 + static_cast<int>(rng() % 12), d);
        return buffer;
      }
      case 3:  // fixed notation with long fractions
        return sign + digits(1 + static_cast<int>(rng() % 6)) + "." + digits(1 + static_cast<int>(rng() % 24));
      case 4:  // leading zeros after the point
        return sign + "0." + std::string(rng() % 12, '0') + digits(1 + static_cast<int>(rng() % 18));
      case 5: {  // exponents, some out of range
        const int e = static_cast<int>(rng() % 700) - 350;
        return sign + digits(1) + "." + digits(static_cast<int>(rng() % 16)) + (rng() % 2 ? "e" : "E") +
               (e < 0 ? "-" : rng() % 2 ? "+" : "") + std::to_string(std::abs(e));
      }
      case 6: {  // shortest round trip
        double d;
        do {
          const uint64_t bits = rng() >> (rng() % 12);
          memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, r.ptr);
      }
      default:  // around the eight-digit steps and the 15 and 18 digit limits
        return sign + digits(static_cast<int>(rng() % 3) * 8 + static_cast<int>(rng() % 3)) + "." +
               digits(1 + static_cast<int>(rng() % 19));
    }
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> numbers;
    for (int k = 0; k < 200; ++k) {
      std::string n = randomNumber();
      if (n.size() > 1 && n[0] == '.') n = "0" + n;
      numbers.push_back(n);
    }
    // Scalars kept apart by text, the same numbers as an array, and as a
    // list of numbers only (which the reader packs into an array).
    std::string scalars = "S: ", array = "A: *" + std::to_string(numbers.size()) + " { a: ", list = "N: ";
    for (size_t k = 0; k < numbers.size(); ++k) {
      scalars += (k ? "," : "") + numbers[k] + ", \"x\"";
      array += (k ? (k % 7 ? "," : ",\n\t") : "") + numbers[k];
      list += (k ? "," : "") + numbers[k];
    }
    fbx::Document doc;
    std::string error;
    ASSERT_EQ(0, ParseText(scalars + "\n" + array + "\n}\n" + list + "\n", doc, error)) << error;
    const fbx::Node& s = doc.root.children[0];
    ASSERT_EQ(2 * numbers.size(), s.values.size());
    for (size_t k = 0; k < numbers.size(); ++k) {
      const std::string& text = numbers[k];
      const char* first = text.data();
      const char* end = text.data() + text.size();
      int64_t i = 0;
      double d = 0.0;
      const fbx::Value& v = s.values[2 * k];
      const auto asInt = std::from_chars(first, end, i);
      if (asInt.ec == std::errc() && asInt.ptr == end) {
        EXPECT_EQ('L', v.type) << text;
        EXPECT_EQ(i, v.integer) << text;
        d = static_cast<double>(i);
      } else {
        const auto asReal = std::from_chars(first, end, d);
        ASSERT_EQ(end, asReal.ptr) << text;
        if (asReal.ec == std::errc::result_out_of_range) {
          const bool tiny = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
          d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
          if (text[0] == '-') d = -d;
        }
        EXPECT_EQ('D', v.type) << text;
        EXPECT_EQ(0, memcmp(&d, &v.real, sizeof d)) << text << ": " << v.real << " vs " << d;
      }
      for (size_t node : {size_t(1), size_t(2)}) {
        const double got = fbx::NodeGetNumber(doc.root.children[node], k);
        EXPECT_EQ(0, memcmp(&d, &got, sizeof d)) << text << " in " << doc.root.children[node].name;
      }
    }
  }
}

// Long ASCII arrays are read in stretches on the thread pool: the values,
// their type, the line count after them and every fault are those of the
// reading in order (which a comment in the array makes the reader take).
TEST(FbxDocument, LongAsciiArraysReadAsInOrder) {
  std::mt19937_64 rng(7);
  struct Case {
    const char* what;
    int kind;  // 0 integers, 1 reals, 2 integers with one real at the end, 3 a bad number, 4 one number short
  };
  const Case cases[] = {{"integers", 0}, {"reals", 1}, {"a real last", 2}, {"a bad number", 3}, {"one short", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = 150000;
    std::vector<std::string> numbers;
    for (size_t k = 0; k < n; ++k) {
      if (c.kind == 1) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.*g", 1 + static_cast<int>(rng() % 17),
                 (static_cast<double>(rng() % 2000001) - 1e6) / 997.0);
        numbers.push_back(buffer);
      } else {
        numbers.push_back(std::to_string(static_cast<int64_t>(rng() % 2000000) - 1000000));
      }
    }
    if (c.kind == 2) numbers.back() = "0.5";
    if (c.kind == 3) numbers[n / 2] = "1.2.3";
    auto text = [&](bool comment) {
      std::string t = "A: *" + std::to_string(n) + " {\n\ta: ";
      const size_t count = c.kind == 4 ? n - 1 : n;
      for (size_t k = 0; k < count; ++k) t += (k ? (k % 16 ? "," : ",\n\t") : "") + numbers[k];
      t += comment ? "\n; in order\n}\n" : "\n}\n";
      return t + "B: 1\n\nC: 1.2.3\n";  // C: a fault after the array, to see its line
    };
    const size_t count = c.kind == 4 ? n - 1 : n;
    const size_t closing = 3 + (count - 1) / 16;  // the line of the array's '}'
    // With the comment the array is read in order on any thread count: once.
    const std::string plainText = text(false);
    std::string slowError;
    {
      fbx::Document slow;
      ASSERT_EQ(1, ParseText(text(true), slow, slowError));
    }
    for (int threads : {1, 4}) {
      ThreadPoolSetThreadCount(threads);
      fbx::Document fast;
      std::string fastError;
      ASSERT_EQ(1, ParseText(plainText, fast, fastError));
      if (c.kind == 3) {  // before the comment: the same fault on the same line
        EXPECT_EQ(fastError, slowError);
        EXPECT_NE(fastError.find("bad number '1.2.3'"), std::string::npos) << fastError;
        EXPECT_EQ(fastError.find("line " + std::to_string(closing + 3)), std::string::npos) << fastError;
      } else if (c.kind == 4) {
        EXPECT_NE(fastError.find("line " + std::to_string(closing) + ": array of 'A' declares 150000 values but holds 149999"),
                  std::string::npos) << fastError;
        EXPECT_NE(slowError.find("line " + std::to_string(closing + 1) + ": array of 'A' declares"), std::string::npos)
            << slowError;
      } else {  // the fault after the array, on its line (one more with the comment)
        EXPECT_NE(fastError.find("line " + std::to_string(closing + 3) + ": bad number '1.2.3'"), std::string::npos)
            << fastError;
        EXPECT_NE(slowError.find("line " + std::to_string(closing + 4) + ": bad number '1.2.3'"), std::string::npos)
            << slowError;
      }
    }
    ThreadPoolSetThreadCount(0);
    // Without the fault after it, the values themselves.
    std::string clean = plainText, ordered = text(true);
    clean.resize(clean.find("C: 1.2.3"));
    ordered.resize(ordered.find("C: 1.2.3"));
    fbx::Document fast, slow;
    std::string error;
    if (c.kind >= 3) {
      EXPECT_EQ(1, ParseText(clean, fast, error));
      continue;
    }
    ASSERT_EQ(0, ParseText(clean, fast, error)) << error;
    ASSERT_EQ(0, ParseText(ordered, slow, error)) << error;
    const fbx::Value& a = fast.root.children[0].values[0];
    const fbx::Value& b = slow.root.children[0].values[0];
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.type, c.kind == 0 ? 'l' : 'd');
    EXPECT_EQ(fbx::ValueArrayInts(a), fbx::ValueArrayInts(b));
    const std::vector<double> x = fbx::ValueArrayReals(a), y = fbx::ValueArrayReals(b);
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(0, x.empty() ? 0 : memcmp(x.data(), y.data(), x.size() * sizeof(double)));
  }
}

namespace {

// text(lines, inOrder) is a file of `lines` lines of one-letter values
// before arrays that are read in order (inOrder) or on the pool, the two of
// one size. Finds the fewest lines that make the file too big with the
// arrays read in order, and expects the same limit and message on 1 and 4
// threads with the arrays on the pool.
void ExpectChargedAsInOrder(const std::function<std::string(size_t lines, bool inOrder)>& text) {
  auto refused = [&](size_t lines, bool inOrder, std::string& error) {
    fbx::Document doc;
    const int result = ParseText(text(lines, inOrder), doc, error);
    if (result == 0) return false;
    EXPECT_NE(error.find("test.fbx: the file would take more than"), std::string::npos) << error;
    return true;
  };
  std::string error;
  size_t low = 0, high = 20000;  // accepted with low lines, refused with high
  ASSERT_FALSE(refused(low, true, error)) << error;
  ASSERT_TRUE(refused(high, true, error));
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    (refused(middle, true, error) ? high : low) = middle;
  }
  std::string inOrderError;
  ASSERT_TRUE(refused(high, true, inOrderError));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    std::string poolError;
    EXPECT_FALSE(refused(low, false, poolError)) << poolError;
    EXPECT_TRUE(refused(high, false, poolError));
    EXPECT_EQ(inOrderError, poolError);
  }
  ThreadPoolSetThreadCount(0);
}

}  // namespace

// A long array read on the pool is charged against the file's memory
// allowance as the reading in order charges it: the same files are refused,
// with the same message. Lines of one-letter values (charged more than their
// bytes allow) come before an array of a million short numbers (charged
// less); the fewest lines that make the file too big are found with the
// array read in order (a comment in it) and hold for the array on the pool.
TEST(FbxDocument, LongAsciiArraysAreChargedAsInOrder) {
  const size_t n = 600000;
  std::string array = "A: *" + std::to_string(n) + " {\n\ta: ";
  for (size_t k = 0; k < n; ++k) array += k ? (k % 32 ? ",7" : ",\n\t7") : "7";
  std::string letters = "L: x";
  for (int k = 1; k < 100; ++k) letters += ",x";
  letters += "\n";
  // The comment stands in the array (read in order) or before everything
  // (the array on the pool): the file has the same size either way.
  auto text = [&](size_t lines, bool inOrder) {
    std::string t = inOrder ? "" : ";c\n";
    for (size_t k = 0; k < lines; ++k) t += letters;
    return t + array + (inOrder ? "\n;c\n}\n" : "\n}\n");
  };
  ExpectChargedAsInOrder(text);
}

// A node tree as text, value by value (reals by their bits), with each
// node's line: two documents read alike give the same text.
std::string DescribeTree(const fbx::Node& node, int depth = 0) {
  std::string out = std::string(static_cast<size_t>(depth), ' ') + std::string(node.name) + "@" + std::to_string(node.line) + ":";
  auto bits = [](double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return std::to_string(b);
  };
  for (const fbx::Value& v : node.values) {
    out += std::string(" ") + v.type + std::to_string(v.integer) + "/" + bits(v.real) + "/" + v.text;
    if (fbx::ValueIsArray(v)) {
      out += fbx::ValueArrayIsReal(v) ? "[r" : "[i";
      for (size_t k = 0; k < fbx::ValueArrayCount(v); ++k)
        out += "," + (fbx::ValueArrayIsReal(v) ? bits(fbx::ValueArrayReal(v, k)) : std::to_string(fbx::ValueArrayInteger(v, k)));
      out += "]";
    }
  }
  out += "\n";
  for (const fbx::Node& child : node.children) out += DescribeTree(child, depth + 1);
  return out;
}

// Short ASCII arrays are read after the nodes, many at once on the thread
// pool: the values, their types, every node's line and every fault are
// those of the reading in order (which a comment in each array makes the
// reader take; it stands before a line break, so the lines stay).
TEST(FbxDocument, ManyShortAsciiArraysReadAsInOrder) {
  std::mt19937_64 rng(29);
  struct List {
    std::string plain, commented;
  };
  // Integers, reals, integers then a real, a real first; 2 to 400 numbers,
  // line breaks every few numbers (at least one per array).
  std::vector<List> lists;
  for (int k = 0; k < 3000; ++k) {
    const int kind = k % 4;
    const size_t n = 2 + rng() % 399;
    std::string head = "\t\tA" + std::to_string(k) + ": *" + std::to_string(n) + " {\n\t\t\ta: ";
    std::string numbers;
    for (size_t i = 0; i < n; ++i) {
      if (i) numbers += (i % 13 == 0 || (n < 14 && i + 1 == n)) ? ",\n\t\t\t" : ",";
      const bool real = kind == 1 || (kind == 2 && i + 1 == n) || (kind == 3 && (i == 0 || rng() % 2));
      char buffer[40];
      if (real) {
        snprintf(buffer, sizeof buffer, "%.*g", 1 + static_cast<int>(rng() % 17), (static_cast<double>(rng() % 2000001) - 1e6) / 997.0);
      } else {
        snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(rng() % 2000001) - 1000000);
      }
      numbers += buffer;
    }
    // The commented form: the same text with " ;c" before the first break.
    std::string withComment = numbers;
    withComment.insert(withComment.find('\n'), " ;c");
    lists.push_back({head + numbers + "\n\t\t}\n", head + withComment + "\n\t\t}\n"});
  }
  auto text = [&](bool commented, const std::string& fault, size_t faultAt) {
    std::string t = "; FBX 7.4.0 project file\nObjects:  {\n";
    for (size_t k = 0; k < lists.size(); ++k) {
      if (k % 50 == 0) t += "\tGeometry: " + std::to_string(k) + ", \"Geometry::G\", \"Mesh\" {\n";
      std::string list = commented ? lists[k].commented : lists[k].plain;
      if (k == faultAt) {  // in place of the first number
        const size_t first = list.find("a: ") + 3;
        list.replace(first, list.find(',', first) - first, fault);
      }
      t += list;
      if (k % 7 == 0) t += "\t\tS: \"text\", 1.5, Y, -3\n";
      if (k % 50 == 49) t += "\t}\n";
    }
    return t + "}\n";
  };
  const size_t none = SIZE_MAX;
  const std::string inOrder = text(true, "", none);
  fbx::Document want;
  std::string error;
  ASSERT_EQ(0, ParseText(inOrder, want, error)) << error;
  const std::string wanted = DescribeTree(want.root);
  // Faults in one array near the middle, in place of its first number: a
  // bad number, an empty entry, a letter, two numbers without a comma, one
  // value too many.
  const char* faults[] = {"1.2.3", "", "x", "1 2", "7,7"};
  // In a list of over a kilobyte near the middle (read on the pool).
  size_t faultAt = lists.size() / 2;
  while (lists[faultAt].plain.size() < 1100) ++faultAt;
  // Read in order (commented), each fault gives one message on any thread
  // count: read once.
  std::vector<std::string> slowErrors;
  for (const char* fault : faults) {
    fbx::Document b;
    slowErrors.emplace_back();
    EXPECT_EQ(1, ParseText(text(true, fault, faultAt), b, slowErrors.back())) << fault;
  }
  const std::string plain = text(false, "", none);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    fbx::Document got;
    ASSERT_EQ(0, ParseText(plain, got, error)) << error;
    EXPECT_EQ(wanted, DescribeTree(got.root));
    for (size_t f = 0; f < std::size(faults); ++f) {
      SCOPED_TRACE(faults[f]);
      fbx::Document a;
      std::string fastError;
      EXPECT_EQ(1, ParseText(text(false, faults[f], faultAt), a, fastError));
      EXPECT_EQ(slowErrors[f], fastError);
      EXPECT_NE(fastError.find("test.fbx: line "), std::string::npos) << fastError;
    }
    fbx::Document late;
    std::string lateError;
    EXPECT_EQ(1, ParseText(plain + "C: 1.2.3\n", late, lateError));
    EXPECT_NE(lateError.find("line " + std::to_string(std::count(inOrder.begin(), inOrder.end(), '\n') + 1) +
                             ": bad number '1.2.3'"),
              std::string::npos)
        << lateError;
  }
  ThreadPoolSetThreadCount(0);
}

// Short arrays read after the nodes are charged against the file's memory
// allowance as the reading in order charges them: the same files are
// refused, with the same message (as for the long arrays above).
TEST(FbxDocument, ShortAsciiArraysAreChargedAsInOrder) {
  std::string letters = "L: x";
  for (int k = 1; k < 100; ++k) letters += ",x";
  letters += "\n";
  // Read in order: a comment in each array, where the other form has a
  // blank (the file keeps its size, the lines stay).
  auto text = [&](size_t lines, bool inOrder) {
    std::string t;
    for (size_t k = 0; k < lines; ++k) t += letters;
    for (int k = 0; k < 640; ++k) {  // each of some 400 bytes: read on the pool
      t += "A: *200 {\n\ta: ";
      for (int i = 0; i < 200; ++i) t += i ? (i % 32 ? ",7" : ",\n\t7") : "7";
      t += inOrder ? ";\n}\n" : " \n}\n";
    }
    return t;
  };
  ExpectChargedAsInOrder(text);
}

// A large file is read in parts on the thread pool: the same document on
// 1 and 4 threads as from the bytes in memory.
TEST(FbxDocument, LargeFilesReadInPartsAsWhole) {
  ScratchDir dir;
  std::string text = "Big: *3000000 {\n\ta: ";
  for (int k = 0; k < 3000000; ++k) text += (k ? (k % 20 ? "," : ",\n\t") : "") + std::to_string(k * 7 % 1000);
  text += "\n}\nAfter: \"end\"\n";
  ASSERT_GT(text.size(), size_t(9) << 20);
  fbx::Document memory;
  std::string error;
  ASSERT_EQ(0, ParseText(text, memory, error)) << error;
  const std::string path = dir.Write("big.fbx", text);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    fbx::Document file;
    ASSERT_EQ(0, fbx::DocumentLoadFile(path.c_str(), file, error)) << error;
    EXPECT_EQ(DescribeTree(memory.root), DescribeTree(file.root));
  }
  ThreadPoolSetThreadCount(0);
}

// An "Objects" block of thousands of small objects, as the writers lay it
// out: models with properties, texts, bare letters, and meshes whose arrays
// run over several lines (some short, some of over a kilobyte). `extra` is
// put in place of the object numbered `at`.
std::string ObjectsBlock(size_t objects, size_t at = SIZE_MAX, const std::string& extra = "") {
  std::mt19937_64 rng(41);
  std::string t = "Objects:  {\n";
  for (size_t k = 0; k < objects; ++k) {
    if (k == at) t += extra;
    const std::string id = std::to_string(1000 + k);
    t += "\tModel: " + id + ", \"Model::Object" + id + "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
    t += "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(rng() % 100) + ".5,-2," + std::to_string(k) + "\n";
    t += "\t\t\tP: \"A property with a long name\", \"KString\", \"\", \"\", \"a text longer than sixteen\"\n\t\t}\n";
    t += "\t\tShading: Y\n\t\tCulling: \"CullingOff\"\n\t}\n";
    t += "\tGeometry: " + id + ", \"Geometry::Mesh" + id + "\", \"Mesh\" {\n";
    const size_t n = k % 5 == 0 ? 300 : 2 + rng() % 60;
    t += "\t\tVertices: *" + std::to_string(n) + " {\n\t\t\ta: ";
    for (size_t i = 0; i < n; ++i) t += (i ? (i % 24 ? "," : ",\n\t\t\t") : "") + std::to_string(static_cast<int>(rng() % 2000) - 1000) + (i % 3 ? "" : ".25");
    t += "\n\t\t} \n\t\tGeometryVersion: 124\n";
    if (k % 97 == 0) {  // a node of many values and one of many children
      t += "\t\tMany: ";
      for (int i = 0; i < 40; ++i) t += (i ? ", \"v" : "\"v") + std::to_string(i) + "\"";
      t += "\n\t\tLayer: 0 {\n";
      for (int i = 0; i < 37; ++i) t += "\t\t\tC: " + std::to_string(i) + "\n";
      t += "\t\t}\n";
    }
    if (k == objects / 2) {  // lists of more than a part's piece of room (256 KB)
      t += "\t\tWide: ";
      for (int i = 0; i < 4000; ++i) t += (i ? ", \"w" : "\"w") + std::to_string(i) + "\"";
      t += "\n\t\tTall: 0 {\n";
      for (int i = 0; i < 4000; ++i) t += "\t\t\tC: " + std::to_string(i) + "\n";
      t += "\t\t}\n";
    }
    t += "\t}\n";
  }
  return t + "}\n";
}

std::string ObjectsFile(size_t objects, size_t at = SIZE_MAX, const std::string& extra = "") {
  return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n" + ObjectsBlock(objects, at, extra) +
         "Connections:  {\n\tC: \"OO\",1000,0\n}\n";
}

// A block of a MB and more is read in parts on the thread pool: on 1 thread
// (in order) and on 4 (in parts) the same nodes, values and lines, and the
// same fault at the same line. Where a cut would fall inside a text that
// runs over lines looking like keys, or a '}' opens a line inside a text,
// the block is read in order and still comes out the same.
TEST(FbxDocument, LargeBlocksReadInPartsAsInOrder) {
  const size_t objects = 1600;
  std::string keys = "\tLong: \"";  // some 300 KB of lines that look like keys
  for (int k = 0; k < 15000; ++k) keys += "\n\tFake: " + std::to_string(k) + ", x {";
  keys += "\"\n";
  struct Case {
    const char* what;
    std::string text;
    bool parts;  // read in parts on 4 threads
    bool fault;
  };
  const std::string plain = ObjectsFile(objects);
  ASSERT_GT(plain.size(), size_t(1300) << 10);
  // The "Objects" block read in parts, then a second large block whose parts
  // fall back: the first block's parts stay as they were read.
  std::string second = ObjectsBlock(objects, objects / 3, keys);
  second.replace(0, 8, "Second:");
  std::string twoBlocks = plain;
  twoBlocks.insert(plain.find("Connections:"), second);
  const Case cases[] = {
      {"plain", plain, true, false},
      {"a fault after the block", plain + "After: 1.2.3\n", true, true},
      {"lines like keys in a text", ObjectsFile(objects, objects / 3, keys), false, false},
      {"a brace opening a line in a text", ObjectsFile(objects, objects * 4 / 5, "\tText: \"a\n}\n\"\n"), false, false},
      {"a bad number in the middle", ObjectsFile(objects, objects / 2, "\tBad: 1,2,1.2.3\n"), false, true},
      {"a bad number in the last part", ObjectsFile(objects, objects - 3, "\tBad: 1.2.3\n"), false, true},
      {"an array one short", ObjectsFile(objects, objects / 3, "\tShort: *3 {\n\t\ta: 1,2\n\t}\n"), false, true},
      {"a node not closed", plain.substr(0, plain.find("Connections:") - 2), false, true},
      {"a second block read in order", twoBlocks, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadPoolSetThreadCount(1);
    fbx::Document want;
    std::string wantError;
    ASSERT_EQ(c.fault ? 1 : 0, ParseText(c.text, want, wantError)) << wantError;
    ThreadPoolSetThreadCount(4);
    fbx::Document got;
    std::string error;
    ASSERT_EQ(c.fault ? 1 : 0, ParseText(c.text, got, error)) << error;
    EXPECT_EQ(wantError, error);
    if (c.fault) {
      EXPECT_NE(error.find("test.fbx: line "), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(c.parts, got.arena->partCount() > 0);
    EXPECT_EQ(DescribeTree(want.root), DescribeTree(got.root));
  }
  ThreadPoolSetThreadCount(0);
}

// A block read in parts is charged against the file's memory allowance as
// the reading in order charges it: nodes, values and texts as read, and the
// reader's lists of children and values as they grow in order. Lines of
// sixteen numbers after the block (charged more than their bytes allow) and
// then a text (charged less) find, on one thread, the fewest lines and the
// longest text that make the file too big; 4 threads read the block in
// parts and refuse exactly the same files with the same message.
TEST(FbxDocument, BlocksReadInPartsAreChargedAsInOrder) {
  const std::string block = ObjectsFile(1600);
  const std::string numbers = "N: 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n";
  auto text = [&](size_t lines, size_t letters) {
    std::string t = block;
    t.reserve(t.size() + lines * numbers.size() + letters + 16);
    for (size_t k = 0; k < lines; ++k) t += numbers;
    return t + "T: \"" + std::string(letters, 'x') + "\"\n";
  };
  auto refused = [&](size_t lines, size_t letters, std::string& error, bool* parts = nullptr) {
    fbx::Document doc;
    const int result = ParseText(text(lines, letters), doc, error);
    if (parts) *parts = doc.arena && doc.arena->partCount() > 0;
    if (result == 0) return false;
    EXPECT_NE(error.find("test.fbx: the file would take more than"), std::string::npos) << error;
    return true;
  };
  ThreadPoolSetThreadCount(1);
  std::string error;
  size_t low = 0, high = 1024;  // lines: accepted with low, refused with high
  ASSERT_FALSE(refused(low, 0, error)) << error;
  while (!refused(high, 0, error)) {
    low = high;
    high *= 2;
    ASSERT_LT(high, size_t(1) << 20);
  }
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    (refused(middle, 0, error) ? high : low) = middle;
  }
  // With the fewest lines refused, the shortest text that makes it pass
  // (each letter brings more allowance than it is charged).
  size_t shortest = 0, longest = 4096;  // refused with shortest letters, accepted with longest
  ASSERT_FALSE(refused(high, longest, error)) << error;
  while (longest - shortest > 1) {
    const size_t middle = (shortest + longest) / 2;
    (refused(high, middle, error) ? shortest : longest) = middle;
  }
  std::string inOrderError;
  ASSERT_TRUE(refused(high, shortest, inOrderError));
  ThreadPoolSetThreadCount(4);
  std::string partsError;
  bool parts = false;
  EXPECT_FALSE(refused(high, longest, partsError, &parts)) << partsError;
  EXPECT_TRUE(parts);
  EXPECT_TRUE(refused(high, shortest, partsError));
  EXPECT_EQ(inOrderError, partsError);
  ThreadPoolSetThreadCount(0);
}

TEST(FbxDocument, MissingFileIsReported) {
  fbx::Document doc;
  std::string error;
  EXPECT_EQ(1, fbx::DocumentLoadFile("/nonexistent/x.fbx", doc, error));
  EXPECT_EQ("/nonexistent/x.fbx: cannot open the file", error);
}

// Only regular files are read: a folder, a device or a pipe is refused at
// once with a message that says what it is (a pipe without a writer would
// otherwise wait for ever, a folder claim an impossible size).
TEST(FbxDocument, OnlyRegularFilesAreRead) {
  ScratchDir dir;
  struct Case {
    std::string path;
    const char* what;
  };
  std::vector<Case> cases = {{dir.path(), "cannot read a folder as an FBX file"}};
#ifdef _WIN32
  cases.push_back({"NUL", "cannot read a device as an FBX file"});
#else
  cases.push_back({"/dev/null", "cannot read a device as an FBX file"});
  const std::string pipe = dir.File("pipe.fbx");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  cases.push_back({pipe, "cannot read a pipe as an FBX file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fbx::Document doc;
    std::string error;
#ifndef _WIN32
    // A pipe with a writer: opening it does not wait, reading it would.
    const int writer = c.path == pipe ? open(pipe.c_str(), O_RDWR | O_NONBLOCK) : -1;
#endif
    EXPECT_EQ(1, fbx::DocumentLoadFile(c.path.c_str(), doc, error));
    EXPECT_EQ(c.path + ": " + c.what, error);
#ifndef _WIN32
    if (writer >= 0) close(writer);
#endif
  }
#ifndef _WIN32
  // And without one.
  fbx::Document doc;
  std::string error;
  EXPECT_EQ(1, fbx::DocumentLoadFile(pipe.c_str(), doc, error));
  EXPECT_EQ(pipe + ": cannot read a pipe as an FBX file", error);
#endif
}

}  // namespace
