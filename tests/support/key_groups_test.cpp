// GroupByKey gives the lists a plain counting sort gives, on any thread count:
// keys outside [0, keyCount) are left out, every key's items come in
// increasing order, and the key ranges the threads split into meet exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/filled_later.h"
#include "support/key_groups.h"
#include "support/thread_pool.h"

namespace {

struct Groups {
  std::vector<int> first, entries;
};

// The lists by a stable sort of the listed items on their keys.
Groups Reference(const std::vector<int>& keys, int keyCount) {
  Groups g;
  g.first.assign(static_cast<size_t>(keyCount) + 1, 0);
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] >= 0 && keys[i] < keyCount) {
      g.entries.push_back(static_cast<int>(i));
      ++g.first[static_cast<size_t>(keys[i]) + 1];
    }
  std::stable_sort(g.entries.begin(), g.entries.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  for (int k = 0; k < keyCount; ++k) g.first[static_cast<size_t>(k) + 1] += g.first[static_cast<size_t>(k)];
  return g;
}

struct Case {
  const char* name;
  int count;       // items
  int keyCount;    // keys 0 .. keyCount-1
  int spread;      // keys drawn from [-spread / 8, keyCount + spread / 8): some outside
  int crowd;       // 1 in crowd items takes key 0 (a long list beside empty ones); 0: none
};

std::vector<int> MakeKeys(const Case& c, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int> keys(static_cast<size_t>(c.count));
  const int low = -c.spread / 8, span = c.keyCount + c.spread / 4;
  for (int& k : keys) {
    k = span > 0 ? low + static_cast<int>(rng() % static_cast<uint32_t>(span)) : -1;
    if (c.crowd > 0 && rng() % static_cast<uint32_t>(c.crowd) == 0) k = 0;
  }
  return keys;
}

TEST(KeyGroups, ListsAreThoseOfACountingSortOnAnyThreadCount) {
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0},
      {"no keys: every item left out", 50, 0, 64, 0},
      {"most keys outside", 200, 5, 8000, 0},
      {"few keys", 300, 7, 0, 0},
      {"few keys, some outside", 300, 7, 16, 0},
      // Enough keys for one range per thread (1,024 keys a range at least).
      {"many keys, some outside", 60000, 20000, 4000, 0},
      {"many keys, most items on key 0", 40000, 12000, 0, 2},
      {"more keys than items", 3000, 30000, 800, 0},
  };
  for (const Case& c : cases) {
    const std::vector<int> keys = MakeKeys(c, 0x9e3779b9u ^ static_cast<uint32_t>(c.count));
    const Groups want = Reference(keys, c.keyCount);
    for (int threads : {1, 3, 8}) {
      ThreadPoolSetThreadCount(threads);
      Groups got;
      FilledLater<int> entries;
      GroupByKey(keys.data(), c.count, c.keyCount, got.first, entries);
      got.entries.assign(entries.begin(), entries.end());
      EXPECT_EQ(got.first, want.first) << c.name << ", " << threads << " threads";
      EXPECT_EQ(got.entries, want.entries) << c.name << ", " << threads << " threads";
    }
  }
  ThreadPoolSetThreadCount(0);
}

}  // namespace
