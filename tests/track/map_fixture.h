// Meshes, scenes and comparisons for the tests of the map stages, and the
// stages written out the plain way (step by step, with the copies, the
// renumbered working meshes and the corner-by-corner probing), against
// which the real ones must give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/scene.h"
#include "track/map/map_blocks.h"
#include "track/map/reflection_surface.h"
#include "track/map/road_mesh.h"

namespace mapfix {

// A merged mesh held in vectors; Object() points an ExportObject at them.
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  // Adds a vertex; returns its number.
  int Vertex(float x, float y, float z);
  // Adds a triangle whose corner attributes follow its vertices (normal up,
  // tangent +x, UV sets from x and z, white), so corners of one vertex are
  // equal unless changed afterwards. Returns a reference to it.
  Triangle& Add(int a, int b, int c, uint32_t flags = 0, int material = 0);
  // The record the stages read (vectors must not grow while it is used).
  const ExportObject& Object();

 private:
  ExportObject object_{};
};

// A grid of columns x rows quads (two triangles each) in the plane y, from
// (x0, z0) with the given cell size; every triangle gets flags and material.
Mesh Grid(int columns, int rows, float y, float cell = 1.0f, uint32_t flags = 0, int material = 0, float x0 = 0.0f,
          float z0 = 0.0f);

// A mesh of random triangles over shared vertices with random materials
// (0-3) and random class flags, and corner attributes that differ now and
// then (by more or by less than the merge tolerance), so that both merged and
// separate corners occur. Same seed, same mesh on every platform.
Mesh RandomMesh(int vertexCount, int triangleCount, uint32_t seed);

// A scene of objects whose arrays are MemAlloc'd and released on
// destruction, together with the track data and the main streams.
struct Scene {
  ExportScene scene{};
  std::vector<ExportObject> objects;
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  // Adds an object with copies of the mesh's vertices and triangles.
  void AddObject(const std::string& name, const Mesh& mesh);
  // Points the scene at the objects (call after the last AddObject).
  ExportScene& Get();
};

// A block set with its streams, released on destruction.
struct Blocks {
  int count = 0;
  MapBlock* blocks = nullptr;
  MeshStreams streams{};
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks();
};

// Equal byte for byte (counts and every array).
bool SameStreams(const MeshStreams& a, const MeshStreams& b);
bool SameBlocks(int countA, const MapBlock* a, int countB, const MapBlock* b);
bool SameRoad(const RoadMesh& a, const RoadMesh& b);

// Checks the structure of a block set over its streams: child numbers,
// leaves within the leaf size, inner blocks empty, batch ranges tiling the
// index and vertex streams exactly in block order, every index inside its
// batch's vertex range. Adds a GoogleTest failure for each fault.
void CheckBlocks(int count, const MapBlock* blocks, const MeshStreams& streams, int triangleCount);

// The stages the plain way.
int PlainSplitBlocks(const ExportObject& mesh, int& count, MapBlock*& blocks, MeshStreams& streams);
int PlainBuildBlocks(const ExportObject& mesh, int& count, MapBlock*& blocks, MeshStreams& streams);
void PlainRoadMesh(const ExportObject& mesh, RoadMesh& road);
int PlainMirroredBlocks(ReflectionSurface& surface, const ExportObject& mesh, int& count, MapBlock*& blocks,
                        MeshStreams& streams);

}  // namespace mapfix
