// Border bands of the grass patches.
//
// All patch triangles form one mesh, welded so that triangles of neighbouring
// patches (of any type) that meet along an edge share its two vertices. An
// edge that no other triangle shares is a border edge, and a band is trimmed
// along it so that grass does not grow right up to the patch's edge.
//
// Which edges are shared: the rule compares every edge with every edge of
// every other triangle, quadratic in the number of patch triangles. The edges
// are hashed instead by their two welded vertices (in either order), each
// hash entry remembering the first triangle with that edge and whether a
// second, different triangle has it too; an edge is a border edge exactly when
// no different triangle has it, whatever order the triangles come in. (A
// triangle whose corners weld together may hold the same edge twice; only
// other triangles count, in the hash as in the rule.)
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "support/geometry.h"
#include "track/grass/grass.h"

namespace {

uint64_t EdgeKey(int a, int b) {
  const uint32_t lo = static_cast<uint32_t>(a < b ? a : b);
  const uint32_t hi = static_cast<uint32_t>(a < b ? b : a);
  return (static_cast<uint64_t>(lo) << 32) | hi;
}

// border[3 t + e] = 1 when edge e of triangle t is shared with no other triangle.
// corners: three welded vertex indices per triangle.
void MarkBorderEdgesHashed(const int* corners, int count, std::vector<char>& border) {
  struct Entry {
    int first;   // first triangle with the edge
    int shared;  // a different triangle has it too
  };
  std::unordered_map<uint64_t, Entry> edges;
  edges.reserve(static_cast<size_t>(count) * 3);
  for (int t = 0; t < count; ++t) {
    for (int e = 0; e < 3; ++e) {
      const int* c = corners + 3 * t;
      auto placed = edges.try_emplace(EdgeKey(c[e], c[(e + 1) % 3]), Entry{t, 0});
      if (!placed.second && placed.first->second.first != t) placed.first->second.shared = 1;
    }
  }
  border.assign(static_cast<size_t>(count) * 3, 0);
  for (int t = 0; t < count; ++t) {
    for (int e = 0; e < 3; ++e) {
      const int* c = corners + 3 * t;
      border[static_cast<size_t>(3 * t + e)] = edges.at(EdgeKey(c[e], c[(e + 1) % 3])).shared ? 0 : 1;
    }
  }
}

void MarkBorderEdgesLiteral(const int* corners, int count, std::vector<char>& border) {
  border.assign(static_cast<size_t>(count) * 3, 0);
  for (int t = 0; t < count; ++t) {
    for (int e = 0; e < 3; ++e) {
      const int a = corners[3 * t + e], b = corners[3 * t + (e + 1) % 3];
      bool shared = false;
      for (int s = 0; s < count && !shared; ++s) {
        if (s == t) continue;
        for (int f = 0; f < 3 && !shared; ++f) {
          const int c = corners[3 * s + f], d = corners[3 * s + (f + 1) % 3];
          shared = (a == c && b == d) || (a == d && b == c);
        }
      }
      border[static_cast<size_t>(3 * t + e)] = shared ? 0 : 1;
    }
  }
}

}  // namespace

float GrassBandDepth(float width, float widthDiff) {
  // Rounded to float twice, in this order: the sum, then the half.
  const float sum = static_cast<float>(static_cast<double>(widthDiff) * 0.5 + static_cast<double>(width));
  return static_cast<float>(static_cast<double>(sum) * 0.5);
}

