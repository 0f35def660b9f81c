// Map blocks: the tree cut and the batching of its leaves.
//
// The leaves' runs in the tree's triangle order are disjoint and cover it
// once, so the triangle copies of all blocks are one array in tree order and
// each leaf's working object points at its run. The working objects share the
// mesh's whole vertex array; the core's batching keeps its per-vertex scratch
// across objects, so many blocks over one large array cost nothing extra.
//
// The part of the merged mesh that becomes blocks is not copied into a
// working mesh of its own with renumbered vertices: the cut works on a list
// of the chosen triangles over the merged mesh's vertex array. Nothing in
// the result depends on the vertex numbers themselves -- the tree and the
// output vertices read positions through them, and the batching only asks
// whether two corners share a source vertex, which a renumbering in
// ascending order keeps -- so the blocks and streams are those of the
// renumbered working mesh, byte for byte, without its copy of every triangle.
#include "track/map_blocks.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "track/map_select.h"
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

// count records of T, uninitialised (every one is written next); null when
// the bytes do not fit MemAlloc's size or memory runs out.
template <typename T>
T* AllocRecords(int count) {
  if (count <= 0 || static_cast<long long>(count) * sizeof(T) > INT_MAX) return nullptr;
  return static_cast<T*>(MemAlloc(static_cast<int>(count * sizeof(T))));
}

}  // namespace

namespace {

// The cut of MapSplitBlocks over part of a mesh: the triangles list[0 ..
// count) of triangles (all of the first count when list is null), whose
// corners index positions[0 .. vertexCount). The working objects share
// positions whole; the tree reads only the corners it is given.
int SplitBlocks(int vertexCount, const Vec3* positions, const Triangle* triangles, const int* list, int count,
                int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams) {
  auto source = [&](int k) -> const Triangle& { return triangles[list != nullptr ? list[k] : k]; };

  // 1. The tree over the positions and one index triple per triangle.
  std::vector<int> indices(3 * static_cast<size_t>(count));
  for (int t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) indices[3 * static_cast<size_t>(t) + k] = source(t).corners[k];
  BvhTree tree;
  std::memset(static_cast<void*>(&tree), 0, sizeof tree);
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
  MapBlock* blocks = MemAllocZeroed<MapBlock>(blockCount);
  // 3. The triangles of every leaf, in tree order.
  Triangle* ordered = count > 0 ? AllocRecords<Triangle>(count) : nullptr;
  if (blocks == nullptr || (count > 0 && ordered == nullptr)) {
    MemFree(blocks);
    MemFree(ordered);
    BvhFree(tree);
    LogOutOfMemory("the blocks");
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }
  for (int t = 0; t < count; ++t) ordered[t] = source(tree.triangles[t].sourceIndex);
  std::vector<ExportObject> working(static_cast<size_t>(blockCount));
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
    ExportObject& object = working[b];
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    if (block.count > 0) {
      object.vertexCount = vertexCount;
      object.vertices = const_cast<Vec3*>(positions);  // read only: the batching takes const objects
      object.triangleCount = block.count;
      object.triangles = ordered + block.first;
    }
  }
  // 4. The tree is no longer needed.
  BvhFree(tree);
  indices = std::vector<int>();

  // 5. Batches of every block, then the shared streams.
  std::vector<MeshBatchList> lists(static_cast<size_t>(blockCount));
  std::memset(static_cast<void*>(lists.data()), 0, sizeof(MeshBatchList) * lists.size());
  int result = MeshBuildBatches(blockCount, working.data(), lists.data());
  MemFree(ordered);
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
    int built = blockCount;
    MapFreeBlocks(built, blocks);
    MeshFreeStreams(streams);
    LogOutOfMemory("the blocks' batches and streams");
    MakeEmptyBlock(outBlockCount, outBlocks);
    return 1;
  }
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
  return SplitBlocks(mesh.vertexCount, mesh.vertices, mesh.triangles, nullptr, mesh.triangleCount, outBlockCount,
                     outBlocks, streams);
}

int MapSplitSelection(const ExportObject& mesh, const Vec3* positions, const int* selection, int selectionCount,
                      int& outBlockCount, MapBlock*& outBlocks, MeshStreams& streams) {
  outBlockCount = 0;
  outBlocks = nullptr;
  std::memset(static_cast<void*>(&streams), 0, sizeof streams);
  if (selectionCount < 0 || (selectionCount > 0 && selection == nullptr)) selectionCount = 0;
  return SplitBlocks(mesh.vertexCount, positions != nullptr ? positions : mesh.vertices, mesh.triangles, selection,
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
  if (!MapCheckMesh(mergedMesh, "Map Build")) {
    MakeEmptyBlock(data->blockCount, data->blocks);
    return 1;
  }
  // Every triangle that does not go into the road mesh.
  std::vector<int> selection;
  selection.reserve(static_cast<size_t>(mergedMesh.triangleCount));
  for (int t = 0; t < mergedMesh.triangleCount; ++t)
    if ((mergedMesh.triangles[t].flags & kTriangleRacing) == 0) selection.push_back(t);
  return MapSplitSelection(mergedMesh, nullptr, selection.data(), static_cast<int>(selection.size()),
                           data->blockCount, data->blocks, scene.streams);
}

void MapFreeBlocks(int& count, MapBlock*& blocks) {
  if (blocks != nullptr)
    for (int b = 0; b < count; ++b) MemFree(blocks[b].batches);
  MemFree(blocks);
  blocks = nullptr;
  count = 0;
}
