// The circuit generator. Layout, in metres, y up: the terrain spans
// [-kExtent, kExtent] on x and z; the centre line of the circuit is a closed
// curve r(theta) around the origin (star-shaped, so it never crosses itself),
// resampled at equal arc length into S rows. Everything that follows the
// circuit (asphalt, kerbs, lines, walls, fences, sand, pit lane, grandstand,
// garages, decals) is a profile of (lateral offset, height above the ground)
// points swept along a range of rows; the lateral axis of row i is the unit
// vector to the left of the direction of travel.
//
// Determinism: random numbers come from splitmix64 and the sine from a series
// of our own, so no C library routine decides a coordinate; the only library
// functions used are floor and sqrt, which IEEE 754 fixes exactly.
#include "bench/track_scene/track_scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/scene_setup.h"
#include "support/md5.h"
#include "support/memory.h"
#include "track/map/map_export.h"
#include "track/track_names.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kExtent = 700.0;    // terrain half-size
constexpr double kHalfWidth = 6.0;   // asphalt half-width
constexpr double kRoadLift = 0.10;   // asphalt above the ground
constexpr double kWallOffset = 19.0; // inner face of the walls from the centre line

// sin(x) from its series after reduction to [-pi/2, pi/2]: plain arithmetic,
// the same bits on every platform.
double Sin(double x) {
  const double twoPi = 2.0 * kPi;
  double r = x - std::floor(x / twoPi + 0.5) * twoPi;  // [-pi, pi]
  if (r > kPi / 2) r = kPi - r;
  else if (r < -kPi / 2) r = -kPi - r;
  const double r2 = r * r;
  double term = r, sum = r;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}
double Cos(double x) { return Sin(x + kPi / 2); }

// splitmix64.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
  int Below(int n) { return static_cast<int>(Uniform() * n); }
};

double GroundHeight(double x, double z) {
  return 5.0 * Sin(x * 0.008) * Cos(z * 0.007) + 2.0 * Sin(x * 0.019 + z * 0.013);
}

double CentreRadius(double theta) {
  return 430.0 * (1.0 + 0.20 * Sin(2 * theta + 0.3) + 0.12 * Cos(3 * theta + 0.5) + 0.09 * Sin(5 * theta) +
                  0.05 * Cos(7 * theta + 1.0));
}

// ---- Materials and bitmaps ------------------------------------------------

enum MaterialId {
  kMatDefault,
  kMatAsphalt,
  kMatKerb,
  kMatLine,
  kMatGrass,
  kMatTerrain,
  kMatSand,
  kMatConcrete,
  kMatFence,
  kMatFacadeBrick,
  kMatFacadeGlass,
  kMatFacadePanel,
  kMatRoof,
  kMatSeats,
  kMatBark,
  kMatTree,
  kMatSignA,
  kMatSignB,
  kMatDecal,
  kMatBridge,
  kMatInvisible,
  kMatCount
};

enum AlphaKind { kOpaque, kAlphaTest, kAlphaBlend };
enum Pattern { kNoise, kStripes, kTreeCrown, kFenceMesh, kSkid, kBricks };

struct BitmapRecipe {
  const char* name;
  int width, height;
  uint32_t rgb;  // base colour 0xRRGGBB
  Pattern pattern;
};

// Bitmap b + 1 is the diffuse bitmap of material b + 1 (material 0 has none).
const BitmapRecipe kBitmaps[kMatCount - 1] = {
    {"asphalt", 128, 128, 0x505050, kNoise},         {"kerb_redwhite", 64, 64, 0xD02020, kStripes},
    {"line_white", 32, 32, 0xF0F0F0, kNoise},        {"grass_track", 128, 128, 0x3C8C32, kNoise},
    {"terrain_field", 128, 128, 0x5A7A3A, kNoise},   {"sand", 64, 64, 0xD8C890, kNoise},
    {"concrete_wall", 64, 64, 0xA8A8A0, kNoise},     {"fence_mesh", 64, 64, 0x909090, kFenceMesh},
    {"facade_brick", 128, 128, 0x9C4A30, kBricks},   {"facade_glass", 128, 128, 0x5080A0, kStripes},
    {"facade_panel", 64, 64, 0xC8C8C0, kStripes},    {"roof_metal", 64, 64, 0x707880, kStripes},
    {"grandstand_seats", 128, 128, 0x2050B0, kStripes}, {"bark", 32, 64, 0x5A4030, kNoise},
    {"tree_pine", 128, 128, 0x2A6A2A, kTreeCrown},   {"sign_sponsor_a", 128, 32, 0xE0C000, kStripes},
    {"sign_sponsor_b", 128, 32, 0x1060E0, kStripes}, {"decal_skid", 64, 64, 0x101010, kSkid},
    {"bridge_concrete", 64, 64, 0x989890, kNoise},   {"invisible", 8, 8, 0xFF00FF, kNoise},
};

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// R, G, B, A per pixel, bottom row first.
void PaintBitmap(const BitmapRecipe& recipe, uint8_t* pixels, Rng& rng) {
  const int w = recipe.width, h = recipe.height;
  const int base[3] = {static_cast<int>(recipe.rgb >> 16 & 0xFF), static_cast<int>(recipe.rgb >> 8 & 0xFF),
                       static_cast<int>(recipe.rgb & 0xFF)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels + 4 * (static_cast<size_t>(y) * w + x);
      const int noise = rng.Below(41) - 20;
      int shade = noise;
      int alpha = 255;
      switch (recipe.pattern) {
        case kNoise:
          break;
        case kStripes:
          if ((y / 8) % 2 == 1) shade += 90;
          break;
        case kBricks:
          if (y % 8 == 0 || (x + (y / 8 % 2) * 8) % 16 == 0) shade += 70;
          break;
        case kTreeCrown: {
          // A cone of foliage on a transparent background: alpha 0 or 255.
          const int half = (w / 2) * (h - y) / h;
          alpha = (y > h / 10 && x >= w / 2 - half && x <= w / 2 + half) ? 255 : 0;
          break;
        }
        case kFenceMesh:
          alpha = (x % 8 == 0 || y % 8 == 0) ? 255 : 0;
          break;
        case kSkid:
          alpha = Clamp255(40 + 150 * x / w + noise);
          break;
      }
      for (int c = 0; c < 3; ++c) p[c] = Clamp255(base[c] + shade);
      p[3] = static_cast<uint8_t>(alpha);
    }
}

