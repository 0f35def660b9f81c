// Vertex weld.
//
// The rule is a pairwise one: vertex k goes to the first earlier survivor
// within the distance. Searching all earlier survivors is quadratic, which a
// track of a million vertices cannot afford, so survivors are kept in a hash of
// cubic cells and k looks only at the cells that can hold a survivor within
// the distance. Each cell lists its survivors in index order, so the first hit
// in a cell is that cell's smallest candidate, and the smallest over the cells
// is exactly the survivor the pairwise search would have found.
//
// Why the cells are sure to hold every candidate. A pair passes the test when
// fl(dx^2) + fl(dy^2) + fl(dz^2), summed in f32, is at most fl(d^2). Every term
// is non-negative, so each fl(dx^2) is at most fl(d^2); allowing for f32
// rounding and underflow this bounds the true coordinate difference by
// R = |d| (1 + 1e-6) + 1e-22. Cells are c = 2.002 R wide (or wider, see below),
// so the points within R of x lie within 0.4995 cells of it: with q = x / c and
// i = floor(q), they lie in cells i - 1 and i when q - i < 0.5, else in i and
// i + 1. Two cells per axis, eight cells per vertex. The quotients are computed
// in double precision; c is raised when needed so that |q| <= 1e11, which keeps
// their rounding error below 3e-5 cells, far inside the 5e-4 margin.
//
// Vertices with an infinite or NaN coordinate never pass the test against
// anything while d^2 is finite, so they survive without entering the hash.
// A NaN d^2 passes nothing; an infinite d^2 (|d| above about 1.8e19) passes
// almost everything and is left to the plain pairwise search, which then ends
// at the first survivor almost every time.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <xmmintrin.h>
#endif
#include <memory>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "support/geometry.h"
#include "support/memory.h"

namespace {

// A hint to bring the cache line of an address in; it changes no result, and
// a compiler without one of the two forms below simply does without it.
inline void Touch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}

bool IsFinite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The arithmetic of Vec3WithinDistance, inlined into the hot loop: the same
// f32 operations in the same order (no contraction, no fast-math), so the same
// answers; the differential test holds the weld to the pairwise search that
// calls Vec3WithinDistance itself.
inline bool Within(const Vec3& a, const Vec3& b, float distance) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz <= distance * distance;
}

struct CellKey {
  int64_t x, y, z;
};

uint64_t HashKey(const CellKey& key) {
  uint64_t h = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(key.y) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<uint64_t>(key.z) * 0x165667B19E3779F9ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 29);
}

// Where a point falls in the grid: its cell, and on each axis whether the
// block of 2 x 2 x 2 cells that holds everything within reach of it starts one
// cell below its own (bit a of side).
struct Grid {
  double inverse;  // 1 / cell width

  void Place(const Vec3& p, CellKey& key, unsigned& side) const {
    const float coordinates[3] = {p.x, p.y, p.z};
    int64_t own[3];
    side = 0;
    for (int axis = 0; axis < 3; ++axis) {
      double q = static_cast<double>(coordinates[axis]) * inverse;
      double whole = std::floor(q);
      own[axis] = static_cast<int64_t>(whole);
      if (q - whole < 0.5) side |= 1u << axis;
    }
    key = CellKey{own[0], own[1], own[2]};
  }
};

// A survivor as the search sees it: its position and the next (older)
// survivor of its cell, side by side so that a chain step is one memory access.
struct Node {
  Vec3 position;
  int next;
};

// The cells that hold a survivor: an open-addressing table of 8-byte slots
// (the working memory is what a weld of a million vertices mostly pays for).
// A slot keeps 32 bits of the key's hash and the cell's latest survivor; the
// cell's survivors are chained from there through next[], newest first. The
// full key is checked by placing that survivor again, which happens only when
// the stored hash bits agree. A bit filter in front of the table (8 bits per
// slot) answers most lookups of empty cells, the common case, from a small
// array.
class CellTable {
 public:
  CellTable(const Grid& grid, const std::vector<Node>& nodes) : grid_(grid), nodes_(nodes) {
    Resize(1024);
  }

  // Brings the filter word and the home slot of a hash into the cache.
  void Prefetch(uint64_t h) const {
    Touch(&filter_[FilterBit(h) >> 6]);
    Touch(&slots_[static_cast<size_t>(h) & mask_]);
  }

  // The cell's newest survivor, or -1 when it has none.
  int Newest(const CellKey& key, uint64_t h) const {
    size_t bit = FilterBit(h);
    if ((filter_[bit >> 6] & (1ull << (bit & 63))) == 0) return -1;
    return slots_[Locate(key, h)].newest;
  }

  // Chains survivor s into its cell.
  void Add(const CellKey& key, uint64_t h, int s, std::vector<Node>& nodes) {
    if ((count_ + 1) * 10 > slots_.size() * 7) Resize(slots_.size() * 2);  // load at most 0.7
    Slot& slot = slots_[Locate(key, h)];
    if (slot.newest < 0) {
      ++count_;
      slot.tag = Tag(h);
      size_t bit = FilterBit(h);
      filter_[bit >> 6] |= 1ull << (bit & 63);
    }
    nodes[static_cast<size_t>(s)].next = slot.newest;
    slot.newest = s;
  }

