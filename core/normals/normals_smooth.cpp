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
// Vertices with many corners (a fan of thousands of triangles around one
// vertex) would cost the square of their corner count if every corner walked
// the whole list to find the faces it takes in. There the faces are grouped
// first: by smoothing-group class (the faces connected through shared bits),
// and within it by material and handedness. A corner whose face normal is
// within the angle limit of every face of its class (told from the class's
// box of normals, with room for the rounding of the single-precision dot
// product) takes in exactly that class; likewise for tangents and the face
// tangents of its material-and-handedness class. Such a sum is formed once
// per class, walking the class's entries in list order: the same additions in
// the same order as the corner's own walk. The corners a box cannot settle
// walk the whole list, up to kTreeCorners corners at the vertex.
//
// Beyond that, a walk per corner would again cost the square of the corner
// count where face directions really spread (a fan without UVs: its face
// tangents turn through a full circle, so each corner at the centre takes in
// its own half of the faces, and no two corners share a set). Those corners
// take their sums from a FaceSetTree of their class (face_set_tree.h): the
// exact sum of the same terms, rounded once, instead of the running sum in
// list order. No shared regrouping can give every corner its own running
// sum's bits without walking it; the exact sum differs from it only in the
// rounding of a double, which after the normalising and the rounding to
// single precision leaves nearly every float as it was (on fans of 1,000 and
// 10,000 spokes without UVs, at most 6 floats in 27,000 differ, by less than
// 1e-16).
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/normals/face_dot.h"
#include "core/normals/face_set_tree.h"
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
  // The class of a mask that was added: the root bit of its bits (all of a
  // mask's bits are one class once it is added); -1 for the mask 0.
  int ClassOf(uint32_t mask) { return mask == 0 ? -1 : Find(LowestBit(mask)); }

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

inline bool TangentsAverage(const Face& self, const Face& other, float cosRight) {
  return FaceTangentsAverage(self.tangent, self.tangentLength, other.tangent, other.tangentLength, cosRight);
}

struct FrameTable {
  ShapeTriangleFrame* records;  // triangleCount records of one frame
  const float* positions;       // vertexCount x 3 floats of that frame
};

// Direction buckets: the zero vector, vectors with a value that is not
// finite, and 96 patches of directions (the dominant axis and its sign, and a
// 4 x 4 grid of the other two components over it). The vectors of one
// bucket point about one way, so a box over them is small enough to tell a
// dot product with all of them at once, where a box over all the faces of a
// class is not (a sliver turned over, a collapsed face).
constexpr int kBuckets = 98;
int Bucket(const Vec3& v) {
  const float c[3] = {v.x, v.y, v.z};
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return 1;
  if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f) return 0;
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(c[k]) > std::fabs(c[axis])) axis = k;
  const float m = std::fabs(c[axis]);
  auto cell = [m](float x) { return std::min(3, std::max(0, static_cast<int>((x / m + 1.0f) * 2.0f))); };
  const int sign = c[axis] < 0.0f ? 1 : 0;
  return 2 + ((axis * 2 + sign) * 4 + cell(c[(axis + 1) % 3])) * 4 + cell(c[(axis + 2) % 3]);
}

// A class of the faces around one vertex: its entries in list order and the
// boxes of its buckets.
struct FaceClass {
  int first, count;        // its entries are members[first .. first + count)
  std::vector<int> boxes;  // its buckets' boxes, in the order first met
};

// Which faces of a class a corner takes in, when its boxes tell: the class
// and, per box of the class (in its order), whether its faces pass, as bits;
// for tangents also the normal class's bits (a face must pass both).
struct SetKey {
  int normalClass, tangentClass;
  uint64_t normalBits[2], tangentBits[2];
  bool operator==(const SetKey& o) const {
    return normalClass == o.normalClass && tangentClass == o.tangentClass && normalBits[0] == o.normalBits[0] &&
           normalBits[1] == o.normalBits[1] && tangentBits[0] == o.tangentBits[0] && tangentBits[1] == o.tangentBits[1];
  }
};
struct SetKeyHash {
  size_t operator()(const SetKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.normalClass) * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.tangentClass);
    for (uint64_t w : {k.normalBits[0], k.normalBits[1], k.tangentBits[0], k.tangentBits[1]})
      h = (h ^ w) * 0x100000001B3ull + (h >> 29);
    return static_cast<size_t>(h);
  }
};

