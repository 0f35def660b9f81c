// Batch order of the triangles of an object.
//
// The order is defined by a classic exchange sort: for each position j, for
// each later position k in increasing order, swap the records at j and k when
// k's key is lower (key: batch flags descending, then material ascending).
// Its order among equal keys reaches the files, so it must be kept exactly;
// its quadratic cost must not. This file computes the same permutation in
// O(n log n).
//
// Why it works. Pass j leaves the first minimum of positions j.. at j; the
// holders it swapped out rotate one step along the chain of strict running
// minima. Two facts, both checked against the literal sort in the tests:
//
// 1. The relative order of the triangles of one key K comes out the same
//    when every triangle of a higher key is dropped and every triangle of a
//    lower key is relabelled as one common lower key. (A triangle of key K
//    is only ever swapped with one of a lower key, and whether it is a
//    running minimum depends only on triangles of keys <= K.)
//
// 2. With two keys -- "zeros" (lower, c of them) and "ones" (key K) -- in a
//    sequence of N = c + L positions, the passes 0 .. c-1 each swap the one
//    at position j (if any) with the first zero after it, i.e. the (j+1)-th
//    zero. So the ones at positions >= c never move, and the zero positions
//    >= c (there are as many as there are ones before c, say m) receive, in
//    order, what positions c-m .. c-1 hold when their pass comes. What a
//    position p holds then is: itself if it is a one; if it is the i-th zero,
//    whatever position i-1 held at its pass. A run [a, b) of positions
//    therefore hands on to the run [a - d(a), b - d(b)) of the zeros' sources
//    (d(p) = number of ones before p), after the ones inside it have taken
//    their places. A run with no ones moves down by d(a) as a whole, so many
//    such steps are taken at once. Every step either places a one or drops
//    below another one, so the steps per key are O(L).
//
// Keys are visited from the lowest; a Fenwick tree over the original
// positions gives each triangle its position among the triangles of keys
// <= K, and a second one keeps the unfilled zero slots in order.
#include <algorithm>
#include <vector>

#include "core/mesh/mesh_batch.h"

namespace {

bool KeyLess(const MeshSortedTriangle& a, const MeshSortedTriangle& b) {
  return a.flags > b.flags || (a.flags == b.flags && a.material < b.material);
}

bool KeyEqual(const MeshSortedTriangle& a, const MeshSortedTriangle& b) {
  return a.flags == b.flags && a.material == b.material;
}

// Counts over positions 0 .. size-1.
class Fenwick {
 public:
  explicit Fenwick(int size) : tree_(static_cast<size_t>(size) + 1, 0) {
    top_ = 1;
    while (top_ * 2 <= size) top_ *= 2;
  }
  // Every position set to one, in O(size).
  void Fill() {
    const int size = static_cast<int>(tree_.size()) - 1;
    for (int i = 1; i <= size; ++i) {
      tree_[i] += 1;
      int up = i + (i & -i);
      if (up <= size) tree_[up] += tree_[i];
    }
  }
  void Add(int position, int delta) {
    for (int i = position + 1; i < static_cast<int>(tree_.size()); i += i & -i) tree_[i] += delta;
  }
  // Sum over positions [0, position).
  int Prefix(int position) const {
    int sum = 0;
    for (int i = position; i > 0; i -= i & -i) sum += tree_[i];
    return sum;
  }
  // The position of the (k+1)-th set entry (k from 0).
  int Find(int k) const {
    int position = 0;
    for (int step = top_; step > 0; step /= 2) {
      int next = position + step;
      if (next < static_cast<int>(tree_.size()) && tree_[next] <= k) {
        position = next;
        k -= tree_[next];
      }
    }
    return position;
  }

 private:
  std::vector<int> tree_;
  int top_;
};

// The literal exchange sort.
void ExchangeSort(MeshSortedTriangle* t, int count) {
  for (int j = 0; j + 1 < count; ++j)
    for (int k = j + 1; k < count; ++k)
      if (KeyLess(t[k], t[j])) std::swap(t[j], t[k]);
}

// Final order of one key's triangles. ranks: their positions (ascending)
// among the triangles of keys <= K; c: the number of lower-key triangles.
// result[s] receives the index into ranks of the triangle that ends at
// place s of the key's run. False if the walk cannot finish (not reachable
// for a consistent input).
bool OrderOneKey(const std::vector<int>& ranks, int c, std::vector<int>& result) {
  const int count = static_cast<int>(ranks.size());
  result.assign(count, -1);
  // Ones at positions >= c stay; the others fill the zero slots of the tail.
  const int m = static_cast<int>(std::lower_bound(ranks.begin(), ranks.end(), c) - ranks.begin());
  for (int i = m; i < count; ++i) result[ranks[i] - c] = i;
  if (m == 0) return true;
  std::vector<int> slots;
  slots.reserve(m);
  for (int s = 0; s < count; ++s)
    if (result[s] < 0) slots.push_back(s);
  Fenwick open(m);
  open.Fill();

  auto onesBefore = [&ranks](long long p) {
    return static_cast<int>(std::lower_bound(ranks.begin(), ranks.end(), p) - ranks.begin());
  };
  long long a = c - m, b = c;
  int remaining = m;
  while (remaining > 0) {
    const int lo = onesBefore(a), hi = onesBefore(b);
    if (lo == hi) {
      // No one inside: the run moves down by lo as a whole until it reaches
      // the last one before it.
      if (lo == 0) return false;
      const long long q = ranks[lo - 1];
      const long long steps = (a - q + lo - 1) / lo;
      a -= steps * lo;
      b -= steps * lo;
      continue;
    }
    for (int i = hi - 1; i >= lo; --i) {
      const int slot = open.Find(static_cast<int>(ranks[i] - a));
      result[slots[slot]] = i;
      open.Add(slot, -1);
    }
    remaining -= hi - lo;
    a -= lo;
    b -= hi;
  }
  return true;
}

}  // namespace

void MeshSortTriangles(MeshSortedTriangle* triangles, int count) {
  if (triangles == nullptr || count < 2) return;
  // Triangles grouped by key, lowest key first, each group in original order.
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [triangles](int x, int y) { return KeyLess(triangles[x], triangles[y]); });

  std::vector<MeshSortedTriangle> sorted;
  sorted.reserve(count);
  Fenwick active(count);
  std::vector<int> ranks, result;
  int lower = 0;
  for (int g = 0; g < count;) {
    int h = g + 1;
    while (h < count && KeyEqual(triangles[order[h]], triangles[order[g]])) ++h;
    for (int e = g; e < h; ++e) active.Add(order[e], 1);
    ranks.resize(h - g);
    for (int e = g; e < h; ++e) ranks[e - g] = active.Prefix(order[e]);
    if (!OrderOneKey(ranks, lower, result)) {
      ExchangeSort(triangles, count);
      return;
    }
    for (int r : result) sorted.push_back(triangles[order[g + r]]);
    lower += h - g;
    g = h;
  }
  std::copy(sorted.begin(), sorted.end(), triangles);
}
