// Shadow rays through the occluder scene.
//
// The walk reads the four-wide tree (light_occluders.cpp): at each node it
// tests the ray against four boxes at once and pushes the children it meets
// on an explicit stack, nearest on top, so an occluder near the origin ends
// the walk early; no recursion, so no depth limit. A leaf holds up to four
// triangles, tested at once with the geometry kit's ray test
// (RayIntersectTriangleAhead) done lane by lane in the same operations and
// order, so every hit, weight and distance is bit for bit what that function
// gives. The order of the walk does not show in the result: a blocked ray is
// blocked whichever opaque hit comes first, and the partial hits kept are
// chosen by their triangles' place in the occluder tree, not by when the walk
// meets them.
//
// The box test is a slab test over [0, maxDistance] whose far end is widened
// by a few units in the last place: it may enter a box that a ray only grazes,
// never skip one that holds a hit (the triangle test decides). A direction
// component of 0 is taken as 1e-30 for the boxes only, which keeps the test
// free of 0 x infinity.
#include <emmintrin.h>

#include <cmath>
#include <vector>

#include "core/light/light_falloff.h"
#include "core/light/texel.h"
#include "track/lightmap/light_occluders.h"

namespace {

// The ray test's determinant threshold, 1e-4 compared in double precision:
// for a float det, -1e-4 < det < 1e-4 holds exactly when |det| <= this float
// (the largest float below 1e-4).
constexpr float kDeterminantLimit = static_cast<float>(kRayDeterminantEpsilon);
static_assert(static_cast<double>(kDeterminantLimit) < kRayDeterminantEpsilon,
              "the float limit must be the largest float below the threshold");

// Widening of the far end of a box interval: 1 + 2 gamma(3) of single
// precision covers the rounding of the slab products.
constexpr float kFarWidening = 1.0000004f;

constexpr int kLocalStack = 192;

inline __m128 Load(const float (&lanes)[4]) { return _mm_loadu_ps(lanes); }

struct BoxRay {
  __m128 origin[3];
  __m128 inverse[3];
  int nearSide[3];   // 0: the near plane is min (direction >= 0), 1: max
  __m128 tLow;
  __m128 tHigh;
};

BoxRay MakeBoxRay(const OccluderRay& ray) {
  BoxRay b;
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  for (int a = 0; a < 3; ++a) {
    float component = d[a];
    if (std::fabs(component) < 1e-30f) component = std::signbit(component) ? -1e-30f : 1e-30f;
    const float inverse = 1.0f / component;
    b.origin[a] = _mm_set1_ps(o[a]);
    b.inverse[a] = _mm_set1_ps(inverse);
    b.nearSide[a] = inverse < 0.0f ? 1 : 0;
  }
  b.tLow = _mm_setzero_ps();
  b.tHigh = _mm_set1_ps(ray.maxDistance * kFarWidening);
  return b;
}

// Bit k set when the ray meets child k's box; near receives the entry
// distances.
inline int BoxMask(const OccluderWideNode& node, const BoxRay& r, float (&near)[4]) {
  __m128 tNear = r.tLow, tFar = r.tHigh;
  for (int a = 0; a < 3; ++a) {
    const __m128 lo = Load(node.min[a]), hi = Load(node.max[a]);
    const __m128 nearPlane = r.nearSide[a] ? hi : lo;
    const __m128 farPlane = r.nearSide[a] ? lo : hi;
    tNear = _mm_max_ps(tNear, _mm_mul_ps(_mm_sub_ps(nearPlane, r.origin[a]), r.inverse[a]));
    tFar = _mm_min_ps(tFar, _mm_mul_ps(_mm_sub_ps(farPlane, r.origin[a]), r.inverse[a]));
  }
  _mm_storeu_ps(near, tNear);
  return _mm_movemask_ps(_mm_cmple_ps(tNear, _mm_mul_ps(tFar, _mm_set1_ps(kFarWidening))));
}

struct PacketHits {
  int mask;      // bit k: lane k hits within [minimum hit distance, max distance]
  float u[4];
  float v[4];
  float t[4];
};

// The geometry kit's Moeller-Trumbore test on four triangles at once, written
// operation for operation like RayIntersectTriangleAhead.
inline PacketHits PacketTest(const OccluderPacket& p, const OccluderRay& ray, float minimumDistance) {
  const __m128 dx = _mm_set1_ps(ray.direction.x), dy = _mm_set1_ps(ray.direction.y),
               dz = _mm_set1_ps(ray.direction.z);
  const __m128 e1x = Load(p.e1[0]), e1y = Load(p.e1[1]), e1z = Load(p.e1[2]);
  const __m128 e2x = Load(p.e2[0]), e2y = Load(p.e2[1]), e2z = Load(p.e2[2]);
  // p = direction x e2; det = e1 . p
  const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
  const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
  const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
  const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
  const __m128 absDet = _mm_andnot_ps(_mm_set1_ps(-0.0f), det);
  __m128 miss = _mm_cmple_ps(absDet, _mm_set1_ps(kDeterminantLimit));
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
  // s = origin - A; u = (s . p) inv
  const __m128 sx = _mm_sub_ps(_mm_set1_ps(ray.origin.x), Load(p.a[0]));
  const __m128 sy = _mm_sub_ps(_mm_set1_ps(ray.origin.y), Load(p.a[1]));
  const __m128 sz = _mm_sub_ps(_mm_set1_ps(ray.origin.z), Load(p.a[2]));
  const __m128 u =
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), inv);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmplt_ps(u, zero), _mm_cmpgt_ps(u, one)));
  // q = s x e1; v = (direction . q) inv; t = (e2 . q) inv
  const __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
  const __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
  const __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
  const __m128 v =
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), inv);
  miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmplt_ps(v, zero), _mm_cmpgt_ps(_mm_add_ps(u, v), one)));
  const __m128 t =
      _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
  // Behind the origin, nearer than the minimum distance, beyond the light.
  miss = _mm_or_ps(miss, _mm_cmplt_ps(t, zero));
  miss = _mm_or_ps(miss, _mm_cmplt_ps(t, _mm_set1_ps(minimumDistance)));
  miss = _mm_or_ps(miss, _mm_cmpgt_ps(t, _mm_set1_ps(ray.maxDistance)));
  PacketHits hits;
  hits.mask = ~_mm_movemask_ps(miss) & 0xF;
  if (hits.mask != 0) {
    _mm_storeu_ps(hits.u, u);
    _mm_storeu_ps(hits.v, v);
    _mm_storeu_ps(hits.t, t);
  }
  return hits;
}

