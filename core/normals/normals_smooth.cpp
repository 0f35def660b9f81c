// Smooth corner frames: every corner averages the face frames of the
// triangles around its vertex that pass the smoothing-group and angle tests,
// weighted by area.
//
// Every corner's result depends only on the face frames and areas, which do
// not change while corners are computed, so the corners are computed vertex
// by vertex (the groups closure is built once per vertex) instead of triangle
// by triangle; the sums still run over each vertex's triangles in triangle
// order and corner order, so every float comes out as the triangle-by-triangle
// walk gives it. Vertices are independent of each other (a corner belongs to
// one vertex), so blocks of vertices run on the thread pool.
//
// Most corners of a vertex take in every face around it (one material, one
// handedness, no groups or angle cutting the fan): such a corner's sum is the
// sum over the vertex's whole list, formed once per vertex and shared, with
// the same additions in the same order as the corner's own walk.
#include <cmath>
#include <vector>

#include "core/normals/normals.h"
#include "core/object_check.h"
#include "support/geometry.h"
#include "support/filled_later.h"
#include "support/key_groups.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

struct D3 {
  double x, y, z;
};

void AddScaled(D3& sum, double w, const Vec3& v) {
  sum.x += w * v.x;
  sum.y += w * v.y;
  sum.z += w * v.z;
}

double Length(const D3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void AddScaledF(Vec3& sum, float w, const Vec3& v) {
  sum.x += w * v.x;
  sum.y += w * v.y;
  sum.z += w * v.z;
}

// The tangent t made perpendicular to the normal n (Vec3Normalize rule: t
// stays when too little of it is left) and the binormal t' x n with t' not
// normalised.
void FinishTangent(Vec3& tangent, Vec3& binormal, const Vec3& t, const Vec3& n) {
  float d;
  Vec3Dot(d, t, n);
  Vec3 perpendicular = {t.x - d * n.x, t.y - d * n.y, t.z - d * n.z};
  Vec3 out = t;
  Vec3Normalize(out, perpendicular);
  tangent = out;
  Vec3Cross(binormal, perpendicular, n);
}

// Smoothing-group closure at one vertex: bits that occur together in one
// mask are connected; the closure of a mask is the union of every mask
// connected to it through shared bits, which is what merging the masks pass
// after pass until none shares a bit gives.
class GroupClosure {
 public:
  void Reset() {
    for (int b = 0; b < 32; ++b) parent_[b] = b, bits_[b] = 0;
  }
  void Add(uint32_t mask) {
    if (mask == 0) return;
    int first = Find(LowestBit(mask));
    for (uint32_t m = mask; m != 0; m &= m - 1) {
      int root = Find(LowestBit(m));
      if (root != first) parent_[root] = first, bits_[first] |= bits_[root];
    }
    bits_[first] |= mask;
  }
  uint32_t Of(uint32_t mask) {
    uint32_t g = 0;
    for (uint32_t m = mask; m != 0; m &= m - 1) g |= bits_[Find(LowestBit(m))];
    return g;
  }

 private:
  static int LowestBit(uint32_t m) {
    int b = 0;
    while ((m & 1u) == 0) m >>= 1, ++b;
    return b;
  }
  int Find(int b) {
    while (parent_[b] != b) b = parent_[b] = parent_[parent_[b]];
    return b;
  }
  int parent_[32];
  uint32_t bits_[32];
};

// What the walk reads of each neighbouring face, packed.
struct Face {
  Vec3 normal;
  Vec3 tangent;
  double area;
  float tangentLength;
  int material;
  int handedness;
  uint32_t groups;
};

// a . b as Vec3Dot forms it.
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct FrameTable {
  ShapeTriangleFrame* records;  // triangleCount records of one frame
  const float* positions;       // vertexCount x 3 floats of that frame
};

}  // namespace

