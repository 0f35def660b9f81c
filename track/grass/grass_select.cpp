// Picking the border bands near each patch triangle (see grass_clip.h for why
// the bands passed over change nothing).
//
// The bands are looked up one triangle at a time, when the triangle is cut,
// in a tree over the bands' reach; no list of triangle-band pairs is kept, so
// the memory follows the triangles plus the bands however many bands each
// triangle meets, and triangles left out by a budget cost no lookup.
//
// The reach of a band. Write S and H for the normals of its planes 1 and 3
// (planes 0 and 2 have the opposite normals, as GrassMakeBorderBand makes
// them). A box with centre c and half sizes e that the band does not pass
// over has, for every plane, a smallest exact distance at most 1.1e-6 times
// its magnitude (plus 1.1e-30) beyond the rounding of GrassBandPassesBox; the
// magnitude is at most the plane's |d| plus 1.75 times the box's largest
// coordinate M, and the distance at c exceeds the smallest one by at most
// 1.000001 (e x + e y + e z). So S.c and H.c lie within s = 1.000001 sum(e) +
// 2e-6 M + 2e-30 of the intervals A and B that the four offsets span, each
// widened by 1.1e-6 times the largest |d|. Moving c by at most s along the
// dual directions of S and H (lengths below 1.04 for the near-orthonormal S
// and H required) brings it to a point p with S.p in A and H.p in B, at most
// r = 2.1 s from c on every axis, with the same third coordinate W.p = W.c in
// the frame of S, H and W = S x H. So p lies in the prism S.p in A, H.p in B,
// with W.p among the values W.x takes at the points x of the box of all
// triangles' boxes (the region) whose S.x and H.x lie within the largest s of
// A and B (bounded along every axis that W is not nearly square to), and
// within the largest r of the region; the band's reach is the box around all
// that. Hence a band whose reach does not meet the box c +- r (on every axis)
// passes over the triangle's box, and only the bands of the leaves whose boxes
// meet it are tried, with GrassBandPassesBox itself: the triangle gets exactly
// the bands that trying every band gives.
// The double rounding in all this is a few units in the last place, far
// inside the slack of a billionth of the magnitudes added throughout.
//
// A band of another shape (planes not in opposite pairs, not nearly square,
// not finite, offsets beyond 1e30) is tried by every triangle; a triangle with
// a coordinate beyond 1e30 tries every band. Both keep every magnitude far
// below the limit where GrassBandPassesBox stops using a plane.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/memory.h"
#include "track/grass/grass_clip.h"

