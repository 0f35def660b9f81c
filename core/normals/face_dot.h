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

// True when FaceDot(a, b) > limit for every b in the box. The box gives the
// lowest exact value of a . b; the three roundings of the single-precision
// sum move it by at most 3 x 2^-24 of the magnitudes summed, and 1e-6 of them
// is kept clear of the limit. That bound holds while the products stay in
// the normal range of single precision: with magnitudes below 1e-30 (where
// a product may round to a subnormal or to zero) or above 1e30 (where it may
// overflow) the box tells nothing; magnitude 0 is exact (every product is
// zero). False says nothing.
inline bool FaceDotAbove(const Vec3& a, const FaceBox& box, double limit) {
  if (!box.finite) return false;
  const double c[3] = {a.x, a.y, a.z};
  double low = 0.0, magnitude = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(c[k])) return false;
    low += std::min(c[k] * box.lo[k], c[k] * box.hi[k]);
    magnitude += std::fabs(c[k]) * std::max(std::fabs(box.lo[k]), std::fabs(box.hi[k]));
  }
  if (magnitude > 1e30 || (magnitude > 0.0 && magnitude < 1e-30)) return false;
  return low - 1e-6 * magnitude > limit;
}

// True when FaceDot(a, b) > limit is false for every b in the box (the
// highest exact value, with the same room for rounding, is at most the
// limit), within the same range of magnitudes. False says nothing.
inline bool FaceDotAtMost(const Vec3& a, const FaceBox& box, double limit) {
  if (!box.finite) return false;
  const double c[3] = {a.x, a.y, a.z};
  double high = 0.0, magnitude = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(c[k])) return false;
    high += std::max(c[k] * box.lo[k], c[k] * box.hi[k]);
    magnitude += std::fabs(c[k]) * std::max(std::fabs(box.lo[k]), std::fabs(box.hi[k]));
  }
  if (magnitude > 1e30 || (magnitude > 0.0 && magnitude < 1e-30)) return false;
  return high + 1e-6 * magnitude <= limit;
}

// The longest vector a box can hold.
inline double FaceBoxLongest(const FaceBox& box) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += std::max(box.lo[k] * box.lo[k], box.hi[k] * box.hi[k]);
  return std::sqrt(sum);
}