// ---- Objects while they are built ----------------------------------------

struct Vertex {
  Vec3 p;
  float u, v;
};

struct Mesh {
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<Triangle> triangles;
};

Vec3 V(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

int AddVertex(Mesh& m, const Vec3& p, double u, double v) {
  m.vertices.push_back({p, static_cast<float>(u), static_cast<float>(v)});
  return static_cast<int>(m.vertices.size()) - 1;
}

// One triangle whose face normal as the export computes it
// ((P2 - P0) x (P1 - P0)) points to the side of hint.
void AddTriangle(Mesh& m, int a, int b, int c, int material, const Vec3& hint) {
  const Vec3& p0 = m.vertices[a].p;
  const Vec3& p1 = m.vertices[b].p;
  const Vec3& p2 = m.vertices[c].p;
  const double e1[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
  const double e2[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  if (n[0] * hint.x + n[1] * hint.y + n[2] * hint.z < 0) {
    int swap = b;
    b = c;
    c = swap;
  }
  Triangle t;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    t.corners[k] = corners[k];
    t.colors[k] = 0xFFFFFFFFu;
    for (int s = 0; s < 3; ++s) {
      t.uv[s][k] = m.vertices[corners[k]].u;
      t.uv[s][3 + k] = m.vertices[corners[k]].v;
    }
  }
  t.material = material;
  t.smoothingGroups = 1;
  m.triangles.push_back(t);
}

// The quad a, b, c, d (in order around it) as two triangles facing hint.
void AddQuad(Mesh& m, int a, int b, int c, int d, int material, const Vec3& hint) {
  AddTriangle(m, a, b, c, material, hint);
  AddTriangle(m, a, c, d, material, hint);
}

// A grid of (nu + 1) x (nv + 1) vertices over the parallelogram origin +
// i/nu * du + j/nv * dv, facing hint; UVs over the sides' lengths / uvScale.
void AddGrid(Mesh& m, const Vec3& origin, const Vec3& du, const Vec3& dv, int nu, int nv, int material,
             const Vec3& hint, double uvScale) {
  const int first = static_cast<int>(m.vertices.size());
  const double lu = std::sqrt(double(du.x) * du.x + double(du.y) * du.y + double(du.z) * du.z);
  const double lv = std::sqrt(double(dv.x) * dv.x + double(dv.y) * dv.y + double(dv.z) * dv.z);
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const double a = double(i) / nu, b = double(j) / nv;
      AddVertex(m, V(origin.x + a * du.x + b * dv.x, origin.y + a * du.y + b * dv.y, origin.z + a * du.z + b * dv.z),
                a * lu / uvScale, b * lv / uvScale);
    }
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const int v00 = first + j * (nu + 1) + i;
      AddQuad(m, v00, v00 + 1, v00 + nu + 2, v00 + nu + 1, material, hint);
    }
}

// A box from its eight corners' footprint: corners c[0..3] around the base at
// height y0, the same footprint at y1; the sides face away from the centre.
// Each side is an nu x nv grid; the top is nu x nu when withTop.
void AddBox(Mesh& m, const Vec3 (&c)[4], double y0, double y1, int nu, int nv, int sideMaterial, bool withTop,
            int topMaterial, double uvScale) {
  double cx = 0, cz = 0;
  for (const Vec3& p : c) cx += p.x / 4.0, cz += p.z / 4.0;
  for (int k = 0; k < 4; ++k) {
    const Vec3& a = c[k];
    const Vec3& b = c[(k + 1) % 4];
    const Vec3 origin = V(a.x, y0, a.z);
    const Vec3 du = V(b.x - a.x, 0, b.z - a.z);
    const Vec3 dv = V(0, y1 - y0, 0);
    const Vec3 hint = V((a.x + b.x) / 2 - cx, 0, (a.z + b.z) / 2 - cz);
    AddGrid(m, origin, du, dv, nu, nv, sideMaterial, hint, uvScale);
  }
  if (withTop)
    AddGrid(m, V(c[0].x, y1, c[0].z), V(c[1].x - c[0].x, 0, c[1].z - c[0].z), V(c[3].x - c[0].x, 0, c[3].z - c[0].z),
            nu, nu, topMaterial, V(0, 1, 0), uvScale);
}

// ---- The circuit -----------------------------------------------------------

struct Row {
  double x, z;    // centre line
  double lx, lz;  // unit lateral axis (left of travel)
  double s;       // arc length from row 0
  double kappa;   // signed curvature: positive when the bend turns toward +lateral
};

struct Profile {
  double lateral, lift;
};