namespace {

// How far the corners of the pieces cut from a triangle may stray from the
// triangle's own corners box: each cut rounds a crossing point by a few units
// in the last place of the coordinates, so a ten-thousandth of the largest
// coordinate (plus a ten-thousandth of a unit) allows for hundreds of
// generations of cuts.
constexpr double kMarginScale = 1e-4;
// Room to spare beyond the f32 rounding of a plane distance (at most
// 2.4e-7 times the sum of the magnitudes; see grass_clip.h).
constexpr double kDistanceRoom = 1e-6;
// A distance this close to the f32 range could overflow in f32: never passed over.
constexpr double kLargestMagnitude = 1e37;
// The constant room of GrassBandPassesBox.
constexpr double kTinyRoom = 1e-30;
// Coordinates and plane offsets up to this size use the tree (see above).
constexpr double kFar = 1e30;
// Slack for the double rounding of the reach, relative to the magnitudes.
constexpr double kSlack = 1e-9;
// Bands per leaf of the tree.
constexpr int kLeafSize = 4;

struct Interval {
  double lo, hi;
};

Interval Scale(const Interval& a, double f) {
  return f >= 0.0 ? Interval{a.lo * f, a.hi * f} : Interval{a.hi * f, a.lo * f};
}

Interval Add(const Interval& a, const Interval& b) { return Interval{a.lo + b.lo, a.hi + b.hi}; }

double Magnitude(const Interval& a) { return std::max(std::fabs(a.lo), std::fabs(a.hi)); }

void Cross(double out[3], const double a[3], const double b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The largest magnitude of a box's coordinates.
double Largest(const double box[6]) {
  double largest = 0.0;
  for (int i = 0; i < 6; ++i) largest = std::max(largest, std::fabs(box[i]));
  return largest;
}

// s of a triangle's box (see above), given its largest coordinate.
double QueryStray(const double box[6], double largest) {
  double halves = 0.0;
  for (int i = 0; i < 3; ++i) halves += (box[3 + i] - box[i]) * 0.5;
  return 1.000001 * halves + 2.0 * kDistanceRoom * largest + 2.0 * kTinyRoom;
}

// r of a triangle's box.
double QueryReach(const double box[6], double largest) { return 2.1 * QueryStray(box, largest) + kSlack * largest; }

// Reach of a band (see above) for the region, the largest s (stray) and the
// largest r (widest): 1 and its box; 0 when no point is within reach (the
// band passes over every box that uses the tree); -1 for a band of another
// shape (loose).
int BandReach(const GrassBorderBand& band, const double region[6], double stray, double widest, double box[6]) {
  const Plane* planes = band.planes;
  double offset = 0.0;
  for (int k = 0; k < 4; ++k) {
    const float values[4] = {planes[k].normal.x, planes[k].normal.y, planes[k].normal.z, planes[k].d};
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(values[i])) return -1;
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(values[i]) <= 1.000001f)) return -1;
    if (!(std::fabs(values[3]) <= kFar)) return -1;
    offset = std::max(offset, std::fabs(static_cast<double>(values[3])));
  }
  for (int k = 0; k < 4; k += 2) {
    const Vec3& a = planes[k].normal;
    const Vec3& b = planes[k + 1].normal;
    if (!(a.x == -b.x && a.y == -b.y && a.z == -b.z)) return -1;
  }
  const double sn[3] = {planes[1].normal.x, planes[1].normal.y, planes[1].normal.z};
  const double hn[3] = {planes[3].normal.x, planes[3].normal.y, planes[3].normal.z};
  const double ss = Dot(sn, sn), hh = Dot(hn, hn), sh = Dot(sn, hn);
  if (!(ss >= 0.98 && ss <= 1.02 && hh >= 0.98 && hh <= 1.02 && std::fabs(sh) <= 0.01)) return -1;

  const double room = 1.1 * kDistanceRoom * offset;
  const double d[4] = {planes[0].d, planes[1].d, planes[2].d, planes[3].d};
  const Interval a = {std::min(d[0], -d[1]) - room, std::max(d[0], -d[1]) + room};
  const Interval b = {std::min(d[2], -d[3]) - room, std::max(d[2], -d[3]) + room};
  // The dual frame: p = (S.p) u + (H.p) v + (W.p) w with W = S x H.
  double wn[3], u[3], v[3], w[3];
  Cross(wn, sn, hn);
  const double det = Dot(wn, wn);
  Cross(u, hn, wn);
  Cross(v, wn, sn);
  for (int i = 0; i < 3; ++i) {
    u[i] /= det;
    v[i] /= det;
    w[i] = wn[i] / det;
  }
  const double largest = Largest(region);
  const Interval as = {a.lo - stray, a.hi + stray}, bs = {b.lo - stray, b.hi + stray};
  const double known = Magnitude(as) + Magnitude(bs) + largest;
  Interval g = {-INFINITY, INFINITY};
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(w[i]) >= 0.01)) continue;
    const Interval ab = Add(Scale(as, u[i]), Scale(bs, v[i]));
    const Interval range = Scale(Interval{region[i] - ab.hi, region[3 + i] - ab.lo}, 1.0 / w[i]);
    const double slack = kSlack * known / std::fabs(w[i]) + kTinyRoom;
    g.lo = std::max(g.lo, range.lo - slack);
    g.hi = std::min(g.hi, range.hi + slack);
  }
  if (!(g.lo <= g.hi)) return 0;
  const double slack = kSlack * (known + Magnitude(g)) + kTinyRoom;
  const double widen = widest + slack;
  for (int i = 0; i < 3; ++i) {
    const Interval x = Add(Add(Scale(a, u[i]), Scale(b, v[i])), Scale(g, w[i]));
    box[i] = std::max(x.lo - slack, region[i] - widen);
    box[3 + i] = std::min(x.hi + slack, region[3 + i] + widen);
    if (!(box[i] <= box[3 + i])) return 0;
  }
  return 1;
}

