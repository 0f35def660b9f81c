/*
 * Parses a .trp file front to back with one ByteCursor: a fixed header with bounds, the surface
 * mesh with surface and zone codes, the wall mesh with wall types, and the node tree. An optional
 * soft-object section is located from an 8-byte trailer at the end of the file. Index and code
 * range checks fail the cursor as they go. CheckTree checks the tree's shape once every node is
 * read, and the first problem found is returned.
 */
#include "common/trp_file.h"

#include <cmath>

#include "common/byte_cursor.h"
#include "common/scratch_dir.h"

namespace {

// Codes and types must lie from 0 up to the constant minus one.
constexpr int kSurfaceCodes = 10;   // 0 to 9
constexpr int kZoneCodes = 7;       // 0 to 6
constexpr int kWallTypes = 6;       // 0 to 5
// A node is two 3-float corners and four ints. A soft object is a kind, a variant and four 3-float
// vectors. The trailer is a tag and a size.
constexpr uint64_t kNodeBytes = 40;
constexpr uint64_t kSoftBytes = 56;
constexpr uint64_t kSoftTrailerBytes = 8;

// Every index must name an existing vertex. The message gives the triangle as the index position
// divided by 3.
void CheckIndices(ByteCursor& c, const std::vector<int32_t>& indices, size_t vertexCount, const char* what) {
  for (size_t i = 0; i < indices.size() && c.ok(); ++i) {
    if (indices[i] < 0 || static_cast<size_t>(indices[i]) >= vertexCount) {
      c.Fail(std::string(what) + " triangle " + std::to_string(i / 3) + " names vertex " + std::to_string(indices[i]) +
             " of " + std::to_string(vertexCount));
    }
  }
}

// Checking stops at the first bad code, since the loop also tests c.ok().
void CheckCodes(ByteCursor& c, const std::vector<int32_t>& codes, int limit, const char* what) {
  for (size_t i = 0; i < codes.size() && c.ok(); ++i) {
    if (codes[i] < 0 || codes[i] >= limit) c.Fail(std::string(what) + " " + std::to_string(codes[i]) + " of triangle " + std::to_string(i));
  }
}

bool Inside(const float p[3], const TrpNode& n) {
  for (int a = 0; a < 3; ++a) {
    if (std::isnan(p[a])) continue;   // a NaN corner bounds nothing
    if (p[a] < n.min[a] || p[a] > n.max[a]) return false;
  }
  return true;
}

// The tree's shape: every node but the root reached exactly once as a child of
// a node numbered before it; a leaf has no children and an inner node two; the
// leaves in node order hold the triangle runs 0 .. T - 1 one after the other;
// every box holds its leaf's corners or its children's boxes.
std::string CheckTree(const TrpFile& f) {
  // Nodes are numbered from 1 in messages and in child fields, and a child value of 0 means none.
  const size_t n = f.nodes.size();
  const size_t triangles = f.triangles.size() / 3;
  if (n == 0) return "no tree nodes";
  // With one triangle per leaf, a binary tree has 2T - 1 nodes, so 3 triangles give 5. No
  // triangles need one empty leaf.
  if (n != (triangles == 0 ? 1 : 2 * triangles - 1)) {
    return std::to_string(n) + " nodes for " + std::to_string(triangles) + " triangles (leaf size 1 gives 2T - 1)";
  }
  // parents[k] holds the number of the node that named k; 0 means not yet seen, and index 0 is
  // unused.
  std::vector<int> parents(n + 1, 0);
  int64_t nextTriangle = 0;
  for (size_t i = 1; i <= n; ++i) {
    const TrpNode& node = f.nodes[i - 1];
    const std::string name = "node " + std::to_string(i);
    const bool leaf = node.child1 == 0 && node.child2 == 0;
    if (leaf) {
      // Leaves in node order must take triangles 0, 1, 2 and so on in turn.
      if (node.firstTriangle != nextTriangle) return name + ": leaf starts at triangle " + std::to_string(node.firstTriangle) + ", not " + std::to_string(nextTriangle);
      if (node.triangleCount != (triangles == 0 ? 0 : 1)) return name + ": leaf of " + std::to_string(node.triangleCount) + " triangles";
      nextTriangle += node.triangleCount;
      for (int32_t t = node.firstTriangle; t < node.firstTriangle + node.triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
          const float* p = &f.vertices[3 * static_cast<size_t>(f.triangles[3 * t + k])];
          if (!Inside(p, node)) return name + ": box misses a corner of triangle " + std::to_string(t);
        }
      }
      continue;
    }
    if (node.triangleCount != 0) return name + ": inner node with triangle count " + std::to_string(node.triangleCount);
    for (int32_t child : {node.child1, node.child2}) {
      // Children must be numbered after their parent, which rules out cycles and leaves node 1 as
      // the root.
      if (child <= static_cast<int32_t>(i) || child > static_cast<int32_t>(n)) return name + ": child " + std::to_string(child);
      if (parents[child] != 0) return name + ": child " + std::to_string(child) + " has two parents";
      parents[child] = static_cast<int>(i);
      const TrpNode& c = f.nodes[child - 1];
      if (!Inside(c.min, node) || !Inside(c.max, node)) return name + ": box misses child " + std::to_string(child);
    }
  }
  // Every node from 2 on must have been named exactly once as a child.
  for (size_t i = 2; i <= n; ++i) {
    if (parents[i] == 0) return "node " + std::to_string(i) + " is no node's child";
  }
  if (nextTriangle != static_cast<int64_t>(triangles)) return "the leaves hold " + std::to_string(nextTriangle) + " of " + std::to_string(triangles) + " triangles";
  return "";
}

}  // namespace