int NormalsComputeSmooth(ExportObject& object, int areaWeighting, int smoothingGroups, int useAngle,
                         float angle, int keepNormals) {
  if (!ObjectIndicesValid(object)) return 1;
  const int triangleCount = object.triangleCount;
  if (triangleCount <= 0) return 0;
  const int vertexCount = object.vertexCount;
  Triangle* tris = object.triangles;

  const float cosAngle = static_cast<float>(std::cos(static_cast<double>(angle) * kDegreesToRadians));
  // cos(1.570796327) lies a hair below 0 (about -2.05e-10): tangents exactly
  // a right angle apart still average.
  const float cosRight = static_cast<float>(std::cos(1.570796327));

  // Vertex-to-corner lists: each vertex lists its corners 3 i + j in
  // triangle order and corner order 0, 1, 2.
  // The work arrays below are written whole on the pool before they are read
  // (FilledLater): not cleared on this thread first.
  std::vector<int> first;
  FilledLater<int> entries;
  {
    FilledLater<int> keys(static_cast<size_t>(triangleCount) * 3);
    ParallelFor(triangleCount, 1 << 14, [&](int begin, int end) {
      for (int i = begin; i < end; ++i)
        for (int j = 0; j < 3; ++j) keys[3 * static_cast<size_t>(i) + j] = tris[i].corners[j];
    });
    GroupByKey(keys.data(), 3 * triangleCount, vertexCount, first, entries);
  }

  // Per-triangle values the walk reads again and again.
  constexpr int kTrianglesPerJob = SizeGate(8192, 64);
  constexpr int kVerticesPerJob = SizeGate(4096, 64);
  const Vec3* positions = object.vertices;
  FilledLater<Face> faces(static_cast<size_t>(triangleCount));
  ParallelFor(triangleCount, kTrianglesPerJob, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Triangle& tri = tris[i];
      const int* c = tri.corners;
      Face& f = faces[i];
      f.normal = tri.faceNormal;
      f.tangent = tri.faceTangent;
      f.area = TriangleAreaDoubleEdges(positions[c[0]], positions[c[1]], positions[c[2]]);
      Vec3Length(f.tangentLength, tri.faceTangent);
      f.material = tri.material;
      f.handedness = tri.handedness;
      f.groups = tri.smoothingGroups;
    }
  });

  // Shape frames: one table per frame of every set, with the frame areas
  // stored in the records (the weights of the frame sums).
  std::vector<FrameTable> frames;
  const int setCount = ObjectShapeSetCount(object);
  for (int s = 0; s < setCount; ++s) {
    const ShapeSet& set = object.shapeSets[s];
    for (int f = 0; f < set.frameCount; ++f) {
      FrameTable table;
      table.records = set.frames + static_cast<size_t>(f) * triangleCount;
      table.positions = set.positions + static_cast<size_t>(f) * vertexCount * 3;
      auto point = [&table](int v) {
        const float* p = table.positions + 3 * v;
        return Vec3{p[0], p[1], p[2]};
      };
      ParallelFor(triangleCount, kTrianglesPerJob, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          const int* c = tris[i].corners;
          table.records[i].area = TriangleAreaDoubleEdges(point(c[0]), point(c[1]), point(c[2]));
        }
      });
      frames.push_back(table);
    }
  }
  const int frameCount = static_cast<int>(frames.size());

  ParallelFor(vertexCount, kVerticesPerJob, [&](int vertexBegin, int vertexEnd) {
    GroupClosure closure;
    // Per entry of the vertex's list: does it add to the corner's normal,
    // and to its tangent.
    std::vector<char> addsNormal, addsTangent;
    // The sums over the whole list, formed on first use at each vertex.
    D3 wholeNormal = {0.0, 0.0, 0.0}, wholeTangent = {0.0, 0.0, 0.0};
    std::vector<Vec3> wholeFrameNormals(static_cast<size_t>(frameCount)), wholeFrameTangents(wholeFrameNormals);
    for (int v = vertexBegin; v < vertexEnd; ++v) {
      const int begin = first[v], end = first[v + 1];
      if (begin == end) continue;
      if (smoothingGroups) {
        closure.Reset();
        for (int e = begin; e < end; ++e) closure.Add(faces[entries[e] / 3].groups);
      }
      addsNormal.resize(static_cast<size_t>(end - begin));
      addsTangent.resize(static_cast<size_t>(end - begin));
      bool haveWholeNormal = false, haveWholeTangent = false;

      for (int ce = begin; ce < end; ++ce) {
        const int i = entries[ce] / 3, j = entries[ce] % 3;
        Triangle& tri = tris[i];
        D3 normalSum = {0.0, 0.0, 0.0}, tangentSum = {0.0, 0.0, 0.0};
        for (FrameTable& table : frames) {
          ShapeTriangleFrame& rec = table.records[i];
          rec.tangents[j] = {0.0f, 0.0f, 0.0f};
          if (!keepNormals) rec.normals[j] = {0.0f, 0.0f, 0.0f};
        }
        const uint32_t groups = smoothingGroups ? closure.Of(tri.smoothingGroups) : 0;

        // Which faces this corner takes in.
        const Face& self = faces[i];
        bool allNormal = true, allTangent = true;
        for (int e = begin; e < end; ++e) {
          const int t = entries[e] / 3;
          const Face& other = faces[t];
          bool normal = true, tangent = true;
          if (smoothingGroups && t != i && (other.groups & groups) == 0) normal = false;
          if (useAngle && t != i && !(Dot(self.normal, other.normal) > cosAngle)) normal = false;
          if (!normal) {
            tangent = false;
          } else if (t != i) {
            if (other.material != self.material || other.handedness != self.handedness) {
              tangent = false;
            } else {
              const float dot = Dot(self.tangent, other.tangent);
              // cos = dot / (|Ti| |Tt|). Where a length is zero (a collapsed
              // face) the quotient is taken as IEEE division gives it: +inf
              // passes for a positive dot product, -inf and 0/0 do not. A
              // positive quotient always passes (cosRight is below 0), so
              // only the others are divided.
              const double lengths = static_cast<double>(self.tangentLength) * other.tangentLength;
              if (dot > 0.0f)
                tangent = true;
              else
                tangent = lengths > 0.0 ? dot / lengths > cosRight : false;
            }
          }
          addsNormal[e - begin] = normal;
          addsTangent[e - begin] = tangent;
          allNormal = allNormal && normal;
          allTangent = allTangent && tangent;
        }

        // The normal sums.
        if (!keepNormals) {
          if (allNormal && haveWholeNormal) {
            normalSum = wholeNormal;
            for (int f = 0; f < frameCount; ++f) frames[f].records[i].normals[j] = wholeFrameNormals[f];
          } else {
            for (int e = begin; e < end; ++e) {
              if (!addsNormal[e - begin]) continue;
              const int t = entries[e] / 3;
              AddScaled(normalSum, areaWeighting ? faces[t].area : 1.0, faces[t].normal);
              for (FrameTable& table : frames) {
                const ShapeTriangleFrame& rt = table.records[t];
                AddScaledF(table.records[i].normals[j], areaWeighting ? static_cast<float>(rt.area) : 1.0f,
                           rt.faceNormal);
              }
            }
            if (allNormal) {
              haveWholeNormal = true;
              wholeNormal = normalSum;
              for (int f = 0; f < frameCount; ++f) wholeFrameNormals[f] = frames[f].records[i].normals[j];
            }
          }
        }
        // The tangent sums.
        if (allTangent && haveWholeTangent) {
          tangentSum = wholeTangent;
          for (int f = 0; f < frameCount; ++f) frames[f].records[i].tangents[j] = wholeFrameTangents[f];
        } else {
          for (int e = begin; e < end; ++e) {
            if (!addsTangent[e - begin]) continue;
            const int t = entries[e] / 3;
            AddScaled(tangentSum, areaWeighting ? faces[t].area : 1.0, faces[t].tangent);
            for (FrameTable& table : frames) {
              const ShapeTriangleFrame& rt = table.records[t];
              AddScaledF(table.records[i].tangents[j], areaWeighting ? static_cast<float>(rt.area) : 1.0f,
                         rt.faceTangent);
            }
          }
          if (allTangent) {
            haveWholeTangent = true;
            wholeTangent = tangentSum;
            for (int f = 0; f < frameCount; ++f) wholeFrameTangents[f] = frames[f].records[i].tangents[j];
          }
        }

        // Finish the corner.
        if (!keepNormals) {
          const double length = Length(normalSum);
          if (length < kNormalizeMinLength)
            tri.normals[j] = tri.faceNormal;
          else
            tri.normals[j] = {static_cast<float>(normalSum.x / length), static_cast<float>(normalSum.y / length),
                              static_cast<float>(normalSum.z / length)};
        }
        // A tangent sum that cancels out (or a corner whose only face is
        // collapsed) has no direction; the face's own tangent stands in.
        Vec3 t = tri.faceTangent;
        const double tangentLengthSum = Length(tangentSum);
        if (tangentLengthSum > 0.0 && std::isfinite(tangentLengthSum))
          t = {static_cast<float>(tangentSum.x / tangentLengthSum),
               static_cast<float>(tangentSum.y / tangentLengthSum),
               static_cast<float>(tangentSum.z / tangentLengthSum)};
        FinishTangent(tri.tangents[j], tri.binormals[j], t, tri.normals[j]);

        for (FrameTable& table : frames) {
          ShapeTriangleFrame& rec = table.records[i];
          if (!keepNormals) Vec3Normalize(rec.normals[j], rec.normals[j]);
          Vec3Normalize(rec.tangents[j], rec.tangents[j]);
          FinishTangent(rec.tangents[j], rec.binormals[j], rec.tangents[j], rec.normals[j]);
        }
      }
    }
  });
  return 0;
}
