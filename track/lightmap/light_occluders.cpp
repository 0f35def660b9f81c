// Building and freeing the occluder scene.
//
// The occluder tree is the support library's (leaf size 1); it fixes the
// order of the triangles, which decides which partial hits a ray records
// first. The ray walk reads a tree of its own made here: built by the surface
// area heuristic, which leaves a ray far fewer boxes to test than a middle
// split, and folded four-wide, each node holding the boxes of up to four
// children side by side and each leaf up to four triangles laid out for a
// four-lane ray test. Since the walk ranks partial hits by the occluder
// tree's order, its own tree changes its speed, never its results.
#include "track/lightmap/light_occluders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

#include "core/object_check.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "track/track_names.h"

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 is read as three packed floats");

namespace {

constexpr int kPacketLanes = 4;

// Name markers of objects that cast no shadow: hidden objects, track surfaces
// (every name with "TRK"), decals and skid marks.
const char* const kNoShadowMarkers[] = {"INVISIBLE", "TRK", "DECAL_", "SKIDS"};

bool CastsShadow(const ExportObject& object) {
  return !TrackName(object.name).HasAny(kNoShadowMarkers) && ObjectIndicesValid(object);
}

// The class of hits on triangles of one material: opaque unless its diffuse
// bitmap exists, is readable and has some alpha below 255. A material index
// or bitmap number out of range, or a bitmap without pixels, counts as
// opaque: a fault in the scene must not let light leak through.
uint8_t ClassOfBitmap(const Bitmap& bitmap) {
  if (bitmap.pixels == nullptr || bitmap.width < 1 || bitmap.height < 1) return kOccluderOpaque;
  const int64_t count = static_cast<int64_t>(bitmap.width) * bitmap.height;
  uint8_t lowest = 255, highest = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t alpha = bitmap.pixels[4 * i + 3];
    if (alpha < lowest) lowest = alpha;
    if (alpha > highest) highest = alpha;
  }
  if (lowest == 255) return kOccluderOpaque;
  if (highest == 0) return kOccluderClear;
  return kOccluderTextured;
}

uint8_t ClassOfMaterial(const OccluderScene& scene, int material, const std::vector<uint8_t>& bitmapClass) {
  if (material < 0 || material >= scene.materialCount || scene.materials == nullptr) return kOccluderOpaque;
  const int bitmap = scene.materials[material].diffuseBitmap;  // 1-based, 0 none
  if (bitmap < 1 || bitmap > scene.bitmapCount || scene.bitmaps == nullptr) return kOccluderOpaque;
  return bitmapClass[bitmap - 1];
}

template <typename T>
T* AllocArray(int64_t count) {
  return count > 0 ? MemAllocZeroed<T>(count) : nullptr;
}

// Component a (0 x, 1 y, 2 z) of a point.
inline float Axis(const Vec3& v, int a) { return (&v.x)[a]; }

// A node of the walk's binary tree, before it is folded four-wide.
struct WalkNode {
  Vec3 min;
  Vec3 max;
  int child1;   // node numbers (1-based), 0 for a leaf
  int child2;
  int first;    // the subtree's triangles are order[first .. first + count)
  int count;
};

// The binary tree that the walk is folded from: built by the surface area
// heuristic (binned), which lets a ray test far fewer boxes than the
// occluder tree's middle split. Leaves hold up to four triangles. The walk's
// results do not depend on this tree: it ranks partial hits by the occluder
// tree's triangle order (light_rays.cpp).
class SahBuilder {
 public:
  explicit SahBuilder(const OccluderScene& scene) : scene_(scene) {}

