// Batches of an object: sorted triangles cut by (flags, material), corners
// turned into output vertices and merged within each batch.
//
// Merging: a corner merges into the first earlier kept vertex of its batch
// that MeshCompareVertices finds equal. Equal vertices share their source
// vertex, so only the corners of the same source vertex can match: the
// corners are listed per source vertex in batch order (a counting pass, a
// running sum and a placing pass), and each vertex's list is walked on its
// own -- the same first match as a scan over every kept vertex of the batch,
// without its quadratic cost. A vertex with many kept corners in one batch
// (the centre of a fan of thousands of triangles, whose corners differ)
// finds its match through cells of the tolerance instead of a scan of every
// kept corner: each compared value falls in a cell a few tolerances wide, so
// the values within the tolerance of a value lie in its cell or the next
// one; of the kept corners in those cells that compare equal, the first one
// kept is the match -- again the same as the scan. The vertices are
// independent of each other, so large objects walk blocks of them on the
// thread pool; last passes over
// blocks of corners number the kept corners of each batch 0, 1, 2... in
// corner order and give every duplicate its first match's number.
//
// What the merge leaves is the source triangle and corner of every kept
// vertex. MeshBuildBatches makes the MeshVertex records from them;
// MeshBuildBatchSources keeps just them, and the streams and output objects
// read each vertex's values from the object's triangles.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/object_check.h"
#include "core/object_loops.h"
#include "support/filled_later.h"
#include "support/key_groups.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

// Source vertices a job merges, and objects below this many triangles merge
// on one thread (a job of their own when several objects are batched).
constexpr int kVerticesPerJob = SizeGate(8192, 64);
// Output vertices a job makes records of.
constexpr int kRecordsPerJob = SizeGate(8192, 64);
// Corners a job numbers at the end of the merge.
constexpr int kCornersPerBlock = SizeGate(1 << 16, 256);

uint32_t BatchFlags(uint32_t triangleFlags) {
  uint32_t flags = 0;
  if (triangleFlags & (kTriangleLit | kTriangleDecal)) flags |= kBatchLit;
  if (triangleFlags & kTriangleRoad) flags |= kBatchRoad;
  if (triangleFlags & kTriangleSign) flags |= kBatchSign;
  return flags;
}

bool Near(float a, float b) { return std::fabs(a - b) <= kVertexMergeTolerance; }

// The fields MeshCompareVertices looks at, packed, so that the merge scans
// 76 bytes per candidate instead of a whole MeshVertex.
struct VertexKey {
  int sourceVertex;
  int material;
  uint32_t color;
  float uv[3][2];
  Vec3 normal;
  Vec3 tangent;
  float tangentSign;
};

void MakeKey(VertexKey& k, const Triangle& tri, int corner, int material) {
  k.sourceVertex = tri.corners[corner];
  k.material = material;
  k.color = tri.colors[corner];
  for (int s = 0; s < 3; ++s) {
    k.uv[s][0] = tri.uv[s][corner];
    k.uv[s][1] = tri.uv[s][3 + corner];
  }
  k.normal = tri.normals[corner];
  k.tangent = tri.tangents[corner];
  k.tangentSign = tri.handedness ? -1.0f : 1.0f;
}

// The rule of MeshCompareVertices on packed keys (true when equal).
bool KeysEqual(const VertexKey& a, const VertexKey& b) {
  if (a.sourceVertex != b.sourceVertex || a.material != b.material || a.color != b.color) return false;
  for (int s = 0; s < 3; ++s)
    if (!Near(a.uv[s][0], b.uv[s][0]) || !Near(a.uv[s][1], b.uv[s][1])) return false;
  return Near(a.normal.x, b.normal.x) && Near(a.normal.y, b.normal.y) && Near(a.normal.z, b.normal.z) &&
         Near(a.tangent.x, b.tangent.x) && Near(a.tangent.y, b.tangent.y) && Near(a.tangent.z, b.tangent.z) &&
         Near(a.tangentSign, b.tangentSign);
}

