// The faces of one class at a vertex, filed in a k-d tree over the vectors
// their tests read (the tangent, and the normal when the angle limit is on).
//
// Faces with bit-identical vectors pass or fail together, so they are one
// point of the tree: a flat fan's thousands of equal normals cost one test.
// A query decides a node at once when its box passes or fails the corner's
// test for every vector in it (FaceDotAbove / FaceDotAtMost keep room for the
// rounding of the single-precision dot product), so only leaves its limit
// runs through are tested point by point, with the very test the walk makes.
// For vectors spread over a circle (a fan) that is a couple of root-to-leaf
// paths per corner.
//
// The sums: every item's terms are given; the items are laid out in the
// tree's order and summed into prefix sums in double-double, so the sum of
// any run of them is a difference of two prefix sums with an error about
// 2^-106 of the prefix, far below the rounding to double at the end. A
// corner's sum is then its exact sum rounded once (unless that exact sum
// lies within those 2^-106 of a rounding tie), whatever runs the tree split
// it into. The layout is fixed by the items (below), so the same query gives
// the same bits every time, on every system.
// A running sum in list order (the walk's) rounds after every addition; the
// two agree to the last bits of a double, and after the normalising and the
// rounding to single precision nearly always to the bit.
//
// The tree's cuts: the axis of the widest extent, at the median by (value,
// point number), with the point numbers from a sort of the vectors' bits --
// a strict total order, so every standard library cuts alike, and each
// leaf's points are put back in number order. The layout, and so every bit
// of every sum, depends only on the items.
//
// Vectors outside the tree: a vector with a NaN fails its test whatever the
// corner (every comparison with NaN is false), so such an item only ever adds
// as the corner's own; an infinite or huge component (above 1e15, where a
// product could overflow single precision) is tested one by one for every
// corner. Likewise a corner whose own vector has a NaN takes in only its own
// faces, and one with an infinite or huge component tests every item.
#include "core/normals/face_set_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/normals/face_dot.h"

namespace {

constexpr int kLeafPoints = 4;
constexpr double kTameLimit = 1e15;

// Error-free sum: s + e == a + b exactly (Knuth's two-sum).
inline void TwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

inline void Normalise(FaceSum& x, double s, double e) {
  x.hi = s + e;
  x.lo = e - (x.hi - s);
}

inline void AddDouble(FaceSum& x, double v) {
  double s, e;
  TwoSum(x.hi, v, s, e);
  Normalise(x, s, e + x.lo);
}

// x += a - b.
inline void AddDifference(FaceSum& x, const FaceSum& a, const FaceSum& b) {
  double s, e;
  TwoSum(a.hi, -b.hi, s, e);
  FaceSum d;
  Normalise(d, s, e + (a.lo - b.lo));
  TwoSum(x.hi, d.hi, s, e);
  Normalise(x, s, e + (x.lo + d.lo));
}

bool HasNaN(const Vec3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

bool Tame(const Vec3& v) {
  return std::fabs(v.x) <= kTameLimit && std::fabs(v.y) <= kTameLimit && std::fabs(v.z) <= kTameLimit;
}

enum class Kind { kTree, kNever, kWalk };

// Where an item (or a corner) stands for the tests: NaN in a tested vector
// (never passes), a vector a box cannot bound (one by one), or in the tree.
Kind KindOf(const FaceSetItem& item, const FaceSetTests& tests) {
  if ((tests.angle && HasNaN(item.normal)) || (tests.tangent && HasNaN(item.tangent))) return Kind::kNever;
  if ((tests.angle && !Tame(item.normal)) ||
      (tests.tangent && (!Tame(item.tangent) || !std::isfinite(item.tangentLength))))
    return Kind::kWalk;
  return Kind::kTree;
}

// The values a point is filed by: up to six coordinates.
int Coordinates(const FaceSetItem& item, const FaceSetTests& tests, float* out) {
  int n = 0;
  if (tests.tangent) out[n++] = item.tangent.x, out[n++] = item.tangent.y, out[n++] = item.tangent.z;
  if (tests.angle) out[n++] = item.normal.x, out[n++] = item.normal.y, out[n++] = item.normal.z;
  return n;
}

}  // namespace

bool FaceSetTree::Build(const FaceSetItem* items, int count, const FaceSetTests& tests, int sourceCount,
                        const double* terms) {
  tests_ = tests;
  count_ = count;
  sourceCount_ = sourceCount;
  usable_ = false;
  items_.assign(items, items + count);
  terms_.assign(terms, terms + static_cast<size_t>(sourceCount) * count * 3);
  walk_.clear();
  points_.clear();
  pointItem_.clear();
  pointBegin_.clear();
  nodes_.clear();
  prefix_.clear();
  treeSize_ = 0;
  for (double t : terms_)
    if (!std::isfinite(t)) return false;

  // The items in the tree, by their vectors' bits and then their number, so
  // equal vectors follow each other in list order.
  struct Keyed {
    uint32_t bits[7];
    int item;
  };
  std::vector<Keyed> keyed;
  for (int i = 0; i < count; ++i) {
    const Kind kind = KindOf(items_[static_cast<size_t>(i)], tests);
    if (kind == Kind::kWalk) walk_.push_back(i);
    if (kind != Kind::kTree) continue;
    Keyed k = {};
    float c[6];
    const int n = Coordinates(items_[static_cast<size_t>(i)], tests, c);
    std::memcpy(k.bits, c, sizeof(float) * static_cast<size_t>(n));
    if (tests.tangent) std::memcpy(&k.bits[6], &items_[static_cast<size_t>(i)].tangentLength, sizeof(float));
    k.item = i;
    keyed.push_back(k);
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int c = std::memcmp(a.bits, b.bits, sizeof a.bits);
    return c != 0 ? c < 0 : a.item < b.item;
  });