 private:
  struct Slot {
    uint32_t tag;
    int newest;  // -1: empty slot
  };

  static uint32_t Tag(uint64_t h) { return static_cast<uint32_t>(h >> 32); }
  size_t FilterBit(uint64_t h) const { return static_cast<size_t>(h >> 40) & filterMask_; }

  // The key's slot, or the empty slot where it would go.
  size_t Locate(const CellKey& key, uint64_t h) const {
    const uint32_t tag = Tag(h);
    for (size_t i = static_cast<size_t>(h) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.newest < 0) return i;
      if (slot.tag == tag) {
        CellKey other;
        unsigned side;
        grid_.Place(nodes_[static_cast<size_t>(slot.newest)].position, other, side);
        if (other.x == key.x && other.y == key.y && other.z == key.z) return i;
      }
    }
  }

  // Doubling needs each cell's full hash again: it is recomputed from the
  // cell's newest survivor.
  void Resize(size_t size) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{0, -1});
    mask_ = size - 1;
    filterMask_ = size * 8 - 1;
    filter_.assign(size * 8 / 64, 0);
    for (const Slot& slot : old) {
      if (slot.newest < 0) continue;
      CellKey key;
      unsigned side;
      grid_.Place(nodes_[static_cast<size_t>(slot.newest)].position, key, side);
      uint64_t h = HashKey(key);
      size_t i = static_cast<size_t>(h) & mask_;
      while (slots_[i].newest >= 0) i = (i + 1) & mask_;
      slots_[i] = slot;
      size_t bit = FilterBit(h);
      filter_[bit >> 6] |= 1ull << (bit & 63);
    }
  }

  const Grid& grid_;
  const std::vector<Node>& nodes_;  // by survivor number
  std::vector<Slot> slots_;
  std::vector<uint64_t> filter_;
  size_t count_ = 0;
  size_t mask_ = 0;
  size_t filterMask_ = 0;
};

// The pairwise search itself, for distances whose square is infinite.
int FindSurvivorsPairwise(const Vec3* v, int n, float distance, std::vector<int>& newIndex,
                          std::vector<int>& survivorOld) {
  for (int k = 0; k < n; ++k) {
    int found = -1;
    for (int s : survivorOld) {
      if (Vec3WithinDistance(v[k], v[s], distance)) {
        found = s;
        break;
      }
    }
    if (found >= 0) {
      newIndex[static_cast<size_t>(k)] = newIndex[static_cast<size_t>(found)];
    } else {
      newIndex[static_cast<size_t>(k)] = static_cast<int>(survivorOld.size());
      survivorOld.push_back(k);
    }
  }
  return static_cast<int>(survivorOld.size());
}

// Fills newIndex (one per vertex) and survivorOld (the old index of each
// survivor, in order); returns the number of survivors.
int FindSurvivors(const Vec3* v, int n, float distance, std::vector<int>& newIndex,
                  std::vector<int>& survivorOld) {
  newIndex.assign(static_cast<size_t>(n), 0);
  survivorOld.clear();
  float squared = distance * distance;
  if (std::isnan(squared)) {
    for (int k = 0; k < n; ++k) newIndex[static_cast<size_t>(k)] = k;
    survivorOld.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) survivorOld[static_cast<size_t>(k)] = k;
    return n;
  }
  if (std::isinf(squared)) return FindSurvivorsPairwise(v, n, distance, newIndex, survivorOld);

  double largest = 0.0;
  for (int k = 0; k < n; ++k) {
    if (!IsFinite(v[k])) continue;
    largest = std::fmax(largest, std::fabs(static_cast<double>(v[k].x)));
    largest = std::fmax(largest, std::fabs(static_cast<double>(v[k].y)));
    largest = std::fmax(largest, std::fabs(static_cast<double>(v[k].z)));
  }
  double reach = std::fabs(static_cast<double>(distance)) * (1.0 + 1e-6) + 1e-22;
  Grid grid{1.0 / std::fmax(2.002 * reach, largest / 1e11)};

  std::vector<Node> nodes;  // survivors in order (only those in the table are read)
  // Reserving takes address space only; pages are touched as survivors come.
  nodes.reserve(static_cast<size_t>(n));
  survivorOld.reserve(static_cast<size_t>(n));
  CellTable table(grid, nodes);
  // The block of each vertex is worked out a few vertices ahead and its table
  // memory prefetched, so that the lookups of several vertices overlap instead
  // of waiting for memory one after the other. (Only memory is touched ahead;
  // every lookup itself runs in index order, after all earlier insertions.)
  struct Block {
    CellKey own;
    CellKey keys[8];
    uint64_t hashes[8];
  };
  constexpr int kAhead = 4;
  Block ring[kAhead + 1];
  auto prepare = [&](int k, Block& block) {
    if (k >= n || !IsFinite(v[k])) return;
    unsigned side;
    grid.Place(v[k], block.own, side);
    for (int corner = 0; corner < 8; ++corner) {
      block.keys[corner] = CellKey{block.own.x + (corner & 1) - static_cast<int64_t>(side & 1),
                                   block.own.y + ((corner >> 1) & 1) - static_cast<int64_t>((side >> 1) & 1),
                                   block.own.z + ((corner >> 2) & 1) - static_cast<int64_t>((side >> 2) & 1)};
      block.hashes[corner] = HashKey(block.keys[corner]);
      table.Prefetch(block.hashes[corner]);
    }
  };
  for (int k = 0; k < kAhead; ++k) prepare(k, ring[k]);
  for (int k = 0; k < n; ++k) {
    prepare(k + kAhead, ring[(k + kAhead) % (kAhead + 1)]);
    const Block& block = ring[k % (kAhead + 1)];
    const Vec3& p = v[k];
    const int fresh = static_cast<int>(survivorOld.size());
    if (!IsFinite(p)) {  // passes no test: survives, and no one looks for it
      newIndex[static_cast<size_t>(k)] = fresh;
      survivorOld.push_back(k);
      nodes.push_back(Node{p, -1});
      continue;
    }
    // The smallest survivor within the distance over the block: the one the
    // pairwise search finds first. Chains run newest first, and the survivors
    // of one cell are pairwise farther apart than the distance, so a chain is
    // a few entries long; every entry is looked at.
    int best = std::numeric_limits<int>::max();  // survivor number
    for (int corner = 0; corner < 8; ++corner) {
      for (int s = table.Newest(block.keys[corner], block.hashes[corner]); s >= 0;
           s = nodes[static_cast<size_t>(s)].next) {
        if (s < best && Within(p, nodes[static_cast<size_t>(s)].position, distance)) best = s;
      }
    }
    if (best != std::numeric_limits<int>::max()) {
      newIndex[static_cast<size_t>(k)] = best;  // survivor numbers are the new indices
      continue;
    }
    newIndex[static_cast<size_t>(k)] = fresh;
    survivorOld.push_back(k);
    nodes.push_back(Node{p, -1});
    table.Add(block.own, HashKey(block.own), fresh, nodes);
  }
  return static_cast<int>(survivorOld.size());
}

