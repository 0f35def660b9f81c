// A reader of .map track map files for tests, written apart from the writer
// so that a fault shared by both cannot hide. It parses every section and
// checks the structure beyond the layout:
// - counts: every count fits what is left of the file; the file ends exactly
//   after the trailer, whose size is 20 T + 80 V + 16 and reaches back to the
//   road mesh's vertex count;
// - ranges: index triples within their streams (main, mirrored, lightmap,
//   reflection, road); batches within the streams, laid block after block and
//   batch after batch without gaps, their triples within their own vertex
//   range; batch and road flags and material numbers within their tables;
//   bitmap references of the materials within the bitmaps; tangent signs
//   +-1; colours and atlas coordinates within 0 .. 1;
// - trees (blocks, grass nodes, lightmap nodes, reflection nodes): node 1
//   the root, children numbered after their parent and reached once, inner
//   nodes with count 0, leaves in node order covering their triangles once;
//   lightmap runs tiling their leaf, pages within the page count;
// - grass: the blob inflates to the texture's size, maps of their sizes;
// - atlas pages: 1024 x 1024 with 8 bytes per 4 x 4 block;
// - shadow volume: all zero, or brick cells (8, 2, 8), cell size (1, 2, 1),
//   every reference a node before the one that holds it or a brick within the
//   data, and every brick decoding to 128 cells.
//
// Usage:
//   MapFile map;
//   ASSERT_EQ(MapReadFile(path, map), "");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/qvt_file.h"

// Section numbers of MapFile::offsets: 0 the magic ... 13 the road mesh,
// 14 the trailer.
enum MapSection {
  kMapSectionMagic, kMapSectionMaterials, kMapSectionStreams, kMapSectionBlocks, kMapSectionBitmaps,
  kMapSectionGrass, kMapSectionLightmapStreams, kMapSectionPages, kMapSectionLightmapNodes,
  kMapSectionReflection, kMapSectionMirroredStreams, kMapSectionMirroredBlocks, kMapSectionShadowVolume,
  kMapSectionRoad, kMapSectionTrailer, kMapSectionCount
};

struct MapStreams {
  int32_t vertexCount = 0;
  std::vector<float> positions, uv1, uv2, uv3, colors, normals, tangents;
  std::vector<int32_t> indices;   // 3 per triangle
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }
};

struct MapBatchRecord {
  int32_t flags, material, firstTriangle, triangleCount, firstVertex, vertexCount;
};

struct MapBlockRecord {
  float min[3], max[3];
  int32_t child1, child2, triangleCount, first;
  std::vector<MapBatchRecord> batches;
};

// A node of the grass, lightmap and reflection trees.
struct MapNodeRecord {
  float min[3], max[3];
  int32_t child1, child2, triangleCount, firstTriangle;
};

struct MapGrassType {
  int32_t pieceCount = 0;
  std::vector<float> pieces;       // 15 floats per piece: 9 corner coordinates, 3 u, 3 v
  std::vector<int32_t> seeds;      // 2 per piece
  std::vector<MapNodeRecord> nodes;
  float values[5];                 // max density, height, height diff, width, width diff
  int32_t textureWidth = 0, textureHeight = 0;
  std::vector<unsigned char> texture;      // unpacked R, G, B, A
  int32_t colormapWidth = 0, colormapHeight = 0;
  std::vector<unsigned char> colormap;
  int32_t densityWidth = 0, densityHeight = 0;
  std::vector<unsigned char> density;
};

struct MapPageRecord {
  int32_t width = 0, height = 0;
  std::vector<unsigned char> dxt1;
};

struct MapRunRecord {
  int32_t page, firstTriangle, triangleCount, firstVertex, vertexCount;
};

struct MapLightmapNode {
  MapNodeRecord node;
  std::vector<MapRunRecord> runs;
};

struct MapShadowVolume {
  float min[3], max[3];
  int32_t brickCells[3];
  float cellSize[3];
  std::vector<int32_t> nodes;      // 8 references per node
  int32_t root = 0;
  std::vector<unsigned char> data;
  int32_t brickCount = 0;          // bricks the references name (each decoded once)
};

struct MapRoad {
  int32_t vertexCount = 0;
  std::vector<float> positions, uv1, uv2, uv3, colors, normals, tangents;
  std::vector<int32_t> indices, flags, materials;
  int32_t TriangleCount() const { return static_cast<int32_t>(flags.size()); }
};

struct MapFile {
  uint64_t offsets[kMapSectionCount] = {};   // where each section begins
  uint64_t size = 0;
  std::vector<QvtMaterial> materials;
  MapStreams streams;
  std::vector<MapBlockRecord> blocks;
  std::vector<QvtBitmap> bitmaps;
  std::vector<MapGrassType> grass;
  int32_t lightmapVertexCount = 0;
  std::vector<float> lightmapPositions, lightmapUVs;
  std::vector<int32_t> lightmapIndices;
  std::vector<MapPageRecord> pages;
  std::vector<MapLightmapNode> lightmapNodes;
  int32_t reflectionVertexCount = 0;
  std::vector<float> reflectionPositions;
  std::vector<int32_t> reflectionIndices;
  std::vector<MapNodeRecord> reflectionNodes;
  MapStreams mirrored;
  std::vector<MapBlockRecord> mirroredBlocks;
  MapShadowVolume shadow;
  MapRoad road;
  uint32_t trailerSize = 0;
};

// Parses and checks; returns "" for a well-formed file, else the first problem
// found (with its file offset).
std::string MapRead(const std::vector<unsigned char>& bytes, MapFile& file);

// The same for a file on disk ("cannot open" when it is missing).
std::string MapReadFile(const std::string& path, MapFile& file);
