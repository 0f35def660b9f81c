#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/normals/face_dot.h"
#include "core/normals/face_set_tree.h"

namespace {

// What a corner takes in, one face at a time: the faces that pass every
// test, and its own.
bool Passes(const FaceSetTests& tests, const FaceSetItem& self, const FaceSetItem& item) {
  if (tests.angle && !(FaceDot(self.normal, item.normal) > tests.cosAngle)) return false;
  if (tests.tangent &&
      !FaceTangentsAverage(self.tangent, self.tangentLength, item.tangent, item.tangentLength, tests.cosRight))
    return false;
  return true;
}

FaceSetItem Item(const Vec3& normal, const Vec3& tangent) {
  FaceSetItem item{normal, tangent, 0.0f};
  Vec3Length(item.tangentLength, tangent);
  return item;
}

Vec3 OnCircle(double a, float r) { return {r * static_cast<float>(std::cos(a)), 0.0f, r * static_cast<float>(std::sin(a))}; }

Vec3 OnSphere(std::mt19937& rng) {
  std::normal_distribution<double> g;
  const double x = g(rng), y = g(rng), z = g(rng), l = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / l), static_cast<float>(y / l), static_cast<float>(z / l)};
}

// Vectors as the faces around a vertex give them, and the odd ones a file
// can make: repeats, zero, exactly perpendicular, NaN, infinite, huge, tiny.
struct SetCase {
  const char* name;
  int count;
  int shape;  // 0 circle (a flat fan), 1 sphere, 2 few distinct, 3 odd values mixed in
};

Vec3 Draw(std::mt19937& rng, int shape, int k, int count) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  switch (shape) {
    case 0:
      return OnCircle(2.0 * 3.14159265358979 * k / count, 1.0f + 0.25f * static_cast<float>(k % 3));
    case 1:
      return OnSphere(rng);
    case 2:
      return OnCircle(2.0 * 3.14159265358979 * (k % 6) / 6.0, 1.0f);
    default: {
      const Vec3 odd[] = {{0, 0, 0},       {1, 0, 0},       {0, 0, 1},  {-1, 0, 0},    {nan, 0, 0},
                          {inf, 0, 0},     {0, -inf, 0},    {1e20f, 1e20f, 0}, {1e-25f, 0, 1e-25f},
                          {0, 0, -1},      {0.0f, 1.0f, 0.0f}};
      const int pick = static_cast<int>(rng() % 24);
      return pick < 11 ? odd[pick] : OnSphere(rng);
    }
  }
}

// Every query equals the sum over the faces that pass, one by one, plus the
// corner's own: a face taken in or left out wrongly moves a sum by a whole
// term (at least 0.1 here), the rounding by 1e-12 of the magnitudes.
TEST(FaceSetTree, SumsTheFacesThatPassAndTheCornersOwn) {
  const SetCase cases[] = {{"flat fan", 900, 0}, {"sphere", 700, 1}, {"few distinct", 600, 2}, {"odd values", 600, 3}};
  const float cosRight = static_cast<float>(std::cos(1.570796327));
  const FaceSetTests testSets[] = {{false, 0.0f, true, cosRight},
                                   {true, static_cast<float>(std::cos(0.7)), false, cosRight},
                                   {true, static_cast<float>(std::cos(1.2)), true, cosRight},
                                   {true, 1.0f, true, cosRight},
                                   {true, -1.0f, false, cosRight},
                                   {true, std::numeric_limits<float>::quiet_NaN(), false, cosRight},
                                   {false, 0.0f, false, cosRight}};
  std::mt19937 rng(77);
  for (const SetCase& c : cases) {
    for (size_t ts = 0; ts < sizeof testSets / sizeof testSets[0]; ++ts) {
      const FaceSetTests& tests = testSets[ts];
      SCOPED_TRACE(std::string(c.name) + " tests " + std::to_string(ts));
      std::vector<FaceSetItem> items;
      const int sources = 2;
      std::vector<double> terms(static_cast<size_t>(sources) * c.count * 3);
      std::uniform_real_distribution<double> term(0.1, 1.0);
      for (int k = 0; k < c.count; ++k) {
        Vec3 tangent = Draw(rng, c.shape, k, c.count);
        Vec3 normal = c.shape == 0 ? Vec3{0.0f, 1.0f, 0.0f} : Draw(rng, c.shape, k + 1, c.count);
        items.push_back(Item(normal, tangent));
        for (size_t v = 0; v < static_cast<size_t>(sources) * 3; ++v)
          terms[(v / 3 * c.count + static_cast<size_t>(k)) * 3 + v % 3] = (rng() % 2 ? 1 : -1) * term(rng);
      }
      FaceSetTree tree;
      ASSERT_TRUE(tree.Build(items.data(), c.count, tests, sources, terms.data()));
      for (int q = 0; q < c.count; q += 3) {
        // The corner of face q: its own entries, once or (a face with a
        // repeated corner) twice; corners of odd vectors too.
        const int own[2] = {q, (q + 1) % c.count};
        const int ownCount = q % 7 == 0 ? 2 : 1;
        double got[sources * 3];
        tree.Sum(items[static_cast<size_t>(q)], own, ownCount, got);
        for (int s = 0; s < sources; ++s) {
          for (int k = 0; k < 3; ++k) {
            double want = 0.0, magnitude = 0.0;
            for (int i = 0; i < c.count; ++i) {
              const bool isOwn = i == own[0] || (ownCount == 2 && i == own[1]);
              if (!isOwn && !Passes(tests, items[static_cast<size_t>(q)], items[static_cast<size_t>(i)])) continue;
              const double t = terms[(static_cast<size_t>(s) * c.count + static_cast<size_t>(i)) * 3 + k];
              want += t;
              magnitude += std::fabs(t);
            }
            ASSERT_NEAR(got[s * 3 + k], want, 1e-12 * magnitude + 1e-300) << "corner " << q << " sum " << s;
          }
        }
      }
    }
  }
}

// A term that is not finite has no exact sum: the tree refuses to be made,
// and its owner walks the faces instead.
TEST(FaceSetTree, RefusesTermsThatAreNotFinite) {
  std::vector<FaceSetItem> items(8, Item({0, 1, 0}, {1, 0, 0}));
  std::vector<double> terms(8 * 3, 1.0);
  terms[5] = std::numeric_limits<double>::infinity();
  FaceSetTree tree;
  EXPECT_FALSE(tree.Build(items.data(), 8, {false, 0.0f, true, -2e-10f}, 1, terms.data()));
  EXPECT_FALSE(tree.Usable());
  terms[5] = 1.0;
  EXPECT_TRUE(tree.Build(items.data(), 8, {false, 0.0f, true, -2e-10f}, 1, terms.data()));
}

}  // namespace
