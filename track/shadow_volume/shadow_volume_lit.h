// Boxes of the shadow volume that certainly get full light, found without
// tracing a ray through them.
//
// A point gets light exactly 1 from LightSamplePoint when a directional light
// reaches it unblocked (intensity 1, transmission 1) and no light can bring
// more than 1. The test sweeps the box toward each directional light through
// the boxes of the occluder walk's tree (OccluderScene::wideNodes): when the
// swept box, widened by a margin, meets no leaf's box, no shadow ray from any
// point of the box toward that light enters a leaf, so none of them meets a
// triangle. The margin (1e-4 of the largest coordinate in play, plus 1e-4)
// is far wider than the rounding of the walk's box test (a few units in the
// last place of the distances), so the answer never differs from what the
// rays would give; it only lets some boxes be sampled that need not be.
//
// Reentrant: FullyLit only reads.
#pragma once

#include <vector>

#include "core/scene.h"

struct OccluderScene;

class ShadowLitBoxes {
 public:
  // Over the occluders and their lights. Every box asked about later must
  // lie within [boundsMin, boundsMax] (it sets the margin).
  ShadowLitBoxes(const OccluderScene& occluders, const Vec3& boundsMin, const Vec3& boundsMax);

  // True when every point in [lo, hi] gets light exactly 1. False says
  // nothing (the points must be sampled).
  bool FullyLit(const Vec3& lo, const Vec3& hi) const;

 private:
  bool SweepMeetsLeaf(const double (&lo)[3], const double (&hi)[3], const double (&direction)[3]) const;

  const OccluderScene& occluders_;
  std::vector<double> directions_;   // x, y, z of each directional light the test may use
  double margin_ = 0.0;
};