// How one hit counts: returns true when it blocks the ray; records a partial
// hit while there is room.
bool TakeHit(const OccluderScene& scene, OccluderRay& ray, int triangle, float u, float v, float t) {
  if (scene.triangleClass[triangle] == kOccluderOpaque) return true;
  const OccluderTriangle& tri = scene.triangles[triangle];
  const float wA = 1.0f - u - v, wB = u, wC = v;
  const float texU = wA * tri.u[0] + wB * tri.u[1] + wC * tri.u[2];
  const float texV = wA * tri.v[0] + wB * tri.v[1] + wC * tri.v[2];
  // The class says the material's bitmap exists and has pixels.
  const Bitmap& bitmap = scene.bitmaps[scene.materials[tri.material].diffuseBitmap - 1];
  uint32_t texel;
  BitmapFetchTexel(bitmap, texU, texV, texel);
  const uint32_t alpha = texel >> 24;
  if (alpha == 255) return true;
  if (alpha == 0) return false;
  // Keep the hits of the triangles that come first in the occluder tree,
  // in that order.
  int at = ray.hitCount;
  while (at > 0 && ray.hitTriangles[at - 1] > triangle) --at;
  if (at == kOccluderMaxHits) return false;
  const int last = ray.hitCount < kOccluderMaxHits ? ray.hitCount : kOccluderMaxHits - 1;
  for (int k = last; k > at; --k) {
    ray.hits[k] = ray.hits[k - 1];
    ray.hitTriangles[k] = ray.hitTriangles[k - 1];
  }
  ray.hits[at].distance = t;
  ray.hits[at].transmission = static_cast<float>(1.0 - static_cast<double>(alpha) / 255.0);
  ray.hitTriangles[at] = triangle;
  if (ray.hitCount < kOccluderMaxHits) ++ray.hitCount;
  return false;
}

}  // namespace

bool LightIntersectBox(const Vec3& min, const Vec3& max, const Vec3& origin, const Vec3& direction, Vec3& point) {
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  float candidate[3];
  bool between[3];
  for (int a = 0; a < 3; ++a) {
    between[a] = false;
    if (o[a] < lo[a]) {
      candidate[a] = lo[a];
    } else if (o[a] > hi[a]) {
      candidate[a] = hi[a];
    } else {
      between[a] = true;
      candidate[a] = 0.0f;
    }
  }
  if (between[0] && between[1] && between[2]) return true;
  double t[3];
  for (int a = 0; a < 3; ++a)
    t[a] = (!between[a] && d[a] != 0.0f) ? (static_cast<double>(candidate[a]) - o[a]) / d[a] : -1.0;
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (t[a] > t[axis]) axis = a;
  if (t[axis] < 0.0) return false;
  float hit[3];
  for (int a = 0; a < 3; ++a) {
    if (a == axis) {
      hit[a] = candidate[a];
      continue;
    }
    hit[a] = static_cast<float>(o[a] + t[axis] * d[a]);
    if (hit[a] < lo[a] || hit[a] > hi[a]) return false;
  }
  Vec3Set(point, hit[0], hit[1], hit[2]);
  return true;
}