int CountNodes(int count) { return count <= kLeafSize ? 1 : 1 + CountNodes(count / 2) + CountNodes(count - count / 2); }

// The node over order[first .. first + count) and its subtree, made at
// nodes[next++]; returns its index. Split at the median of the reach
// centres on the longest axis (ties by band number).
int BuildNode(GrassBandSelection& selection, const std::vector<double>& reach, int first, int count, int& next) {
  const int index = next++;
  GrassBandNode& node = selection.nodes[index];
  int* order = selection.order.get();
  for (int i = 0; i < 3; ++i) {
    node.box[i] = INFINITY;
    node.box[3 + i] = -INFINITY;
  }
  for (int k = first; k < first + count; ++k) {
    const double* box = &reach[static_cast<size_t>(order[k]) * 6];
    for (int i = 0; i < 3; ++i) {
      node.box[i] = std::min(node.box[i], box[i]);
      node.box[3 + i] = std::max(node.box[3 + i], box[3 + i]);
    }
  }
  if (count <= kLeafSize) {
    node.first = first;
    node.count = count;
    return index;
  }
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (node.box[3 + i] - node.box[i] > node.box[3 + axis] - node.box[axis]) axis = i;
  const auto centre = [&](int band) {
    const double* box = &reach[static_cast<size_t>(band) * 6];
    return box[axis] + box[3 + axis];
  };
  std::nth_element(order + first, order + first + count / 2, order + first + count, [&](int x, int y) {
    const double cx = centre(x), cy = centre(y);
    return cx < cy || (cx == cy && x < y);
  });
  const int child1 = BuildNode(selection, reach, first, count / 2, next);
  const int child2 = BuildNode(selection, reach, first + count / 2, count - count / 2, next);
  selection.nodes[index].child1 = child1;
  selection.nodes[index].child2 = child2;
  return index;
}

bool Finite(const GrassPiece& piece) {
  for (const GrassCorner& c : piece.corners)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return false;
  return true;
}

}  // namespace

