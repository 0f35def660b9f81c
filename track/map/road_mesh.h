// The road mesh: the racing surface of a track map (merged triangles flagged
// kTriangleRacing) as one de-duplicated vertex list with index triples and
// per-triangle flags and materials, without batches. World space, metres.
#pragma once

#include "core/mesh/mesh_batch.h"
#include "core/scene.h"

// Road triangle flags. Unlike the batch flags (kBatchSign 0x10), a sign keeps
// the triangle flag's own value 32 here.
constexpr int kRoadLit = 1;    // lit or decal
constexpr int kRoadRoad = 2;   // road surface
constexpr int kRoadSign = 32;  // sign

struct RoadMesh {
  int vertexCount;
  float* positions;  // 3 per vertex
  float* uv[3];      // UV sets 1, 2, 3: u, v per vertex
  float* colors;     // 4 per vertex: alpha, red, green, blue of 0xAARRGGBB, each byte / 255
  float* normals;    // 3 per vertex: the corner normal
  float* tangents;   // 4 per vertex: the corner tangent and its sign (-1.0 when the handedness flag is set)
  int triangleCount;
  int* indices;      // 3 per triangle: road vertex numbers of corners 0, 1, 2
  int* flags;        // per triangle: kRoad* bits
  int* materials;    // per triangle: material index
};

// Builds the scene's road mesh (TrackData) from the merged triangles flagged
// racing surface, in merged order. One record per corner; records sorted by
// source vertex, ties by triangle and corner (so the result is the same on
// every platform); within a run of one source vertex a record equal to an
// earlier kept one (MeshCompareVertices) shares its road vertex, any other
// record makes the next road vertex. Road vertices come in that sorted
// order. A road mesh already in the record is released first. options is not
// read. Returns 0; 1 when the mesh names a vertex outside its array or memory
// runs out ("ERROR: ..." logged; the road mesh is then empty).
int MapBuildRoadMesh(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh);

// Orders of road corner records: -1, 0 or 1 by source vertex; by source
// triangle, then corner.
int MapCompareBySourceVertex(const MeshVertex& a, const MeshVertex& b);
int MapCompareByCorner(const MeshVertex& a, const MeshVertex& b);

// Frees the road mesh's arrays and zero-fills it.
void MapFreeRoadMesh(RoadMesh& road);