// Kept corners of one vertex and batch from which their match is found
// through cells rather than a scan.
constexpr int kFewKept = SizeGate(16, 2);

// The values KeysEqual compares within the tolerance, in one array.
constexpr int kNearValues = 13;
void NearValues(const VertexKey& k, float (&out)[kNearValues]) {
  int n = 0;
  for (int s = 0; s < 3; ++s) out[n++] = k.uv[s][0], out[n++] = k.uv[s][1];
  out[n++] = k.normal.x, out[n++] = k.normal.y, out[n++] = k.normal.z;
  out[n++] = k.tangent.x, out[n++] = k.tangent.y, out[n++] = k.tangent.z;
  out[n++] = k.tangentSign;
}

// Cells of the merge tolerance. A value x lies in cell floor(x / width + 1/2)
// (0, 1/2, 1 and -1 lie well inside theirs). Two values that Near finds
// equal differ by at most the tolerance and the rounding of their float
// difference, less than kReach: the cell of one is the other's cell of
// x - kReach or of x + kReach, or one between. With the width over twice
// kReach those are at most two cells, and one for most values. Rounding in
// double precision moves those bounds by far less than the room kReach
// leaves, each step is monotonic (a value equal to x is always inside), and
// cells are clamped (monotonic too) for values far outside any mesh.
class NearCells {
 public:
  void Clear() { cells_.clear(); }

  // Files the key kept at slot; a key with a value that is not finite is
  // equal to none and is not filed.
  void Insert(const VertexKey& key, int slot) {
    float values[kNearValues];
    NearValues(key, values);
    Cell cell;
    cell.color = key.color;
    for (int d = 0; d < kNearValues; ++d) {
      if (!std::isfinite(values[d])) return;
      cell.index[d] = Index(values[d]);
    }
    cells_[cell].push_back(slot);
  }

  // The first slot whose key KeysEqual finds equal to query; -1 when none.
  int FindFirst(const VertexKey& query, const std::vector<VertexKey>& keys) const {
    float values[kNearValues];
    NearValues(query, values);
    Cell cell;
    cell.color = query.color;
    int64_t other[kNearValues];
    int spread[kNearValues];
    int spreads = 0;
    for (int d = 0; d < kNearValues; ++d) {
      if (!std::isfinite(values[d])) return -1;
      const double x = values[d];
      cell.index[d] = Index(x - kReach);
      other[d] = Index(x + kReach);
      if (other[d] != cell.index[d]) spread[spreads++] = d;
    }
    // Each cell lists its slots in the order they were kept: its first equal
    // one is its earliest; the match is the earliest over the cells.
    int best = -1;
    for (int combination = 0; combination < (1 << spreads); ++combination) {
      Cell at = cell;
      for (int b = 0; b < spreads; ++b)
        if (combination & (1 << b)) at.index[spread[b]] = other[spread[b]];
      const auto found = cells_.find(at);
      if (found == cells_.end()) continue;
      for (int slot : found->second) {
        if (best >= 0 && slot > best) break;
        if (KeysEqual(query, keys[static_cast<size_t>(slot)])) {
          best = slot;
          break;
        }
      }
    }
    return best;
  }

 private:
  static constexpr double kReach = kVertexMergeTolerance * 1.01;
  static constexpr double kWidth = kVertexMergeTolerance * 8.37;
  static int64_t Index(double x) {
    const double c = std::floor(x / kWidth + 0.5);
    const double limit = 4.0e18;
    return static_cast<int64_t>(c < -limit ? -limit : c > limit ? limit : c);
  }
  struct Cell {
    int64_t index[kNearValues];
    uint32_t color;
    bool operator==(const Cell& o) const { return color == o.color && std::equal(index, index + kNearValues, o.index); }
  };
  struct CellHash {
    size_t operator()(const Cell& c) const {
      uint64_t h = c.color;
      for (int d = 0; d < kNearValues; ++d) h = (h ^ static_cast<uint64_t>(c.index[d])) * 0x100000001B3ull + (h >> 31);
      return static_cast<size_t>(h);
    }
  };
  std::unordered_map<Cell, std::vector<int>, CellHash> cells_;
};