int GrassMakeBorderBand(GrassBorderBand& band, const Vec3& start, const Vec3& end, const Vec3& c0, const Vec3& c1,
                        const Vec3& c2, float width, float widthDiff) {
  Vec3 edge, h;
  Vec3Subtract(edge, end, start);
  if (Vec3Normalize(h, edge) != 0) return 1;
  Vec3 a, b, cross, n;
  Vec3Subtract(a, c2, c0);
  Vec3Subtract(b, c1, c0);
  Vec3Cross(cross, a, b);
  if (Vec3Normalize(n, cross) != 0) return 1;
  Vec3 s;
  Vec3Cross(s, h, n);  // points into the triangle
  const float depth = GrassBandDepth(width, widthDiff);
  Vec3 mid;
  Vec3Set(mid, (end.x + start.x) * 0.5f, (end.y + start.y) * 0.5f, (end.z + start.z) * 0.5f);

  // The band's frame: columns H, N, S and mid. The plane normals are its
  // axes -z, z, -x and x.
  Mat44 frame;
  const float m[16] = {h.x, n.x, s.x, mid.x, h.y, n.y, s.y, mid.y, h.z, n.z, s.z, mid.z, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) frame.m[i] = m[i];
  const Vec3 axes[4] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
  Vec3 inner;
  Vec3AddScaled(inner, mid, s, depth);
  const Vec3 points[4] = {mid, inner, start, end};
  for (int k = 0; k < 4; ++k) {
    Vec3 normal;
    Mat44TransformVector(normal, frame, axes[k]);
    PlaneFromPointNormal(band.planes[k], points[k], normal);
  }
  band.start = start;
  band.end = end;
  band.normal = n;
  band.direction = h;
  return 0;
}

void GrassFindBorderBands(const std::vector<GrassTypeInfo>& types, std::vector<GrassBorderBand>& bands, int search) {
  bands.clear();
  size_t total = 0;
  for (const GrassTypeInfo& type : types) total += type.patches.size();
  if (total == 0) return;
  if (total > static_cast<size_t>(INT32_MAX / 3)) {
    if (LogCallback log = CoreLogFunction())
      log("WARNING: grass: more than %d patch triangles are too many to find their borders; no border bands "
          "are trimmed",
          INT32_MAX / 3);
    return;
  }
  const int count = static_cast<int>(total);

  // The patch mesh: three vertices of its own per triangle, welded.
  std::vector<Vec3> positions(total * 3);
  std::vector<int> typeOf(total);
  size_t t = 0;
  for (size_t ti = 0; ti < types.size(); ++ti) {
    for (const GrassPiece& patch : types[ti].patches) {
      for (int c = 0; c < 3; ++c) {
        const GrassCorner& corner = patch.corners[c];
        Vec3Set(positions[3 * t + static_cast<size_t>(c)], corner.x, corner.y, corner.z);
      }
      typeOf[t++] = static_cast<int>(ti);
    }
  }
  std::vector<int> corners(total * 3);
  const int survivors = SceneWeldIndices(positions.data(), 3 * count, kGrassWeldDistance, corners.data());
  // A survivor keeps its own position: the first vertex of each new index.
  std::vector<Vec3> welded;
  welded.reserve(static_cast<size_t>(survivors));
  for (size_t k = 0; k < positions.size(); ++k)
    if (corners[k] == static_cast<int>(welded.size())) welded.push_back(positions[k]);

  std::vector<char> border;
  if (search == kGrassSearchLiteral)
    MarkBorderEdgesLiteral(corners.data(), count, border);
  else
    MarkBorderEdgesHashed(corners.data(), count, border);

  for (int i = 0; i < count; ++i) {
    const int* c = &corners[static_cast<size_t>(3 * i)];
    const GrassTypeInfo& type = types[static_cast<size_t>(typeOf[static_cast<size_t>(i)])];
    for (int e = 0; e < 3; ++e) {
      if (!border[static_cast<size_t>(3 * i + e)]) continue;
      GrassBorderBand band = {};
      const int first = c[e], second = c[(e + 1) % 3];
      if (GrassMakeBorderBand(band, welded[static_cast<size_t>(first)], welded[static_cast<size_t>(second)],
                              welded[static_cast<size_t>(c[0])], welded[static_cast<size_t>(c[1])],
                              welded[static_cast<size_t>(c[2])], type.width, type.widthDiff) != 0)
        continue;  // an edge or triangle too small to give a direction
      band.vertex1 = first;
      band.vertex2 = second;
      band.type = typeOf[static_cast<size_t>(i)];
      bands.push_back(band);
    }
  }
}