class Circuit {
 public:
  explicit Circuit(int rowCount) : rows_(static_cast<size_t>(rowCount)) {
    // A fine polyline of the curve, then rows at equal arc length along it.
    const int fine = 1 << 16;
    std::vector<double> fx(fine + 1), fz(fine + 1), fs(fine + 1);
    for (int i = 0; i <= fine; ++i) {
      const double t = 2.0 * kPi * (i % fine) / fine;
      const double r = CentreRadius(t);
      fx[i] = r * Cos(t);
      fz[i] = r * Sin(t);
      fs[i] = i == 0 ? 0.0 : fs[i - 1] + std::sqrt((fx[i] - fx[i - 1]) * (fx[i] - fx[i - 1]) +
                                                   (fz[i] - fz[i - 1]) * (fz[i] - fz[i - 1]));
    }
    length_ = fs[fine];
    const int n = rowCount;
    int k = 0;
    for (int i = 0; i < n; ++i) {
      const double s = length_ * i / n;
      while (k + 1 < fine && fs[k + 1] < s) ++k;
      const double f = (s - fs[k]) / (fs[k + 1] - fs[k]);
      rows_[i].x = fx[k] + f * (fx[k + 1] - fx[k]);
      rows_[i].z = fz[k] + f * (fz[k + 1] - fz[k]);
      rows_[i].s = s;
    }
    std::vector<double> tx(n), tz(n);
    for (int i = 0; i < n; ++i) {
      const Row& a = rows_[(i + n - 1) % n];
      const Row& b = rows_[(i + 1) % n];
      const double dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
      tx[i] = dx / len;
      tz[i] = dz / len;
      rows_[i].lx = -tz[i];
      rows_[i].lz = tx[i];
    }
    const double step = length_ / n;
    for (int i = 0; i < n; ++i) {
      const int a = (i + n - 1) % n, b = (i + 1) % n;
      // Turning of the tangent over two rows, toward the lateral axis.
      const double dtx = tx[b] - tx[a], dtz = tz[b] - tz[a];
      rows_[i].kappa = (dtx * rows_[i].lx + dtz * rows_[i].lz) / (2.0 * step);
    }
  }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  double Length() const { return length_; }
  const Row& At(int i) const {
    const int n = RowCount();
    return rows_[((i % n) + n) % n];
  }

  // The point at lateral offset lat of row i, lift metres above the ground.
  Vec3 Point(int i, double lat, double lift) const {
    const Row& r = At(i);
    const double x = r.x + lat * r.lx, z = r.z + lat * r.lz;
    return V(x, GroundHeight(x, z) + lift, z);
  }

  // Sweeps the profile along rows first .. first + count (count quads per
  // profile edge). In the (lateral, lift) plane each face looks toward its
  // profile edge turned a quarter counter-clockwise: a profile running toward
  // +lateral faces up, one running up faces -lateral. side -1 mirrors the
  // profile to the other side of the centre line and reverses it, so every
  // face keeps looking the same way relative to the centre line.
  void Sweep(Mesh& m, int first, int count, std::vector<Profile> profile, int side, int material, double uvScale,
             double vOffset = 0.0) const {
    if (side < 0) {
      std::vector<Profile> mirrored(profile.rbegin(), profile.rend());
      for (Profile& p : mirrored) p.lateral = -p.lateral;
      profile = mirrored;
    }
    const int pc = static_cast<int>(profile.size());
    std::vector<double> across(pc, 0.0);
    for (int k = 1; k < pc; ++k) {
      const double dl = profile[k].lateral - profile[k - 1].lateral, dh = profile[k].lift - profile[k - 1].lift;
      across[k] = across[k - 1] + std::sqrt(dl * dl + dh * dh);
    }
    const int base = static_cast<int>(m.vertices.size());
    for (int r = 0; r <= count; ++r) {
      const double along = vOffset + step() * r;
      for (int k = 0; k < pc; ++k)
        AddVertex(m, Point(first + r, profile[k].lateral, profile[k].lift), across[k] / uvScale, along / uvScale);
    }
    for (int r = 0; r < count; ++r) {
      const Row& row = At(first + r);
      for (int k = 0; k + 1 < pc; ++k) {
        // The profile edge (dl, dh) turned a quarter toward the front: (-dh, dl).
        const double dl = profile[k + 1].lateral - profile[k].lateral;
        const double dh = profile[k + 1].lift - profile[k].lift;
        const Vec3 hint = V(-dh * row.lx, dl, -dh * row.lz);
        const int a = base + r * pc + k;
        AddQuad(m, a, a + 1, a + pc + 1, a + pc, material, hint);
      }
    }
  }

  double step() const { return length_ / RowCount(); }

 private:
  std::vector<Row> rows_;
  double length_ = 0.0;
};

// Distances to the centre line, from points of it binned in square cells.
class CentreIndex {
 public:
  static constexpr double kCell = 24.0;
  static constexpr double kReach = 2 * kCell;  // distances beyond are "far"

  explicit CentreIndex(const Circuit& c) {
    cells_ = static_cast<int>(2 * kExtent / kCell) + 1;
    bins_.resize(static_cast<size_t>(cells_) * cells_);
    // Points at most 1.5 m apart along the line.
    const int perRow = static_cast<int>(c.step() / 1.5) + 1;
    for (int i = 0; i < c.RowCount(); ++i) {
      const Row& a = c.At(i);
      const Row& b = c.At(i + 1);
      for (int k = 0; k < perRow; ++k) {
        const double f = double(k) / perRow;
        const double x = a.x + f * (b.x - a.x), z = a.z + f * (b.z - a.z);
        bins_[Cell(x, z)].push_back({x, z, i});
      }
    }
  }

  // Distance to the centre line, or kReach when it is farther; row receives
  // the nearest row (-1 when far).
  double Distance(double x, double z, int* row = nullptr) const {
    const int cx = Coord(x), cz = Coord(z);
    double best = kReach * kReach;
    int bestRow = -1;
    for (int j = cz - 2; j <= cz + 2; ++j)
      for (int i = cx - 2; i <= cx + 2; ++i) {
        if (i < 0 || j < 0 || i >= cells_ || j >= cells_) continue;
        for (const Sample& s : bins_[static_cast<size_t>(j) * cells_ + i]) {
          const double d = (s.x - x) * (s.x - x) + (s.z - z) * (s.z - z);
          if (d < best) best = d, bestRow = s.row;
        }
      }
    if (row != nullptr) *row = bestRow;
    return bestRow < 0 ? kReach : std::sqrt(best);
  }

 private:
  struct Sample {
    double x, z;
    int row;
  };
  int Coord(double v) const {
    int c = static_cast<int>(std::floor((v + kExtent) / kCell));
    return c < 0 ? 0 : (c >= cells_ ? cells_ - 1 : c);
  }
  size_t Cell(double x, double z) const { return static_cast<size_t>(Coord(z)) * cells_ + Coord(x); }
  int cells_ = 0;
  std::vector<std::vector<Sample>> bins_;
};