// Sorted triangles a job checks or cuts.
constexpr int kSortedPerBlock = SizeGate(1 << 16, 256);

// Already in batch order (keys never fall): the exchange sort would swap
// nothing. Blocks on the pool, each also checking its first triangle against
// the one before.
bool InKeyOrder(const MeshSortedTriangle* t, int count) {
  const int blocks = (count + kSortedPerBlock - 1) / kSortedPerBlock;
  std::vector<char> falls(static_cast<size_t>(blocks > 0 ? blocks : 0), 0);
  ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
    for (int k = kBegin; k < kEnd; ++k) {
      const int end = std::min(count, (k + 1) * kSortedPerBlock);
      for (int i = std::max(1, k * kSortedPerBlock); i < end; ++i)
        if (t[i].flags > t[i - 1].flags || (t[i].flags == t[i - 1].flags && t[i].material < t[i - 1].material)) {
          falls[static_cast<size_t>(k)] = 1;
          break;
        }
    }
  });
  return std::find(falls.begin(), falls.end(), 1) == falls.end();
}

// Sorted triangle i opens a batch: the first one, and each whose key differs
// from the one before.
bool OpensBatch(const MeshSortedTriangle* t, int i) {
  return i == 0 || t[i].flags != t[i - 1].flags || t[i].material != t[i - 1].material;
}

// Sorted triangles and batches of one object (steps 1 to 3).
int SortAndCut(const ExportObject& object, MeshBatchList& list) {
  const int triangleCount = object.triangleCount;
  // Written whole below.
  const int bytes = MemArrayBytes<MeshSortedTriangle>(triangleCount);
  MeshSortedTriangle* sorted = bytes > 0 ? static_cast<MeshSortedTriangle*>(MemAlloc(bytes)) : nullptr;
  if (sorted == nullptr) return 1;
  list.triangles = sorted;
  list.triangleCount = triangleCount;
  ParallelFor(triangleCount, kRecordsPerJob, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Triangle& tri = object.triangles[i];
      MeshSortedTriangle& s = sorted[i];
      for (int j = 0; j < 3; ++j) s.corners[j] = tri.corners[j];
      s.material = tri.material;
      s.flags = BatchFlags(tri.flags);
      s.triangle = i;
    }
  });
  if (!InKeyOrder(sorted, triangleCount)) MeshSortTriangles(sorted, triangleCount);

  // The cut in blocks on the pool: each block counts the batches it opens, a
  // running sum gives each block the number of its first one, and each block
  // then fills in its batches; a batch runs to where the next one opens.
  const int blocks = (triangleCount + kSortedPerBlock - 1) / kSortedPerBlock;
  auto blockBegin = [&](int k) { return k * kSortedPerBlock; };
  auto blockEnd = [&](int k) { return std::min(triangleCount, (k + 1) * kSortedPerBlock); };
  std::vector<int> firstBatch(static_cast<size_t>(blocks) + 1, 0);
  ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
    for (int k = kBegin; k < kEnd; ++k) {
      int opened = 0;
      for (int i = blockBegin(k); i < blockEnd(k); ++i) opened += OpensBatch(sorted, i) ? 1 : 0;
      firstBatch[static_cast<size_t>(k) + 1] = opened;
    }
  });
  for (int k = 0; k < blocks; ++k) firstBatch[static_cast<size_t>(k) + 1] += firstBatch[static_cast<size_t>(k)];
  const int batchCount = firstBatch[static_cast<size_t>(blocks)];
  list.batches = MemAllocZeroed<MeshBatch>(batchCount);
  if (list.batches == nullptr) return 1;
  list.batchCount = batchCount;
  MeshBatch* batches = list.batches;
  ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
    for (int k = kBegin; k < kEnd; ++k) {
      int b = firstBatch[static_cast<size_t>(k)];
      for (int i = blockBegin(k); i < blockEnd(k); ++i) {
        if (!OpensBatch(sorted, i)) continue;
        MeshBatch& batch = batches[b++];
        batch.flags = sorted[i].flags;
        batch.material = sorted[i].material;
        batch.firstTriangle = i;
      }
    }
  });
  for (int b = 0; b < batchCount; ++b) {
    const int next = b + 1 < batchCount ? batches[b + 1].firstTriangle : triangleCount;
    batches[b].triangleCount = next - batches[b].firstTriangle;
  }
  return 0;
}

