#include "core/light/light_falloff.h"

#include <cmath>

int LightGetIntensity(const LightRecord& light, const Vec3* point, const Vec3* normal, float& intensity,
                      Vec3* direction) {
  intensity = 0.0f;
  if (light.type == kLightDirectional) {
    float value = 1.0f;
    if (normal) {
      Vec3Dot(value, *normal, light.direction);
      if (value < 0.0f) value = 0.0f;
    }
    intensity = value;
    if (direction) *direction = light.direction;
    return 0;
  }
  if (light.type != kLightPoint && light.type != kLightSpot) return 1;
  if (!point) return 1;

  float dist;
  Vec3Distance(dist, *point, light.position);
  const float q = (dist * light.attenuation) * dist;
  float falloff;
  if (q < 1.0f) {
    falloff = 1.0f;  // an attenuation of 0 never falls off
  } else if (!(q < 256.0f)) {
    // Out of reach. A q that is not a number (an infinite attenuation on the
    // light's own position) is out of reach too rather than a NaN intensity
    // that would end up in the baked lightmaps.
    return 1;
  } else {
    falloff = 1.0f / q;
  }

  Vec3 toLight;
  Vec3Subtract(toLight, light.position, *point);
  Vec3Normalize(toLight, toLight);  // too short: stays unnormalised
  if (normal) {
    float facing;
    Vec3Dot(facing, *normal, toLight);
    falloff *= facing > 0.0f ? facing : 0.0f;
  }

  if (light.type == kLightPoint) {
    intensity = falloff;
  } else {
    float c;
    Vec3Dot(c, toLight, light.direction);
    if (c < 0.0f) c = 0.0f;
    if (c >= light.innerCosine) {
      intensity = falloff;
    } else if (c <= light.outerCosine) {
      return 1;
    } else {
      // Only reached with outer < c < inner, so the divisor is not zero and
      // the base lies in (0, 1).
      float base = 1.0f - (c - light.innerCosine) / (light.outerCosine - light.innerCosine);
      intensity = falloff * static_cast<float>(std::pow(static_cast<double>(base),
                                                        static_cast<double>(light.spotExponent)));
    }
  }
  if (direction) *direction = toLight;
  return 0;
}
