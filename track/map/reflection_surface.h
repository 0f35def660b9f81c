// The reflection surface: the ground of a track. Every object whose name
// marks it as track surface, merged into one triangle mesh (world space,
// metres) with a bounding-volume tree of one triangle per leaf. The track map
// file carries it, and while the map is built the ground probe
// (track/map/ground_probe.h) searches it.
#pragma once

#include "core/scene.h"

// Markers that make an object part of the surface, tested in this order on
// the upper-cased name. "INVISIBLE" does not exclude an object.
extern const char* const kReflectionSurfaceMarkers[10];

struct ReflectionNode {
  float min[3];   // the node's box: the exact bound of its triangles' corners
  float max[3];
  int first;      // first triangle of the node in the index triples
  int count;      // 1 for a leaf, 0 for an inner node (and for the empty tree's one leaf)
  int child1;     // 1-based node numbers, 0 for none
  int child2;
};

// The state of one ground query: the best hit so far.
struct ProbeState {
  Vec3 hitPoint;       // (x, hit height, z)
  Vec3 hitNormal;      // unit normal of the hit triangle ((B - A) x (C - A))
  int hitCount;        // hits accepted in the current query
  float bestDistance;  // |hit height - reference height| of the best hit
};

struct ReflectionSurface {
  int vertexCount;
  float* positions;    // 3 per vertex
  int triangleCount;
  int* indices;        // 3 per triangle, in tree order; each the source triangle's corners 0, 2, 1
  int nodeCount;
  ReflectionNode* nodes;  // node n (1-based) is nodes[n - 1]; node 1 is the root
  ProbeState probe;    // the state of ProbeFindGround's current query
};

// Builds the scene's reflection surface (TrackData) from the scene objects in
// table order: the positions of every object carrying a marker, and each of
// its triangles as (base + corner 0, base + corner 2, base + corner 1), base
// being the positions appended before the object (the surface winds the
// other way round). The triples are then put in the order of a tree with
// leaf size 1 and the tree's nodes copied. A scene without surface objects
// gives no vertices or triangles and one leaf with the inverted box (min
// 3.4028235e38, max -3.4028235e38), so every probe misses. A surface already
// in the record is released first. options is not read. Returns 0; 1 when an
// object names a vertex outside its array or memory runs out ("ERROR: ..."
// logged; the surface is then the empty one, or has no nodes at all when not
// even that could be allocated).
int MapBuildReflectionSurface(ExportScene& scene, const ExportOptions& options);

// Frees the surface's arrays and zero-fills it.
void MapFreeReflectionSurface(ReflectionSurface& surface);