// Steps 4 to 6: the merge of every batch of the object. Fills list.sources
// (per batch, the source triangle and corner of each kept vertex in output
// order), the batches' vertex counts and the sorted triangles' batch-local
// indices. Corner p of the sorted list is corner p % 3 of sorted triangle
// p / 3.
int Merge(const ExportObject& object, MeshBatchList& list) {
  const int triangleCount = list.triangleCount;
  const int vertexCount = object.vertexCount;
  MeshSortedTriangle* sorted = list.triangles;
  const long long cornerCount = 3LL * triangleCount;
  if (cornerCount > INT_MAX) return 1;

  // Corners per source vertex, in sorted order.
  // The work arrays below are written whole on the pool before they are read
  // (FilledLater): not cleared on this thread first.
  std::vector<int> first;
  FilledLater<int> entries;
  {
    FilledLater<int> keys(static_cast<size_t>(cornerCount));
    ParallelFor(triangleCount, 1 << 14, [&](int begin, int end) {
      for (int i = begin; i < end; ++i)
        for (int j = 0; j < 3; ++j) keys[3 * static_cast<size_t>(i) + j] = sorted[i].corners[j];
    });
    GroupByKey(keys.data(), static_cast<int>(cornerCount), vertexCount, first, entries);
  }
  // The batch of each sorted triangle.
  // The batches cover the sorted triangles one after another.
  FilledLater<int> batchOf(static_cast<size_t>(triangleCount));
  for (int b = 0; b < list.batchCount; ++b) {
    const MeshBatch& batch = list.batches[b];
    ParallelFor(batch.triangleCount, 1 << 16, [&](int begin, int end) {
      std::fill(batchOf.begin() + batch.firstTriangle + begin, batchOf.begin() + batch.firstTriangle + end, b);
    });
  }

  // match[p]: the corner that corner p merges into (p itself when kept);
  // every corner is in its vertex's list, so each is written.
  FilledLater<int> match(static_cast<size_t>(cornerCount));
  ParallelFor(vertexCount, kVerticesPerJob, [&](int begin, int end) {
    std::vector<VertexKey> keys;
    std::vector<int> kept;
    NearCells cells;
    for (int v = begin; v < end; ++v) {
      keys.clear();
      kept.clear();
      int batch = -1, batchStart = 0;  // the kept corners of the current batch start there
      bool filed = false;              // the current batch's kept corners are in cells
      for (int e = first[v]; e < first[v + 1]; ++e) {
        const int p = entries[e];
        const int i = p / 3, j = p % 3;
        if (batchOf[i] != batch) {
          batch = batchOf[i], batchStart = static_cast<int>(kept.size());
          if (filed) cells.Clear(), filed = false;
        }
        VertexKey key;
        MakeKey(key, object.triangles[sorted[i].triangle], j, sorted[i].material);
        int found = p;
        if (filed) {
          const int slot = cells.FindFirst(key, keys);
          if (slot >= 0) found = kept[static_cast<size_t>(slot)];
        } else {
          for (size_t k = static_cast<size_t>(batchStart); k < kept.size(); ++k)
            if (KeysEqual(key, keys[k])) {
              found = kept[k];
              break;
            }
        }
        match[static_cast<size_t>(p)] = found;
        if (found == p) {
          kept.push_back(p);
          keys.push_back(key);
          const int slot = static_cast<int>(kept.size()) - 1;
          if (filed) {
            cells.Insert(key, slot);
          } else if (slot - batchStart + 1 > kFewKept) {
            for (int k = batchStart; k <= slot; ++k) cells.Insert(keys[static_cast<size_t>(k)], k);
            filed = true;
          }
        }
      }
      if (filed) cells.Clear();
    }
  });

  // Output numbers in corner order, batch by batch: the kept corners are
  // numbered 0, 1, 2... (each block of corners counts its kept ones, and a
  // running sum over the blocks gives every block its first number), then a
  // duplicate takes its match's number (a kept corner of the same batch).
  // The corner lists are done with: their storage holds the numbers.
  FilledLater<int> number(std::move(entries));
  number.resize(static_cast<size_t>(cornerCount));
  list.sources = MemAllocZeroed<MeshVertexSource*>(list.batchCount);
  if (list.sources == nullptr) return 1;
  for (int b = 0; b < list.batchCount; ++b) {
    MeshBatch& batch = list.batches[b];
    const int begin = 3 * batch.firstTriangle, end = 3 * (batch.firstTriangle + batch.triangleCount);
    const int blocks = (end - begin + kCornersPerBlock - 1) / kCornersPerBlock;
    auto blockBegin = [&](int k) { return begin + k * kCornersPerBlock; };
    auto blockEnd = [&](int k) { return std::min(end, begin + (k + 1) * kCornersPerBlock); };
    std::vector<int> firstNumber(static_cast<size_t>(blocks) + 1, 0);
    ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
      for (int k = kBegin; k < kEnd; ++k) {
        int kept = 0;
        for (int p = blockBegin(k); p < blockEnd(k); ++p) kept += match[static_cast<size_t>(p)] == p ? 1 : 0;
        firstNumber[static_cast<size_t>(k) + 1] = kept;
      }
    });
    for (int k = 0; k < blocks; ++k) firstNumber[static_cast<size_t>(k) + 1] += firstNumber[static_cast<size_t>(k)];
    const int next = firstNumber[static_cast<size_t>(blocks)];
    batch.vertexCount = next;
    MeshVertexSource* sources = next > 0 ? static_cast<MeshVertexSource*>(MemAlloc(MemArrayBytes<MeshVertexSource>(next)))
                                         : nullptr;
    if (next > 0 && sources == nullptr) return 1;
    list.sources[b] = sources;
    ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
      for (int k = kBegin; k < kEnd; ++k) {
        int n = firstNumber[static_cast<size_t>(k)];
        for (int p = blockBegin(k); p < blockEnd(k); ++p)
          if (match[static_cast<size_t>(p)] == p) {
            number[static_cast<size_t>(p)] = n;
            sources[n++] = MeshVertexSource{sorted[p / 3].triangle, p % 3};
          }
      }
    });
    ParallelFor(blocks, 1, [&](int kBegin, int kEnd) {
      for (int k = kBegin; k < kEnd; ++k)
        for (int p = blockBegin(k); p < blockEnd(k); ++p)
          sorted[p / 3].corners[p % 3] = number[static_cast<size_t>(match[static_cast<size_t>(p)])];
    });
  }
  return 0;
}