  // Fills nodes (root first) and order.
  void Build(std::vector<WalkNode>& nodes, std::vector<int>& order) {
    const int n = scene_.triangleCount;
    order.resize(n);
    bounds_.resize(n);
    for (int t = 0; t < n; ++t) {
      order[t] = t;
      Box& b = bounds_[t];
      BoundsSetEmpty(b.min, b.max);
      for (int k = 0; k < 3; ++k) BoundsGrow(b.min, b.max, scene_.vertices[scene_.triangles[t].corners[k]]);
      b.centre = Vec3{0.5f * (b.min.x + b.max.x), 0.5f * (b.min.y + b.max.y), 0.5f * (b.min.z + b.max.z)};
    }
    nodes.clear();
    nodes.push_back(MakeNode(order, 0, n));
    std::vector<int> pending(1, 1);
    while (!pending.empty()) {
      const int number = pending.back();
      pending.pop_back();
      const WalkNode node = nodes[number - 1];
      if (node.count <= kPacketLanes) continue;
      const int split = Split(order, node.first, node.count);
      nodes.push_back(MakeNode(order, node.first, split));
      nodes[number - 1].child1 = static_cast<int>(nodes.size());
      nodes.push_back(MakeNode(order, node.first + split, node.count - split));
      nodes[number - 1].child2 = static_cast<int>(nodes.size());
      pending.push_back(nodes[number - 1].child2);
      pending.push_back(nodes[number - 1].child1);
    }
  }

 private:
  struct Box {
    Vec3 min;
    Vec3 max;
    Vec3 centre;
  };
  static constexpr int kBins = 16;

  static float HalfArea(const Vec3& lo, const Vec3& hi) {
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    return dx * dy + dy * dz + dz * dx;
  }

  WalkNode MakeNode(const std::vector<int>& order, int first, int count) const {
    WalkNode node = {};
    BoundsSetEmpty(node.min, node.max);
    for (int i = first; i < first + count; ++i) {
      const Box& b = bounds_[order[i]];
      BoundsMerge(node.min, node.max, b.min, b.max);
    }
    node.first = first;
    node.count = count;
    return node;
  }

  // Reorders order[first .. first + count) into two parts and returns the
  // size of the first: the binned split of least surface-area cost along the
  // axis where the centres spread most, or halves when they do not spread.
  int Split(std::vector<int>& order, int first, int count) const {
    Vec3 lo, hi;
    BoundsSetEmpty(lo, hi);
    for (int i = first; i < first + count; ++i) BoundsGrow(lo, hi, bounds_[order[i]].centre);
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (Axis(hi, a) - Axis(lo, a) > Axis(hi, axis) - Axis(lo, axis)) axis = a;
    const float extent = Axis(hi, axis) - Axis(lo, axis);
    if (!(extent > 0.0f) || !std::isfinite(extent)) return count / 2;
    const float scale = kBins / extent;
    const float low = Axis(lo, axis);
    auto binOf = [&](int t) {
      const int bin = static_cast<int>((Axis(bounds_[t].centre, axis) - low) * scale);
      return bin < 0 ? 0 : (bin >= kBins ? kBins - 1 : bin);
    };
    int binCount[kBins] = {};
    Vec3 binLo[kBins], binHi[kBins];
    for (int b = 0; b < kBins; ++b) BoundsSetEmpty(binLo[b], binHi[b]);
    for (int i = first; i < first + count; ++i) {
      const int t = order[i], b = binOf(t);
      ++binCount[b];
      BoundsMerge(binLo[b], binHi[b], bounds_[t].min, bounds_[t].max);
    }
    // Cost of splitting before bin s: area x count on either side.
    float rightCost[kBins] = {};
    {
      Vec3 l, h;
      BoundsSetEmpty(l, h);
      int n = 0;
      for (int b = kBins - 1; b >= 1; --b) {
        n += binCount[b];
        BoundsMerge(l, h, binLo[b], binHi[b]);
        rightCost[b] = n > 0 ? HalfArea(l, h) * static_cast<float>(n) : 0.0f;
      }
    }
    Vec3 l, h;
    BoundsSetEmpty(l, h);
    int n = 0, bestSplit = -1;
    float bestCost = FLT_MAX;
    for (int s = 1; s < kBins; ++s) {
      n += binCount[s - 1];
      BoundsMerge(l, h, binLo[s - 1], binHi[s - 1]);
      if (n == 0 || n == count) continue;
      const float cost = HalfArea(l, h) * static_cast<float>(n) + rightCost[s];
      if (cost < bestCost) {
        bestCost = cost;
        bestSplit = s;
      }
    }
    if (bestSplit < 0) return count / 2;
    const auto middle = std::stable_partition(order.begin() + first, order.begin() + first + count,
                                              [&](int t) { return binOf(t) < bestSplit; });
    return static_cast<int>(middle - (order.begin() + first));
  }

