// Items grouped by key: the lists behind "which corners use this vertex".
//
// GroupByKey lists the items 0 .. count-1 per key: the items of key k are
// entries[first[k]] .. entries[first[k+1] - 1], in increasing order. It is
// the counting sort of the items by key (a counting pass, a running sum and a
// placing pass), run on the thread pool over ranges of keys: every range
// scans the keys and counts and places only its own, so the lists are the
// same on any thread count.
#pragma once

#include <vector>

#include "support/filled_later.h"

// keys[i] in [0, keyCount) for every item i (a key outside is not listed).
// first gets keyCount + 1 entries, entries one per item listed (written by
// the placing pass on the pool, not cleared first). count and keyCount >= 0.
void GroupByKey(const int* keys, int count, int keyCount, std::vector<int>& first, FilledLater<int>& entries);