// A run of rows in one bend: rows first .. first + count - 1, turning toward
// `inside` (+1 or -1 lateral).
struct Bend {
  int first, count, inside;
  double peak;  // largest |curvature|
};

std::vector<Bend> FindBends(const Circuit& c) {
  const int n = c.RowCount();
  const double limit = 1.0 / 250.0;
  auto inBend = [&](int i) { return std::fabs(c.At(i).kappa) > limit; };
  // Start the walk at a row outside any bend so runs never wrap.
  int start = 0;
  while (start < n && inBend(start)) ++start;
  std::vector<Bend> bends;
  const int minRows = n / 300 > 3 ? n / 300 : 3;
  for (int k = 0; k < n;) {
    const int i = start + k;
    if (!inBend(i)) {
      ++k;
      continue;
    }
    const int sign = c.At(i).kappa > 0 ? 1 : -1;
    Bend b{i % n, 0, sign, 0.0};
    while (k < n && inBend(start + k) && (c.At(start + k).kappa > 0 ? 1 : -1) == sign) {
      const double a = std::fabs(c.At(start + k).kappa);
      if (a > b.peak) b.peak = a;
      ++b.count;
      ++k;
    }
    if (b.count >= minRows) bends.push_back(b);
  }
  return bends;
}

// ---- Scene assembly --------------------------------------------------------

class SceneBuilder {
 public:
  explicit SceneBuilder(uint32_t seed) : rng_{0x5EED0000ull ^ seed} {}

  // Moves the mesh into a new object (MemAlloc'd arrays, as a front end makes
  // them) and clears it.
  bool Finish(Mesh& m) {
    if (m.triangles.empty()) {
      m = Mesh{};
      return true;
    }
    ExportObject o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    SceneCopyName(o.name, m.name.c_str());
    Mat44Identity(o.localMatrix);
    Mat44Identity(o.worldMatrix);
    Mat44Identity(o.importWorldMatrix);
    o.missingData = kMissingNormals | kMissingTangents | kMissingBinormals;
    o.vertexCount = static_cast<int>(m.vertices.size());
    o.triangleCount = static_cast<int>(m.triangles.size());
    o.vertices = MemAllocZeroed<Vec3>(o.vertexCount);
    o.triangles = MemAllocZeroed<Triangle>(o.triangleCount);
    objects_.push_back(o);
    if (o.vertices == nullptr || o.triangles == nullptr) return false;
    for (int i = 0; i < o.vertexCount; ++i) o.vertices[i] = m.vertices[i].p;
    std::memcpy(static_cast<void*>(o.triangles), m.triangles.data(), sizeof(Triangle) * m.triangles.size());
    m = Mesh{};
    return true;
  }

  Rng& rng() { return rng_; }
  std::vector<ExportObject>& objects() { return objects_; }

 private:
  Rng rng_;
  std::vector<ExportObject> objects_;
};

std::string Numbered(const char* prefix, int n, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, digits, n);
  return buffer;
}

struct Circle {
  double x, z, r;
};

bool Clear(const std::vector<Circle>& circles, double x, double z, double r) {
  for (const Circle& c : circles)
    if ((c.x - x) * (c.x - x) + (c.z - z) * (c.z - z) < (c.r + r) * (c.r + r)) return false;
  return true;
}

constexpr int kTreeTriangles = 24;

void AddTree(Mesh& m, Rng& rng, double x, double z) {
  const double y0 = GroundHeight(x, z);
  const double scale = rng.Range(0.8, 1.3), yaw = rng.Range(0.0, kPi);
  // Trunk: a hexagonal prism.
  const double radius = 0.25 * scale, top = y0 + 2.5 * scale;
  for (int k = 0; k < 6; ++k) {
    const double a0 = yaw + k * kPi / 3, a1 = yaw + (k + 1) * kPi / 3;
    const Vec3 p0 = V(x + radius * Cos(a0), y0 - 0.3, z + radius * Sin(a0));
    const Vec3 p1 = V(x + radius * Cos(a1), y0 - 0.3, z + radius * Sin(a1));
    const int a = AddVertex(m, p0, k / 6.0, 0.0), b = AddVertex(m, p1, (k + 1) / 6.0, 0.0);
    const int c = AddVertex(m, V(p1.x, top, p1.z), (k + 1) / 6.0, 1.0), d = AddVertex(m, V(p0.x, top, p0.z), k / 6.0, 1.0);
    AddQuad(m, a, b, c, d, kMatBark, V(Cos((a0 + a1) / 2), 0, Sin((a0 + a1) / 2)));
  }
  // Crown: three crossed upright quads, each with a front and a back face of
  // their own vertices (their normals must not cancel).
  const double half = 2.3 * scale, low = y0 + 1.2 * scale, high = y0 + 9.0 * scale;
  for (int k = 0; k < 3; ++k) {
    const double a = yaw + k * kPi / 3;
    const double dx = half * Cos(a), dz = half * Sin(a);
    for (int face = 0; face < 2; ++face) {
      const int v0 = AddVertex(m, V(x - dx, low, z - dz), 0, 0), v1 = AddVertex(m, V(x + dx, low, z + dz), 1, 0);
      const int v2 = AddVertex(m, V(x + dx, high, z + dz), 1, 1), v3 = AddVertex(m, V(x - dx, high, z - dz), 0, 1);
      const double sign = face == 0 ? 1.0 : -1.0;
      AddQuad(m, v0, v1, v2, v3, kMatTree, V(-Sin(a) * sign, 0, Cos(a) * sign));
    }
  }
}

int CountIf(const std::vector<ExportObject>& objects, bool (*test)(const TrackName&)) {
  int n = 0;
  for (const ExportObject& o : objects)
    if (test(TrackName(o.name))) n += o.triangleCount;
  return n;
}

const char* const kSurfaceMarkers[] = {"TRKASPH", "TRKBASPH", "TRKCASPH", "TRKGRAS", "TRKSAND",
                                       "TRKKERB", "TRKCONC",  "TRKSOIL",  "TRKLINE", "TRKTURF"};

