// One subtree of the shadow volume: which bricks to sample, their cells,
// their code, and the octree over them.
//
// The bytes are those of the plain recursion (a node's octants in order, a
// node appended after its children, each brick's code appended when the
// recursion reaches it), made in two passes:
// 1. Walk the octree in the recursion's order. A box that certainly gets full
//    light (ShadowLitBoxes) holds no shadow: its subtree is 0 and is not
//    entered. The upper levels are walked on the calling thread down to
//    subtrees of at most 8^kTaskLevels bricks; those are gathered in order,
//    kTaskBatch at a time, walked down to their bricks on the thread pool,
//    one subtree per task, and their bricks sampled on the thread pool, one
//    brick per task. The calling thread then appends the code of each brick
//    that holds shadow to the data, in the recursion's order.
// 2. Put the octree together over the bricks that hold shadow (in that order,
//    so each node's bricks follow each other, octant by octant): children
//    first, then their node.
// Besides the list of bricks that hold shadow (16 bytes each, and at most one
// per two bytes of data), memory stays bounded by one batch of subtrees
// whatever the volume's size, and a volume too large for its references
// stops at the first brick that does not fit.
#include <algorithm>
#include <cmath>
#include <climits>
#include <vector>

#include "core/log.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"
#include "track/shadow_volume/shadow_volume.h"
#include "track/shadow_volume/shadow_volume_lit.h"

namespace {

// Levels of the subtrees that the thread pool walks (up to 4096 bricks), and
// how many of them are walked and sampled at once: enough tasks to spread
// uneven work over the threads, few enough to keep the lists small.
constexpr int kTaskLevels = 4;
constexpr int kTaskBatch = 64;
// Bricks sampled at once: bounds the bricks in flight (about 6 MB).
constexpr int kBrickBatch = 16384;
// Smallest growth of the data, in bytes, and of the node table, in entries.
constexpr int kFirstDataCapacity = 4096;
constexpr int kFirstNodeCapacity = 256;

inline Vec3 Sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A box of the octree: its level, its corner in brick units from the
// subtree's corner, and its corner and size in scene units, summed level by
// level as the recursion sums them (origin + half along each upper half).
struct NodeBox {
  int level;
  int x, y, z;
  Vec3 origin;
  Vec3 size;
};

// A brick that holds shadow: its place in brick units, and its reference.
struct StoredBrick {
  int x, y, z;
  int32_t reference;
};

class SubtreeBuilder {
 public:
  SubtreeBuilder(ShadowVolume& volume, const OccluderScene& occluders, const ShadowLitBoxes& lit, int levels)
      : volume_(volume), occluders_(occluders), lit_(lit), levels_(levels) {}

  // Pass 1 over the subtree of root: the code of every brick that holds
  // shadow goes to the data, and stored receives the bricks with their
  // references in the recursion's order. Returns 0 or a failure result.
  int32_t SampleSubtree(const NodeBox& root, std::vector<StoredBrick>& stored) {
    const int32_t result = Descend(root, stored);
    return result < 0 ? result : Flush(stored);
  }

  // The bricks pass 1 would sample in the subtree of root, counted by the
  // same walk without sampling; the count stops soon after it passes cap.
  int64_t CountBricks(const NodeBox& root, int64_t cap) {
    counting_ = true;
    cap_ = cap;
    counted_ = 0;
    std::vector<StoredBrick> none;
    if (Descend(root, none) == 0) Flush(none);
    counting_ = false;
    pending_.clear();
    return counted_;
  }

  // The reference of the subtree over stored[begin, end), all within the
  // box of the given level: appends its nodes.
  int32_t Assemble(const std::vector<StoredBrick>& stored, size_t begin, size_t end, int level) {
    if (begin == end) return 0;
    if (level == levels_) return stored[begin].reference;
    const int bit = levels_ - 1 - level;
    ShadowVolumeNode node;
    size_t next = begin;
    for (int octant = 0; octant < 8; ++octant) {
      size_t last = next;
      while (last < end && Octant(stored[last], bit) == octant) ++last;
      node.child[octant] = Assemble(stored, next, last, level + 1);
      if (node.child[octant] < 0) return node.child[octant];
      next = last;
    }
    return AppendNode(node);
  }