  // Points: runs of equal bits. firstOf[p] is the first keyed entry of
  // point p.
  std::vector<int> firstOf;
  for (size_t k = 0; k < keyed.size(); ++k)
    if (k == 0 || std::memcmp(keyed[k].bits, keyed[k - 1].bits, sizeof keyed[k].bits) != 0)
      firstOf.push_back(static_cast<int>(k));
  const int pointCount = static_cast<int>(firstOf.size());
  firstOf.push_back(static_cast<int>(keyed.size()));
  points_.resize(static_cast<size_t>(pointCount));
  pointItem_.resize(static_cast<size_t>(pointCount));
  for (int p = 0; p < pointCount; ++p) {
    points_[static_cast<size_t>(p)] = p;
    pointItem_[static_cast<size_t>(p)] = keyed[static_cast<size_t>(firstOf[static_cast<size_t>(p)])].item;
  }
  if (pointCount > 0) BuildNode(0, pointCount);

  // Tree positions: the points in the tree's order, each point's items in
  // list order. pointItem_ and pointBegin_ follow the tree's order from here.
  std::vector<int> order;
  order.reserve(keyed.size());
  std::vector<int> itemOfPoint(pointItem_);
  pointBegin_.resize(static_cast<size_t>(pointCount) + 1);
  for (int at = 0; at < pointCount; ++at) {
    const int p = points_[static_cast<size_t>(at)];
    pointItem_[static_cast<size_t>(at)] = itemOfPoint[static_cast<size_t>(p)];
    pointBegin_[static_cast<size_t>(at)] = static_cast<int>(order.size());
    for (int k = firstOf[static_cast<size_t>(p)]; k < firstOf[static_cast<size_t>(p) + 1]; ++k)
      order.push_back(keyed[static_cast<size_t>(k)].item);
  }
  pointBegin_[static_cast<size_t>(pointCount)] = static_cast<int>(order.size());
  treeSize_ = static_cast<int>(order.size());

  // Prefix sums in the tree's order.
  const size_t stride = static_cast<size_t>(treeSize_) + 1;
  prefix_.assign(static_cast<size_t>(sourceCount) * stride * 3, FaceSum{0.0, 0.0});
  for (int s = 0; s < sourceCount; ++s) {
    FaceSum* p = &prefix_[static_cast<size_t>(s) * stride * 3];
    for (int at = 0; at < treeSize_; ++at) {
      const double* t = &terms_[(static_cast<size_t>(s) * count + static_cast<size_t>(order[static_cast<size_t>(at)])) * 3];
      for (int k = 0; k < 3; ++k) {
        p[(at + 1) * 3 + k] = p[at * 3 + k];
        AddDouble(p[(at + 1) * 3 + k], t[k]);
      }
    }
  }
  usable_ = true;
  return true;
}

// Files points_[begin .. end) under a new node; its number.
int FaceSetTree::BuildNode(int begin, int end) {
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{});
  Node node;
  node.tangent.Reset();
  node.normal.Reset();
  node.begin = begin;
  node.end = end;
  node.left = node.right = -1;
  double lo[6], hi[6];
  for (int k = 0; k < 6; ++k) lo[k] = INFINITY, hi[k] = -INFINITY;
  int dims = 0;
  for (int at = begin; at < end; ++at) {
    const FaceSetItem& item = items_[static_cast<size_t>(pointItem_[static_cast<size_t>(points_[static_cast<size_t>(at)])])];
    node.tangent.Add(item.tangent);
    node.normal.Add(item.normal);
    float c[6];
    dims = Coordinates(item, tests_, c);
    for (int k = 0; k < dims; ++k) lo[k] = std::min(lo[k], static_cast<double>(c[k])), hi[k] = std::max(hi[k], static_cast<double>(c[k]));
  }
  int axis = 0;
  for (int k = 1; k < dims; ++k)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  if (end - begin > kLeafPoints && dims > 0 && hi[axis] > lo[axis]) {
    const int mid = begin + (end - begin) / 2;
    auto value = [&](int p) {
      float c[6];
      Coordinates(items_[static_cast<size_t>(pointItem_[static_cast<size_t>(p)])], tests_, c);
      return c[axis];
    };
    std::nth_element(points_.begin() + begin, points_.begin() + mid, points_.begin() + end, [&](int a, int b) {
      const float va = value(a), vb = value(b);
      return va != vb ? va < vb : a < b;
    });
    node.left = BuildNode(begin, mid);
    node.right = BuildNode(mid, end);
  } else {
    std::sort(points_.begin() + begin, points_.begin() + end);
  }
  nodes_[static_cast<size_t>(id)] = node;
  return id;
}

