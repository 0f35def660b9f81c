// The ground probe's walk. Depth first over the node numbers with a stack of
// our own rather than recursion: a tree of one triangle per leaf over badly
// spread geometry can be as deep as it has triangles, and the walk must not
// run out of call stack. Popping a node, then pushing child 2 before child 1,
// visits the nodes in exactly the order of the recursion (node, child 1's
// subtree, child 2's subtree), so hits are met, and ties decided, alike.
#include "track/map/ground_probe.h"

#include <cmath>
#include <vector>

namespace {

// Node numbers waiting to be visited; the first few dozen live in place.
class NodeStack {
 public:
  void Push(int node) {
    if (size_ < kLocal)
      local_[size_] = node;
    else
      more_.push_back(node);
    ++size_;
  }
  int Pop() {
    --size_;
    if (size_ < kLocal) return local_[size_];
    const int node = more_.back();
    more_.pop_back();
    return node;
  }
  bool Empty() const { return size_ == 0; }

 private:
  static constexpr int kLocal = 96;
  int local_[kLocal];
  int size_ = 0;
  std::vector<int> more_;
};

Vec3 Corner(const ReflectionSurface& surface, int vertex) {
  const float* p = surface.positions + 3 * static_cast<size_t>(vertex);
  return {p[0], p[1], p[2]};
}

// Tests the node's triangles against the vertical line through (x, z).
void TestTriangles(const ReflectionSurface& surface, const ReflectionNode& node, ProbeState& state, float x, float z,
                   float referenceHeight) {
  const Vec3 origin = {x, 0.0f, z};
  const Vec3 up = {0.0f, 1.0f, 0.0f};
  for (int i = node.first; i < node.first + node.count; ++i) {
    const int* triple = surface.indices + 3 * static_cast<size_t>(i);
    const Vec3 a = Corner(surface, triple[0]), b = Corner(surface, triple[1]), c = Corner(surface, triple[2]);
    float wA, wB, wC, t;
    // The ray test's determinant is the doubled area seen from above: a
    // triangle below its limit (a wall, a sliver) is never hit.
    if (RayTestTriangle(origin, up, a, b, c, wA, wB, wC, t) != 1) continue;
    const float d = std::fabs(t - referenceHeight);
    if (state.hitCount != 0 && d > state.bestDistance) continue;
    state.bestDistance = d;
    Vec3Set(state.hitPoint, x, t, z);
    Vec3 ab, ac;
    Vec3Subtract(ab, b, a);
    Vec3Subtract(ac, c, a);
    Vec3Cross(state.hitNormal, ab, ac);
    Vec3Normalize(state.hitNormal, state.hitNormal);
    ++state.hitCount;
  }
}

}  // namespace

int ProbeTraverseWith(const ReflectionSurface& surface, ProbeState& state, int node, float x, float z,
                      float referenceHeight) {
  NodeStack pending;
  pending.Push(node);
  while (!pending.Empty()) {
    const int n = pending.Pop();
    if (n < 1 || n > surface.nodeCount) continue;
    const ReflectionNode& box = surface.nodes[n - 1];
    // Bounds count as inside; a point that is not a number is inside nothing.
    if (!(x >= box.min[0] && x <= box.max[0] && z >= box.min[2] && z <= box.max[2])) continue;
    TestTriangles(surface, box, state, x, z, referenceHeight);
    if (box.child2 != 0) pending.Push(box.child2);
    if (box.child1 != 0) pending.Push(box.child1);
  }
  return 0;
}

int ProbeFindGroundWith(const ReflectionSurface& surface, ProbeState& state, Vec3& outPoint, Vec3& outNormal,
                        float x, float y, float z) {
  state.hitCount = 0;
  ProbeTraverseWith(surface, state, 1, x, z, y);
  if (state.hitCount == 0) return 0;
  outPoint = state.hitPoint;
  outNormal = state.hitNormal;
  return 1;
}

int ProbeTraverse(ReflectionSurface& surface, int node, float x, float z, float referenceHeight) {
  return ProbeTraverseWith(surface, surface.probe, node, x, z, referenceHeight);
}

int ProbeFindGround(ReflectionSurface& surface, Vec3& outPoint, Vec3& outNormal, float x, float y, float z) {
  return ProbeFindGroundWith(surface, surface.probe, outPoint, outNormal, x, y, z);
}
