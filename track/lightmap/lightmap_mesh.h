// Baked lightmaps of a track map and their atlas.
//
// Every triangle of the merged map mesh flagged as a lightmap receiver
// (kTriangleLit) gets a small grey image of the light that reaches it,
// rendered with shadow rays (track/lightmap/light_occluders.h); the images are packed
// into 1024 x 1024 atlas pages and the receivers regrouped into runs that
// share a page, with vertex and index streams of their own that carry the
// atlas coordinates. The map file writer stores the pages, the streams and
// the tree of runs.
//
// Space and units: world space, scene units; a lightmap texel is T scene
// units wide (the export's shadow-map scale). Pixels are 0xAARRGGBB; a
// lightmap texel is grey: red, green and blue the light value g (0 full
// shadow, 255 full light), alpha 255.
//
// Ownership: the LightmapMesh lives in the scene's TrackData; it owns every
// array it points to (LightmapFree releases them).
#pragma once

#include <cstdint>

#include "core/scene.h"

struct OccluderScene;

constexpr int kLightmapPageSize = 1024;     // atlas pages are this many texels square
constexpr int kLightmapLeafSize = 200;      // receivers per leaf of the receiver tree

struct LightmapTriangle {
  int corners[3];        // indices into LightmapMesh::vertices
  Vec3 normal;           // the source triangle's face normal
  int page;              // 1-based atlas page; 0 = no lightmap
  float atlasU[3];       // per corner, in page units (0 to 1)
  float atlasV[3];
  float texelU[3];       // per corner, in texels from the left edge of its own lightmap
  float texelV[3];       // per corner, in texels from the top edge of its own lightmap
  int width;             // lightmap size in texels; 0 when there is none
  int height;
  uint32_t* pixels;      // width x height, rows top first; null when there is none, and again
                         // once the lightmap is copied into its page
};

struct LightmapPage {
  int width;             // always kLightmapPageSize
  int height;
  uint32_t* pixels;      // width x height, rows top first
};

struct LightmapRun {
  int page;              // as LightmapTriangle::page
  int firstTriangle;     // index into LightmapMesh::triangles
  int triangleCount;
  int firstVertex;       // index into the output streams
  int vertexCount;
};

struct LightmapNode {
  Vec3 min;              // the box of the node's triangles
  Vec3 max;
  int child1;            // node numbers (1-based), 0 for none
  int child2;
  int firstTriangle;     // index into LightmapMesh::triangles
  int triangleCount;     // 0 for inner nodes
  int runCount;
  LightmapRun* runs;
};

struct LightmapMesh {
  int heightProfile[kLightmapPageSize];  // packing: lowest free row per column of the current page
  int vertexCount;
  Vec3* vertices;
  int triangleCount;
  LightmapTriangle* triangles;   // in tree order, then by page within each leaf
  int pageCount;
  LightmapPage* pages;
  int nodeCount;
  LightmapNode* nodes;           // node n (1-based) is nodes[n - 1]; the root is node 1
  int outputTriangleCount;
  int* outputIndices;            // 3 per triangle, into the output streams, in triangle order
  int outputVertexCount;
  Vec3* outputPositions;
  float* outputUVs;              // 2 per vertex: atlas u, v in page units
};

// The whole lightmap stage of a track map export: logs "Shadows Preprocess"
// and builds the receiver mesh from mapObject (the merged map mesh); when the
// options' shadow-map switch is on, logs "Shadows Generation" and renders and
// packs the lightmaps (LightmapBuild with the scene's objects as occluders,
// the options' lights, shadow-map scale as texel size and supersampling);
// logs "Shadows Postprocess" and builds the runs and output streams. The
// result goes to the scene's TrackData. Logs through the core's log slot.
// Returns 0; 1 when memory ran out ("ERROR: " logged): the export must then
// stop and write no file.
int MapBuildLightmaps(ExportScene& scene, const ExportOptions& options, const ExportObject& mapObject);

