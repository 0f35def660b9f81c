// A reader of .trp collision files for tests, written apart from the
// exporter so that a fault shared by writer and reader cannot hide: it parses
// every field and checks the structure beyond the layout: the zero words,
// vertex indices within their vertex arrays, surface, zone and wall codes
// within their tables, the tree (node 1 the root, children numbered after
// their parent and reached once, leaves in node order covering the triangles
// once, inner nodes with count 0, boxes holding their triangles and
// children), and the soft-barrier section with its tag and size ending the
// file.
//
// Usage:
//   TrpFile file;
//   ASSERT_EQ(TrpReadFile(path, file), "");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TrpNode {
  float min[3], max[3];
  int32_t firstTriangle, triangleCount, child1, child2;
};

struct TrpSoftObject {
  int32_t kind;
  float variant;
  float size[3], centre[3], up[3], forward[3];
};

struct TrpFile {
  float boundsMin[3], boundsMax[3];
  std::vector<float> vertices;            // 3 per vertex
  std::vector<int32_t> triangles;         // 3 per triangle, in tree order
  std::vector<int32_t> surfaceCodes, zoneCodes;
  std::vector<float> wallVertices;        // 3 per vertex
  std::vector<int32_t> wallTriangles;     // 3 per triangle
  std::vector<int32_t> wallTypes;
  std::vector<TrpNode> nodes;             // node n is nodes[n - 1]
  std::vector<TrpSoftObject> softObjects;
  // Where the parts are: the offsets of the counts V, T, Vw, Tw and N, and of
  // the soft-barrier section (0 when the file has none) with its size field.
  uint64_t vertexOffset = 0, triangleOffset = 0, wallVertexOffset = 0, wallTriangleOffset = 0, nodeOffset = 0;
  uint64_t softOffset = 0;
  uint32_t softSectionSize = 0;
  uint64_t size = 0;
  int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
  int TriangleCount() const { return static_cast<int>(triangles.size() / 3); }
  int WallVertexCount() const { return static_cast<int>(wallVertices.size() / 3); }
  int WallTriangleCount() const { return static_cast<int>(wallTriangles.size() / 3); }
};

// Parses and checks; returns "" for a well-formed file, else the first problem
// found (with its file offset).
std::string TrpRead(const std::vector<unsigned char>& bytes, TrpFile& file);

// The same for a file on disk ("cannot read" when it is missing or empty).
std::string TrpReadFile(const std::string& path, TrpFile& file);
