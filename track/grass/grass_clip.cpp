// Trimming the border bands out of the grass patches.
//
// A piece meets a band in one of two ways. When one of the band's four planes
// has all three corners on its outer side (distance 0 or more), the piece
// lies outside the band and passes unchanged. Otherwise the piece is clipped
// by the planes in turn: what lies outside plane 0 is kept (as a fan of
// triangles), the rest goes on to plane 1, and so on; what is inside all four
// planes is inside the band and dropped. (So a piece that meets the planes'
// region only at a corner still comes out cut into fans.)
#include "track/grass/grass_clip.h"

#include <cstddef>

#include "core/light/light_falloff.h"
#include "support/geometry.h"
#include "track/grass/grass.h"

namespace {

Vec3 Position(const GrassCorner& c) { return Vec3{c.x, c.y, c.z}; }

float Distance(const GrassCorner& c, const Plane& plane) { return PlaneDistance(Position(c), plane); }

// The crossing of the edge from a (distance 0 or below) to b (above 0) with
// the plane, with u and v interpolated alike. The line parameter is clamped:
// below 0 gives a, 1 or more gives b. False when the edge is parallel.
bool Crossing(const GrassCorner& a, const GrassCorner& b, const Plane& plane, GrassCorner& out) {
  Vec3 point;
  float t;
  if (PlaneIntersectLine(point, Position(a), Position(b), plane, &t) != 0) return false;
  if (t < 0.0f) {
    out = a;
  } else if (t >= 1.0f) {
    out = b;
  } else {
    out = GrassCorner{point.x, point.y, point.z, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
  }
  return true;
}

double Area(const GrassCorner& a, const GrassCorner& b, const GrassCorner& c) {
  return LightComputeTriangleArea(Position(a), Position(b), Position(c));
}

// One band over a list of pieces into next; false when next would hold more
// than the limit (next is then incomplete).
bool ClipList(const std::vector<GrassPiece>& list, const GrassBorderBand& band, std::vector<GrassPiece>& next) {
  next.clear();
  for (const GrassPiece& piece : list) {
    GrassClipTriangle(piece, band, next);
    if (next.size() > static_cast<size_t>(kGrassMaxPiecesPerPatch)) return false;
  }
  return true;
}

bool InsideBox(const std::vector<GrassPiece>& list, const double box[6]) {
  for (const GrassPiece& piece : list) {
    for (const GrassCorner& c : piece.corners) {
      const double p[3] = {c.x, c.y, c.z};
      for (int i = 0; i < 3; ++i)
        if (!(p[i] >= box[i] && p[i] <= box[3 + i])) return false;
    }
  }
  return true;
}

}  // namespace

int GrassClipPolygon(const GrassCorner* polygon, int count, std::vector<GrassCorner>& front,
                     std::vector<GrassCorner>& back, const Plane& plane) {
  front.clear();
  back.clear();
  for (int i = 0; i < count; ++i) {
    const GrassCorner& q = polygon[i];
    const GrassCorner& p = polygon[i == 0 ? count - 1 : i - 1];
    const float dq = Distance(q, plane);
    const float dp = Distance(p, plane);
    GrassCorner crossing;
    if (dq > 0.0f && !(dp > 0.0f)) {
      if (Crossing(p, q, plane, crossing)) {
        front.push_back(crossing);
        back.push_back(crossing);
      }
    } else if (dq <= 0.0f && dp > 0.0f) {
      if (Crossing(q, p, plane, crossing)) {
        front.push_back(crossing);
        back.push_back(crossing);
      }
    }
    if (dq > 0.0f)
      front.push_back(q);
    else
      back.push_back(q);
  }
  return static_cast<int>(front.size());
}

void GrassClipTriangle(const GrassPiece& piece, const GrassBorderBand& band, std::vector<GrassPiece>& out) {
  for (const Plane& plane : band.planes) {
    if (Distance(piece.corners[0], plane) >= 0.0f && Distance(piece.corners[1], plane) >= 0.0f &&
        Distance(piece.corners[2], plane) >= 0.0f) {
      out.push_back(piece);
      return;
    }
  }
  std::vector<GrassCorner> polygon(piece.corners, piece.corners + 3);
  std::vector<GrassCorner> front, back;
  for (const Plane& plane : band.planes) {
    const int frontCount = GrassClipPolygon(polygon.data(), static_cast<int>(polygon.size()), front, back, plane);
    for (int m = 0; m + 2 < frontCount; ++m) {
      const GrassCorner& a = front[0];
      const GrassCorner& b = front[static_cast<size_t>(m + 1)];
      const GrassCorner& c = front[static_cast<size_t>(m + 2)];
      if (Area(a, b, c) >= kGrassMinPieceArea) out.push_back(GrassPiece{{a, b, c}});
    }
    polygon.swap(back);
  }
}

int GrassClipPieces(const GrassPiece& piece, int bandCount, const GrassBorderBand* bands,
                    std::vector<GrassPiece>& out) {
  std::vector<GrassPiece> list(1, piece), next;
  for (int b = 0; b < bandCount && !list.empty(); ++b) {
    if (!ClipList(list, bands[b], next)) {
      out.swap(list);
      return 1;
    }
    list.swap(next);
  }
  out.swap(list);
  return 0;
}

int GrassClipPiecesSelected(const GrassPiece& piece, const GrassBorderBand* bands, const int* selected,
                            int selectedCount, const double box[6], std::vector<GrassPiece>& out) {
  std::vector<GrassPiece> list(1, piece), next;
  for (int k = 0; k < selectedCount && !list.empty(); ++k) {
    if (!ClipList(list, bands[selected[k]], next)) {
      out.swap(list);
      return 1;
    }
    if (!InsideBox(next, box)) return 2;
    list.swap(next);
  }
  out.swap(list);
  return 0;
}
