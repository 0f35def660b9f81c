// The occluder scene and its shadow rays: how much light reaches a point.
//
// LightBuildOccluders gathers the triangles that may cast shadows (every
// object's, except objects whose upper-cased name holds "INVISIBLE", "TRK",
// "DECAL_" or "SKIDS") into an OccluderScene with a bounding-volume tree; the
// queries then trace shadow rays through it. A triangle whose material's
// diffuse bitmap has alpha at the hit point lets part of the light through,
// so foliage and fences cast dappled shadows.
//
// Space and units: world space (the map driver has baked every object), scene
// units. Ray distances t are in multiples of the ray direction.
//
// Ownership and threads: the caller owns the record; LightBuildOccluders fills
// it and LightFreeOccluders empties it. The scene borrows the materials,
// bitmaps and lights it was built with, which must outlive it. Queries only
// read the scene and keep their working state (the hit list) in the query, so
// any number of them may run on any threads at once.
//
// Usage: zero the record, LightBuildOccluders, set minimumHitDistance, then any
// number of LightSamplePoint / LightComputeTransmission / LightTraceRay calls,
// then LightFreeOccluders.
#pragma once

#include <cstdint>

#include "core/scene.h"

// Semi-transparent hits a ray keeps: those of the triangles that come first in
// the occluder tree's order; the others do not count.
constexpr int kOccluderMaxHits = 10;

// A node of the occluder tree (the tree of support/bvh.h with one triangle per
// leaf); node n (1-based) is nodes[n - 1], the root is node 1.
struct OccluderNode {
  int triangleCount;   // triangles of a leaf; 0 for an inner node
  int firstTriangle;   // index of the leaf's first triangle in OccluderScene::triangles
  Vec3 min;            // the node's box
  Vec3 max;
  int child1;          // node numbers, 0 for none
  int child2;
};

struct OccluderTriangle {
  int corners[3];      // indices into OccluderScene::vertices
  int material;        // index into the scene's Material table (0-based)
  float u[3];          // UV set 1 at corners 0, 1, 2
  float v[3];
};

// A partial hit: the distance along the ray and the fraction of light that
// passes (above 0, below 1).
struct OccluderHit {
  float distance;
  float transmission;
};

// The tree the ray walk reads: a tree of its own over the same triangles,
// built for few box tests per ray (surface area heuristic), in which each node
// holds up to four children's boxes side by side (lane k of min/max is child
// k), so one step of the walk tests four boxes at once. An unused lane has an
// empty box.
struct OccluderWideNode {
  float min[3][4];     // [axis][child]
  float max[3][4];
  int child[4];        // >= 0: wide node index; < 0: leaf packet -(child + 1)
};

// Up to four triangles of one leaf, as corner A and the edges B - A and C - A
// per lane. An unused lane, and a triangle that light always passes (its
// bitmap's alpha is 0 everywhere), has zero edges: the ray test never hits it.
struct OccluderPacket {
  float a[3][4];       // [axis][lane]
  float e1[3][4];
  float e2[3][4];
  int triangle[4];     // index into OccluderScene::triangles; -1 for an unused lane
};

// How a hit on a triangle counts, from its material's diffuse bitmap.
constexpr uint8_t kOccluderOpaque = 0;    // no bitmap, a bitmap that is unusable, or alpha 255 everywhere
constexpr uint8_t kOccluderTextured = 1;  // the texel's alpha decides
constexpr uint8_t kOccluderClear = 2;     // alpha 0 everywhere: never a hit