bool IsRacing(const TrackName& n) {
  return !n.Has("INVISIBLE") && n.HasAny(kMapRoadMarkers) && !n.HasAny(kMapOffRacingMarkers);
}
bool IsSurface(const TrackName& n) { return n.HasAny(kSurfaceMarkers); }

int BuildScene(ExportScene& scene, int target, uint32_t seed, TrackSceneInfo* info) {
  SceneBuilder builder(seed);
  Rng& rng = builder.rng();

  // Budget: terrain 30 %, asphalt 7.5 %, buildings 5 %; the circuit's other
  // sweeps, the bridge and the signs take what their row count gives; trees
  // fill the rest.
  const int lanes = target >= 300000 ? 8 : (target >= 60000 ? 6 : 4);
  int rowCount = static_cast<int>(0.075 * target / (2 * lanes));
  if (rowCount < 120) rowCount = 120;
  int grid = static_cast<int>(std::sqrt(0.30 * target / 2));
  if (grid < 16) grid = 16;
  const Circuit circuit(rowCount);
  const CentreIndex centre(circuit);
  const std::vector<Bend> bends = FindBends(circuit);
  long long made = 0;
  auto finish = [&](Mesh& m) {
    made += static_cast<long long>(m.triangles.size());
    return builder.Finish(m);
  };
  bool ok = true;

  // Start straight: the row of least curvature; the pit lane lies on the
  // side toward the middle of the circuit.
  int startRow = 0;
  for (int i = 1; i < rowCount; ++i)
    if (std::fabs(circuit.At(i).kappa) < std::fabs(circuit.At(startRow).kappa)) startRow = i;
  const Row& start = circuit.At(startRow);
  const int pitSide = (start.lx * -start.x + start.lz * -start.z) > 0 ? 1 : -1;
  const int pitRows = static_cast<int>(180.0 / circuit.step());

  // Terrain: heights once per grid vertex, dipped 0.3 m under the circuit's
  // paved width so the coarse surface stays under the asphalt.
  {
    const int n = grid + 1;
    const double cell = 2 * kExtent / grid;
    std::vector<float> height(static_cast<size_t>(n) * n);
    std::vector<double> nearest(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double x = -kExtent + i * cell, z = -kExtent + j * cell;
        const double d = centre.Distance(x, z);
        double y = GroundHeight(x, z);
        if (d < kHalfWidth + 3.0 + cell) y -= 0.3;
        height[static_cast<size_t>(j) * n + i] = static_cast<float>(y);
        nearest[static_cast<size_t>(j) * n + i] = d;
      }
    int tile = grid / 10;
    if (tile < 8) tile = 8;
    if (tile > 40) tile = 40;
    int tileIndex = 0;
    for (int tj = 0; tj < grid; tj += tile)
      for (int ti = 0; ti < grid; ti += tile, ++tileIndex) {
        const int ni = (ti + tile < grid ? tile : grid - ti), nj = (tj + tile < grid ? tile : grid - tj);
        bool nearCircuit = false;
        for (int j = tj; j <= tj + nj; ++j)
          for (int i = ti; i <= ti + ni; ++i)
            if (nearest[static_cast<size_t>(j) * n + i] < CentreIndex::kReach) nearCircuit = true;
        Mesh m;
        m.name = Numbered(nearCircuit ? "TRKGRAS_TERRAIN_" : "TERRAIN_", tileIndex, 3);
        for (int j = tj; j <= tj + nj; ++j)
          for (int i = ti; i <= ti + ni; ++i) {
            const double x = -kExtent + i * cell, z = -kExtent + j * cell;
            AddVertex(m, V(x, height[static_cast<size_t>(j) * n + i], z), x / 8.0, z / 8.0);
          }
        const int material = nearCircuit ? kMatGrass : kMatTerrain;
        for (int j = 0; j < nj; ++j)
          for (int i = 0; i < ni; ++i) {
            const int v00 = j * (ni + 1) + i;
            AddQuad(m, v00, v00 + 1, v00 + ni + 2, v00 + ni + 1, material, V(0, 1, 0));
          }
        ok = ok && finish(m);
      }
  }

  // Asphalt, edge lines and walls in chunks of rows, one object each.
  const int chunk = 600;
  {
    std::vector<Profile> asphalt;
    for (int k = 0; k <= lanes; ++k) asphalt.push_back({-kHalfWidth + 2 * kHalfWidth * k / lanes, kRoadLift});
    const std::vector<Profile> line = {{kHalfWidth - 0.5, kRoadLift + 0.015}, {kHalfWidth - 0.3, kRoadLift + 0.015}};
    const std::vector<Profile> wall = {
        {kWallOffset, -0.2}, {kWallOffset, 1.0}, {kWallOffset + 0.4, 1.0}, {kWallOffset + 0.4, -0.2}};
    for (int first = 0, part = 0; first < rowCount; first += chunk, ++part) {
      const int count = first + chunk <= rowCount ? chunk : rowCount - first;
      Mesh m;
      m.name = Numbered("TRKASPH_MAIN_", part, 2);
      circuit.Sweep(m, startRow + first, count, asphalt, 1, kMatAsphalt, 12.0, first * circuit.step());
      ok = ok && finish(m);
      for (int side = -1; side <= 1; side += 2) {
        m.name = Numbered(side < 0 ? "TRKLINE_EDGE_R_" : "TRKLINE_EDGE_L_", part, 2);
        circuit.Sweep(m, startRow + first, count, line, side, kMatLine, 2.0);
        ok = ok && finish(m);
        m.name = Numbered(side < 0 ? "WLLCONC_R_" : "WLLCONC_L_", part, 2);
        circuit.Sweep(m, startRow + first, count, wall, side, kMatConcrete, 4.0);
        ok = ok && finish(m);
      }
    }
    Mesh m;
    m.name = "TRKLINE_START";
    std::vector<Profile> across;
    for (int k = 0; k <= lanes; ++k) across.push_back({-kHalfWidth + 2 * kHalfWidth * k / lanes, kRoadLift + 0.016});
    circuit.Sweep(m, startRow, 1, across, 1, kMatLine, 2.0);
    ok = ok && finish(m);
  }

  // Pit lane beside the start straight, behind a pit wall, with the garages
  // behind the circuit wall; the grandstand faces it from the other side.
  {
    const int first = startRow - pitRows / 2;
    Mesh m;
    m.name = "TRKASPH_PIT_LANE";
    circuit.Sweep(m, first, pitRows, {{9.0, kRoadLift}, {12.5, kRoadLift}, {16.0, kRoadLift}}, pitSide, kMatAsphalt,
                  12.0);
    ok = ok && finish(m);
    m.name = "WLLCONC_PIT_WALL";
    circuit.Sweep(m, first, pitRows, {{8.0, -0.2}, {8.0, 1.0}, {8.3, 1.0}, {8.3, -0.2}}, pitSide, kMatConcrete, 4.0);
    ok = ok && finish(m);
    m.name = "SHAD_PIT_GARAGES";
    circuit.Sweep(m, first, pitRows, {{21.0, -0.3}, {21.0, 5.0}, {35.0, 5.0}, {35.0, -0.3}}, pitSide, kMatFacadePanel,
                  6.0);
    ok = ok && finish(m);
    std::vector<Profile> stand = {{22.0, -0.3}};
    for (int step = 0; step < 6; ++step) {
      stand.push_back({22.0 + 2.0 * step, 1.0 + step});
      stand.push_back({24.0 + 2.0 * step, 1.0 + step});
    }
    stand.push_back({34.0, -0.3});
    m.name = "SHAD_GRANDSTAND_MAIN";
    circuit.Sweep(m, first + pitRows / 6, pitRows * 2 / 3, stand, -pitSide, kMatSeats, 4.0);
    ok = ok && finish(m);
  }

  // Bends: kerbs on both sides, a catch fence outside, skid marks inside;
  // sand traps outside the two tightest.
  {
    int tightest[2] = {-1, -1};
    for (int i = 0; i < static_cast<int>(bends.size()); ++i) {
      if (tightest[0] < 0 || bends[i].peak > bends[tightest[0]].peak) {
        tightest[1] = tightest[0];
        tightest[0] = i;
      } else if (tightest[1] < 0 || bends[i].peak > bends[tightest[1]].peak) {
        tightest[1] = i;
      }
    }
    const std::vector<Profile> kerb = {
        {kHalfWidth, kRoadLift}, {kHalfWidth + 0.6, kRoadLift + 0.04}, {kHalfWidth + 1.2, kRoadLift - 0.04}};
    const std::vector<Profile> fence = {{17.0, -0.1}, {17.0, 1.5}, {17.0, 3.0}};
    const std::vector<Profile> sand = {
        {kHalfWidth + 1.2, 0.07}, {kHalfWidth + 4.5, 0.07}, {kHalfWidth + 8.0, 0.07}, {kHalfWidth + 14.0, 0.07}};
    const std::vector<Profile> skid = {{1.0, kRoadLift + 0.012}, {2.6, kRoadLift + 0.012}};
    for (size_t b = 0; b < bends.size(); ++b) {
      const Bend& bend = bends[b];
      const int outside = -bend.inside;
      Mesh m;
      m.name = Numbered("TRKKERB_", static_cast<int>(b), 2);
      circuit.Sweep(m, bend.first, bend.count, kerb, 1, kMatKerb, 2.0);
      circuit.Sweep(m, bend.first, bend.count, kerb, -1, kMatKerb, 2.0);
      ok = ok && finish(m);
      m.name = Numbered("WLLFENCE_", static_cast<int>(b), 2);
      circuit.Sweep(m, bend.first, bend.count, fence, outside, kMatFence, 3.0);
      ok = ok && finish(m);
      const int skidRows = static_cast<int>(25.0 / circuit.step()) + 1;
      m.name = Numbered("DECAL_SKID_", static_cast<int>(b), 2);
      circuit.Sweep(m, bend.first + bend.count / 2 - skidRows / 2, skidRows, skid, bend.inside, kMatDecal, 2.6);
      ok = ok && finish(m);
      if (static_cast<int>(b) == tightest[0] || static_cast<int>(b) == tightest[1]) {
        m.name = Numbered("TRKSAND_", static_cast<int>(b) == tightest[0] ? 0 : 1, 1);
        circuit.Sweep(m, bend.first, bend.count, sand, outside, kMatSand, 8.0);
        ok = ok && finish(m);
      }
    }
  }

  // No trees or buildings on the pit and grandstand area or by the bridge.
  std::vector<Circle> keepOut = {{start.x, start.z, pitRows * circuit.step() / 2 + 40.0}};

  // The bridge of a service road over the circuit, half a lap from the start.
  {
    int row = startRow + rowCount / 2;
    for (int i = startRow + rowCount / 3; i < startRow + 2 * rowCount / 3; ++i)
      if (std::fabs(circuit.At(i).kappa) < std::fabs(circuit.At(row).kappa)) row = i;
    const Row& r = circuit.At(row);
    const double deckY = GroundHeight(r.x, r.z) + kRoadLift + 7.5;
    const Vec3 along = V(r.lx * 80.0, 0, r.lz * 80.0);   // the service road crosses at right angles
    const Vec3 width = V(-r.lz * 8.0, 0, r.lx * 8.0);    // direction of travel of the circuit
    const Vec3 corner = V(r.x - r.lx * 40.0 + r.lz * 4.0, deckY, r.z - r.lz * 40.0 - r.lx * 4.0);
    Mesh m;
    m.name = "TRKASPH_OFF_BRIDGE_DECK";
    AddGrid(m, corner, along, width, 40, 4, kMatAsphalt, V(0, 1, 0), 12.0);
    ok = ok && finish(m);
    m.name = "BRIDGE_STRUCTURE";
    const Vec3 low = V(corner.x, deckY - 0.8, corner.z);
    AddGrid(m, low, along, width, 20, 2, kMatBridge, V(0, -1, 0), 4.0);
    AddGrid(m, low, along, V(0, 0.8, 0), 20, 1, kMatBridge, V(r.lz, 0, -r.lx), 4.0);
    AddGrid(m, V(low.x + width.x, low.y, low.z + width.z), along, V(0, 0.8, 0), 20, 1, kMatBridge, V(-r.lz, 0, r.lx),
            4.0);
    for (int p = 0; p < 4; ++p) {
      const double lat = (p < 2 ? -1.0 : 1.0) * (p % 2 == 0 ? 24.0 : 36.0);
      const double cx = r.x + lat * r.lx, cz = r.z + lat * r.lz;
      const Vec3 c[4] = {V(cx - 0.6, 0, cz - 0.6), V(cx + 0.6, 0, cz - 0.6), V(cx + 0.6, 0, cz + 0.6),
                         V(cx - 0.6, 0, cz + 0.6)};
      AddBox(m, c, GroundHeight(cx, cz) - 0.5, deckY - 0.8, 1, 4, kMatBridge, false, kMatBridge, 4.0);
    }
    ok = ok && finish(m);
    m.name = "WLLRAIL_BRIDGE";
    AddGrid(m, corner, along, V(0, 1.1, 0), 40, 1, kMatConcrete, V(-r.lz, 0, r.lx), 2.0);
    AddGrid(m, V(corner.x + width.x, corner.y, corner.z + width.z), along, V(0, 1.1, 0), 40, 1, kMatConcrete,
            V(r.lz, 0, -r.lx), 2.0);
    ok = ok && finish(m);
    keepOut.push_back({r.x, r.z, 45.0});
  }

  // The invisible boundary at the terrain's edge.
  {
    Mesh m;
    m.name = "WLL_INVISIBLE_BOUNDARY";
    const double e = kExtent - 5.0;
    const Vec3 c[4] = {V(-e, 0, -e), V(e, 0, -e), V(e, 0, e), V(-e, 0, e)};
    AddBox(m, c, -20.0, 40.0, 8, 2, kMatInvisible, false, kMatInvisible, 50.0);
    ok = ok && finish(m);
  }

  // Signs along the outside of the circuit.
  {
    const int signs = 6 + target / 100000;
    for (int s = 0; s < signs; ++s) {
      const int row = startRow + rowCount * (2 * s + 1) / (2 * signs);
      const Row& r = circuit.At(row);
      const int outside = r.kappa > 0 ? -1 : 1;
      const double cx = r.x + outside * 22.0 * r.lx, cz = r.z + outside * 22.0 * r.lz;
      const double ground = GroundHeight(cx, cz);
      const double tx = r.lz, tz = -r.lx;  // along the road
      Mesh m;
      m.name = Numbered("SIGN_ADVERT_", s, 2);
      const Vec3 origin = V(cx - 3.0 * tx, ground + 1.5, cz - 3.0 * tz);
      const Vec3 along = V(6.0 * tx, 0, 6.0 * tz);
      const int material = s % 2 == 0 ? kMatSignA : kMatSignB;
      AddGrid(m, origin, along, V(0, 2.0, 0), 4, 1, material, V(-outside * r.lx, 0, -outside * r.lz), 6.0);
      const Vec3 back = V(origin.x + outside * 0.1 * r.lx, origin.y, origin.z + outside * 0.1 * r.lz);
      AddGrid(m, back, along, V(0, 2.0, 0), 4, 1, material, V(outside * r.lx, 0, outside * r.lz), 6.0);
      for (int p = -1; p <= 1; p += 2) {
        const double px = cx + p * 2.5 * tx, pz = cz + p * 2.5 * tz;
        const Vec3 c[4] = {V(px - 0.1, 0, pz - 0.1), V(px + 0.1, 0, pz - 0.1), V(px + 0.1, 0, pz + 0.1),
                           V(px - 0.1, 0, pz + 0.1)};
        AddBox(m, c, ground - 0.2, ground + 1.5, 1, 1, kMatConcrete, false, kMatConcrete, 2.0);
      }
      ok = ok && finish(m);
    }
  }

  // Buildings away from the circuit.
  {
    const int count = 10 + target / 25000;
    int k = static_cast<int>(std::sqrt(0.05 * target / count / 10.0) + 0.5);
    if (k < 1) k = 1;
    for (int b = 0; b < count; ++b) {
      for (int attempt = 0; attempt < 200; ++attempt) {
        const double x = rng.Range(-kExtent + 40, kExtent - 40), z = rng.Range(-kExtent + 40, kExtent - 40);
        const double w = rng.Range(10, 28), d = rng.Range(10, 28), h = rng.Range(5, 18), yaw = rng.Range(0, kPi);
        const double radius = 0.5 * std::sqrt(w * w + d * d);
        if (centre.Distance(x, z) < CentreIndex::kReach || !Clear(keepOut, x, z, radius)) continue;
        const double c = Cos(yaw), s = Sin(yaw);
        Vec3 corners[4];
        const double sx[4] = {-0.5, 0.5, 0.5, -0.5}, sz[4] = {-0.5, -0.5, 0.5, 0.5};
        double base = 1e30;
        for (int q = 0; q < 4; ++q) {
          const double lx = sx[q] * w, lz = sz[q] * d;
          corners[q] = V(x + c * lx - s * lz, 0, z + s * lx + c * lz);
          const double g = GroundHeight(corners[q].x, corners[q].z);
          if (g < base) base = g;
        }
        Mesh m;
        m.name = Numbered("BUILDING_", b, 3);
        AddBox(m, corners, base - 0.5, base + h, k, k, kMatFacadeBrick + b % 3, true, kMatRoof, 4.0);
        ok = ok && finish(m);
        keepOut.push_back({x, z, radius + 3.0});
        break;
      }
    }
  }

  // Trees fill the rest, a few hundred to an object.
  int trees = static_cast<int>((target - made) / kTreeTriangles);
  if (trees < 50) trees = 50;
  {
    const int perObject = 250;
    Mesh m;
    int placed = 0, group = 0;
    for (int t = 0; t < trees; ++t) {
      for (int attempt = 0; attempt < 30; ++attempt) {
        const double x = rng.Range(-kExtent + 5, kExtent - 5), z = rng.Range(-kExtent + 5, kExtent - 5);
        if (centre.Distance(x, z) < kWallOffset + 4.5 || !Clear(keepOut, x, z, 2.5)) continue;
        if (m.triangles.empty()) m.name = Numbered("TREES_", group++, 3);
        AddTree(m, rng, x, z);
        ++placed;
        break;
      }
      if (m.triangles.size() >= static_cast<size_t>(perObject * kTreeTriangles)) ok = ok && finish(m);
    }
    ok = ok && finish(m);
    trees = placed;
  }

  // Tables.
  std::vector<ExportObject>& objects = builder.objects();
  scene.unitScale = 1.0f;
  scene.objectCount = static_cast<int>(objects.size());
  scene.objects = MemAllocZeroed<ExportObject>(scene.objectCount);
  scene.materialCount = kMatCount;
  scene.materials = MemAllocZeroed<Material>(kMatCount);
  scene.bitmapCount = kMatCount - 1;
  scene.bitmaps = MemAllocZeroed<Bitmap>(kMatCount - 1);
  if (scene.objects == nullptr) {
    for (ExportObject& o : objects) MemFree(o.vertices), MemFree(o.triangles);
    scene.objectCount = 0;
    return 1;
  }
  std::memcpy(static_cast<void*>(scene.objects), objects.data(), sizeof(ExportObject) * objects.size());
  if (!ok || scene.materials == nullptr || scene.bitmaps == nullptr) return 1;
  for (int m = 0; m < kMatCount; ++m) {
    Material& material = scene.materials[m];
    for (int c = 0; c < 3; ++c) material.color1[c] = material.color2[c] = 1.0f;
    material.diffuseBitmap = m;  // bitmap m - 1, 1-based; 0 for the default material
  }
  Rng paint{0xB17A9ull ^ seed};
  for (int b = 0; b < kMatCount - 1; ++b) {
    const BitmapRecipe& recipe = kBitmaps[b];
    Bitmap& bitmap = scene.bitmaps[b];
    SceneCopyName(bitmap.name, recipe.name);
    std::snprintf(bitmap.sourcePath, kPathSize, "%s.tga", recipe.name);
    bitmap.width = recipe.width;
    bitmap.height = recipe.height;
    const int bytes = 4 * recipe.width * recipe.height;
    bitmap.pixels = static_cast<uint8_t*>(MemAlloc(bytes));
    if (bitmap.pixels == nullptr) return 1;
    PaintBitmap(recipe, bitmap.pixels, paint);
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, bitmap.pixels, static_cast<uint32_t>(bytes));
    Md5Final(bitmap.digest, &context);
  }

  if (info != nullptr) {
    std::memset(info, 0, sizeof *info);
    for (const ExportObject& o : objects) info->triangles += o.triangleCount, info->vertices += o.vertexCount;
    info->objects = scene.objectCount;
    info->surfaceTriangles = CountIf(objects, IsSurface);
    info->racingTriangles = CountIf(objects, IsRacing);
    info->treeCount = trees;
  }
  return 0;
}

}  // namespace

