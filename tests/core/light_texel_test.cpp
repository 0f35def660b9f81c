/*
 * Table-driven checks of three helpers: the light intensity at a point with its direction to the
 * light, the area of a triangle, and the wrapped texel fetch from a small bitmap. Each case gives
 * the expected return code and value. The loops also check that outputs stay unwritten when a call
 * returns 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/light/light_falloff.h"
#include "core/light/texel.h"

namespace {

LightRecord Light(int type, Vec3 position, float attenuation, Vec3 direction, float inner = 0, float outer = 0,
                  float exponent = 0) {
  // Value-initialised, so any field not passed stays zero.
  LightRecord l{};
  l.type = type;
  l.position = position;
  l.attenuation = attenuation;
  l.direction = direction;
  l.innerCosine = inner;
  l.outerCosine = outer;
  l.spotExponent = exponent;
  return l;
}

// Unit direction whose dot product with (0, 0, 1) is c.
Vec3 Cone(float c) { return Vec3{std::sqrt(1.0f - c * c), 0.0f, c}; }

TEST(LightFalloff, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Vec3 origin{0, 0, 0};
  const Vec3 up{0, 0, 1}, down{0, 0, -1};
  const Vec3 tilted{0, std::sqrt(0.75f), 0.5f};  // 60 degrees from up
  struct Case {
    const char* name;
    LightRecord light;
    const Vec3* point;
    const Vec3* normal;
    int result;
    float intensity;
  };
  // With attenuation 1, a point light at distance 2 gives 1/4, and the table expects 1 at distance
  // 0.5, where 1/d² would be 4. A normal 60 degrees off halves 0.25 to 0.125. Spots scale by ((c −
  // outer)/(inner − outer))^exponent: c = 0.7 gives 0.2/0.4 = 0.5, squared 0.25, and times 0.25 at
  // distance 2 it is 0.125. A missing point, NaN or infinite attenuation, c at the outer cosine,
  // equal cosines and type 3 all return 1 with intensity 0.
  const Case cases[] = {
      {"point, distance 0.5", Light(kLightPoint, {0, 0, 0.5f}, 1, up), &origin, nullptr, 0, 1.0f},
      {"point, distance 2", Light(kLightPoint, {0, 0, 2}, 1, up), &origin, nullptr, 0, 0.25f},
      {"point, distance 16 (q = 256)", Light(kLightPoint, {0, 0, 16}, 1, up), &origin, nullptr, 1, 0.0f},
      {"point, attenuation 0 never falls off", Light(kLightPoint, {0, 0, 1e6f}, 0, up), &origin, nullptr, 0, 1.0f},
      {"point, normal at 60 degrees", Light(kLightPoint, {0, 0, 2}, 1, up), &origin, &tilted, 0, 0.125f},
      {"point, normal facing away", Light(kLightPoint, {0, 0, 2}, 1, up), &origin, &down, 0, 0.0f},
      {"point, on the light", Light(kLightPoint, {0, 0, 0}, 1, up), &origin, nullptr, 0, 1.0f},
      {"point without a point", Light(kLightPoint, {0, 0, 2}, 1, up), nullptr, nullptr, 1, 0.0f},
      {"point, NaN attenuation", Light(kLightPoint, {0, 0, 2}, nan, up), &origin, nullptr, 1, 0.0f},
      {"point, infinite attenuation on the light", Light(kLightPoint, {0, 0, 0}, inf, up), &origin, nullptr, 1, 0.0f},
      {"directional, no normal", Light(kLightDirectional, {}, 0, up), nullptr, nullptr, 0, 1.0f},
      {"directional, normal at 60 degrees", Light(kLightDirectional, {}, 0, up), nullptr, &tilted, 0, 0.5f},
      {"directional, normal facing away", Light(kLightDirectional, {}, 0, up), nullptr, &down, 0, 0.0f},
      {"spot, inside the inner cone", Light(kLightSpot, {0, 0, 1}, 0, Cone(0.95f), 0.9f, 0.5f, 1), &origin, nullptr,
       0, 1.0f},
      {"spot, c = 0.7", Light(kLightSpot, {0, 0, 1}, 0, Cone(0.7f), 0.9f, 0.5f, 1), &origin, nullptr, 0, 0.5f},
      {"spot, c = 0.7, exponent 2", Light(kLightSpot, {0, 0, 1}, 0, Cone(0.7f), 0.9f, 0.5f, 2), &origin, nullptr, 0,
       0.25f},
      {"spot, c = 0.7, falloff 0.25", Light(kLightSpot, {0, 0, 2}, 1, Cone(0.7f), 0.9f, 0.5f, 1), &origin, nullptr,
       0, 0.125f},
      {"spot, c = 0.5 (outer)", Light(kLightSpot, {0, 0, 1}, 0, Cone(0.5f), 0.9f, 0.5f, 1), &origin, nullptr, 1,
       0.0f},
      {"spot, inner = outer", Light(kLightSpot, {0, 0, 1}, 0, Cone(0.7f), 0.8f, 0.8f, 1), &origin, nullptr, 1, 0.0f},
      {"unknown type", Light(3, {0, 0, 1}, 0, up), &origin, nullptr, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinels -1 and (9, 9, 9) show whether the call wrote its outputs.
    float intensity = -1;
    Vec3 dir{9, 9, 9};
    EXPECT_EQ(LightGetIntensity(c.light, c.point, c.normal, intensity, &dir), c.result);
    EXPECT_NEAR(intensity, c.intensity, 1e-5f);
    EXPECT_FALSE(std::isnan(intensity));
    if (c.result == 1) {
      // A call that returns 1 leaves the direction as it was.
      EXPECT_EQ(dir.x, 9.0f);  // not written
    } else if (c.light.type == kLightDirectional) {
      EXPECT_EQ(dir.z, c.light.direction.z);
    } else if (c.point) {
      // For point and spot lights, the direction is the unit vector from the point to the light.
      Vec3 expected;
      Vec3Subtract(expected, c.light.position, *c.point);
      Vec3Normalize(expected, expected);
      EXPECT_NEAR(dir.x, expected.x, 1e-6f);
      EXPECT_NEAR(dir.y, expected.y, 1e-6f);
      EXPECT_NEAR(dir.z, expected.z, 1e-6f);
    }
    float again = -1;
    // Without a direction pointer, the return and the bit-identical intensity must be the same.
    EXPECT_EQ(LightGetIntensity(c.light, c.point, c.normal, again, nullptr), c.result);  // direction optional
    EXPECT_EQ(again, intensity);
  }
}

TEST(TriangleArea, Table) {
  struct Case {
    Vec3 a, b, c;
    double area;
  };
  // The area is half the cross product's length. A 3-4 right triangle at z = 5 gives 6, and
  // collinear or equal points give 0. Legs of 1e5 give 5e9; their cross product of 1e10 is past
  // 2^24, where float stops holding every integer.
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.5},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.0},  // on a line
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0.0},
      {{0, 0, 5}, {3, 0, 5}, {0, 4, 5}, 6.0},
      {{0, 0, 0}, {0, 0, 1e5f}, {0, 1e5f, 0}, 5e9},  // products beyond float's exact integers
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LightComputeTriangleArea(c.a, c.b, c.c), c.area);
}

// A 4 x 2 bitmap whose pixel (column c, row r) holds bytes R = c, G = r, B = 7, A = 200.
struct SmallBitmap {
  // Four bytes per pixel in R, G, B, A order, one row after another.
  std::vector<uint8_t> pixels;
  Bitmap bitmap{};
  SmallBitmap() {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) pixels.insert(pixels.end(), {uint8_t(c), uint8_t(r), 7, 200});
    bitmap.width = 4;
    bitmap.height = 2;
    // The bitmap borrows the vector's buffer, so pixels must not grow after this.
    bitmap.pixels = pixels.data();
  }
};

TEST(TexelFetch, CoordinatesWrap) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float u, v;
    int column, row;
  };
  // Each coordinate is multiplied by the size, truncated toward zero and wrapped into range. u =
  // -0.3 gives -1.2, then -1, then column 3. u = 0.99 gives 3.96, so column 3. v = -0.75 gives
  // -1.5, then -1, so row 1. u = 2.3 gives 9.2, and 9 mod 4 = 1.
  const Case cases[] = {
      {1.25f, 0, 1, 0},  {-0.3f, 0, 3, 0},  {-0.1f, 0, 0, 0},  {1.0f, 0, 0, 0},   {0.99f, 0, 3, 0},
      {0, 0.5f, 0, 1},   {0, -0.25f, 0, 0}, {0, -0.75f, 0, 1}, {0, 1.0f, 0, 0},   {2.3f, 3.6f, 1, 1},
      // Not a number, infinite or too large for an int: taken as 0.
      {nan, 0.5f, 0, 1}, {inf, 0.5f, 0, 1}, {-inf, nan, 0, 0}, {1e30f, -1e30f, 0, 0}, {5e8f + 0.25f, 0, 0, 0},
  };
  SmallBitmap b;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
    uint32_t texel = 1;
    EXPECT_EQ(BitmapFetchTexel(b.bitmap, c.u, c.v, texel), 0);
    // Red is the low byte, then green, blue 7 and alpha 200 (0xC8) on top; texel starts at 1 so a
    // missed write shows.
    EXPECT_EQ(texel, 0xC8070000u | uint32_t(c.row) << 8 | uint32_t(c.column));  // alpha in the top byte
  }
}

TEST(TexelFetch, UnusableBitmapsGiveZero) {
  struct Case {
    const char* name;
    bool pixels;
    int width, height;
  };
  const Case cases[] = {{"no pixels", false, 4, 2}, {"width 0", true, 0, 2}, {"height 0", true, 4, 0},
                        {"negative width", true, -4, 2}};
  SmallBitmap b;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap = b.bitmap;
    if (!c.pixels) bitmap.pixels = nullptr;
    bitmap.width = c.width;
    bitmap.height = c.height;
    uint32_t texel = 5;
    // With no pixels, or a width or height of zero or less, the call returns 1 and overwrites the
    // starting 5 with 0.
    EXPECT_EQ(BitmapFetchTexel(bitmap, 0.5f, 0.5f, texel), 1);
    EXPECT_EQ(texel, 0u);
  }
}

}  // namespace
