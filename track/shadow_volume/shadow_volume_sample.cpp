// The light of one shadow-volume cell: the mean over a regular grid of
// points inside it.
#include "track/lightmap/light_occluders.h"
#include "track/shadow_volume/shadow_volume.h"

float ShadowVolumeSampleCell(const OccluderScene& occluders, int n, const Vec3& cellOrigin, const Vec3& spacing) {
  if (n < kShadowMinSamples) n = kShadowMinSamples;
  const float halfX = spacing.x / 2, halfY = spacing.y / 2, halfZ = spacing.z / 2;
  float sum = 0.0f;
  for (int a = 0; a < n; ++a) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        // Each coordinate: step, then the cell's origin, then half a step,
        // added in that order in single precision.
        Vec3 point;
        point.x = static_cast<float>(k) * spacing.x + cellOrigin.x + halfX;
        point.y = static_cast<float>(j) * spacing.y + cellOrigin.y + halfY;
        point.z = static_cast<float>(a) * spacing.z + cellOrigin.z + halfZ;
        float light;
        LightSamplePoint(occluders, point, light);
        sum += light;
      }
    }
  }
  return sum / static_cast<float>(n * n * n);
}