 private:
  static int Octant(const StoredBrick& brick, int bit) {
    return ((brick.x >> bit) & 1) | (((brick.y >> bit) & 1) << 1) | (((brick.z >> bit) & 1) << 2);
  }

  static NodeBox Child(const NodeBox& box, int octant) {
    const Vec3 half = {box.size.x * 0.5f, box.size.y * 0.5f, box.size.z * 0.5f};
    NodeBox child;
    child.level = box.level + 1;
    child.x = 2 * box.x + (octant & 1);
    child.y = 2 * box.y + ((octant >> 1) & 1);
    child.z = 2 * box.z + ((octant >> 2) & 1);
    child.origin.x = (octant & 1) ? box.origin.x + half.x : box.origin.x;
    child.origin.y = (octant & 2) ? box.origin.y + half.y : box.origin.y;
    child.origin.z = (octant & 4) ? box.origin.z + half.z : box.origin.z;
    child.size = half;
    return child;
  }

  bool FullyLit(const NodeBox& box) const { return lit_.FullyLit(box.origin, Sum(box.origin, box.size)); }

  // The levels above the task subtrees, on the calling thread.
  int32_t Descend(const NodeBox& box, std::vector<StoredBrick>& stored) {
    if (FullyLit(box)) return 0;
    if (levels_ - box.level <= kTaskLevels) {
      pending_.push_back(box);
      return static_cast<int>(pending_.size()) >= kTaskBatch ? Flush(stored) : 0;
    }
    for (int octant = 0; octant < 8; ++octant) {
      const int32_t result = Descend(Child(box, octant), stored);
      if (result < 0) return result;
    }
    return 0;
  }

  // The bricks of a task subtree whose box is not fully lit, in order.
  void ListBricks(const NodeBox& box, std::vector<NodeBox>& bricks) const {
    if (box.level == levels_) {
      bricks.push_back(box);
      return;
    }
    for (int octant = 0; octant < 8; ++octant) {
      const NodeBox child = Child(box, octant);
      if (!FullyLit(child)) ListBricks(child, bricks);
    }
  }