// The batches of one object in the lean form; 1 when memory runs out.
int BuildObject(const ExportObject& object, MeshBatchList& list) {
  if (SortAndCut(object, list) != 0) return 1;
  if (Merge(object, list) != 0) return 1;
  list.object = &object;
  return 0;
}

// Steps 1 to 6 for every object, each into its own list, objects on the
// thread pool (the large ones also merge on it). 1 when any object failed
// (its list is left empty).
int BuildSources(int objectCount, const ExportObject* objects, MeshBatchList* lists) {
  if (objects == nullptr || lists == nullptr) return objectCount > 0 ? 1 : 0;
  for (int o = 0; o < objectCount; ++o) std::memset(static_cast<void*>(&lists[o]), 0, sizeof lists[o]);
  std::vector<char> failed(static_cast<size_t>(objectCount > 0 ? objectCount : 0), 0);
  ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
    for (int o = begin; o < end; ++o) {
      const ExportObject& object = objects[o];
      MeshBatchList& list = lists[o];
      if (object.triangleCount <= 0 || object.triangles == nullptr) continue;
      if (!ObjectIndicesValid(object) || BuildObject(object, list) != 0) {
        MeshFreeBatches(1, &list);
        failed[static_cast<size_t>(o)] = 1;
      }
    }
  });
  return std::find(failed.begin(), failed.end(), 1) != failed.end() ? 1 : 0;
}