int TrackSceneBuild(ExportScene& scene, int targetTriangles, uint32_t seed, TrackSceneInfo* info) {
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  if (targetTriangles < 5000) targetTriangles = 5000;
  if (BuildScene(scene, targetTriangles, seed, info) != 0) {
    TrackSceneFree(scene);
    return 1;
  }
  return 0;
}

void TrackSceneFree(ExportScene& scene) {
  for (int o = 0; o < scene.objectCount && scene.objects != nullptr; ++o) {
    MemFree(scene.objects[o].vertices);
    MemFree(scene.objects[o].triangles);
  }
  for (int b = 0; b < scene.bitmapCount && scene.bitmaps != nullptr; ++b) MemFree(scene.bitmaps[b].pixels);
  MemFree(scene.objects);
  MemFree(scene.materials);
  MemFree(scene.bitmaps);
  scene.objects = nullptr, scene.materials = nullptr, scene.bitmaps = nullptr;
  scene.objectCount = scene.materialCount = scene.bitmapCount = 0;
}

void TrackSceneAddGrassSideFile(ExportScene& scene, const char* folder) {
  const std::string path = std::string(folder) + "/grass_track.grs";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fputs("max_density = 4\nheight = 0.4\nheight_diff = 0.15\nwidth = 0.3\nwidth_diff = 0.1\ntexture = blades.tga\n",
               file);
    std::fclose(file);
  }
  for (int b = 0; b < scene.bitmapCount; ++b) {
    Bitmap& bitmap = scene.bitmaps[b];
    if (std::strcmp(bitmap.name, "grass_track") == 0)
      std::snprintf(bitmap.sourcePath, sizeof bitmap.sourcePath, "%s/grass_track.tga", folder);
  }
}

int TrackSceneMerge(ExportScene& scene, const Vec3& lightDirection, ExportObject& merged) {
  // The map export's own preparation, merge and normals (track/map/map_export.h)
  // with the options of a parameters file that sets only the light direction:
  // no weld, smooth frames without smoothing groups or angle limit.
  ExportOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  options.type = kExportMap;
  options.mergeDistance = 0.0001f;
  options.useSourceNormals = 1;
  options.angle = 90;
  options.lightDirection = lightDirection;
  MapPrepareScene(scene);
  if (MapMergeObjects(scene, options, merged) != 0) return 1;
  MapComputeNormals(scene, options, merged);
  return 0;
}

void TrackSceneFreeMerged(ExportObject& merged) { MapFreeMerged(merged); }