bool FaceSetTree::Passes(const FaceSetItem& self, const FaceSetItem& item) const {
  if (tests_.angle && !(FaceDot(self.normal, item.normal) > tests_.cosAngle)) return false;
  if (tests_.tangent &&
      !FaceTangentsAverage(self.tangent, self.tangentLength, item.tangent, item.tangentLength, tests_.cosRight))
    return false;
  return true;
}

void FaceSetTree::AddItem(std::vector<FaceSum>& acc, int item) const {
  for (int s = 0; s < sourceCount_; ++s) {
    const double* t = &terms_[(static_cast<size_t>(s) * count_ + static_cast<size_t>(item)) * 3];
    for (int k = 0; k < 3; ++k) AddDouble(acc[static_cast<size_t>(s) * 3 + k], t[k]);
  }
}

void FaceSetTree::AddRange(std::vector<FaceSum>& acc, int begin, int end) const {
  const size_t stride = static_cast<size_t>(treeSize_) + 1;
  for (int s = 0; s < sourceCount_; ++s) {
    const FaceSum* p = &prefix_[static_cast<size_t>(s) * stride * 3];
    for (int k = 0; k < 3; ++k)
      AddDifference(acc[static_cast<size_t>(s) * 3 + k], p[static_cast<size_t>(end) * 3 + k],
                    p[static_cast<size_t>(begin) * 3 + k]);
  }
}

void FaceSetTree::Sum(const FaceSetItem& self, const int* own, int ownCount, double* out) const {
  std::vector<FaceSum>& acc = acc_;
  acc.assign(static_cast<size_t>(sourceCount_) * 3, FaceSum{0.0, 0.0});
  const Kind selfKind = KindOf(self, tests_);
  const bool noneCanPass = selfKind == Kind::kNever || (tests_.angle && std::isnan(tests_.cosAngle));
  if (!noneCanPass && selfKind == Kind::kWalk) {
    for (int i = 0; i < count_; ++i)
      if (Passes(self, items_[static_cast<size_t>(i)])) AddItem(acc, i);
  } else if (!noneCanPass) {
    for (int i : walk_)
      if (Passes(self, items_[static_cast<size_t>(i)])) AddItem(acc, i);
    const double selfLength = self.tangentLength;
    // 0: fails for every vector of the box, 1: passes for every one, 2: the
    // box cannot tell.
    auto decide = [&](const Node& node) {
      bool all = true;
      if (tests_.angle) {
        if (FaceDotAtMost(self.normal, node.normal, tests_.cosAngle)) return 0;
        all = FaceDotAbove(self.normal, node.normal, tests_.cosAngle);
      }
      if (tests_.tangent) {
        // A dot product at most -1e-9 |a| |b| gives a cosine below cosRight
        // (about -2e-10) whatever the lengths' rounding.
        if (FaceDotAtMost(self.tangent, node.tangent, -1e-9 * selfLength * FaceBoxLongest(node.tangent))) return 0;
        all = all && FaceDotAbove(self.tangent, node.tangent, 0.0);
      }
      return all ? 1 : 2;
    };
    int stack[128];
    int depth = 0;
    if (!nodes_.empty()) stack[depth++] = 0;
    while (depth > 0) {
      const Node& node = nodes_[static_cast<size_t>(stack[--depth])];
      const int verdict = decide(node);
      if (verdict == 0) continue;
      if (verdict == 1) {
        AddRange(acc, pointBegin_[static_cast<size_t>(node.begin)], pointBegin_[static_cast<size_t>(node.end)]);
      } else if (node.left < 0) {
        for (int at = node.begin; at < node.end; ++at)
          if (Passes(self, items_[static_cast<size_t>(pointItem_[static_cast<size_t>(at)])]))
            AddRange(acc, pointBegin_[static_cast<size_t>(at)], pointBegin_[static_cast<size_t>(at) + 1]);
      } else {
        stack[depth++] = node.right;
        stack[depth++] = node.left;
      }
    }
  }
  // The corner's own faces add whether or not they pass.
  for (int k = 0; k < ownCount; ++k) {
    const int i = own[k];
    if (noneCanPass || !Passes(self, items_[static_cast<size_t>(i)])) AddItem(acc, i);
  }
  for (size_t k = 0; k < acc.size(); ++k) out[k] = acc[k].hi + acc[k].lo;
}