  const OccluderScene& scene_;
  std::vector<Box> bounds_;
};

// Folds the walk's binary tree four-wide: each wide node takes a node's two
// children and unfolds the largest of them in place until it has four
// children; subtrees of up to four triangles become packets.
class WideBuilder {
 public:
  explicit WideBuilder(OccluderScene& scene) : scene_(scene) {}

  bool Build() {
    if (scene_.triangleCount == 0) return true;
    SahBuilder(scene_).Build(nodes_, order_);
    struct Work {
      int binaryNode;
      int wideNode;
      int depth;
    };
    std::vector<Work> pending;
    int root = NewWideNode();
    pending.push_back({1, root, 1});
    int deepest = 1;
    while (!pending.empty()) {
      Work w = pending.back();
      pending.pop_back();
      if (w.depth > deepest) deepest = w.depth;
      // The children of the wide node: the binary node itself when it is
      // small enough to be one packet (the root of a tiny tree), otherwise
      // its two children, unfolded until there are four.
      std::vector<int> slots;
      if (Node(w.binaryNode).count <= kPacketLanes) {
        slots.push_back(w.binaryNode);
      } else {
        slots.push_back(Node(w.binaryNode).child1);
        slots.push_back(Node(w.binaryNode).child2);
        while (slots.size() < kPacketLanes) {
          int best = -1;
          float bestArea = -1.0f;
          for (size_t k = 0; k < slots.size(); ++k) {
            const WalkNode& candidate = Node(slots[k]);
            if (candidate.count <= kPacketLanes) continue;
            const float dx = candidate.max.x - candidate.min.x, dy = candidate.max.y - candidate.min.y,
                        dz = candidate.max.z - candidate.min.z;
            const float area = dx * dy + dy * dz + dz * dx;
            if (area > bestArea) {
              bestArea = area;
              best = static_cast<int>(k);
            }
          }
          if (best < 0) break;
          const int unfolded = slots[best];
          slots[best] = Node(unfolded).child2;
          slots.insert(slots.begin() + best, Node(unfolded).child1);
        }
      }
      for (size_t k = 0; k < slots.size(); ++k) {
        const WalkNode& child = Node(slots[k]);
        for (int a = 0; a < 3; ++a) {
          wide_[w.wideNode].min[a][k] = Axis(child.min, a);
          wide_[w.wideNode].max[a][k] = Axis(child.max, a);
        }
        if (child.count <= kPacketLanes) {
          wide_[w.wideNode].child[k] = -(NewPacket(child.first, child.count) + 1);
        } else {
          const int next = NewWideNode();
          wide_[w.wideNode].child[k] = next;
          pending.push_back({slots[k], next, w.depth + 1});
        }
      }
    }
    scene_.wideNodes = AllocArray<OccluderWideNode>(static_cast<int64_t>(wide_.size()));
    scene_.packets = AllocArray<OccluderPacket>(static_cast<int64_t>(packets_.size()));
    if (scene_.wideNodes == nullptr || scene_.packets == nullptr) return false;
    std::memcpy(static_cast<void*>(scene_.wideNodes), wide_.data(), sizeof(OccluderWideNode) * wide_.size());
    std::memcpy(static_cast<void*>(scene_.packets), packets_.data(), sizeof(OccluderPacket) * packets_.size());
    scene_.wideNodeCount = static_cast<int>(wide_.size());
    scene_.packetCount = static_cast<int>(packets_.size());
    // Each level of the walk pops one entry and pushes at most four.
    scene_.walkStackSize = 3 * deepest + 2;
    return true;
  }

 private:
  const WalkNode& Node(int number) const { return nodes_[number - 1]; }