// Fills mesh (freed and zeroed first) with the receivers of count objects
// (triangles with kTriangleLit; objects whose indices are not valid add
// nothing): their vertices in object and vertex order, one LightmapTriangle
// per receiver, the receiver tree (support/bvh.h, leaf size 200) with the
// triangles in its order. Returns 0; 1 when memory runs out.
int LightmapBuildMesh(LightmapMesh& mesh, const ExportObject* objects, int count);

// Renders and packs every receiver's lightmap: "Occluder Build", the occluder
// scene over the objects (minimum hit distance T / S), one
// "Triangle Shadow Calculation %d/%d" line every ceil(count / 100)
// triangles, "Shadows compact", then LightmapPackAll. Sampling runs on the
// thread pool; the lightmaps are the same for every thread count and the
// lines come in this order on the calling thread. A receiver without a usable
// face normal, or whose lightmap would not fit on a page, gets a "WARNING: "
// naming its corners and no lightmap. texelSize T must be a positive finite
// size (else one "WARNING: " and nothing is rendered); supersampling S below 1
// counts as 1. log may be null. Returns 0; 1 when memory ran out or the bake
// would take more than kLightmapMaxSamples samples ("ERROR: " logged; nothing
// is rendered then).
int LightmapBuild(LightmapMesh& mesh, const ExportObject* objects, int objectCount, int materialCount,
                  const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                  const LightRecord* lights, float texelSize, int supersampling, LogCallback log);

// Samples a bake may take: texels of every lightmap that would be rendered
// times S x S. A 3 km circuit of a million triangles takes 2.7e8 at the
// default scale 0.2 and supersampling 2, and 1.7e10 at scale 0.1 and
// supersampling 8; 2^36 (6.9e10) is 250 times the first and, at a few million
// shadow rays a second per core, about half an hour on eight cores.
constexpr double kLightmapMaxSamples = 68719476736.0;

// The samples the bake of every receiver would take with T = texelSize and S
// = supersampling (at least 1): the texels of each lightmap that would be
// rendered (border included) times S x S, summed. Sets the triangles' texel
// coordinates as the bake does; renders nothing. Runs on the thread pool; the
// same sum for every thread count.
double LightmapEstimateSamples(LightmapMesh& mesh, float texelSize, int supersampling);
// LightmapBuild that first estimates the samples (LightmapEstimateSamples)
// and, when they are more than sampleBudget, logs one "ERROR: " naming the
// estimate and returns 1 before any other work.
int LightmapBuildWithBudget(LightmapMesh& mesh, const ExportObject* objects, int objectCount, int materialCount,
                            const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                            const LightRecord* lights, float texelSize, int supersampling, LogCallback log,
                            double sampleBudget);

// Renders the lightmap of triangle number triangle (0-based) with occluders,
// T = texelSize and S = supersampling (at least 1), on the calling thread.
// Sets the texel coordinates always; the size and pixels unless the triangle
// is fully lit (then 0 and null). Returns 0; 1 when the triangle gets no
// lightmap for a fault (no usable normal, larger than a page) or memory ran
// out (nothing logged here).
int LightmapRenderTriangle(LightmapMesh& mesh, int triangle, const OccluderScene& occluders, float texelSize,
                           int supersampling);

// Packs every lightmap into pages, leaf by leaf in depth-first order; each
// placed lightmap's pixels are released. Returns 0; 1 when memory runs out.
int LightmapPackAll(LightmapMesh& mesh);
// Packs the lightmaps of node number node's subtree. Returns 0; 1 when memory
// runs out.
int LightmapPackNode(LightmapMesh& mesh, int node);
// Appends a page whose texels are opaque black and clears the height profile.
// Returns 0; 1 when memory runs out.
int LightmapAddPage(LightmapMesh& mesh);

// The postprocess: within each leaf the triangles ordered by page (an
// exchange sort), one run per page change, then the output streams: per run,
// corners of one vertex whose atlas coordinates differ by less than 0.001 share
// an output vertex. Returns 0; 1 when memory runs out.
int LightmapBuildRuns(LightmapMesh& mesh);

// Frees every array of the mesh and zeroes it.
void LightmapFree(LightmapMesh& mesh);
