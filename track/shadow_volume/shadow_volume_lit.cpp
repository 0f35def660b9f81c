// Fully lit boxes of the shadow volume (see the header for why the answer is
// exact).
#include "track/shadow_volume/shadow_volume_lit.h"

#include <cmath>

#include "track/lightmap/light_occluders.h"

namespace {

// Relative width of the margin, against the largest coordinate in play. The
// walk's box distances are off by at most about 1e-6 of the distance (three
// roundings of single precision, and its far-end widening of 4.8e-7); a
// point of a cell may be off its box by the rounding of its coordinates.
constexpr double kMarginScale = 1e-4;

// A directional light is used only when its direction has a component of at
// least this size: the walk replaces components below 1e-30 by 1e-30, which
// bends a ray by a negligible amount only while the ray's distances stay
// moderate.
constexpr double kSmallestDirection = 1e-3;

constexpr int kLocalStack = 192;

double Largest(double a, float b) {
  const double m = std::fabs(static_cast<double>(b));
  return m > a ? m : a;
}

}  // namespace

ShadowLitBoxes::ShadowLitBoxes(const OccluderScene& occluders, const Vec3& boundsMin, const Vec3& boundsMax)
    : occluders_(occluders) {
  // No light may bring more than 1: a spot light with a negative exponent can
  // (its cone factor grows above 1), so no box counts as fully lit.
  for (int i = 0; i < occluders.lightCount; ++i) {
    const LightRecord& light = occluders.lights[i];
    if (light.type == kLightSpot && light.spotExponent < 0.0f) return;
  }
  double largest = 0.0;
  largest = Largest(largest, boundsMin.x);
  largest = Largest(largest, boundsMin.y);
  largest = Largest(largest, boundsMin.z);
  largest = Largest(largest, boundsMax.x);
  largest = Largest(largest, boundsMax.y);
  largest = Largest(largest, boundsMax.z);
  if (occluders.wideNodeCount > 0) {
    const OccluderWideNode& root = occluders.wideNodes[0];
    for (int k = 0; k < 4; ++k)
      for (int a = 0; a < 3; ++a) {
        if (!(root.min[a][k] <= root.max[a][k])) continue;  // an unused lane's empty box
        largest = Largest(largest, root.min[a][k]);
        largest = Largest(largest, root.max[a][k]);
      }
  }
  if (!std::isfinite(largest)) return;
  margin_ = kMarginScale * (largest + 1.0);
  for (int i = 0; i < occluders.lightCount; ++i) {
    const LightRecord& light = occluders.lights[i];
    if (light.type != kLightDirectional) continue;
    const double d[3] = {light.direction.x, light.direction.y, light.direction.z};
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) continue;
    if (std::fabs(d[0]) < kSmallestDirection && std::fabs(d[1]) < kSmallestDirection &&
        std::fabs(d[2]) < kSmallestDirection)
      continue;
    directions_.insert(directions_.end(), d, d + 3);
  }
}

bool ShadowLitBoxes::FullyLit(const Vec3& lo, const Vec3& hi) const {
  if (directions_.empty()) return false;
  const double l[3] = {lo.x - margin_, lo.y - margin_, lo.z - margin_};
  const double h[3] = {hi.x + margin_, hi.y + margin_, hi.z + margin_};
  for (size_t i = 0; i < directions_.size(); i += 3) {
    const double d[3] = {directions_[i], directions_[i + 1], directions_[i + 2]};
    if (!SweepMeetsLeaf(l, h, d)) return true;
  }
  return false;
}

// Whether the box [lo, hi] swept along direction (distances 0 to infinity)
// meets the box of a leaf of the walk's tree, widened by the margin. The
// swept box meets a box A when some t >= 0 puts t x direction inside
// [A.min - hi, A.max - lo].
bool ShadowLitBoxes::SweepMeetsLeaf(const double (&lo)[3], const double (&hi)[3],
                                    const double (&direction)[3]) const {
  if (occluders_.wideNodeCount == 0) return false;
  // Each step pops one node and pushes at most four: the walk's own bound.
  int local[kLocalStack];
  std::vector<int> large;
  int* stack = local;
  if (occluders_.walkStackSize > kLocalStack) {
    large.resize(occluders_.walkStackSize);
    stack = large.data();
  }
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const OccluderWideNode& node = occluders_.wideNodes[stack[--top]];
    for (int k = 0; k < 4; ++k) {
      double tLow = 0.0, tHigh = INFINITY;
      bool meets = true;
      for (int a = 0; a < 3 && meets; ++a) {
        const float boxMin = node.min[a][k], boxMax = node.max[a][k];
        if (std::isnan(boxMin) || std::isnan(boxMax)) break;  // cannot tell: counts as met
        if (boxMin > boxMax) {
          meets = false;  // an unused lane's empty box
          break;
        }
        const double low = boxMin - margin_ - hi[a], high = boxMax + margin_ - lo[a];
        const double d = direction[a];
        if (d == 0.0) {
          meets = low <= 0.0 && high >= 0.0;
          continue;
        }
        double t1 = low / d, t2 = high / d;
        if (d < 0.0) {
          const double swap = t1;
          t1 = t2;
          t2 = swap;
        }
        if (t1 > tLow) tLow = t1;
        if (t2 < tHigh) tHigh = t2;
        meets = tLow <= tHigh;
      }
      if (!meets) continue;
      const int child = node.child[k];
      if (child < 0) return true;  // a leaf's triangles could be tested
      stack[top++] = child;
    }
  }
  return false;
}