// The MeshVertex records of a list in the lean form: every field of each
// kept vertex, in output order. 1 when memory runs out.
int MakeRecords(MeshBatchList& list) {
  list.vertices = MemAllocZeroed<MeshVertex*>(list.batchCount);
  if (list.vertices == nullptr) return 1;
  const ExportObject& object = *list.object;
  for (int b = 0; b < list.batchCount; ++b) {
    const MeshBatch& batch = list.batches[b];
    // Every field is written below.
    const int bytes = MemArrayBytes<MeshVertex>(batch.vertexCount);
    if (bytes <= 0) continue;
    MeshVertex* vertices = static_cast<MeshVertex*>(MemAlloc(bytes));
    if (vertices == nullptr) return 1;
    list.vertices[b] = vertices;
    const MeshVertexSource* sources = list.sources[b];
    ParallelFor(batch.vertexCount, kRecordsPerJob, [&](int begin, int end) {
      for (int k = begin; k < end; ++k) {
        MeshVertexView view;
        MeshVertexValues(object, sources[k], batch.material, view);
        MeshVertex& v = vertices[k];
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        v.position = view.position;
        v.normal = view.normal;
        v.tangent = view.tangent;
        v.tangentSign = view.tangentSign;
        for (int s = 0; s < 3; ++s) v.uv[s][0] = view.uv[s][0], v.uv[s][1] = view.uv[s][1];
        v.color = view.color;
        v.material = view.material;
        MeshMakeSkin(object, view, v.skin);
        v.sourceVertex = view.sourceVertex;
        v.duplicate = 0;
        v.outputIndex = k;
        v.sourceTriangle = sources[k].triangle;
        v.corner = sources[k].corner;
      }
    });
  }
  return 0;
}

}  // namespace

int MeshCompareVertices(const MeshVertex& a, const MeshVertex& b) {
  if (a.sourceVertex != b.sourceVertex || a.material != b.material || a.color != b.color) return 1;
  for (int s = 0; s < 3; ++s)
    if (!Near(a.uv[s][0], b.uv[s][0]) || !Near(a.uv[s][1], b.uv[s][1])) return 1;
  if (!Near(a.normal.x, b.normal.x) || !Near(a.normal.y, b.normal.y) || !Near(a.normal.z, b.normal.z)) return 1;
  if (!Near(a.tangent.x, b.tangent.x) || !Near(a.tangent.y, b.tangent.y) || !Near(a.tangent.z, b.tangent.z))
    return 1;
  if (!Near(a.tangentSign, b.tangentSign)) return 1;
  return 0;
}

void MeshVertexValues(const ExportObject& object, const MeshVertexSource& source, int material,
                      MeshVertexView& out) {
  const Triangle& tri = object.triangles[source.triangle];
  const int c = source.corner;
  out.sourceVertex = tri.corners[c];
  out.position = object.vertices[out.sourceVertex];
  out.normal = tri.normals[c];
  out.tangent = tri.tangents[c];
  out.tangentSign = tri.handedness ? -1.0f : 1.0f;
  for (int s = 0; s < 3; ++s) out.uv[s][0] = tri.uv[s][c], out.uv[s][1] = tri.uv[s][3 + c];
  out.color = tri.colors[c];
  out.material = material;
}

