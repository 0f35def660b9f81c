/*
 * Serialises an fbx::Document tree into binary FBX bytes and offers small file helpers for the
 * tests. FbxWriteBinary writes the 27-byte header (magic with its zero, 0x1A, the endian byte, the
 * version), then one record per top-level node and a closing null record. Writer::Record writes
 * placeholders for a record's end offset and its property-list length, then writes the values and
 * children, then patches both placeholders. Offsets are 8 bytes from version 7500 and 4 bytes
 * before it.
 */
#include "fbx/fbx_util.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Holds the growing output buffer; every multi-byte number goes through Put so the chosen byte
// order applies everywhere.
struct Writer {
  std::vector<uint8_t> out;
  FbxWriteOptions options;

  // Copies the value's host bytes and reverses them when big-endian output is asked for.
  template <typename T>
  void Put(T value) {
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof value);
    if (options.bigEndian)
      for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
  }
  template <typename T>
  void PutAt(size_t at, T value) {
    std::vector<uint8_t> saved;
    saved.swap(out);
    Put(value);
    memcpy(saved.data() + at, out.data(), sizeof(T));
    out.swap(saved);
  }
  bool Wide() const { return options.version >= 7500; }
  void PutOffset(uint64_t v) {
    if (Wide()) Put<uint64_t>(v);
    else Put<uint32_t>(static_cast<uint32_t>(v));
  }
  void PutOffsetAt(size_t at, uint64_t v) {
    if (Wide()) PutAt<uint64_t>(at, v);
    else PutAt<uint32_t>(at, static_cast<uint32_t>(v));
  }

  // Writes the type byte, then the payload. Scalars and strings return early, and any other type
  // code is encoded as an array.
  void Value(const fbx::Value& v) {
    out.push_back(static_cast<uint8_t>(v.type));
    switch (v.type) {
      case 'Y': Put<int16_t>(static_cast<int16_t>(v.integer)); return;
      case 'C': out.push_back(static_cast<uint8_t>(v.integer)); return;
      case 'I': Put<int32_t>(static_cast<int32_t>(v.integer)); return;
      case 'L': Put<int64_t>(v.integer); return;
      case 'F': Put<float>(static_cast<float>(v.real)); return;
      case 'D': Put<double>(v.real); return;
      case 'S': case 'R':
        Put<uint32_t>(static_cast<uint32_t>(v.text.size()));
        out.insert(out.end(), v.text.begin(), v.text.end());
        return;
      default: break;
    }
    // Arrays: serialise elements with the file's byte order, then maybe deflate.
    Writer body;
    body.options = options;
    // An array holds either doubles or integers, so the element count is the size of whichever
    // list is filled.
    size_t count = v.reals.size() + v.ints.size();
    for (double d : v.reals) {
      if (v.type == 'f') body.Put<float>(static_cast<float>(d));
      else body.Put<double>(d);
    }
    for (int64_t i : v.ints) {
      if (v.type == 'i') body.Put<int32_t>(static_cast<int32_t>(i));
      else if (v.type == 'b') body.out.push_back(static_cast<uint8_t>(i));
      else body.Put<int64_t>(i);
    }
    std::vector<uint8_t> data = body.out;
    // Encoding 0 marks raw elements and 1 marks zlib data. The byte-length field always gives the
    // stored size, after compression when it is used.
    uint32_t encoding = 0;
    if (options.compress) {
      uLongf size = compressBound(static_cast<uLong>(data.size()));
      std::vector<uint8_t> packed(size);
      compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
      packed.resize(size);
      data = packed;
      encoding = 1;
    }
    Put<uint32_t>(static_cast<uint32_t>(count));
    Put<uint32_t>(encoding);
    Put<uint32_t>(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }

  void Record(const fbx::Node& node) {
    size_t start = out.size();
    PutOffset(0);
    PutOffset(node.values.size());
    PutOffset(0);
    out.push_back(static_cast<uint8_t>(node.name.size()));
    out.insert(out.end(), node.name.begin(), node.name.end());
    size_t valuesAt = out.size();
    for (const fbx::Value& v : node.values) Value(v);
    PutOffsetAt(start + (Wide() ? 16 : 8), out.size() - valuesAt);
    // A record with children, or with no values, gets a nested list closed by a zero-filled null
    // record (25 bytes wide, 13 otherwise). A leaf with values gets neither.
    if (!node.children.empty() || node.values.empty()) {
      for (const fbx::Node& child : node.children) Record(child);
      out.insert(out.end(), Wide() ? 25 : 13, 0);
    }
    // The end offset is absolute in the file, which works because `out` holds the whole file from
    // byte 0.
    PutOffsetAt(start, out.size());
  }
};

}  // namespace

std::vector<uint8_t> FbxWriteBinary(const fbx::Document& doc, const FbxWriteOptions& options) {
  Writer w;
  w.options = options;
  const char magic[] = "Kaydara FBX Binary  ";
  // The 20-character magic plus its terminating zero make 21 bytes. The 0x1A, the endian byte and
  // the 4-byte version bring the header to 27.
  w.out.assign(magic, magic + 21);  // with its terminating zero
  w.out.push_back(0x1A);
  w.out.push_back(options.bigEndian ? 1 : 0);
  w.Put<uint32_t>(static_cast<uint32_t>(options.version));
  for (const fbx::Node& node : doc.root.children) w.Record(node);
  w.out.insert(w.out.end(), w.Wide() ? 25 : 13, 0);
  return w.out;
}

std::vector<uint8_t> FbxReadBytes(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  // An unopenable file gives an empty vector, not an error.
  if (!f) return data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

std::string FbxTestPath(const char* name) { return std::string(QVT_TEST_DATA) + "/fbx/" + name; }

std::string FbxComparableDump(const fbx::Graph& graph) {
  std::istringstream in(fbx::GraphDump(graph, false));
  std::string line, out;
  while (std::getline(in, line)) {
    // Drops any line naming a URL, file name, date, MotionBuilder blind data or active project, so
    // two saves of one scene dump alike.
    if (line.find("Url\"") != std::string::npos || line.find("FileName\"") != std::string::npos ||
        line.find("DateTime") != std::string::npos || line.find("\"MoBu") != std::string::npos ||
        line.find("ApplicationActiveProject") != std::string::npos)
      continue;
    out += line + '\n';
  }
  return out;
}
