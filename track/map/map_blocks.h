// Map blocks: the track map's geometry (all but the racing surface) cut into
// the nodes of a bounding-volume tree whose leaves hold at most 5000
// triangles. Each leaf has its own draw batches over one vertex and index
// stream set shared by all blocks.
//
// Block n (1-based) is tree node n: block 1 is the root, child numbers name
// blocks of the same array (0 = none), and every child's number is greater
// than its parent's. Inner blocks have count 0 and no batches. Positions,
// boxes and streams are in world space (the merged mesh's), metres.
#pragma once

#include "core/mesh/mesh_batch.h"
#include "core/scene.h"

// Leaf size of the blocks' tree.
constexpr int kMapBlockLeafSize = 5000;

struct MapBlock {
  float min[3];        // the node's box: the exact bound of its triangles' corners
  float max[3];        // (inverted, +/-3.4028235e38, for an empty tree)
  int child1;          // block numbers, 1-based; 0 for none
  int child2;
  int first;           // position of the node's first triangle in the tree's order
  int count;           // triangles of a leaf; 0 for inner nodes
  int batchCount;
  // The leaf's batches, owned by the block: flags (kBatch*: 0x1 lit or
  // decal, 0x2 road, 0x10 sign), material, and absolute ranges in the shared
  // streams: firstTriangle counts index triples from the start of the index
  // list, firstVertex vertices from the start of the vertex streams.
  MeshBatch* batches;
};

// Builds the scene's blocks (TrackData) and main streams (scene.streams) from
// every merged triangle without the racing-surface flag (kTriangleRacing).
// Blocks and streams already in the record are released first. options is
// not read. Returns 0; 1 when the mesh names a vertex outside its array or
// memory runs out ("ERROR: ..." logged; the scene then has the single empty
// block and empty streams).
int MapBuildBlocks(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh);

// Cuts mesh (its vertex count, positions, triangle count and triangles are
// read, nothing is changed or kept) into blocks: a tree with leaves of at
// most kMapBlockLeafSize triangles, one block per node in node order, the
// leaves' triangles batched by the core's batching (MeshBuildBatches) and
// laid block after block, batch after batch into streams (whose old content
// is not freed). A mesh without triangles gives one empty block with the
// inverted box. outBlocks is a new array (release with MapFreeBlocks).
// Returns 0; 1 when the mesh names a vertex outside its array or memory runs
// out (logged; the outputs are then the single empty block and empty
// streams, or nothing at all when not even that could be allocated).
int MapSplitBlocks(const ExportObject& mesh, int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams);

// MapSplitBlocks over part of a mesh without copying it: the triangles of
// mesh whose numbers selection[0 .. selectionCount) lists in ascending order,
// their corners reading positions (an array as long as the mesh's vertex
// array; the mesh's own vertices when null). The blocks and streams are
// byte for byte those that MapSplitBlocks makes of the working mesh that
// MapSelectTriangles (track/map/map_select.h) builds from the same triangles and
// positions. The mesh must pass MapCheckMesh. Results as MapSplitBlocks.
int MapSplitSelection(const ExportObject& mesh, const Vec3* positions, const int* selection, int selectionCount,
                      int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams);

// Frees every block's batches and the array; count 0 and null afterwards.
void MapFreeBlocks(int& count, MapBlock*& blocks);
