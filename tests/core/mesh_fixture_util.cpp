/*
 * Builds seeded test meshes and loop-based versions of batching and smoothing. OwnedObject keeps
 * vertices, triangles, influences, shape sets and children in its own vectors. Sync points its
 * ExportObject record at those vectors, so it must run after the last change and before the record
 * is read. RandomMesh fills an object whose corners mostly share per-vertex attributes.
 * LiteralBuildBatches sorts, batches and welds corners, LiteralComputeSmooth sums corner normals
 * and tangents, and FramesFinite checks base and shape-frame records for NaN or infinity.
 */
#include <cmath>
#include <cstring>
#include <utility>

#include "core/mesh_fixture.h"

// Zeroes every record field, including the pointers and counts Sync fills later, then makes both
// matrices identity so an untouched object has no transform.
OwnedObject::OwnedObject() {
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  Mat44Identity(record.worldMatrix);
  Mat44Identity(record.localMatrix);
}

// Any push_back or assign can move a vector's buffer, so call this after every change. Empty
// vectors give null pointers, except the shape set arrays, which take data() as it is. The
// shape-animated flag is set when sets exist and is never cleared here. The reference returned is
// the record itself.
ExportObject& OwnedObject::Sync() {
  record.vertexCount = static_cast<int>(vertices.size());
  record.vertices = vertices.empty() ? nullptr : vertices.data();
  record.triangleCount = static_cast<int>(triangles.size());
  record.triangles = triangles.empty() ? nullptr : triangles.data();
  record.influences = influences.empty() ? nullptr : influences.data();
  record.shapeSetCount = static_cast<int>(sets.size());
  for (size_t s = 0; s < sets.size(); ++s) {
    ShapeSet& set = record.shapeSets[s];
    set.frameCount = sets[s].frameCount;
    set.positions = sets[s].positions.data();
    set.keyTimes = sets[s].keyTimes.data();
    set.frames = sets[s].frames.data();
  }
  if (!sets.empty()) record.flags |= kObjectShapeAnimated;
  record.childCount = static_cast<int>(children.size());
  record.children = children.empty() ? nullptr : children.data();
  return record;
}

// uv, when given, fills only UV set 0: u of corners 0 to 2 from its first three floats and v from
// the last three, the uv[s][j] and uv[s][3 + j] layout LiteralBuildBatches reads. The returned
// reference is invalidated by the next push_back into triangles.
Triangle& OwnedObject::Add(int a, int b, int c, const float uv[6], int material) {
  Triangle t;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  t.corners[0] = a, t.corners[1] = b, t.corners[2] = c;
  t.material = material;
  for (int j = 0; j < 3; ++j) t.colors[j] = 0xFFFFFFFFu;
  if (uv != nullptr)
    for (int k = 0; k < 6; ++k) t.uv[0][k] = uv[k];
  triangles.push_back(t);
  return triangles.back();
}

// Copies the current vertices and sizes the frame records from the current triangles, so call it
// once geometry is final. Frame f moves every vertex by f times offset, so frame 0 is the base
// mesh. Three frames get key times 0, 0.5 and 1, and a single frame gets 1.
void OwnedObject::AddShapeSet(int frames, Vec3 offset) {
  Set set;
  set.frameCount = frames;
  for (int f = 0; f < frames; ++f) {
    for (const Vec3& v : vertices) {
      set.positions.push_back(v.x + f * offset.x);
      set.positions.push_back(v.y + f * offset.y);
      set.positions.push_back(v.z + f * offset.z);
    }
    set.keyTimes.push_back(frames == 1 ? 1.0f : static_cast<float>(f) / static_cast<float>(frames - 1));
  }
  ShapeTriangleFrame zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  set.frames.assign(static_cast<size_t>(frames) * triangles.size(), zero);
  sets.push_back(std::move(set));
}

