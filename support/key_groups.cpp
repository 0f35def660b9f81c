#include "support/key_groups.h"

#include <algorithm>

#include "support/thread_pool.h"

void GroupByKey(const int* keys, int count, int keyCount, std::vector<int>& first, FilledLater<int>& entries) {
  first.assign(static_cast<size_t>(keyCount) + 1, 0);
  // One range of keys per thread: each scans every key, so more ranges would
  // only repeat the scan.
  const int ranges = std::max(1, std::min(ThreadPoolThreadCount(), keyCount / 1024));
  auto rangeStart = [&](int r) { return static_cast<int>(static_cast<long long>(keyCount) * r / ranges); };

  // Counts, then the running sum within each range.
  std::vector<int> totals(static_cast<size_t>(ranges) + 1, 0);
  ParallelFor(ranges, 1, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const int lo = rangeStart(r), hi = rangeStart(r + 1);
      // The range owns first[lo + 1 .. hi]: the count of key k goes to
      // first[k + 1], and then the sums from the range's start.
      for (int i = 0; i < count; ++i) {
        const int k = keys[i];
        if (k >= lo && k < hi) ++first[static_cast<size_t>(k) + 1];
      }
      int running = 0;
      for (int k = lo; k < hi; ++k) {
        running += first[static_cast<size_t>(k) + 1];
        first[static_cast<size_t>(k) + 1] = running;
      }
      totals[static_cast<size_t>(r) + 1] = running;
    }
  });
  for (int r = 0; r < ranges; ++r) totals[static_cast<size_t>(r) + 1] += totals[r];
  // Every entry is written once by the placing pass.
  entries.resize(static_cast<size_t>(totals[static_cast<size_t>(ranges)]));

  // Offsets of the ranges, then the placing pass.
  ParallelFor(ranges, 1, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const int lo = rangeStart(r), hi = rangeStart(r + 1);
      for (int k = lo + 1; k <= hi; ++k) first[k] += totals[r];
      // Where the next item of each key of the range goes.
      std::vector<int> fill(static_cast<size_t>(hi - lo));
      for (int k = lo; k < hi; ++k) fill[k - lo] = k == lo ? totals[r] : first[k];
      for (int i = 0; i < count; ++i) {
        const int k = keys[i];
        if (k >= lo && k < hi) entries[static_cast<size_t>(fill[k - lo]++)] = i;
      }
    }
  });
}