int GrassBandPassesBox(const GrassBorderBand& band, const double box[6]) {
  for (const Plane& plane : band.planes) {
    const double normal[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
    double lowest = plane.d;
    double magnitude = std::fabs(static_cast<double>(plane.d));
    for (int i = 0; i < 3; ++i) {
      lowest += normal[i] >= 0.0 ? normal[i] * box[i] : normal[i] * box[3 + i];
      magnitude += std::fabs(normal[i]) * std::max(std::fabs(box[i]), std::fabs(box[3 + i]));
    }
    if (!(magnitude < kLargestMagnitude)) continue;
    if (lowest > kDistanceRoom * magnitude + 1e-30) return 1;
  }
  return 0;
}

void GrassMemFree::operator()(void* block) const { MemFree(block); }

void GrassSelectBands(const std::vector<GrassTypeInfo>& types, const std::vector<GrassBorderBand>& bands,
                      GrassBandSelection& selection) {
  std::vector<const GrassPiece*> patches;
  for (const GrassTypeInfo& type : types)
    for (const GrassPiece& patch : type.patches) patches.push_back(&patch);
  const int n = static_cast<int>(patches.size());
  selection.boxes.assign(static_cast<size_t>(n) * 6, 0.0);
  selection.allBands.assign(static_cast<size_t>(n), 0);
  selection.nodes.reset();
  selection.nodeCount = 0;
  selection.order.reset();
  selection.orderCount = 0;
  selection.loose.clear();

  // The boxes, and the region of those that use the tree.
  double region[6] = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  double stray = 0.0, widest = 0.0;  // the largest s and r
  bool any = false;
  for (int t = 0; t < n; ++t) {
    const GrassPiece& patch = *patches[static_cast<size_t>(t)];
    if (!Finite(patch)) {
      selection.allBands[static_cast<size_t>(t)] = 1;
      continue;
    }
    double* box = &selection.boxes[static_cast<size_t>(t) * 6];
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
      box[i] = INFINITY;
      box[3 + i] = -INFINITY;
    }
    for (const GrassCorner& c : patch.corners) {
      const double p[3] = {c.x, c.y, c.z};
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], p[i]);
        box[3 + i] = std::max(box[3 + i], p[i]);
        largest = std::max(largest, std::fabs(p[i]));
      }
    }
    const double margin = kMarginScale * (largest + 1.0);
    for (int i = 0; i < 3; ++i) {
      box[i] -= margin;
      box[3 + i] += margin;
    }
    const double far = Largest(box);
    if (!(far <= kFar)) continue;
    any = true;
    stray = std::max(stray, QueryStray(box, far));
    widest = std::max(widest, QueryReach(box, far));
    for (int i = 0; i < 3; ++i) {
      region[i] = std::min(region[i], box[i]);
      region[3 + i] = std::max(region[3 + i], box[3 + i]);
    }
  }
  if (bands.empty() || !any) return;

  std::vector<double> reach(bands.size() * 6);
  std::vector<int> boxed;
  for (int b = 0; b < static_cast<int>(bands.size()); ++b) {
    const int kind = BandReach(bands[static_cast<size_t>(b)], region, stray * (1.0 + kSlack), widest * (1.0 + kSlack),
                               &reach[static_cast<size_t>(b) * 6]);
    if (kind < 0) selection.loose.push_back(b);
    if (kind > 0) boxed.push_back(b);
  }
  if (boxed.empty()) return;

  const int count = static_cast<int>(boxed.size());
  const int nodeCount = CountNodes(count);
  selection.nodes.reset(MemAllocZeroed<GrassBandNode>(nodeCount));
  selection.order.reset(MemAllocZeroed<int>(count));
  if (selection.nodes == nullptr || selection.order == nullptr) {
    // No memory for the tree: every triangle meets every band, as in the rule.
    selection.nodes.reset();
    selection.order.reset();
    selection.loose.clear();
    selection.allBands.assign(static_cast<size_t>(n), 1);
    return;
  }
  std::copy(boxed.begin(), boxed.end(), selection.order.get());
  selection.orderCount = count;
  int next = 0;
  BuildNode(selection, reach, 0, count, next);
  selection.nodeCount = next;
}

void GrassSelectedBands(const GrassBandSelection& selection, const std::vector<GrassBorderBand>& bands, int t,
                        std::vector<int>& out) {
  out.clear();
  const double* box = &selection.boxes[static_cast<size_t>(t) * 6];
  const double far = Largest(box);
  if (!(far <= kFar)) {
    for (int b = 0; b < static_cast<int>(bands.size()); ++b)
      if (!GrassBandPassesBox(bands[static_cast<size_t>(b)], box)) out.push_back(b);
    return;
  }
  const double r = QueryReach(box, far);
  double query[6];
  for (int i = 0; i < 3; ++i) {
    const double centre = (box[i] + box[3 + i]) * 0.5;
    query[i] = centre - r;
    query[3 + i] = centre + r;
  }
  // The tree is at most 32 levels deep (median splits of an int count).
  int stack[72];
  int top = 0;
  if (selection.nodeCount > 0) stack[top++] = 0;
  while (top > 0) {
    const GrassBandNode& node = selection.nodes[stack[--top]];
    bool meets = true;
    for (int i = 0; i < 3; ++i) meets = meets && node.box[i] <= query[3 + i] && query[i] <= node.box[3 + i];
    if (!meets) continue;
    if (node.count > 0) {
      for (int k = node.first; k < node.first + node.count; ++k) {
        const int b = selection.order[k];
        if (!GrassBandPassesBox(bands[static_cast<size_t>(b)], box)) out.push_back(b);
      }
    } else {
      stack[top++] = node.child2;
      stack[top++] = node.child1;
    }
  }
  for (int b : selection.loose)
    if (!GrassBandPassesBox(bands[static_cast<size_t>(b)], box)) out.push_back(b);
  std::sort(out.begin(), out.end());
}