  int NewWideNode() {
    OccluderWideNode node;
    // An empty box in every lane: the walk never enters it.
    Vec3 emptyMin, emptyMax;
    BoundsSetEmpty(emptyMin, emptyMax);
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 4; ++k) {
        node.min[a][k] = Axis(emptyMin, a);
        node.max[a][k] = Axis(emptyMax, a);
      }
    for (int k = 0; k < 4; ++k) node.child[k] = 0;
    wide_.push_back(node);
    return static_cast<int>(wide_.size()) - 1;
  }

  int NewPacket(int first, int count) {
    OccluderPacket p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    for (int lane = 0; lane < kPacketLanes; ++lane) {
      p.triangle[lane] = -1;
      if (lane >= count) continue;
      const int t = order_[first + lane];
      p.triangle[lane] = t;
      const OccluderTriangle& tri = scene_.triangles[t];
      const Vec3& a = scene_.vertices[tri.corners[0]];
      const Vec3& b = scene_.vertices[tri.corners[1]];
      const Vec3& c = scene_.vertices[tri.corners[2]];
      p.a[0][lane] = a.x;
      p.a[1][lane] = a.y;
      p.a[2][lane] = a.z;
      if (scene_.triangleClass[t] == kOccluderClear) continue;  // zero edges: never hit
      // The same edges as the ray test of the geometry kit computes.
      Vec3 e1, e2;
      Vec3Subtract(e1, b, a);
      Vec3Subtract(e2, c, a);
      p.e1[0][lane] = e1.x;
      p.e1[1][lane] = e1.y;
      p.e1[2][lane] = e1.z;
      p.e2[0][lane] = e2.x;
      p.e2[1][lane] = e2.y;
      p.e2[2][lane] = e2.z;
    }
    packets_.push_back(p);
    return static_cast<int>(packets_.size()) - 1;
  }

  OccluderScene& scene_;
  std::vector<WalkNode> nodes_;     // the walk's binary tree; node n is nodes_[n - 1]
  std::vector<int> order_;          // triangle indices, each node's contiguous
  std::vector<OccluderWideNode> wide_;
  std::vector<OccluderPacket> packets_;
};

}  // namespace