int LightTraceRay(const OccluderScene& scene, OccluderRay& ray) {
  if (scene.wideNodeCount == 0) return 0;
  const BoxRay boxRay = MakeBoxRay(ray);
  int local[kLocalStack];
  std::vector<int> large;
  int* stack = local;
  if (scene.walkStackSize > kLocalStack) {
    large.resize(scene.walkStackSize);
    stack = large.data();
  }
  int top = 0;
  stack[top++] = 0;  // the root wide node
  while (top > 0) {
    const int item = stack[--top];
    if (item >= 0) {
      const OccluderWideNode& node = scene.wideNodes[item];
      float near[4];
      const int mask = BoxMask(node, boxRay, near);
      // The children met, farthest pushed first.
      int order[4], count = 0;
      for (int k = 0; k < 4; ++k) {
        if ((mask & (1 << k)) == 0) continue;
        int at = count++;
        while (at > 0 && near[order[at - 1]] < near[k]) {
          order[at] = order[at - 1];
          --at;
        }
        order[at] = k;
      }
      for (int k = 0; k < count; ++k) stack[top++] = node.child[order[k]];
      continue;
    }
    const OccluderPacket& packet = scene.packets[-(item + 1)];
    const PacketHits hits = PacketTest(packet, ray, scene.minimumHitDistance);
    for (int lane = 0; lane < 4; ++lane) {
      if ((hits.mask & (1 << lane)) == 0) continue;
      if (TakeHit(scene, ray, packet.triangle[lane], hits.u[lane], hits.v[lane], hits.t[lane])) return 1;
    }
  }
  return 0;
}

int LightComputeTransmission(float& transmission, const Vec3& origin, const Vec3& direction, float maxDistance,
                             const OccluderScene& scene) {
  OccluderRay ray;
  ray.origin = origin;
  ray.direction = direction;
  ray.maxDistance = maxDistance;
  ray.hitCount = 0;
  if (LightTraceRay(scene, ray) != 0) {
    transmission = 0.0f;
    return 0;
  }
  // Farthest hit first: each position in turn takes every later entry with a
  // larger distance.
  for (int p = 0; p < ray.hitCount; ++p)
    for (int q = p + 1; q < ray.hitCount; ++q)
      if (ray.hits[q].distance > ray.hits[p].distance) {
        const OccluderHit swap = ray.hits[p];
        ray.hits[p] = ray.hits[q];
        ray.hits[q] = swap;
      }
  float product = 1.0f;
  for (int i = 0; i < ray.hitCount; ++i) product *= ray.hits[i].transmission;
  transmission = product > 1.0f ? 1.0f : product;
  return 0;
}

int LightSamplePoint(const OccluderScene& scene, const Vec3& point, float& light) {
  float best = 0.0f;
  for (int i = 0; i < scene.lightCount; ++i) {
    const LightRecord& record = scene.lights[i];
    float intensity;
    Vec3 direction;
    if (LightGetIntensity(record, &point, nullptr, intensity, &direction) != 0) continue;
    // A ray that could at best bring what another light already brings is
    // not traced: intensity x transmission never exceeds the intensity.
    if (!(intensity > best)) continue;
    // Point and spot lights stop at the light: the ray's direction has the
    // length of one scene unit (or the light's whole distance when the point
    // all but touches it), so the light lies at distance / length.
    float maxDistance = INFINITY;
    if (record.type != kLightDirectional) {
      float distance, length;
      Vec3Distance(distance, point, record.position);
      Vec3Length(length, direction);
      if (!(length > 0.0f)) {
        best = intensity;  // at the light itself: nothing can stand between
        continue;
      }
      maxDistance = distance / length;
    }
    float transmission;
    LightComputeTransmission(transmission, point, direction, maxDistance, scene);
    if (transmission < 0.0f) transmission = 0.0f;
    const float contribution = intensity * transmission;
    if (contribution > best) best = contribution;
  }
  light = best;
  return 0;
}
