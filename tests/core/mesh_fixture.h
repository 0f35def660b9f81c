// Test fixtures for the normal and batching steps: objects that own their
// arrays, random small meshes, and the literal (quadratic) forms of the batch
// order, the vertex merge and the smooth corner frames that the fast forms
// must reproduce bit for bit.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/normals/normals.h"
#include "core/scene.h"

// An ExportObject whose arrays live in vectors. Call Sync() after changing
// the vectors; object() then points into them.
struct OwnedObject {
  OwnedObject();
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  std::vector<VertexInfluence> influences;  // empty: none
  struct Set {
    std::vector<float> positions;
    std::vector<float> keyTimes;
    std::vector<ShapeTriangleFrame> frames;
    int frameCount = 0;
  };
  std::vector<Set> sets;
  std::vector<int> children;
  ExportObject record;

  ExportObject& Sync();
  // Adds a triangle with the corners given, UV set 1 from (u0 u1 u2 v0 v1 v2).
  Triangle& Add(int a, int b, int c, const float uv[6] = nullptr, int material = 0);
  // Adds a shape set whose frames are copies of the vertices moved by
  // frame * offset.
  void AddShapeSet(int frames, Vec3 offset);
};

// A random small mesh with many ties: few vertices, few materials and flags,
// corner attributes drawn from small sets with near-equal variants (within
// and beyond 0.0001), some collapsed triangles, and optionally influences and
// shape sets.
void RandomMesh(std::mt19937& rng, OwnedObject& o, bool shapes);

// The literal exchange sort of the batch order.
void LiteralExchangeSort(MeshSortedTriangle* t, int count);

// MeshBuildBatches for one object as written, with every corner held as a
// vertex and compared against every earlier kept vertex of its batch.
struct LiteralBatches {
  std::vector<MeshSortedTriangle> triangles;
  std::vector<MeshBatch> batches;
  std::vector<std::vector<MeshVertex>> vertices;
};
LiteralBatches LiteralBuildBatches(const ExportObject& object);

// NormalsComputeSmooth as written: triangle by triangle, corner by corner,
// with the smoothing-group closure made by passes over the vertex's masks
// and the areas computed at every visit.
void LiteralComputeSmooth(ExportObject& object, int areaWeighting, int smoothingGroups, int useAngle, float angle,
                          int keepNormals);

// True when no float of the object's corner and face frames (and shape
// frames) is NaN or infinite.
bool FramesFinite(const ExportObject& object);