  // Walks and samples the pending task subtrees and appends their bricks.
  int32_t Flush(std::vector<StoredBrick>& stored) {
    std::vector<std::vector<NodeBox>> lists(pending_.size());
    ParallelFor(static_cast<int>(pending_.size()), 1, [&](int begin, int end) {
      for (int t = begin; t < end; ++t) ListBricks(pending_[t], lists[t]);
    });
    pending_.clear();
    if (counting_) {
      for (const std::vector<NodeBox>& list : lists) counted_ += static_cast<int64_t>(list.size());
      return counted_ > cap_ ? kShadowVolumeTooLarge : 0;
    }
    bricks_.clear();
    for (const std::vector<NodeBox>& list : lists) bricks_.insert(bricks_.end(), list.begin(), list.end());
    const int count = static_cast<int>(bricks_.size());
    for (int first = 0; first < count; first += kBrickBatch) {
      const int size = std::min(kBrickBatch, count - first);
      if (static_cast<int>(batch_.size()) < size) {
        batch_.resize(size);
        shadowed_.resize(size);
      }
      ParallelFor(size, 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) shadowed_[i] = SampleBrick(bricks_[first + i].origin, batch_[i]);
      });
      for (int i = 0; i < size; ++i) {
        if (!shadowed_[i]) continue;
        const int32_t reference = AppendBrick(batch_[i]);
        if (reference < 0) return reference;
        const NodeBox& place = bricks_[first + i];
        stored.push_back({place.x, place.y, place.z, reference});
      }
    }
    return 0;
  }

  // The cells of the brick at origin, z then y then x (x innermost), and
  // their code when any is not 0. Returns whether any is.
  bool SampleBrick(const Vec3& origin, ShadowBrick& brick) const {
    const float cellSize[3] = {volume_.cellSize[0], volume_.cellSize[1], volume_.cellSize[2]};
    bool shadowed = false;
    int cell = 0;
    for (int z = 0; z < kShadowBrickCellsZ; ++z) {
      for (int y = 0; y < kShadowBrickCellsY; ++y) {
        for (int x = 0; x < kShadowBrickCellsX; ++x, ++cell) {
          Vec3 cellOrigin;
          cellOrigin.x = static_cast<float>(x) * cellSize[0] + origin.x;
          cellOrigin.y = static_cast<float>(y) * cellSize[1] + origin.y;
          cellOrigin.z = static_cast<float>(z) * cellSize[2] + origin.z;
          const float light =
              ShadowVolumeSampleCell(occluders_, volume_.samplesPerAxis, cellOrigin, volume_.sampleSpacing);
          // Truncated to a whole byte. Light above 1 (a spot light with a
          // negative exponent) is no shadow rather than a wrapped byte.
          const float shadow = (1.0f - light) * 255.0f;
          const uint8_t value =
              shadow >= 255.0f ? 255 : shadow > 0.0f ? static_cast<uint8_t>(static_cast<int>(shadow)) : 0;
          brick.cells[cell] = value;
          shadowed = shadowed || value != 0;
        }
      }
    }
    if (shadowed) ShadowVolumeEncodeBrick(brick);
    return shadowed;
  }

  int32_t AppendBrick(const ShadowBrick& brick) {
    const LogCallback log = CoreLogFunction();
    const int offset = volume_.dataSize;
    if (offset > kShadowMaxBrickOffset) {
      if (log)
        log("ERROR: the shadow volume's brick data passes %d bytes, more than its brick references can address: "
            "the map is written without a shadow volume",
            kShadowMaxBrickOffset + 1);
      return kShadowVolumeTooLarge;
    }
    const int needed = offset + brick.encodedLength;
    if (needed > volume_.dataCapacity) {
      const int64_t grown = std::max<int64_t>({int64_t{2} * volume_.dataCapacity, needed, kFirstDataCapacity});
      const int capacity = static_cast<int>(std::min<int64_t>(grown, INT_MAX));
      void* data = MemRealloc(volume_.data, capacity);
      if (data == nullptr) return NoMemory();
      volume_.data = static_cast<uint8_t*>(data);
      volume_.dataCapacity = capacity;
    }
    std::copy(brick.encoded, brick.encoded + brick.encodedLength, volume_.data + offset);
    volume_.dataSize = needed;
    return kShadowBrickFlag + offset + 1;
  }

  int32_t AppendNode(const ShadowVolumeNode& node) {
    if (volume_.nodeCount >= kShadowMaxNodeNumber) {
      const LogCallback log = CoreLogFunction();
      if (log)
        log("ERROR: the shadow volume needs more than %d octree nodes, more than its node references can number: "
            "the map is written without a shadow volume",
            kShadowMaxNodeNumber);
      return kShadowVolumeTooLarge;
    }
    if (volume_.nodeCount == volume_.nodeCapacity) {
      const int64_t capacity =
          std::min<int64_t>(std::max<int64_t>(int64_t{2} * volume_.nodeCapacity, kFirstNodeCapacity),
                            kShadowMaxNodeNumber);
      const int bytes = MemArrayBytes<ShadowVolumeNode>(capacity);
      void* nodes = bytes < 0 ? nullptr : MemRealloc(volume_.nodes, bytes);
      if (nodes == nullptr) return NoMemory();
      volume_.nodes = static_cast<ShadowVolumeNode*>(nodes);
      volume_.nodeCapacity = static_cast<int>(capacity);
    }
    volume_.nodes[volume_.nodeCount++] = node;
    return volume_.nodeCount;
  }

  static int32_t NoMemory() {
    const LogCallback log = CoreLogFunction();
    if (log) log("ERROR: out of memory for the shadow volume; the track map is not written");
    return kShadowVolumeNoMemory;
  }

  ShadowVolume& volume_;
  const OccluderScene& occluders_;
  const ShadowLitBoxes& lit_;
  const int levels_;
  std::vector<NodeBox> pending_;     // task subtrees waiting, in order
  std::vector<NodeBox> bricks_;      // the bricks of one batch of them
  std::vector<ShadowBrick> batch_;   // cells and code of up to kBrickBatch of them
  std::vector<char> shadowed_;       // whether each of those holds shadow
  bool counting_ = false;            // CountBricks: the walk only counts
  int64_t cap_ = 0;
  int64_t counted_ = 0;
};

}  // namespace