void MeshMakeSkin(const ExportObject& object, const MeshVertexView& v, VertexInfluence& skin) {
  if (object.influences != nullptr)
    skin = object.influences[v.sourceVertex];
  else
    std::memset(static_cast<void*>(&skin), 0, sizeof skin);
  Mat44TransformPoint(skin.bindPosition, object.worldMatrix, v.position);
  Mat44TransformVector(skin.bindNormal, object.worldMatrix, v.normal);
  Mat44TransformVector(skin.bindTangent, object.worldMatrix, v.tangent);
  skin.bindTangentSign = v.tangentSign;
}

void MeshListVertex(const MeshBatchList& list, int b, int k, MeshVertexView& out) {
  if (list.vertices == nullptr) {
    MeshVertexValues(*list.object, list.sources[b][k], list.batches[b].material, out);
    return;
  }
  const MeshVertex& v = list.vertices[b][k];
  out.position = v.position;
  out.normal = v.normal;
  out.tangent = v.tangent;
  out.tangentSign = v.tangentSign;
  for (int s = 0; s < 3; ++s) out.uv[s][0] = v.uv[s][0], out.uv[s][1] = v.uv[s][1];
  out.color = v.color;
  out.material = v.material;
  out.sourceVertex = v.sourceVertex;
}

MeshVertexSource MeshListVertexSource(const MeshBatchList& list, int b, int k) {
  if (list.vertices == nullptr) return list.sources[b][k];
  return MeshVertexSource{list.vertices[b][k].sourceTriangle, list.vertices[b][k].corner};
}

void MeshListVertexSkin(const MeshBatchList& list, int b, int k, VertexInfluence& skin) {
  if (list.vertices != nullptr) {
    skin = list.vertices[b][k].skin;
    return;
  }
  MeshVertexView view;
  MeshVertexValues(*list.object, list.sources[b][k], list.batches[b].material, view);
  MeshMakeSkin(*list.object, view, skin);
}

int MeshBuildBatchSources(int objectCount, const ExportObject* objects, MeshBatchList* lists) {
  return BuildSources(objectCount, objects, lists);
}

int MeshBuildBatches(int objectCount, const ExportObject* objects, MeshBatchList* lists) {
  const int result = BuildSources(objectCount, objects, lists);
  if (lists == nullptr) return result;
  // Step 7 and the records: every field of each kept vertex, in output order,
  // objects on the thread pool (and the records of large batches).
  std::vector<char> failed(static_cast<size_t>(objectCount > 0 ? objectCount : 0), 0);
  ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int objectBegin, int objectEnd) {
    for (int o = objectBegin; o < objectEnd; ++o) {
      MeshBatchList& list = lists[o];
      if (list.sources == nullptr) continue;
      if (MakeRecords(list) != 0) {
        MeshFreeBatches(1, &list);
        failed[static_cast<size_t>(o)] = 1;
        continue;
      }
      // The records stand in for the sources.
      for (int b = 0; b < list.batchCount; ++b) MemFree(list.sources[b]);
      MemFree(list.sources);
      list.sources = nullptr;
      list.object = nullptr;
    }
  });
  return result | (std::find(failed.begin(), failed.end(), 1) != failed.end() ? 1 : 0);
}

int MeshFreeBatches(int objectCount, MeshBatchList* lists) {
  if (lists == nullptr) return 0;
  for (int o = 0; o < objectCount; ++o) {
    MeshBatchList& list = lists[o];
    if (list.vertices != nullptr)
      for (int b = 0; b < list.batchCount; ++b) MemFree(list.vertices[b]);
    if (list.sources != nullptr)
      for (int b = 0; b < list.batchCount; ++b) MemFree(list.sources[b]);
    MemFree(list.vertices);
    MemFree(list.sources);
    MemFree(list.batches);
    MemFree(list.triangles);
    std::memset(static_cast<void*>(&list), 0, sizeof list);
  }
  return 0;
}