std::string TrpRead(const std::vector<unsigned char>& bytes, TrpFile& f) {
  f = TrpFile{};
  f.size = bytes.size();
  ByteCursor c(bytes, bytes.size());
  char magic[4];
  c.Bytes(magic, 4);
  // The comparison covers four bytes: the letters plus the terminating zero.
  if (c.ok() && std::memcmp(magic, "TRP", 4) != 0) c.Fail("no TRP magic");
  for (int i = 0; i < 4; ++i) {
    if (c.U32() != 0) c.Fail("header word " + std::to_string(i) + " not zero");
  }
  c.F32s(f.boundsMin, 3);
  c.F32s(f.boundsMax, 3);
  for (int i = 0; i < 2; ++i) {
    if (c.U32() != 0) c.Fail("word after the bounds not zero");
  }

  f.vertexOffset = c.at;
  // A vertex is 12 bytes. A triangle is 20 bytes (three indices, a surface code and a zone code),
  // stored as three arrays one after another.
  f.vertices = c.F32Vector(3 * static_cast<uint64_t>(c.Count(12, "vertex count")));
  f.triangleOffset = c.at;
  const int32_t t = c.Count(20, "triangle count");
  f.triangles = c.I32Vector(3 * static_cast<uint64_t>(t));
  f.surfaceCodes = c.I32Vector(t);
  f.zoneCodes = c.I32Vector(t);
  CheckIndices(c, f.triangles, f.vertices.size() / 3, "surface");
  CheckCodes(c, f.surfaceCodes, kSurfaceCodes, "surface code");
  CheckCodes(c, f.zoneCodes, kZoneCodes, "zone code");

  f.wallVertexOffset = c.at;
  f.wallVertices = c.F32Vector(3 * static_cast<uint64_t>(c.Count(12, "wall vertex count")));
  f.wallTriangleOffset = c.at;
  // A wall triangle is 16 bytes: three indices and a type.
  const int32_t tw = c.Count(16, "wall triangle count");
  f.wallTriangles = c.I32Vector(3 * static_cast<uint64_t>(tw));
  f.wallTypes = c.I32Vector(tw);
  CheckIndices(c, f.wallTriangles, f.wallVertices.size() / 3, "wall");
  CheckCodes(c, f.wallTypes, kWallTypes, "wall type");

  f.nodeOffset = c.at;
  const int32_t n = c.Count(kNodeBytes, "node count");
  for (int32_t i = 0; i < n && c.ok(); ++i) {
    TrpNode node;
    c.F32s(node.min, 3);
    c.F32s(node.max, 3);
    node.firstTriangle = c.I32();
    node.triangleCount = c.I32();
    node.child1 = c.I32();
    node.child2 = c.I32();
    f.nodes.push_back(node);
  }
  // The tree is checked only when every earlier field has parsed.
  if (!c.ok()) return c.problem;
  const std::string tree = CheckTree(f);
  if (!tree.empty()) return tree + " (tree at offset " + std::to_string(f.nodeOffset) + ")";

  // A file that ends right after the tree has no soft-object section.
  if (c.at == bytes.size()) return "";
  // The soft-barrier section, found from the end as the game finds it.
  if (bytes.size() - c.at < 4 + kSoftTrailerBytes) {
    c.Fail("stray bytes after the tree");
    return c.problem;
  }
  ByteCursor trailer(bytes, bytes.size());
  trailer.at = bytes.size() - kSoftTrailerBytes;
  char tag[4];
  trailer.Bytes(tag, 4);
  f.softSectionSize = trailer.U32();
  if (std::memcmp(tag, "EX3", 4) != 0) return "bytes after the tree but no EX3 tag at offset " + std::to_string(bytes.size() - 8);
  // The stored size counts from the end of the tree to the end of the file, trailer included.
  if (f.softSectionSize != bytes.size() - c.at) {
    return "soft-barrier section size " + std::to_string(f.softSectionSize) + ", but it starts at offset " + std::to_string(c.at);
  }
  f.softOffset = c.at;
  const int32_t s = c.Count(kSoftBytes, "soft object count");
  // The section must hold at least one object and measure exactly 4 + 56s + 8 bytes, so 2 objects
  // give 124.
  if (c.ok() && (s <= 0 || f.softSectionSize != 4 + kSoftBytes * static_cast<uint64_t>(s) + kSoftTrailerBytes)) {
    c.Fail("soft-barrier section of " + std::to_string(f.softSectionSize) + " bytes for " + std::to_string(s) + " objects");
  }
  for (int32_t i = 0; i < s && c.ok(); ++i) {
    TrpSoftObject soft;
    soft.kind = c.I32();
    soft.variant = c.F32();
    c.F32s(soft.size, 3);
    c.F32s(soft.centre, 3);
    c.F32s(soft.up, 3);
    c.F32s(soft.forward, 3);
    if (soft.kind != 4 && soft.kind != 5) c.Fail("soft object kind " + std::to_string(soft.kind));
    // Only variants 0, 0.5 and 1 are accepted.
    if (soft.variant != 0.0f && soft.variant != 0.5f && soft.variant != 1.0f) c.Fail("soft object variant " + std::to_string(soft.variant));
    f.softObjects.push_back(soft);
  }
  // The problem string is empty when everything parsed.
  return c.problem;
}

std::string TrpReadFile(const std::string& path, TrpFile& file) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  // A missing file and an empty file both come back as a read failure.
  if (bytes.empty()) return "cannot read " + path;
  return TrpRead(bytes, file);
}
