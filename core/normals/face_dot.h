// The dot-product tests of the smooth corner sums, and boxes that settle them
// for many face vectors at once. Internal to core/normals.
#pragma once

#include <algorithm>
#include <cmath>

#include "support/geometry.h"

// a . b as Vec3Dot forms it (single precision, x then y then z).
inline float FaceDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Whether two face tangents of one material and handedness average:
// cos = dot / (|a| |b|) above cosRight, with the lengths as Vec3Length gives
// them. Where a length is zero (a collapsed face) the quotient is taken as
// IEEE division gives it: +inf passes for a positive dot product, -inf and
// 0/0 do not. A positive dot product always passes (cosRight is below 0), so
// only the others are divided.
inline bool FaceTangentsAverage(const Vec3& a, float aLength, const Vec3& b, float bLength, float cosRight) {
  const float dot = FaceDot(a, b);
  if (dot > 0.0f) return true;
  const double lengths = static_cast<double>(aLength) * bLength;
  return lengths > 0.0 ? dot / lengths > cosRight : false;
}

// The box of a set of vectors, to tell a dot product with every one of them
// at once.
struct FaceBox {
  double lo[3], hi[3];
  bool finite;
  void Reset() {
    for (int k = 0; k < 3; ++k) lo[k] = INFINITY, hi[k] = -INFINITY;
    finite = true;
  }
  void Add(const Vec3& v) {
    const double c[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) finite = false;
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
};

// The range of FaceDot(a, b) over every b in the box, as single precision
// may form it: the box gives the lowest and highest exact values of a . b;
// the three roundings of the single-precision sum move them by at most
// 3 x 2^-24 of the magnitudes summed, and 1e-6 of them is added on either
// side. That bound holds while the products stay in the normal range of
// single precision: with magnitudes below 1e-30 (where a product may round
// to a subnormal or to zero) or above 1e30 (where it may overflow), or with a
// value that is not finite, the box tells nothing and the result is false;
// magnitude 0 is exact (every product is zero).
inline bool FaceDotRange(const Vec3& a, const FaceBox& box, double& low, double& high) {
  if (!box.finite) return false;
  const double c[3] = {a.x, a.y, a.z};
  double magnitude = 0.0;
  low = high = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(c[k])) return false;
    low += std::min(c[k] * box.lo[k], c[k] * box.hi[k]);
    high += std::max(c[k] * box.lo[k], c[k] * box.hi[k]);
    magnitude += std::fabs(c[k]) * std::max(std::fabs(box.lo[k]), std::fabs(box.hi[k]));
  }
  if (magnitude > 1e30 || (magnitude > 0.0 && magnitude < 1e-30)) return false;
  low -= 1e-6 * magnitude;
  high += 1e-6 * magnitude;
  return true;
}

// True when FaceDot(a, b) > limit for every b in the box. False says nothing.
inline bool FaceDotAbove(const Vec3& a, const FaceBox& box, double limit) {
  double low, high;
  return FaceDotRange(a, box, low, high) && low > limit;
}

// True when FaceDot(a, b) > limit is false for every b in the box. False
// says nothing.
inline bool FaceDotAtMost(const Vec3& a, const FaceBox& box, double limit) {
  double low, high;
  return FaceDotRange(a, box, low, high) && high <= limit;
}

// The longest vector a box can hold.
inline double FaceBoxLongest(const FaceBox& box) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += std::max(box.lo[k] * box.lo[k], box.hi[k] * box.hi[k]);
  return std::sqrt(sum);
}