struct OccluderScene {
  int nodeCount;
  OccluderNode* nodes;
  int vertexCount;
  Vec3* vertices;
  int triangleCount;
  OccluderTriangle* triangles;   // in tree order: each leaf's triangles are contiguous
  const Material* materials;     // borrowed
  int materialCount;
  const Bitmap* bitmaps;         // borrowed
  int bitmapCount;
  // Hits nearer to the ray origin than this are ignored. Set by the caller
  // after the build (0 until then).
  float minimumHitDistance;
  int lightCount;
  const LightRecord* lights;     // borrowed
  // Built from the tree for the ray walk.
  uint8_t* triangleClass;        // kOccluder* per triangle
  int wideNodeCount;
  OccluderWideNode* wideNodes;   // the root is entry 0 (when there is any triangle)
  int packetCount;
  OccluderPacket* packets;
  int walkStackSize;             // entries the walk's stack can need
};

// One shadow ray and its working state.
struct OccluderRay {
  Vec3 origin;
  Vec3 direction;
  float maxDistance;   // hits beyond this t are ignored (a point light's own distance)
  int hitCount;        // partial hits recorded so far
  OccluderHit hits[kOccluderMaxHits];       // in the order of their triangles in the occluder tree
  int hitTriangles[kOccluderMaxHits];       // index of each hit's triangle in OccluderScene::triangles
};

// Fills the scene from objectCount objects (vertices as stored: world space):
// the vertices that the selected objects' triangles use, in object and vertex
// order; one OccluderTriangle per triangle with its material index and UV set
// 1; the tree (support/bvh.h, one triangle per leaf) with the triangles in its
// order; the walk's wide nodes and packets. Keeps the references to the
// materials, bitmaps and lights and their counts. The scene must be zero
// (LightFreeOccluders leaves it so). Returns 0; 1 when memory runs out (the
// scene is then zero again).
int LightBuildOccluders(OccluderScene& scene, int objectCount, const ExportObject* objects, int materialCount,
                        const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                        const LightRecord* lights);

// Frees the scene's arrays and zeroes the record. Returns 0.
int LightFreeOccluders(OccluderScene& scene);

// The candidate-plane test of a ray (a half-line, no upper limit on t) against
// the box [min, max]: true when they meet. With the origin inside the box the
// result is true and point is not written; otherwise, on a true result, point
// holds the entry point (on the chosen axis exactly the box's plane).
bool LightIntersectBox(const Vec3& min, const Vec3& max, const Vec3& origin, const Vec3& direction, Vec3& point);

// Traces the ray through the occluders and stops at the first opaque hit. A
// hit counts when the ray test (RayIntersectTriangleAhead) finds it at
// minimumHitDistance <= t <= ray.maxDistance. Opaque: the triangle's class is
// kOccluderOpaque, or its texel (BitmapFetchTexel at the hit's UV) has alpha
// 255. Alpha 0 is no hit. Alpha 1 to 254 is a partial hit (t, 1 - alpha/255).
// Of the partial hits, ray.hits keeps the kOccluderMaxHits whose triangles
// come first in the occluder tree's order (OccluderScene::triangles), in that
// order: what a depth-first walk of the occluder tree (own triangles, child 1,
// child 2) records first. Further partial hits are dropped, but an opaque hit
// anywhere still blocks. Returns 1 when an opaque hit was found, else 0.
// ray.hitCount is not reset here.
int LightTraceRay(const OccluderScene& scene, OccluderRay& ray);

// The fraction (0 to 1) of light that travels from origin along direction,
// meeting occluders up to t = maxDistance: 0 when an opaque occluder lies on
// the ray, else the product of the recorded partial hits' transmissions taken
// from the farthest hit to the nearest (1 without hits), cut to 1. Returns 0.
int LightComputeTransmission(float& transmission, const Vec3& origin, const Vec3& direction, float maxDistance,
                             const OccluderScene& scene);

// The light (0 to 1) arriving at point: over the scene's lights, the largest
// of intensity x transmission, where the intensity is LightGetIntensity with
// no surface normal (core/light/light_falloff.h) and the transmission is
// traced toward the light (up to the light itself for point and spot lights,
// which a shadow ray cannot pass). A light that does not reach the point
// gives 0; no lights give 0. The surface orientation does not enter. Returns 0.
int LightSamplePoint(const OccluderScene& scene, const Vec3& point, float& light);