int LightBuildOccluders(OccluderScene& scene, int objectCount, const ExportObject* objects, int materialCount,
                        const Material* materials, int bitmapCount, const Bitmap* bitmaps, int lightCount,
                        const LightRecord* lights) {
  scene = OccluderScene{};
  scene.materials = materials;
  scene.materialCount = materials != nullptr && materialCount > 0 ? materialCount : 0;
  scene.bitmaps = bitmaps;
  scene.bitmapCount = bitmaps != nullptr && bitmapCount > 0 ? bitmapCount : 0;
  scene.lights = lights;
  scene.lightCount = lights != nullptr && lightCount > 0 ? lightCount : 0;
  if (objects == nullptr || objectCount < 0) objectCount = 0;
  // Memory that runs out in a container (std::bad_alloc unwinds through
  // here) leaves the scene empty, as a build that fails.
  OnExit freeOnThrow([&] { LightFreeOccluders(scene); });

  // Which objects cast shadows, and the vertices their triangles use.
  std::vector<char> selected(objectCount, 0);
  std::vector<std::vector<int>> remap(objectCount);
  int64_t vertexCount = 0, triangleCount = 0;
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    if (object.triangleCount <= 0 || !CastsShadow(object)) continue;
    selected[o] = 1;
    std::vector<int>& map = remap[o];
    map.assign(object.vertexCount, -1);
    for (int t = 0; t < object.triangleCount; ++t)
      for (int k = 0; k < 3; ++k) map[object.triangles[t].corners[k]] = 0;
    for (int v = 0; v < object.vertexCount; ++v)
      if (map[v] == 0) map[v] = static_cast<int>(vertexCount++);
    triangleCount += object.triangleCount;
    if (vertexCount > INT_MAX / 3 || triangleCount > INT_MAX / 3) return LightFreeOccluders(scene), 1;
  }

  std::vector<int> indices(3 * triangleCount);
  scene.vertices = AllocArray<Vec3>(vertexCount);
  OccluderTriangle* source = AllocArray<OccluderTriangle>(triangleCount);
  // The working copies go however the build ends, also when memory runs out
  // in a container (std::bad_alloc unwinds through here).
  OnExit freeSource([&] { MemFree(source); });
  scene.triangles = AllocArray<OccluderTriangle>(triangleCount);
  scene.triangleClass = AllocArray<uint8_t>(triangleCount);
  if ((vertexCount > 0 && scene.vertices == nullptr) ||
      (triangleCount > 0 && (source == nullptr || scene.triangles == nullptr || scene.triangleClass == nullptr))) {
    MemFree(source);
    source = nullptr;
    LightFreeOccluders(scene);
    return 1;
  }
  scene.vertexCount = static_cast<int>(vertexCount);
  scene.triangleCount = static_cast<int>(triangleCount);
  int nextTriangle = 0;
  for (int o = 0; o < objectCount; ++o) {
    if (!selected[o]) continue;
    const ExportObject& object = objects[o];
    const std::vector<int>& map = remap[o];
    for (int v = 0; v < object.vertexCount; ++v)
      if (map[v] >= 0) scene.vertices[map[v]] = object.vertices[v];
    for (int t = 0; t < object.triangleCount; ++t, ++nextTriangle) {
      const Triangle& from = object.triangles[t];
      OccluderTriangle& to = source[nextTriangle];
      for (int k = 0; k < 3; ++k) {
        to.corners[k] = map[from.corners[k]];
        indices[3 * nextTriangle + k] = to.corners[k];
        to.u[k] = from.uv[0][k];
        to.v[k] = from.uv[0][3 + k];
      }
      to.material = from.material;
    }
  }

  BvhTree tree = {};
  OnExit freeTree([&] { BvhFree(tree); });
  tree.leafSize = 1;
  tree.vertices = reinterpret_cast<const float*>(scene.vertices);
  tree.indices = indices.data();
  tree.triangleCount = scene.triangleCount;
  if (BvhBuild(tree) != 0 || tree.nodeCount < 1) {
    BvhFree(tree);
    MemFree(source);
    source = nullptr;
    LightFreeOccluders(scene);
    return 1;
  }
  // Triangles in the tree's order, and one OccluderNode per tree node.
  for (int i = 0; i < scene.triangleCount; ++i) scene.triangles[i] = source[tree.triangles[i].sourceIndex];
  MemFree(source);
  source = nullptr;
  scene.nodes = AllocArray<OccluderNode>(tree.nodeCount);
  if (scene.nodes == nullptr) {
    BvhFree(tree);
    LightFreeOccluders(scene);
    return 1;
  }
  scene.nodeCount = tree.nodeCount;
  for (int n = 0; n < tree.nodeCount; ++n) {
    const BvhNode& from = tree.nodes[n];
    OccluderNode& to = scene.nodes[n];
    to.triangleCount = from.triangleCount;
    to.firstTriangle = from.firstTriangle;
    Vec3Set(to.min, from.min[0], from.min[1], from.min[2]);
    Vec3Set(to.max, from.max[0], from.max[1], from.max[2]);
    to.child1 = from.child1;
    to.child2 = from.child2;
  }
  BvhFree(tree);

  // Hit classes: once per bitmap, then per triangle.
  std::vector<uint8_t> bitmapClass(scene.bitmapCount);
  for (int b = 0; b < scene.bitmapCount; ++b) bitmapClass[b] = ClassOfBitmap(scene.bitmaps[b]);
  for (int t = 0; t < scene.triangleCount; ++t)
    scene.triangleClass[t] = ClassOfMaterial(scene, scene.triangles[t].material, bitmapClass);

  WideBuilder wide(scene);
  if (!wide.Build()) {
    LightFreeOccluders(scene);
    return 1;
  }
  freeOnThrow.Dismiss();
  return 0;
}

int LightFreeOccluders(OccluderScene& scene) {
  MemFree(scene.nodes);
  MemFree(scene.vertices);
  MemFree(scene.triangles);
  MemFree(scene.triangleClass);
  MemFree(scene.wideNodes);
  MemFree(scene.packets);
  scene = OccluderScene{};
  return 0;
}