namespace {

// Duplicate entries in a table raise that value's chance of being picked.
template <typename T, size_t N>
T Pick(std::mt19937& rng, const T (&values)[N]) {
  return values[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int Uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

}  // namespace

// Corners are drawn independently, so a triangle may repeat a vertex and have zero area. Corner
// indices run from 0 to vertexCount - 1, which matches the appended vertices only when o starts
// with none.
void RandomMesh(std::mt19937& rng, OwnedObject& o, bool shapes) {
  static const float kCoords[] = {0.0f, 1.0f, 2.0f, -1.0f, 0.5f};
  static const float kUv[] = {0.0f, 0.0f, 0.5f, 0.50005f, 0.5002f, 1.0f, 0.0001f, 0.25f};
  static const uint32_t kColors[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80FF4000u, 0xFFFFFFFEu};
  static const uint32_t kFlags[] = {0, 0, 0, 0, kTriangleLit, kTriangleRoad, kTriangleDecal, kTriangleSign,
                                    kTriangleTrackObject | kTriangleRacing, kTriangleLit | kTriangleRoad,
                                    kTriangleSign | kTriangleDecal};
  static const uint32_t kGroups[] = {0, 1, 1, 2, 3, 4, 6, 8, 0x80000001u};
  static const Vec3 kVectors[] = {{0, 0, 1}, {0, 0, 1.00005f}, {0, 0, 1.0002f}, {0, 1, 0}, {0.6f, 0.8f, 0}};

  const int vertexCount = Uniform(rng, 3, 8);
  for (int v = 0; v < vertexCount; ++v)
    o.vertices.push_back({Pick(rng, kCoords), Pick(rng, kCoords), Pick(rng, kCoords)});
  // Each vertex has one set of corner attributes; a corner takes it, and now
  // and then one attribute changes to a near (within 0.0001) or far value.
  std::vector<Triangle> base(vertexCount);
  // Each base entry uses only slot 0 of a Triangle: uv[s][0] as u and uv[s][3] as v for each UV
  // set, plus normals[0], tangents[0] and colors[0].
  for (Triangle& b : base) {
    for (int s = 0; s < 3; ++s) b.uv[s][0] = Pick(rng, kUv), b.uv[s][3] = Pick(rng, kUv);
    b.normals[0] = Pick(rng, kVectors);
    b.tangents[0] = Pick(rng, kVectors);
    b.colors[0] = Pick(rng, kColors);
  }
  const int triangleCount = Uniform(rng, 1, 24);
  const int materials = Uniform(rng, 1, 4);
  for (int i = 0; i < triangleCount; ++i) {
    int a = Uniform(rng, 0, vertexCount - 1), b = Uniform(rng, 0, vertexCount - 1),
        c = Uniform(rng, 0, vertexCount - 1);
    Triangle& t = o.Add(a, b, c, nullptr, Uniform(rng, 0, materials - 1));
    for (int j = 0; j < 3; ++j) {
      const Triangle& from = base[t.corners[j]];
      for (int s = 0; s < 3; ++s) t.uv[s][j] = from.uv[s][0], t.uv[s][3 + j] = from.uv[s][3];
      t.normals[j] = from.normals[0];
      t.tangents[j] = from.tangents[0];
      t.colors[j] = from.colors[0];
      // Of the thirteen outcomes, five change one attribute and eight leave the corner as copied.
      // The UV cases pick a set and then u (j) or v (j + 3); 0.00005 stays inside the 0.0001 range
      // and 0.0002 falls outside it.
      switch (Uniform(rng, 0, 12)) {
        case 0: t.uv[Uniform(rng, 0, 2)][j + 3 * Uniform(rng, 0, 1)] += 0.00005f; break;
        case 1: t.uv[Uniform(rng, 0, 2)][j + 3 * Uniform(rng, 0, 1)] += 0.0002f; break;
        case 2: t.normals[j].x += 0.00009f; break;
        case 3: t.tangents[j] = Pick(rng, kVectors); break;
        case 4: t.colors[j] = Pick(rng, kColors); break;
        default: break;
      }
    }
    t.handedness = Uniform(rng, 0, 7) == 0 ? 1 : 0;
    t.flags = Pick(rng, kFlags);
    t.smoothingGroups = Pick(rng, kGroups);
  }
  if (Uniform(rng, 0, 1)) {
    for (int v = 0; v < vertexCount; ++v) {
      VertexInfluence inf;
      std::memset(static_cast<void*>(&inf), 0, sizeof inf);
      inf.count = Uniform(rng, 0, 3);
      // Influence k weighs 0.25 * (k + 1), so a count of 2 gives 0.25 and 0.5; entries past count
      // stay zero from the memset.
      for (int k = 0; k < inf.count; ++k) inf.bones[k] = Uniform(rng, 0, 5), inf.weights[k] = 0.25f * (k + 1);
      o.influences.push_back(inf);
    }
    o.record.flags |= kObjectSkinned;
  }
  switch (Uniform(rng, 0, 3)) {
    case 0:
      break;
    case 1:
      Mat44RotateZ(o.record.worldMatrix, 30.0f);
      o.record.worldMatrix.m[3] = 5.0f;
      break;
    case 2:
      o.record.worldMatrix.m[0] = -1.0f;
      o.record.mirrored = 1;
      break;
    default:
      Mat44RotateX(o.record.worldMatrix, 90.0f);
      o.record.mirrored = Uniform(rng, 0, 1);
      break;
  }
  if (shapes) {
    const int setCount = Uniform(rng, 1, 2);
    for (int s = 0; s < setCount; ++s) {
      o.AddShapeSet(Uniform(rng, 1, 3), {0.0f, 0.25f * s, 0.5f});
      // Some frames collapse the whole mesh onto one point.
      OwnedObject::Set& set = o.sets.back();
      // Only the first frame is overwritten, the first vertexCount * 3 floats, which puts every
      // vertex at (1, 1, 1) and gives each triangle zero area there.
      if (Uniform(rng, 0, 2) == 0)
        for (size_t k = 0; k < static_cast<size_t>(vertexCount) * 3; ++k) set.positions[k] = 1.0f;
    }
  }
  o.Sync();
}

// Orders higher flags first and, within equal flags, lower material first. Swapping far pairs can
// reorder equal keys: materials 1a, 1b, 0 end as 0, 1b, 1a.
void LiteralExchangeSort(MeshSortedTriangle* t, int count) {
  for (int j = 0; j + 1 < count; ++j)
    for (int k = j + 1; k < count; ++k)
      if (t[j].flags < t[k].flags || (t[j].flags == t[k].flags && t[j].material > t[k].material))
        std::swap(t[j], t[k]);
}

// Lit or decal maps to the lit batch flag, road to road and sign to sign; other triangle bits are
// dropped. After sorting, each run of equal flags and material becomes a batch whose firstTriangle
// indexes the sorted list. Output indices restart at 0 in each batch, and out.vertices holds one
// vector per batch.
LiteralBatches LiteralBuildBatches(const ExportObject& object) {
  LiteralBatches out;
  for (int i = 0; i < object.triangleCount; ++i) {
    const Triangle& tri = object.triangles[i];
    MeshSortedTriangle s;
    for (int j = 0; j < 3; ++j) s.corners[j] = tri.corners[j];
    s.material = tri.material;
    s.flags = 0;
    if (tri.flags & (kTriangleLit | kTriangleDecal)) s.flags |= kBatchLit;
    if (tri.flags & kTriangleRoad) s.flags |= kBatchRoad;
    if (tri.flags & kTriangleSign) s.flags |= kBatchSign;
    s.triangle = i;
    out.triangles.push_back(s);
  }
  LiteralExchangeSort(out.triangles.data(), object.triangleCount);
  for (int i = 0; i < object.triangleCount; ++i) {
    const MeshSortedTriangle& s = out.triangles[i];
    // A batch opens at the first triangle and wherever the key changes, so sorted materials 0, 0,
    // 2 give batches of 2 and 1 triangles.
    if (i == 0 || s.flags != out.triangles[i - 1].flags || s.material != out.triangles[i - 1].material) {
      MeshBatch b;
      std::memset(static_cast<void*>(&b), 0, sizeof b);
      b.flags = s.flags;
      b.material = s.material;
      b.firstTriangle = i;
      out.batches.push_back(b);
    }
    ++out.batches.back().triangleCount;
  }
  for (MeshBatch& b : out.batches) {
    std::vector<MeshVertex> all;
    for (int i = b.firstTriangle; i < b.firstTriangle + b.triangleCount; ++i)
      for (int j = 0; j < 3; ++j) {
        const int ti = out.triangles[i].triangle;
        const Triangle& tri = object.triangles[ti];
        MeshVertex v;
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        v.sourceVertex = tri.corners[j];
        v.position = object.vertices[v.sourceVertex];
        v.normal = tri.normals[j];
        v.tangent = tri.tangents[j];
        v.tangentSign = tri.handedness ? -1.0f : 1.0f;
        for (int s = 0; s < 3; ++s) v.uv[s][0] = tri.uv[s][j], v.uv[s][1] = tri.uv[s][3 + j];
        v.color = tri.colors[j];
        v.material = b.material;
        if (object.influences != nullptr) v.skin = object.influences[v.sourceVertex];
        v.sourceTriangle = ti;
        v.corner = j;
        all.push_back(v);
      }
    int next = 0;
    // Each vertex is compared only with earlier non-duplicates, so the first corner with a given
    // value owns the index and new indices follow first appearance.
    for (size_t k = 0; k < all.size(); ++k) {
      for (size_t e = 0; e < k; ++e)
        if (!all[e].duplicate && MeshCompareVertices(all[k], all[e]) == 0) {
          all[k].duplicate = 1;
          all[k].outputIndex = all[e].outputIndex;
          break;
        }
      if (!all[k].duplicate) all[k].outputIndex = next++;
    }
    std::vector<MeshVertex> kept;
    for (const MeshVertex& v : all)
      if (!v.duplicate) kept.push_back(v);
    for (int i = b.firstTriangle; i < b.firstTriangle + b.triangleCount; ++i)
      for (int j = 0; j < 3; ++j) out.triangles[i].corners[j] = all[3 * (i - b.firstTriangle) + j].outputIndex;
    // Bind data is filled only after welding, so MeshCompareVertices never sees the
    // world-transformed values.
    for (MeshVertex& v : kept) {
      Mat44TransformPoint(v.skin.bindPosition, object.worldMatrix, v.position);
      Mat44TransformVector(v.skin.bindNormal, object.worldMatrix, v.normal);
      Mat44TransformVector(v.skin.bindTangent, object.worldMatrix, v.tangent);
      v.skin.bindTangentSign = v.tangentSign;
    }
    b.vertexCount = static_cast<int>(kept.size());
    out.vertices.push_back(kept);
  }
  return out;
}

namespace {

// Half the length of the cross product of the two edges from p0, computed in double; collinear or
// repeated points give 0.
double Area(const float* p0, const float* p1, const float* p2) {
  double ax = static_cast<double>(p1[0]) - p0[0], ay = static_cast<double>(p1[1]) - p0[1],
         az = static_cast<double>(p1[2]) - p0[2];
  double bx = static_cast<double>(p2[0]) - p0[0], by = static_cast<double>(p2[1]) - p0[1],
         bz = static_cast<double>(p2[2]) - p0[2];
  double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// Removes t's component along n and normalises the rest into tangent; binormal is built from the
// unnormalised p.
void Finish(Vec3& tangent, Vec3& binormal, Vec3 t, Vec3 n) {
  float d;
  Vec3Dot(d, t, n);
  Vec3 p = {t.x - d * n.x, t.y - d * n.y, t.z - d * n.z};
  Vec3 out = t;
  Vec3Normalize(out, p);
  tangent = out;
  Vec3Cross(binormal, p, n);
}

}  // namespace

// Face normals and face tangents must already be set in the triangles and frame records.
// keepNormals leaves the corner normals as given and rebuilds only the tangents against them.
void LiteralComputeSmooth(ExportObject& object, int areaWeighting, int smoothingGroups, int useAngle, float angle,
                          int keepNormals) {
  const int T = object.triangleCount, V = object.vertexCount;
  Triangle* tris = object.triangles;
  // angle is in degrees. cosRight is the cosine of a right angle, which is 0 to within float
  // rounding.
  const float cosAngle = static_cast<float>(std::cos(angle * 0.017453292522222223));
  const float cosRight = static_cast<float>(std::cos(1.570796327));
  // A triangle that names the same vertex in two corners appears twice in that vertex's list and
  // is summed twice.
  std::vector<std::vector<std::pair<int, int>>> lists(V);
  for (int i = 0; i < T; ++i)
    for (int j = 0; j < 3; ++j) lists[tris[i].corners[j]].push_back({i, j});
  std::vector<std::pair<ShapeSet*, int>> frames;
  if (object.flags & kObjectShapeAnimated)
    for (int s = 0; s < object.shapeSetCount; ++s)
      for (int f = 0; f < object.shapeSets[s].frameCount; ++f) frames.push_back({&object.shapeSets[s], f});
  // Frame data is frame-major: frame f's record for triangle t sits at f * T + t, and vertex v's
  // xyz at 3 * (f * V + v).
  auto record = [&](const std::pair<ShapeSet*, int>& fr, int t) -> ShapeTriangleFrame& {
    return fr.first->frames[fr.second * T + t];
  };
  auto pos = [&](const std::pair<ShapeSet*, int>& fr, int v) {
    return fr.first->positions + 3 * (fr.second * V + v);
  };

  for (int i = 0; i < T; ++i)
    for (int j = 0; j < 3; ++j) {
      Triangle& tri = tris[i];
      const auto& list = lists[tri.corners[j]];
      double ns[3] = {0, 0, 0}, ts[3] = {0, 0, 0};
      for (auto& fr : frames) {
        record(fr, i).tangents[j] = {0, 0, 0};
        if (!keepNormals) record(fr, i).normals[j] = {0, 0, 0};
      }
      uint32_t g = tri.smoothingGroups;
      // Widens g through triangles at this vertex that share a bit. With g = 1 and neighbours 3, 2
      // and 4, 3 merges to give g = 3, then 2 matches, and the next pass finds only 4, merges
      // nothing and stops. A triangle whose groups are 0 keeps g = 0, so only it passes the test
      // below.
      if (smoothingGroups) {
        std::vector<uint32_t> rest;
        for (auto& e : list) rest.push_back(tris[e.first].smoothingGroups);
        bool merged = true;
        while (merged && !rest.empty()) {
          merged = false;
          std::vector<uint32_t> left;
          for (uint32_t m : rest)
            if (m & g)
              g |= m, merged = true;
            else
              left.push_back(m);
          rest = left;
        }
      }
      for (auto& e : list) {
        const int t = e.first;
        Triangle& o = tris[t];
        if (smoothingGroups && t != i && (o.smoothingGroups & g) == 0) continue;
        if (useAngle && t != i) {
          float d;
          Vec3Dot(d, tri.faceNormal, o.faceNormal);
          // The negated comparison also rejects a NaN dot product.
          if (!(d > cosAngle)) continue;
        }
        const Vec3 *p0 = &object.vertices[o.corners[0]], *p1 = &object.vertices[o.corners[1]],
                   *p2 = &object.vertices[o.corners[2]];
        const float a0[3] = {p0->x, p0->y, p0->z}, a1[3] = {p1->x, p1->y, p1->z}, a2[3] = {p2->x, p2->y, p2->z};
        // Frame areas for t are rewritten at each visit from that frame's positions and then serve
        // as frame weights.
        double w = Area(a0, a1, a2);
        for (auto& fr : frames)
          record(fr, t).area = Area(pos(fr, o.corners[0]), pos(fr, o.corners[1]), pos(fr, o.corners[2]));
        if (!areaWeighting) w = 1.0;
        if (!keepNormals) {
          ns[0] += w * o.faceNormal.x, ns[1] += w * o.faceNormal.y, ns[2] += w * o.faceNormal.z;
          for (auto& fr : frames) {
            float fw = areaWeighting ? static_cast<float>(record(fr, t).area) : 1.0f;
            Vec3& n = record(fr, i).normals[j];
            const Vec3& fn = record(fr, t).faceNormal;
            n.x += fw * fn.x, n.y += fw * fn.y, n.z += fw * fn.z;
          }
        }
        // This neighbour's normal is already summed. Its tangent also needs the same material and
        // handedness and a face tangent under 90 degrees away. A zero-length face tangent makes c
        // 0/0, a NaN that fails the test.
        if (t != i) {
          if (o.material != tri.material || o.handedness != tri.handedness) continue;
          float d, li, lt;
          Vec3Dot(d, tri.faceTangent, o.faceTangent);
          Vec3Length(li, tri.faceTangent);
          Vec3Length(lt, o.faceTangent);
          const double c = d / (static_cast<double>(li) * lt);
          if (!(c > cosRight)) continue;
        }
        ts[0] += w * o.faceTangent.x, ts[1] += w * o.faceTangent.y, ts[2] += w * o.faceTangent.z;
        for (auto& fr : frames) {
          float fw = areaWeighting ? static_cast<float>(record(fr, t).area) : 1.0f;
          Vec3& tg = record(fr, i).tangents[j];
          const Vec3& ft = record(fr, t).faceTangent;
          tg.x += fw * ft.x, tg.y += fw * ft.y, tg.z += fw * ft.z;
        }
      }
      if (!keepNormals) {
        double len = std::sqrt(ns[0] * ns[0] + ns[1] * ns[1] + ns[2] * ns[2]);
        // A sum shorter than 1e-6, such as opposite face normals cancelling, falls back to the
        // triangle's own face normal.
        if (len < 1e-6)
          tri.normals[j] = tri.faceNormal;
        else
          tri.normals[j] = {static_cast<float>(ns[0] / len), static_cast<float>(ns[1] / len),
                            static_cast<float>(ns[2] / len)};
      }
      Vec3 t = tri.faceTangent;
      double tl = std::sqrt(ts[0] * ts[0] + ts[1] * ts[1] + ts[2] * ts[2]);
      if (tl > 0.0 && std::isfinite(tl))
        t = {static_cast<float>(ts[0] / tl), static_cast<float>(ts[1] / tl), static_cast<float>(ts[2] / tl)};
      // Runs after the normal is final, so the tangent is made perpendicular to the normal
      // actually stored.
      Finish(tri.tangents[j], tri.binormals[j], t, tri.normals[j]);
      for (auto& fr : frames) {
        ShapeTriangleFrame& r = record(fr, i);
        if (!keepNormals) Vec3Normalize(r.normals[j], r.normals[j]);
        Vec3Normalize(r.tangents[j], r.tangents[j]);
        Finish(r.tangents[j], r.binormals[j], r.tangents[j], r.normals[j]);
      }
    }
}

namespace {

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Accepts any record type with face and per-corner normal, tangent and binormal fields.
template <typename R>
bool RecordFinite(const R& r) {
  if (!Finite(r.faceNormal) || !Finite(r.faceTangent) || !Finite(r.faceBinormal)) return false;
  for (int j = 0; j < 3; ++j)
    if (!Finite(r.normals[j]) || !Finite(r.tangents[j]) || !Finite(r.binormals[j])) return false;
  return true;
}

}  // namespace

// Each set is read as frameCount * triangleCount records, the count AddShapeSet allocates.
bool FramesFinite(const ExportObject& object) {
  for (int i = 0; i < object.triangleCount; ++i)
    if (!RecordFinite(object.triangles[i])) return false;
  if (object.flags & kObjectShapeAnimated)
    for (int s = 0; s < object.shapeSetCount; ++s) {
      const ShapeSet& set = object.shapeSets[s];
      for (int k = 0; k < set.frameCount * object.triangleCount; ++k)
        if (!RecordFinite(set.frames[k]) || !std::isfinite(set.frames[k].area)) return false;
    }
  return true;
}
