// Map blocks: the tree cut and the batching of its leaves.
//
// Vertex numbers. Nothing in the blocks or streams depends on the vertex
// numbers themselves: the tree and the output vertices read positions
// through them, and the batching only asks whether two corners share a
// source vertex, which any one-to-one renumbering keeps. So the cut works on
// a list of the chosen triangles over the whole vertex array (no working mesh
// with renumbered vertices, no copy of every triangle), and each leaf is
// batched as an object of its own whose vertices are only those its
// triangles use. The blocks and streams are byte for byte those of the
// working mesh and the shared vertex array, while the batching's per-vertex
// scratch stays the size of a leaf and the leaves can be batched at once on
// all threads. Each leaf's batches land in the leaf's own list, and the
// streams are laid out from the lists in block order afterwards, so the
// result never depends on the thread count.
#include "track/map/map_blocks.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/thread_pool.h"
#include "track/map/map_select.h"
#include "track/track_data.h"

static_assert(sizeof(Vec3) == 3 * sizeof(float), "the tree reads Vec3 arrays as packed floats");

namespace {

constexpr float kFloatMax = 3.4028235e38f;

void LogOutOfMemory(const char* what) {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log("ERROR: Map Build: out of memory while building %s", what);
}

// The result for a mesh without triangles: the one node of an empty tree.
int MakeEmptyBlock(int& count, MapBlock*& blocks) {
  blocks = MemAllocZeroed<MapBlock>(1);
  if (blocks == nullptr) return 1;
  for (int a = 0; a < 3; ++a) {
    blocks[0].min[a] = kFloatMax;
    blocks[0].max[a] = -kFloatMax;
  }
  count = 1;
  return 0;
}

// Scratch of BatchLeaf, reused over the leaves of one range.
struct LeafScratch {
  std::vector<Triangle> copies;
  std::vector<Vec3> local;
  std::vector<int> keys;     // open-addressed table: merged vertex number, -1 empty
  std::vector<int> values;   // its number in the leaf
};

// Batches one leaf: its triangles copied in tree order, as a working object
// of their own whose vertices are just the positions its triangles use,
// numbered in order of first use (a small hash table, no search). The
// batching compares source vertices only for equality and reads positions
// through them, so its batches and vertices are those over the whole shared
// array, while its per-vertex scratch stays the size of the leaf. Returns the
// batching's result.
template <typename Source>
int BatchLeaf(const MapBlock& block, const BvhTree& tree, const Source& source, const Vec3* positions,
              LeafScratch& scratch, MeshBatchList& list) {
  if (block.count <= 0) return 0;
  size_t size = 64;
  while (size < 6 * static_cast<size_t>(block.count)) size *= 2;
  scratch.keys.assign(size, -1);
  scratch.values.resize(size);
  scratch.copies.resize(static_cast<size_t>(block.count));
  scratch.local.clear();
  const size_t mask = size - 1;
  for (int k = 0; k < block.count; ++k) {
    Triangle& copy = scratch.copies[k];
    copy = source(tree.triangles[block.first + k].sourceIndex);
    for (int c = 0; c < 3; ++c) {
      const int v = copy.corners[c];
      size_t slot = (static_cast<uint32_t>(v) * 2654435761u) & mask;
      while (scratch.keys[slot] != v && scratch.keys[slot] != -1) slot = (slot + 1) & mask;
      if (scratch.keys[slot] == -1) {
        scratch.keys[slot] = v;
        scratch.values[slot] = static_cast<int>(scratch.local.size());
        scratch.local.push_back(positions[v]);
      }
      copy.corners[c] = scratch.values[slot];
    }
  }
  ExportObject object;
  std::memset(static_cast<void*>(&object), 0, sizeof object);
  object.vertexCount = static_cast<int>(scratch.local.size());
  object.vertices = scratch.local.data();
  object.triangleCount = block.count;
  object.triangles = scratch.copies.data();
  return MeshBuildBatches(1, &object, &list);
}

// The cut of MapSplitBlocks over part of a mesh: the triangles list[0 ..
// count) of triangles (the first count when list is null), whose corners
// index positions; the tree and the leaves read only the corners they are
// given.
int SplitBlocks(const Vec3* positions, const Triangle* triangles, const int* list, int count,
                int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams) {
  auto source = [&](int k) -> const Triangle& { return triangles[list != nullptr ? list[k] : k]; };

  // 1. The tree over the positions and one index triple per triangle.
  std::vector<int> indices(3 * static_cast<size_t>(count));
  ParallelFor(count, 1 << 16, [&](int begin, int end) {
    for (int t = begin; t < end; ++t)
      for (int k = 0; k < 3; ++k) indices[3 * static_cast<size_t>(t) + k] = source(t).corners[k];
  });
  BvhTree tree;
  std::memset(static_cast<void*>(&tree), 0, sizeof tree);
  MapBlock* blocks = nullptr;
  int blocksMade = 0;
  std::vector<MeshBatchList> lists;
  // Memory that runs out in the C++ library's containers (std::bad_alloc)
  // unwinds through here: what the cut holds so far goes on that way too.
  OnExit releaseOnThrow([&] {
    BvhFree(tree);
    MeshFreeBatches(static_cast<int>(lists.size()), lists.data());
    MapFreeBlocks(blocksMade, blocks);
  });
  tree.leafSize = kMapBlockLeafSize;
  tree.vertices = count > 0 ? &positions[0].x : nullptr;
  tree.indices = indices.data();
  tree.triangleCount = count;
  if (BvhBuild(tree) != 0 || tree.nodeCount <= 0) {
    BvhFree(tree);
    LogOutOfMemory("the blocks' tree");
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }

  // 2. One block per node, in node order.
  const int blockCount = tree.nodeCount;
  blocks = MemAllocZeroed<MapBlock>(blockCount);
  if (blocks == nullptr) {
    BvhFree(tree);
    LogOutOfMemory("the blocks");
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }
  blocksMade = blockCount;
  for (int b = 0; b < blockCount; ++b) {
    const BvhNode& node = tree.nodes[b];
    MapBlock& block = blocks[b];
    for (int a = 0; a < 3; ++a) {
      block.min[a] = node.min[a];
      block.max[a] = node.max[a];
    }
    block.child1 = node.child1;
    block.child2 = node.child2;
    block.first = node.firstTriangle;
    block.count = node.triangleCount;
  }

  // 3 - 5. Each leaf's triangles in tree order, batched, the leaves on all
  // threads at once (each writes only its own list).
  lists.resize(static_cast<size_t>(blockCount));
  std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
  std::vector<int> failed(static_cast<size_t>(blockCount), 0);
  const int grain = blockCount / (4 * ThreadPoolThreadCount()) > 1 ? blockCount / (4 * ThreadPoolThreadCount()) : 1;
  ParallelFor(blockCount, grain, [&](int begin, int end) {
    LeafScratch scratch;
    for (int b = begin; b < end; ++b)
      if (BatchLeaf(blocks[b], tree, source, positions, scratch, lists[b]) != 0) failed[b] = 1;
  });
  BvhFree(tree);
  indices = std::vector<int>();
  int result = 0;
  for (int f : failed) result |= f;
  if (result == 0) result = MeshBuildStreams(blockCount, lists.data(), streams);

  // 6. Each block's own copy of its batches, first triangle made absolute.
  for (int b = 0; b < blockCount && result == 0; ++b) {
    const MeshBatchList& list = lists[b];
    if (list.batchCount <= 0) continue;
    MapBlock& block = blocks[b];
    block.batches = MemAllocZeroed<MeshBatch>(list.batchCount);
    if (block.batches == nullptr) {
      result = 1;
      break;
    }
    block.batchCount = list.batchCount;
    for (int i = 0; i < list.batchCount; ++i) {
      block.batches[i] = list.batches[i];
      block.batches[i].firstTriangle += list.firstTriangle;
    }
  }
  // 7. The batcher's lists and the working objects go.
  MeshFreeBatches(blockCount, lists.data());
  if (result != 0) {
    MapFreeBlocks(blocksMade, blocks);
    MeshFreeStreams(streams);
    LogOutOfMemory("the blocks' batches and streams");
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }
  releaseOnThrow.Dismiss();
  outBlockCount = blockCount;
  outBlocks = blocks;
  return 0;
}

}  // namespace