int ShadowVolumeHasTriangles(const OccluderScene& occluders, int node) {
  // The node's own triangles, then child 1's subtree, then child 2's, without
  // recursion (the tree can be deep).
  std::vector<int> pending;
  if (node >= 1 && node <= occluders.nodeCount) pending.push_back(node);
  while (!pending.empty()) {
    const OccluderNode& n = occluders.nodes[pending.back() - 1];
    pending.pop_back();
    if (n.triangleCount != 0) return 1;
    if (n.child2 >= 1 && n.child2 <= occluders.nodeCount) pending.push_back(n.child2);
    if (n.child1 >= 1 && n.child1 <= occluders.nodeCount) pending.push_back(n.child1);
  }
  return 0;
}

int32_t ShadowVolumeBuildNode(ShadowVolume& volume, const OccluderScene& occluders, const Vec3& origin,
                              const Vec3& size) {
  return ShadowVolumeBuildNodeWithBudget(volume, occluders, origin, size, kShadowVolumeMaxBricks);
}

int32_t ShadowVolumeBuildNodeWithBudget(ShadowVolume& volume, const OccluderScene& occluders, const Vec3& origin,
                                        const Vec3& size, int64_t brickBudget) {
  const int levels = std::max(volume.maximumDepth - volume.depth, 0);
  if (levels > kShadowVolumeMaxDepth) {
    const LogCallback log = CoreLogFunction();
    if (log)
      log("ERROR: a shadow volume subtree of %d levels is deeper than %d levels: the map is written without a "
          "shadow volume",
          levels, kShadowVolumeMaxDepth);
    return kShadowVolumeTooLarge;
  }
  if (levels > 0) {
    // Above the bricks: without any occluder triangle the whole subtree is
    // left empty.
    const bool any = occluders.nodeCount > 0 &&
                     (occluders.nodes[0].triangleCount != 0 ||
                      ShadowVolumeHasTriangles(occluders, occluders.nodes[0].child1) != 0 ||
                      ShadowVolumeHasTriangles(occluders, occluders.nodes[0].child2) != 0);
    if (!any) return 0;
  }
  const ShadowLitBoxes lit(occluders, origin, Sum(origin, size));
  SubtreeBuilder builder(volume, occluders, lit, levels);
  const NodeBox root = {0, 0, 0, 0, origin, size};

  // The work before it is spent: the bricks to sample, counted by the walk
  // the sampling makes (a small part of the cost of sampling them). Without
  // a directional light no box is known to be lit and every brick of the
  // cube would be sampled; the count stops soon after the budget.
  const int64_t bricks = builder.CountBricks(root, brickBudget);
  if (bricks > brickBudget) {
    const int n = std::max(volume.samplesPerAxis, 1);
    const LogCallback log = CoreLogFunction();
    if (log)
      log("ERROR: the shadow volume would sample at least %lld bricks (%.0f samples), more than the %lld bricks a "
          "shadow volume may take: the map is written without a shadow volume",
          static_cast<long long>(bricks), static_cast<double>(bricks) * kShadowBrickCells * n * n * n,
          static_cast<long long>(brickBudget));
    return kShadowVolumeTooLarge;
  }

  // Whether the brick data will pass what brick references can address is
  // known only as bricks are sampled: a brick takes 0 bytes when it holds no
  // shadow and 2 to 171 bytes of code when it does, which its cells decide.
  // The count above bounds the data only from above (171 bytes a brick); a
  // bound from below would need bricks known to hold shadow, and even all
  // the budget's bricks at 2 bytes each stay under the limit. So a volume
  // whose data could pass it is sampled, and stops at the first brick that
  // does not fit.
  std::vector<StoredBrick> stored;
  const int32_t sampled = builder.SampleSubtree(root, stored);
  if (sampled < 0) return sampled;
  return builder.Assemble(stored, 0, stored.size(), 0);
}
