// Light that one LightRecord brings to a point.
//
// Units are the scene's (metres once the unit scale is applied); directions
// point from the lit point toward the light. Pure functions without state.
#pragma once

#include "core/scene.h"
#include "support/geometry.h"

// Intensity (0 to 1) of the light at point, for a surface with the given
// normal (null: no orientation). Sets intensity to 0 first.
// - Directional (type 0): 1, or max(0, normal . direction) with a normal; the
//   point is not used. direction (when not null) receives the light's direction.
// - Point (1) and spot (2): need a point. q = (distance x attenuation) x
//   distance; falloff 1 when q < 1, 1 / q while q < 256; from q = 256 on (or
//   when q is not a number) the light does not reach. L = the unit vector toward
//   the light (unnormalised when nearer than kNormalizeMinLength); with a
//   normal the falloff is
//   multiplied by max(0, normal . L). A spot scales it by its cone: 1 from
//   c = max(0, L . direction) >= innerCosine, 0 (not reached) at c <= outerCosine,
//   pow(1 - (c - inner) / (outer - inner), spotExponent) between.
//   direction (when not null) receives L.
// Returns 0 with the intensity; 1 with intensity 0 when the light does not
// reach the point, a point or spot light is asked without a point, or the type
// is none of the three (nothing written to direction then).
int LightGetIntensity(const LightRecord& light, const Vec3* point, const Vec3* normal, float& intensity,
                      Vec3* direction);

// The lighting code's name for TriangleAreaFloatEdges (support/geometry.h).
inline double LightComputeTriangleArea(const Vec3& a, const Vec3& b, const Vec3& c) {
  return TriangleAreaFloatEdges(a, b, c);
}