int MapSplitBlocks(const ExportObject& mesh, int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams) {
  outBlockCount = 0;
  outBlocks = nullptr;
  std::memset(static_cast<void*>(&streams), 0, sizeof streams);
  if (!MapCheckMesh(mesh, "Map Build")) {
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }
  return SplitBlocks(mesh.vertices, mesh.triangles, nullptr, mesh.triangleCount, outBlockCount,
                     outBlocks, streams);
}

int MapSplitSelection(const ExportObject& mesh, const Vec3* positions, const int* selection, int selectionCount,
                      int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams) {
  outBlockCount = 0;
  outBlocks = nullptr;
  std::memset(static_cast<void*>(&streams), 0, sizeof streams);
  if (selectionCount < 0 || (selectionCount > 0 && selection == nullptr)) selectionCount = 0;
  return SplitBlocks(positions != nullptr ? positions : mesh.vertices, mesh.triangles, selection,
                     selectionCount, outBlockCount, outBlocks, streams);
}

int MapBuildBlocks(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh) {
  (void)options;
  TrackData* data = TrackDataGet(scene);
  if (data == nullptr) {
    LogOutOfMemory("the blocks");
    return 1;
  }
  MapFreeBlocks(data->blockCount, data->blocks);
  MeshFreeStreams(scene.streams);
  // Every triangle that does not go into the road mesh.
  std::vector<int> selection;
  if (!MapListTriangles(
          mergedMesh, "Map Build",
          [&](int t) { return (mergedMesh.triangles[t].flags & kTriangleRacing) == 0; }, selection)) {
    MakeEmptyBlock(data->blockCount, data->blocks);
    return 1;
  }
  return MapSplitSelection(mergedMesh, nullptr, selection.data(), static_cast<int>(selection.size()),
                           data->blockCount, data->blocks, scene.streams);
}

void MapFreeBlocks(int& count, MapBlock*& blocks) {
  if (blocks != nullptr && count > 0)
    for (MapBlock* block = blocks; block != blocks + count; ++block) MemFree(block->batches);
  MemFree(blocks);
  blocks = nullptr;
  count = 0;
}