void WeldObject(ExportObject& object, float distance) {
  const int n = object.vertexCount;
  std::vector<int> newIndex;
  std::vector<int> survivorOld;
  const int survivors = FindSurvivors(object.vertices, n, distance, newIndex, survivorOld);
  if (survivors == n) return;  // nothing absorbed: the same array, untouched

  Vec3* positions = MemAllocZeroed<Vec3>(survivors);
  if (positions == nullptr) return;  // left unwelded rather than half done
  for (int i = 0; i < survivors; ++i) positions[i] = object.vertices[survivorOld[static_cast<size_t>(i)]];

  if (object.triangles != nullptr) {
    for (int t = 0; t < object.triangleCount; ++t) {
      for (int& corner : object.triangles[t].corners) {
        if (corner >= 0 && corner < n) corner = newIndex[static_cast<size_t>(corner)];
      }
    }
  }
  // The records indexed by vertex follow the survivors. They are compacted in
  // place: a survivor's new index is never above its old one, so a forward copy
  // never overwrites a record it still has to read, and arrays that another
  // record may share keep their address.
  if (object.influences != nullptr) {
    for (int i = 0; i < survivors; ++i) {
      object.influences[i] = object.influences[survivorOld[static_cast<size_t>(i)]];
    }
  }
  int sets = object.shapeSetCount < kMaxShapeSets ? object.shapeSetCount : kMaxShapeSets;
  for (int s = 0; s < sets; ++s) {
    ShapeSet& set = object.shapeSets[s];
    if (set.positions == nullptr) continue;
    for (size_t f = 0; f < static_cast<size_t>(set.frameCount > 0 ? set.frameCount : 0); ++f) {
      for (int i = 0; i < survivors; ++i) {
        const float* from = set.positions + (f * static_cast<size_t>(n) + static_cast<size_t>(survivorOld[static_cast<size_t>(i)])) * 3;
        float* to = set.positions + (f * static_cast<size_t>(survivors) + static_cast<size_t>(i)) * 3;
        std::memmove(to, from, 3 * sizeof(float));
      }
    }
  }
  MemFree(object.vertices);
  object.vertices = positions;
  object.vertexCount = survivors;
}

}  // namespace

int SceneWeldIndices(const Vec3* positions, int count, float distance, int* newIndex) {
  if (positions == nullptr || newIndex == nullptr || count < 1) return 0;
  std::vector<int> indices;
  std::vector<int> survivorOld;
  const int survivors = FindSurvivors(positions, count, distance, indices, survivorOld);
  std::memcpy(newIndex, indices.data(), static_cast<size_t>(count) * sizeof(int));
  return survivors;
}

void SceneWeldVertices(int objectCount, ExportObject* objects, float distance) {
  if (objects == nullptr) return;
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    if (object.vertexCount < 1 || object.vertices == nullptr) continue;
    WeldObject(object, distance);
  }
}