struct TangentKey {
  int groupClass, material, handedness;
  bool operator==(const TangentKey& o) const {
    return groupClass == o.groupClass && material == o.material && handedness == o.handedness;
  }
};
struct TangentKeyHash {
  size_t operator()(const TangentKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.material);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.handedness);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.groupClass + 1);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Corners of a vertex with at most this many walk the list each; above it
// the faces are grouped first.
constexpr int kFewCorners = SizeGate(32, 2);

// Corners of a vertex with more than this many that no box settles take
// their sums from a FaceSetTree instead of walking the list. Its sums are
// exact sums rounded once, not the walk's running sums, so this is a fixed
// number and not a build's size gate: the bytes of a file never depend on
// the build. A walk here costs at most this many tests per corner; a
// fuzzer reaches the tree with a polygon of this many collinear corners (the
// triangulator's fan).
constexpr int kTreeCorners = 512;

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

    // Vertices of many corners: the classes of the faces around the vertex.
    // Normal classes are the smoothing-group classes (the mask 0 is class 0;
    // without groups every face is class 1); tangent classes split them by
    // material and handedness. Per entry its classes and its boxes (its
    // class's box of its bucket); per class its entries in list order.
    constexpr int kNormalClasses = 33;
    std::vector<int> normalClassOf, tangentClassOf, normalMembers, tangentMembers, normalBoxOf, tangentBoxOf;
    std::vector<FaceClass> normalClasses(kNormalClasses), tangentClasses;
    std::unordered_map<TangentKey, int, TangentKeyHash> tangentIds;
    std::vector<FaceBox> normalBoxes, tangentBoxes;
    std::unordered_map<int64_t, int> boxIds;
    std::vector<char> normalPass, tangentPass;  // per box, for the current corner
    // The sums of the sets corners take in, each formed once per vertex.
    std::unordered_map<SetKey, int, SetKeyHash> setIds;
    std::vector<D3> setSums;
    std::vector<Vec3> setFrameSums;

    // Vertices of very many corners: per class, the tree that gives the sums
    // of the corners no box settles, made on first use. Per entry its place
    // among its class's entries.
    std::vector<int> normalPlace, tangentPlace;
    std::vector<FaceSetTree> normalTrees(kNormalClasses), tangentTrees;
    std::vector<char> normalTreeBuilt, tangentTreeBuilt;  // 0 not yet, 1 made, 2 unusable
    std::vector<FaceSetItem> treeItems;
    std::vector<double> treeTerms, treeSums;
    std::vector<int> treeOwn;
    const int sourceCount = 1 + frameCount;
    treeSums.resize(static_cast<size_t>(sourceCount) * 3);

    auto classify = [&](int begin, int end) {
      const int count = end - begin;
      normalClassOf.resize(static_cast<size_t>(count));
      tangentClassOf.resize(static_cast<size_t>(count));
      normalBoxOf.resize(static_cast<size_t>(count));
      tangentBoxOf.resize(static_cast<size_t>(count));
      for (FaceClass& c : normalClasses) c.count = 0, c.boxes.clear();
      tangentIds.clear();
      tangentClasses.clear();
      normalBoxes.clear();
      tangentBoxes.clear();
      setIds.clear();
      setSums.clear();
      setFrameSums.clear();
      // The box of bucket b of class c, made when first met.
      auto boxOf = [&](std::vector<FaceBox>& boxes, FaceClass& c, int64_t key, const Vec3& v) {
        const auto found = boxIds.emplace(key, static_cast<int>(boxes.size()));
        if (found.second) {
          boxes.emplace_back();
          boxes.back().Reset();
          c.boxes.push_back(found.first->second);
        }
        boxes[static_cast<size_t>(found.first->second)].Add(v);
        return found.first->second;
      };
      boxIds.clear();
      for (int e = begin; e < end; ++e) {
        const Face& f = faces[entries[e] / 3];
        const size_t at = static_cast<size_t>(e - begin);
        const int nc = (smoothingGroups ? closure.ClassOf(f.groups) : 0) + 1;
        normalClassOf[at] = nc;
        FaceClass& n = normalClasses[static_cast<size_t>(nc)];
        ++n.count;
        normalBoxOf[at] = boxOf(normalBoxes, n, static_cast<int64_t>(nc) * kBuckets + Bucket(f.normal), f.normal);
      }
      boxIds.clear();
      for (int e = begin; e < end; ++e) {
        const Face& f = faces[entries[e] / 3];
        const size_t at = static_cast<size_t>(e - begin);
        const auto found = tangentIds.emplace(TangentKey{normalClassOf[at], f.material, f.handedness},
                                              static_cast<int>(tangentClasses.size()));
        if (found.second) tangentClasses.push_back(FaceClass{0, 0, {}});
        const int tc = found.first->second;
        tangentClassOf[at] = tc;
        FaceClass& t = tangentClasses[static_cast<size_t>(tc)];
        ++t.count;
        tangentBoxOf[at] = boxOf(tangentBoxes, t, static_cast<int64_t>(tc) * kBuckets + Bucket(f.tangent), f.tangent);
      }
      normalPass.resize(normalBoxes.size());
      tangentPass.resize(tangentBoxes.size());
      // The entries of each class in list order: a running sum, a placing pass.
      auto place = [&](std::vector<FaceClass>& classes, const std::vector<int>& classOf, std::vector<int>& members,
                       std::vector<int>& places) {
        int at = 0;
        for (FaceClass& c : classes) c.first = at, at += c.count, c.count = 0;
        members.resize(static_cast<size_t>(count));
        places.resize(static_cast<size_t>(count));
        for (int e = begin; e < end; ++e) {
          FaceClass& c = classes[static_cast<size_t>(classOf[static_cast<size_t>(e - begin)])];
          places[static_cast<size_t>(e - begin)] = c.count;
          members[static_cast<size_t>(c.first + c.count++)] = e;
        }
      };
      place(normalClasses, normalClassOf, normalMembers, normalPlace);
      place(tangentClasses, tangentClassOf, tangentMembers, tangentPlace);
      normalTreeBuilt.assign(normalClasses.size(), 0);
      tangentTreeBuilt.assign(tangentClasses.size(), 0);
      if (tangentTrees.size() < tangentClasses.size()) tangentTrees.resize(tangentClasses.size());
    };

    // Sets the pass bit of every box of class c for the corner's vector;
    // false when a box cannot tell. bits gets the bits in the class's order.
    auto decide = [&](const FaceClass& c, std::vector<char>& pass, uint64_t(&bits)[2], auto&& passes, auto&& fails) {
      bits[0] = bits[1] = 0;
      for (size_t k = 0; k < c.boxes.size(); ++k) {
        const int b = c.boxes[k];
        if (passes(b)) {
          pass[static_cast<size_t>(b)] = 1;
          bits[k / 64] |= uint64_t{1} << (k % 64);
        } else if (fails(b)) {
          pass[static_cast<size_t>(b)] = 0;
        } else {
          return false;
        }
      }
      return true;
    };

    // The sum of the entries of members[first .. first + count) that take
    // part, in list order, formed once per set; its index.
    auto setSum = [&](const SetKey& key, const FaceClass& c, const std::vector<int>& members, bool normal,
                      auto&& takesPart) {
      const auto found = setIds.emplace(key, static_cast<int>(setSums.size()));
      if (!found.second) return found.first->second;
      D3 sum = {0.0, 0.0, 0.0};
      const size_t firstFrame = setFrameSums.size();
      setFrameSums.resize(firstFrame + static_cast<size_t>(frameCount), Vec3{0.0f, 0.0f, 0.0f});
      for (int k = c.first; k < c.first + c.count; ++k) {
        const int e = members[static_cast<size_t>(k)];
        if (!takesPart(e)) continue;
        const int t = entries[e] / 3;
        AddScaled(sum, areaWeighting ? faces[t].area : 1.0, normal ? faces[t].normal : faces[t].tangent);
        for (int f = 0; f < frameCount; ++f) {
          const ShapeTriangleFrame& rt = frames[f].records[t];
          AddScaledF(setFrameSums[firstFrame + static_cast<size_t>(f)],
                     areaWeighting ? static_cast<float>(rt.area) : 1.0f, normal ? rt.faceNormal : rt.faceTangent);
        }
      }
      setSums.push_back(sum);
      return found.first->second;
    };

    // The sums of corner j of face i (the vertex's list from entry begin on;
    // the face's own entries ownLo .. ownHi) over the faces of its normal
    // class (normal) or tangent class that pass its tests, and its own: into
    // sum, and into the corner's normal or tangent of every shape frame.
    // False, nothing written, when the class's tree cannot give them (a term
    // is not finite).
    auto treeSum = [&](bool normal, int cls, int begin, int ownLo, int ownHi, int i, int j, D3& sum) {
      const FaceClass& c = normal ? normalClasses[static_cast<size_t>(cls)] : tangentClasses[static_cast<size_t>(cls)];
      const std::vector<int>& members = normal ? normalMembers : tangentMembers;
      char& built = normal ? normalTreeBuilt[static_cast<size_t>(cls)] : tangentTreeBuilt[static_cast<size_t>(cls)];
      FaceSetTree& tree = normal ? normalTrees[static_cast<size_t>(cls)] : tangentTrees[static_cast<size_t>(cls)];
      if (built == 0) {
        treeItems.resize(static_cast<size_t>(c.count));
        treeTerms.resize(static_cast<size_t>(sourceCount) * c.count * 3);
        for (int k = 0; k < c.count; ++k) {
          const int t = entries[members[static_cast<size_t>(c.first + k)]] / 3;
          const Face& f = faces[t];
          treeItems[static_cast<size_t>(k)] = FaceSetItem{f.normal, f.tangent, f.tangentLength};
          // Each term as the walk forms it: the weight times the vector, in
          // double for the base faces and in single precision for frames.
          const Vec3& base = normal ? f.normal : f.tangent;
          const double w = areaWeighting ? f.area : 1.0;
          double* term = &treeTerms[static_cast<size_t>(k) * 3];
          term[0] = w * base.x, term[1] = w * base.y, term[2] = w * base.z;
          for (int fr = 0; fr < frameCount; ++fr) {
            const ShapeTriangleFrame& rt = frames[fr].records[t];
            const float fw = areaWeighting ? static_cast<float>(rt.area) : 1.0f;
            const Vec3& v = normal ? rt.faceNormal : rt.faceTangent;
            double* ft = &treeTerms[(static_cast<size_t>(1 + fr) * c.count + static_cast<size_t>(k)) * 3];
            const float x = fw * v.x, y = fw * v.y, z = fw * v.z;
            ft[0] = x, ft[1] = y, ft[2] = z;
          }
        }
        const FaceSetTests tests = {useAngle != 0, cosAngle, !normal, cosRight};
        built = tree.Build(treeItems.data(), c.count, tests, sourceCount, treeTerms.data()) ? 1 : 2;
      }
      if (built != 1) return false;
      const std::vector<int>& places = normal ? normalPlace : tangentPlace;
      treeOwn.clear();
      for (int e = ownLo; e < ownHi; ++e) treeOwn.push_back(places[static_cast<size_t>(e - begin)]);
      const Face& self = faces[i];
      tree.Sum(FaceSetItem{self.normal, self.tangent, self.tangentLength}, treeOwn.data(),
               static_cast<int>(treeOwn.size()), treeSums.data());
      sum = {treeSums[0], treeSums[1], treeSums[2]};
      for (int f = 0; f < frameCount; ++f) {
        const double* fs = &treeSums[static_cast<size_t>(1 + f) * 3];
        ShapeTriangleFrame& rec = frames[f].records[i];
        (normal ? rec.normals : rec.tangents)[j] = {static_cast<float>(fs[0]), static_cast<float>(fs[1]),
                                                   static_cast<float>(fs[2])};
      }
      return true;
    };

    for (int v = vertexBegin; v < vertexEnd; ++v) {
      const int begin = first[v], end = first[v + 1];
      if (begin == end) continue;
      if (smoothingGroups) {
        closure.Reset();
        for (int e = begin; e < end; ++e) closure.Add(faces[entries[e] / 3].groups);
      }
      const bool grouped = end - begin > kFewCorners;
      if (grouped) classify(begin, end);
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
        const Face& self = faces[i];
        // The entries of triangle i follow each other in the list.
        int ownLo = ce, ownHi = ce + 1;
        while (ownLo > begin && entries[ownLo - 1] / 3 == i) --ownLo;
        while (ownHi < end && entries[ownHi] / 3 == i) ++ownHi;

        // Where boxes settle the faces the corner takes in: the set of its
        // normal sum (normalSet), and of its tangent sum (tangentSet), or
        // the tangent class to walk (tangentWalk). -1: the corner walks the
        // whole list as below.
        int normalSet = -1, tangentSet = -1, tangentWalk = -1;
        bool ownOnly = false;  // a face of mask 0 with groups on: its own entries alone
        if (grouped) {
          const size_t at = static_cast<size_t>(ce - begin);
          const int nc = normalClassOf[at], tc = tangentClassOf[at];
          SetKey key;
          if (smoothingGroups && nc == 0) {
            ownOnly = true;
          } else if (decide(
                         normalClasses[static_cast<size_t>(nc)], normalPass, key.normalBits,
                         [&](int b) {
                           return !useAngle || FaceDotAbove(self.normal, normalBoxes[static_cast<size_t>(b)], cosAngle);
                         },
                         [&](int b) {
                           return FaceDotAtMost(self.normal, normalBoxes[static_cast<size_t>(b)], cosAngle);
                         }) &&
                     normalPass[static_cast<size_t>(normalBoxOf[at])]) {
            // The faces of the class whose boxes pass (the groups test holds
            // within the class and fails outside it), the corner's own among
            // them.
            key.normalClass = nc;
            key.tangentClass = -1;
            key.tangentBits[0] = key.tangentBits[1] = 0;
            auto takesNormal = [&](int e) { return normalPass[static_cast<size_t>(normalBoxOf[e - begin])] != 0; };
            if (!keepNormals)
              normalSet = setSum(key, normalClasses[static_cast<size_t>(nc)], normalMembers, true, takesNormal);
            // Tangents: faces outside the tangent class do not average
            // (another class, material or handedness). A positive dot product
            // of the face tangents always passes; one clearly below 0 never
            // does (its quotient by lengths of at most 1000 stays below
            // cosRight).
            const double selfLength = self.tangentLength;
            if (decide(
                    tangentClasses[static_cast<size_t>(tc)], tangentPass, key.tangentBits,
                    [&](int b) { return FaceDotAbove(self.tangent, tangentBoxes[static_cast<size_t>(b)], 0.0f); },
                    [&](int b) {
                      const FaceBox& box = tangentBoxes[static_cast<size_t>(b)];
                      return std::isfinite(selfLength) && selfLength * FaceBoxLongest(box) <= 1000.0 &&
                             FaceDotAtMost(self.tangent, box, -1e-6);
                    }) &&
                tangentPass[static_cast<size_t>(tangentBoxOf[at])]) {
              key.tangentClass = tc;
              tangentSet = setSum(key, tangentClasses[static_cast<size_t>(tc)], tangentMembers, false, [&](int e) {
                return takesNormal(e) && tangentPass[static_cast<size_t>(tangentBoxOf[e - begin])] != 0;
              });
            } else {
              tangentWalk = tc;
            }
          }
        }

        if (ownOnly) {
          for (int e = ownLo; e < ownHi; ++e) {
            const double w = areaWeighting ? self.area : 1.0;
            if (!keepNormals) AddScaled(normalSum, w, self.normal);
            AddScaled(tangentSum, w, self.tangent);
            for (FrameTable& table : frames) {
              ShapeTriangleFrame& rec = table.records[i];
              const float fw = areaWeighting ? static_cast<float>(rec.area) : 1.0f;
              if (!keepNormals) AddScaledF(rec.normals[j], fw, rec.faceNormal);
              AddScaledF(rec.tangents[j], fw, rec.faceTangent);
            }
          }
        }

        // Which faces this corner takes in, when no boxes tell.
        const bool settled = ownOnly || tangentSet >= 0 || tangentWalk >= 0;
        // At a vertex of very many corners, the sums no box settles come
        // from the class's tree.
        bool normalByTree = false, tangentByTree = false;
        if (end - begin > kTreeCorners && !ownOnly) {
          const size_t at = static_cast<size_t>(ce - begin);
          if (!settled) {
            normalByTree = keepNormals || treeSum(true, normalClassOf[at], begin, ownLo, ownHi, i, j, normalSum);
            tangentByTree = treeSum(false, tangentClassOf[at], begin, ownLo, ownHi, i, j, tangentSum);
          } else if (tangentWalk >= 0) {
            tangentByTree = treeSum(false, tangentWalk, begin, ownLo, ownHi, i, j, tangentSum);
          }
        }
        bool allNormal = true, allTangent = true;
        if (!settled && !(normalByTree && tangentByTree)) {
          const uint32_t groups = smoothingGroups ? closure.Of(tri.smoothingGroups) : 0;
          for (int e = begin; e < end; ++e) {
            const int t = entries[e] / 3;
            const Face& other = faces[t];
            bool normal = true, tangent = true;
            if (smoothingGroups && t != i && (other.groups & groups) == 0) normal = false;
            if (useAngle && t != i && !(FaceDot(self.normal, other.normal) > cosAngle)) normal = false;
            if (!normal) {
              tangent = false;
            } else if (t != i) {
              tangent = other.material == self.material && other.handedness == self.handedness &&
                        TangentsAverage(self, other, cosRight);
            }
            addsNormal[e - begin] = normal;
            addsTangent[e - begin] = tangent;
            allNormal = allNormal && normal;
            allTangent = allTangent && tangent;
          }
        }

        // The normal sums.
        if (!keepNormals && normalSet >= 0) {
          normalSum = setSums[static_cast<size_t>(normalSet)];
          for (int f = 0; f < frameCount; ++f)
            frames[f].records[i].normals[j] =
                setFrameSums[static_cast<size_t>(normalSet) * frameCount + static_cast<size_t>(f)];
        } else if (normalByTree) {
          // Summed by the tree above.
        } else if (!keepNormals && !settled) {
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
        if (tangentSet >= 0) {
          tangentSum = setSums[static_cast<size_t>(tangentSet)];
          for (int f = 0; f < frameCount; ++f)
            frames[f].records[i].tangents[j] =
                setFrameSums[static_cast<size_t>(tangentSet) * frameCount + static_cast<size_t>(f)];
        } else if (tangentByTree) {
          // Summed by the tree above.
        } else if (tangentWalk >= 0) {
          const FaceClass& c = tangentClasses[static_cast<size_t>(tangentWalk)];
          for (int k = c.first; k < c.first + c.count; ++k) {
            const int e = tangentMembers[static_cast<size_t>(k)];
            const int t = entries[e] / 3;
            if (t != i && (normalPass[static_cast<size_t>(normalBoxOf[e - begin])] == 0 ||
                           !TangentsAverage(self, faces[t], cosRight)))
              continue;
            AddScaled(tangentSum, areaWeighting ? faces[t].area : 1.0, faces[t].tangent);
            for (FrameTable& table : frames) {
              const ShapeTriangleFrame& rt = table.records[t];
              AddScaledF(table.records[i].tangents[j], areaWeighting ? static_cast<float>(rt.area) : 1.0f,
                         rt.faceTangent);
            }
          }
        } else if (!settled) {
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
