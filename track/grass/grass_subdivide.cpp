// Cutting grass pieces to size: at most 4 square units each, so that the
// game's grass density works per small piece.
#include <cmath>
#include <cstdint>

#include "core/light/light_falloff.h"
#include "support/geometry.h"
#include "track/grass/grass.h"

namespace {

// Halving a piece halves its area, so no piece of finite area needs more than
// about 130 levels. Deeper means the split no longer makes the piece smaller
// (a longest edge whose midpoint rounds onto one of its ends, at coordinates
// beyond 3e7 units); such a piece is dropped rather than split without end.
constexpr int kMaxDepth = 256;

Vec3 Position(const GrassCorner& c) { return Vec3{c.x, c.y, c.z}; }

GrassCorner Midpoint(const GrassCorner& a, const GrassCorner& b) {
  return GrassCorner{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, (a.u + b.u) * 0.5f,
                     (a.v + b.v) * 0.5f};
}

int Subdivide(GrassTypeInfo& type, const GrassPiece& piece, int depth, int64_t limit) {
  const GrassCorner& c0 = piece.corners[0];
  const GrassCorner& c1 = piece.corners[1];
  const GrassCorner& c2 = piece.corners[2];
  const float area = static_cast<float>(LightComputeTriangleArea(Position(c0), Position(c1), Position(c2)));
  // An area that is not a finite number would be split without end.
  if (!std::isfinite(area) || static_cast<double>(area) < kGrassMinPieceArea) return 1;
  // The budget is checked before anything is appended or split: once it is
  // used up, every pending half returns at once.
  if (static_cast<int64_t>(type.pieces.size()) >= limit) return 2;
  if (area <= kGrassMaxPieceArea) {
    type.pieces.push_back(piece);
    return 0;
  }
  if (depth >= kMaxDepth) return 1;
  float e0, e1, e2;
  Vec3Distance(e0, Position(c0), Position(c1));
  Vec3Distance(e1, Position(c1), Position(c2));
  Vec3Distance(e2, Position(c2), Position(c0));
  int edge;
  if (e0 > e1)
    edge = e0 > e2 ? 0 : 2;
  else
    edge = e1 > e2 ? 1 : 2;
  GrassPiece first, second;
  if (edge == 0) {
    const GrassCorner m = Midpoint(c0, c1);
    first = GrassPiece{{c0, m, c2}};
    second = GrassPiece{{m, c1, c2}};
  } else if (edge == 1) {
    const GrassCorner m = Midpoint(c1, c2);
    first = GrassPiece{{c0, c1, m}};
    second = GrassPiece{{c0, m, c2}};
  } else {
    const GrassCorner m = Midpoint(c2, c0);
    first = GrassPiece{{c0, c1, m}};
    second = GrassPiece{{m, c1, c2}};
  }
  const int a = Subdivide(type, first, depth + 1, limit);
  const int b = a == 2 ? 2 : Subdivide(type, second, depth + 1, limit);
  return b == 2 ? 2 : 0;
}

}  // namespace

int GrassSubdivide(GrassTypeInfo& type, const GrassPiece& piece) {
  return Subdivide(type, piece, 0, INT64_MAX);
}

int GrassSubdivideWithin(GrassTypeInfo& type, const GrassPiece& piece, int64_t limit) {
  return Subdivide(type, piece, 0, limit);
}
