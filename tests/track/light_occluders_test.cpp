#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/light/light_falloff.h"
#include "core/light/texel.h"
#include "light_scene.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"

namespace {

// An occluder scene built from a test scene and freed with the test.
struct Occluders {
  OccluderScene scene = {};
  explicit Occluders(TestLightScene& s, float minimumHitDistance = 0.0f) {
    s.Finish();
    EXPECT_EQ(LightBuildOccluders(scene, s.objectCount(), s.objects(), s.materialCount(), s.materials(),
                                  s.bitmapCount(), s.bitmaps(), s.lightCount(), s.lights()),
              0);
    scene.minimumHitDistance = minimumHitDistance;
  }
  ~Occluders() { LightFreeOccluders(scene); }
  float Light(float x, float y, float z) const {
    float light = -1.0f;
    EXPECT_EQ(LightSamplePoint(scene, Vec3{x, y, z}, light), 0);
    return light;
  }
  float Transmission(const Vec3& origin, const Vec3& direction, float maxDistance = INFINITY) const {
    float t = -1.0f;
    LightComputeTransmission(t, origin, direction, maxDistance, scene);
    return t;
  }
};

float PassesAlpha(int alpha) { return static_cast<float>(1.0 - alpha / 255.0); }

TEST(Occluders, ObjectsNamedAsTrackDecalSkidsOrHiddenCastNoShadow) {
  TestLightScene s;
  const int opaque = s.AddMaterial(0);
  // Lower case counts: the markers are compared on the upper-cased name.
  for (const char* name : {"trk_asph_main", "Wall_decal_01", "INVISIBLE_box", "skids_turn1"}) {
    int o = s.AddObject(name);
    s.AddFloor(o, -10, -10, 10, 10, 5, opaque);
  }
  s.AddLight(DirectionalLight(0, 1, 0));
  s.AddLight(PointLight({0, 3, 0}, 0.5f));
  Occluders occluders(s);
  EXPECT_EQ(occluders.scene.triangleCount, 0);
  EXPECT_EQ(occluders.scene.vertexCount, 0);
  // Nothing shadows: the largest intensity of the two lights.
  EXPECT_EQ(occluders.Light(0, 0, 0), 1.0f);
}

TEST(Occluders, VerticesThatNoTriangleUsesAreDropped) {
  TestLightScene s;
  const int o = s.AddObject("Barrier");
  s.AddFloor(o, 0, 0, 1, 1, 2, s.AddMaterial(0));
  s.Finish();
  // Add a vertex that no triangle names.
  std::vector<Vec3> vertices(s.objects()[o].vertices, s.objects()[o].vertices + s.objects()[o].vertexCount);
  vertices.insert(vertices.begin(), Vec3{99, 99, 99});
  std::vector<Triangle> triangles(s.objects()[o].triangles, s.objects()[o].triangles + 2);
  for (Triangle& t : triangles)
    for (int& c : t.corners) ++c;
  s.objects()[o].vertices = vertices.data();
  s.objects()[o].vertexCount = static_cast<int>(vertices.size());
  s.objects()[o].triangles = triangles.data();
  OccluderScene scene = {};
  ASSERT_EQ(LightBuildOccluders(scene, 1, s.objects(), 1, s.materials(), 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(scene.vertexCount, 6);
  EXPECT_EQ(scene.triangleCount, 2);
  EXPECT_EQ(scene.nodeCount, 3);
  for (int v = 0; v < scene.vertexCount; ++v) EXPECT_NE(scene.vertices[v].x, 99.0f);
  LightFreeOccluders(scene);
  EXPECT_EQ(scene.nodes, nullptr);
  EXPECT_EQ(scene.triangleCount, 0);
}

TEST(Occluders, RoofShadowsWhatLiesBelowIt) {
  TestLightScene s;
  const int roof = s.AddObject("Roof");
  s.AddFloor(roof, -1, -1, 1, 1, 3, s.AddMaterial(0));
  s.AddLight(DirectionalLight(0, 1, 0));
  Occluders occluders(s);
  EXPECT_EQ(occluders.Light(0, 0, 0), 0.0f);   // under the roof
  EXPECT_EQ(occluders.Light(5, 0, 0), 1.0f);   // beside it
  EXPECT_EQ(occluders.Light(0, 4, 0), 1.0f);   // above it: the roof is behind the ray
}

TEST(Occluders, SemiTransparentLayersMultiply) {
  TestLightScene s;
  const int half = s.AddMaterial(s.AddBitmap(128));
  const int quarter = s.AddMaterial(s.AddBitmap(64));
  const int clear = s.AddMaterial(s.AddBitmap(0));
  const int solid = s.AddMaterial(s.AddBitmap(255));
  const int layers = s.AddObject("Canopy");
  s.AddFloor(layers, -1, -1, 1, 1, 2, half);
  s.AddFloor(layers, 10, -1, 12, 1, 2, half);
  s.AddFloor(layers, 10, -1, 12, 1, 4, quarter);
  s.AddFloor(layers, 20, -1, 22, 1, 2, clear);
  s.AddFloor(layers, 30, -1, 32, 1, 2, half);
  s.AddFloor(layers, 30, -1, 32, 1, 4, solid);
  s.AddLight(DirectionalLight(0, 1, 0));
  Occluders occluders(s);
  // (Points off the floors' diagonals, where a ray would meet both triangles.)
  EXPECT_EQ(occluders.Light(0, 0, 0.5f), PassesAlpha(128));
  // Farthest first: the layer at height 4, then the one at 2.
  EXPECT_EQ(occluders.Light(11, 0, 0.5f), (1.0f * PassesAlpha(64)) * PassesAlpha(128));
  EXPECT_EQ(occluders.Light(21, 0, 0.5f), 1.0f);  // alpha 0 is no hit
  EXPECT_EQ(occluders.Light(31, 0, 0.5f), 0.0f);  // alpha 255 blocks, partial hits or not
}

TEST(Occluders, OnlyTenPartialHitsCountButAnOpaqueOneBeyondThemStillBlocks) {
  TestLightScene s;
  const int half = s.AddMaterial(s.AddBitmap(128));
  const int opaque = s.AddMaterial(0);
  const int stack = s.AddObject("Forest");
  for (int i = 0; i < 12; ++i) s.AddFloor(stack, -1, -1, 1, 1, 1.0f + i, half);
  s.AddFloor(stack, 9, -1, 11, 1, 20, opaque);
  for (int i = 0; i < 12; ++i) s.AddFloor(stack, 9, -1, 11, 1, 1.0f + i, half);
  s.AddLight(DirectionalLight(0, 1, 0));
  Occluders occluders(s);
  float ten = 1.0f;
  for (int i = 0; i < 10; ++i) ten *= PassesAlpha(128);
  EXPECT_EQ(occluders.Light(0, 0, 0.5f), ten);
  EXPECT_EQ(occluders.Light(10, 0, 0.5f), 0.0f);
}

TEST(Occluders, HitsNearerThanTheMinimumDistanceAreIgnored) {
  TestLightScene s;
  const int ground = s.AddObject("Ground");
  s.AddFloor(ground, -5, -5, 5, 5, 0, s.AddMaterial(0));
  s.AddLight(DirectionalLight(0.3f, 1, 0.2f));
  Occluders touching(s, 0.0f);
  // A sample on the ground meets the ground itself at t = 0 ...
  EXPECT_EQ(touching.Light(1, 0, 1), 0.0f);
  // ... unless hits that near are ignored.
  Occluders ignoring(s, 0.05f);
  EXPECT_EQ(ignoring.Light(1, 0, 1), 1.0f);
}

TEST(Occluders, PointAndSpotLightsAreNotShadowedByWhatLiesBeyondThem) {
  struct Case {
    float roofHeight;
    float light;
  } cases[] = {{3.0f, 0.0f}, {7.0f, 1.0f}};
  for (const Case& c : cases) {
    for (int type : {kLightPoint, kLightSpot}) {
      TestLightScene s;
      const int roof = s.AddObject("Roof");
      s.AddFloor(roof, -2, -2, 2, 2, c.roofHeight, s.AddMaterial(0));
      if (type == kLightPoint)
        s.AddLight(PointLight({0, 5, 0}, 0.0f));
      else
        s.AddLight(SpotLight({0, 5, 0}, {0, 1, 0}, 0.0f, 0.9f, 0.5f, 1.0f));
      Occluders occluders(s);
      EXPECT_EQ(occluders.Light(0, 0, 0), c.light) << "roof at " << c.roofHeight << ", light type " << type;
    }
  }
}

TEST(Occluders, TheBrightestLightWinsLightsDoNotAdd) {
  TestLightScene s;
  const int roof = s.AddObject("Roof");
  s.AddFloor(roof, -1, -1, 1, 1, 3, s.AddMaterial(0));
  s.AddLight(DirectionalLight(0, 1, 0));                 // blocked by the roof
  s.AddLight(PointLight({4, 0, 0}, 1.0f / 4.0f));        // distance 4: q = 4, intensity 1/4
  s.AddLight(PointLight({-3, 0, 0}, 1.0f / 2.0f));       // distance 3: q = 4.5
  Occluders occluders(s);
  EXPECT_EQ(occluders.Light(0, 0, 0), 0.25f);
  // A light out of reach (q >= 256) gives nothing.
  TestLightScene far;
  far.AddLight(PointLight({16, 0, 0}, 1.0f));
  Occluders none(far);
  EXPECT_EQ(none.Light(0, 0, 0), 0.0f);
  TestLightScene dark;
  Occluders noLights(dark);
  EXPECT_EQ(noLights.Light(0, 0, 0), 0.0f);
}

TEST(Occluders, UnusableBitmapsAndMaterialsCountAsOpaque) {
  // Each case: a roof whose material cannot give an alpha. Light must not
  // leak through it.
  for (int fault = 0; fault < 3; ++fault) {
    TestLightScene s;
    s.AddBitmap(0);  // a clear bitmap, number 1
    const int empty = s.AddEmptyBitmap();
    int material = 0;
    if (fault == 0) material = s.AddMaterial(empty);       // bitmap without pixels
    if (fault == 1) material = s.AddMaterial(9);           // bitmap number out of range
    if (fault == 2) material = 5;                          // material index out of range
    if (fault == 2) s.AddMaterial(1);
    const int roof = s.AddObject("Roof");
    s.AddFloor(roof, -1, -1, 1, 1, 3, material);
    s.AddLight(DirectionalLight(0, 1, 0));
    Occluders occluders(s);
    EXPECT_EQ(occluders.Light(0, 0, 0), 0.0f) << "fault " << fault;
  }
}

TEST(Occluders, DeepTreesNeedNoRecursion) {
  // Plates at x = 2^i, each a tenth as tall as its distance: the occluder
  // tree peels off the farthest plate at every split, so it is as deep as
  // there are plates (the tiny ones are never hit: the ray test's threshold
  // is absolute). The order of its triangles still decides which ten partial
  // hits count.
  TestLightScene s;
  const int half = s.AddMaterial(s.AddBitmap(128));
  const int opaque = s.AddMaterial(0);
  const int plates = s.AddObject("Fence");
  for (int i = -100; i <= 40; ++i) {
    const float x = std::ldexp(1.0f, i), h = x * 0.1f;
    s.AddTriangle(plates, {x, -h, -h}, {x, h, -h}, {x, 0, h}, i == 40 ? opaque : half);
  }
  Occluders occluders(s);
  EXPECT_EQ(occluders.scene.nodeCount, 2 * 141 - 1);
  float ten = 1.0f;
  for (int i = 0; i < 10; ++i) ten *= PassesAlpha(128);
  for (int stack : {occluders.scene.walkStackSize, 1000}) {
    // A walk that may need more stack than the walk keeps on the call stack
    // takes it from the heap: same results.
    occluders.scene.walkStackSize = stack;
    EXPECT_EQ(occluders.Transmission({0, 0, 0}, {1, 0, 0}, std::ldexp(1.0f, 39)), ten);
    EXPECT_EQ(occluders.Transmission({0, 0, 0}, {1, 0, 0}), 0.0f);
  }
}

TEST(Occluders, BoxTestAgainstCandidatePlanes) {
  const Vec3 lo = {0, 0, 0}, hi = {2, 2, 2};
  Vec3 point = {-7, -7, -7};
  // Origin inside: always met, point untouched.
  EXPECT_TRUE(LightIntersectBox(lo, hi, {1, 1, 1}, {0, 0, 1}, point));
  EXPECT_EQ(point.x, -7.0f);
  // From below along +y: enters through y = 0.
  EXPECT_TRUE(LightIntersectBox(lo, hi, {1, -3, 0.5f}, {0, 1, 0}, point));
  EXPECT_EQ(point.x, 1.0f);
  EXPECT_EQ(point.y, 0.0f);
  EXPECT_EQ(point.z, 0.5f);
  // Pointing away, and passing beside.
  EXPECT_FALSE(LightIntersectBox(lo, hi, {1, -3, 0.5f}, {0, -1, 0}, point));
  EXPECT_FALSE(LightIntersectBox(lo, hi, {3, -3, 0.5f}, {0, 1, 0}, point));
  // No upper limit on t: a box far along the ray is met.
  EXPECT_TRUE(LightIntersectBox(lo, hi, {1, -3e6f, 1}, {0, 1, 0}, point));
  // Equal t on x and y: x, the lower axis, is chosen; the entry is the corner edge.
  EXPECT_TRUE(LightIntersectBox(lo, hi, {-1, -1, 1}, {1, 1, 0}, point));
  EXPECT_EQ(point.x, 0.0f);
  EXPECT_EQ(point.y, 0.0f);
}

// The rules of a shadow ray applied to every triangle in the scene's order
// (the depth-first leaf order of its tree), with no boxes at all: what the
// walk must find, hit for hit.
int ReferenceTrace(const OccluderScene& scene, OccluderRay& ray) {
  for (int i = 0; i < scene.triangleCount; ++i) {
    const OccluderTriangle& tri = scene.triangles[i];
    float w0, w1, w2, t;
    if (RayIntersectTriangleAhead(ray.origin, ray.direction, scene.vertices[tri.corners[0]],
                                  scene.vertices[tri.corners[1]], scene.vertices[tri.corners[2]], w0, w1, w2,
                                  t) != 0)
      continue;
    if (t < scene.minimumHitDistance || t > ray.maxDistance) continue;
    if (tri.material < 0 || tri.material >= scene.materialCount) return 1;
    const int bitmap = scene.materials[tri.material].diffuseBitmap;
    if (bitmap < 1 || bitmap > scene.bitmapCount) return 1;
    uint32_t texel;
    if (BitmapFetchTexel(scene.bitmaps[bitmap - 1], w0 * tri.u[0] + w1 * tri.u[1] + w2 * tri.u[2],
                         w0 * tri.v[0] + w1 * tri.v[1] + w2 * tri.v[2], texel) != 0)
      return 1;
    const uint32_t alpha = texel >> 24;
    if (alpha == 255) return 1;
    if (alpha == 0 || ray.hitCount == kOccluderMaxHits) continue;
    ray.hits[ray.hitCount++] = {t, static_cast<float>(1.0 - alpha / 255.0)};
  }
  return 0;
}

struct RandomRays {
  TestLightScene s;
  std::vector<OccluderRay> rays;
};

// A cluttered scene: small triangles of every hit class spread through a
// 20-unit cube (opaque, one alpha, alpha varying per texel, clear, bad
// bitmap), and rays from inside it in every direction, some ending short.
void MakeRandomScene(RandomRays& r, uint32_t seed) {
  std::mt19937 rng(seed);
  auto unit = [&rng] { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); };
  std::vector<uint8_t> mottled(8 * 8);
  for (uint8_t& a : mottled) a = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : (rng() % 4 == 0 ? 255 : rng() % 256));
  const int materials[] = {r.s.AddMaterial(0), r.s.AddMaterial(r.s.AddBitmap(100)),
                           r.s.AddMaterial(r.s.AddBitmap(8, 8, mottled)), r.s.AddMaterial(r.s.AddBitmap(0)),
                           r.s.AddMaterial(r.s.AddEmptyBitmap())};
  for (int o = 0; o < 6; ++o) {
    const int object = r.s.AddObject("Clutter" + std::to_string(o));
    for (int i = 0; i < 600; ++i) {
      const Vec3 a = {unit() * 20, unit() * 20, unit() * 20};
      const float size = 0.3f + unit() * 2.0f;
      const Vec3 b = {a.x + (unit() - 0.5f) * size, a.y + (unit() - 0.5f) * size, a.z + (unit() - 0.5f) * size};
      const Vec3 c = {a.x + (unit() - 0.5f) * size, a.y + (unit() - 0.5f) * size, a.z + (unit() - 0.5f) * size};
      const int material = (rng() % 10 < 4) ? materials[0] : materials[1 + rng() % 4];
      r.s.AddTriangle(object, a, b, c, material, unit() * 3, unit() * 3, unit() * 3, unit() * 3, unit() * 3,
                      unit() * 3);
    }
  }
  // A dense cloud of semi-transparent leaves in the middle: rays through it
  // meet more partial hits than a ray keeps.
  const int cloud = r.s.AddObject("Cloud");
  for (int i = 0; i < 2500; ++i) {
    const Vec3 a = {8 + unit() * 4, 8 + unit() * 4, 8 + unit() * 4};
    const Vec3 b = {a.x + 2 * unit() - 1, a.y + 2 * unit() - 1, a.z + 2 * unit() - 1};
    const Vec3 c = {a.x + 2 * unit() - 1, a.y + 2 * unit() - 1, a.z + 2 * unit() - 1};
    r.s.AddTriangle(cloud, a, b, c, materials[1], unit() * 3, unit() * 3, unit() * 3, unit() * 3,
                    unit() * 3, unit() * 3);
  }
  for (int i = 0; i < 12000; ++i) {
    OccluderRay ray = {};
    ray.origin = {unit() * 22 - 1, unit() * 22 - 1, unit() * 22 - 1};
    Vec3 d = {unit() - 0.5f, unit() - 0.5f, unit() - 0.5f};
    if (i % 7 == 0) d.x = 0.0f;  // axis-parallel components
    if (i % 11 == 0) d.z = 0.0f;
    Vec3Normalize(ray.direction, d);
    ray.maxDistance = (i % 3 == 0) ? unit() * 10 : INFINITY;
    if (i % 4 == 1) {  // from inside the cloud, a short way
      ray.origin = {8 + unit() * 4, 8 + unit() * 4, 8 + unit() * 4};
      ray.maxDistance = 4;
    }
    r.rays.push_back(ray);
  }
}

void ExpectSameTrace(const OccluderRay& got, int gotResult, const OccluderRay& want, int wantResult, int i) {
  ASSERT_EQ(gotResult, wantResult) << "ray " << i;
  if (gotResult != 0) return;
  ASSERT_EQ(got.hitCount, want.hitCount) << "ray " << i;
  for (int h = 0; h < got.hitCount; ++h) {
    ASSERT_EQ(got.hits[h].distance, want.hits[h].distance) << "ray " << i << " hit " << h;
    ASSERT_EQ(got.hits[h].transmission, want.hits[h].transmission) << "ray " << i << " hit " << h;
  }
}

TEST(Occluders, WalkKeepsExactlyTheHitsOfATreeOrderWalk) {
  RandomRays r;
  MakeRandomScene(r, 7);
  Occluders occluders(r.s, 0.05f);
  int blocked = 0, partial = 0, full = 0;
  for (size_t i = 0; i < r.rays.size(); ++i) {
    OccluderRay got = r.rays[i], want = r.rays[i];
    const int gotResult = LightTraceRay(occluders.scene, got);
    const int wantResult = ReferenceTrace(occluders.scene, want);
    ExpectSameTrace(got, gotResult, want, wantResult, static_cast<int>(i));
    if (HasFatalFailure()) return;
    blocked += gotResult;
    partial += (gotResult == 0 && got.hitCount > 0);
    full += (gotResult == 0 && got.hitCount == kOccluderMaxHits);
  }
  // The scene exercises every outcome.
  EXPECT_GT(blocked, 1000);
  EXPECT_GT(partial, 500);
  EXPECT_GT(full, 500);  // more partial hits than kept: the choice of the ten is checked too
  EXPECT_GT(static_cast<int>(r.rays.size()) - blocked - partial, 500);
}

TEST(Occluders, QueriesRunOnManyThreadsAtOnce) {
  RandomRays r;
  MakeRandomScene(r, 11);
  Occluders occluders(r.s, 0.05f);
  const int count = static_cast<int>(r.rays.size());
  std::vector<float> serial(count), parallel(count);
  for (int i = 0; i < count; ++i)
    LightComputeTransmission(serial[i], r.rays[i].origin, r.rays[i].direction, r.rays[i].maxDistance,
                             occluders.scene);
  ThreadPoolSetThreadCount(8);
  ParallelFor(count, 64, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      LightComputeTransmission(parallel[i], r.rays[i].origin, r.rays[i].direction, r.rays[i].maxDistance,
                               occluders.scene);
  });
  ThreadPoolSetThreadCount(0);
  for (int i = 0; i < count; ++i) ASSERT_EQ(std::memcmp(&serial[i], &parallel[i], sizeof(float)), 0) << i;
}

}  // namespace
