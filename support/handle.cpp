#include "support/handle.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "support/memory.h"

namespace {

// Entries start after the count, at the entry's own alignment.
constexpr int kEntriesOffset =
    static_cast<int>((sizeof(HandleTableBlock) + alignof(HandleEntry) - 1) / alignof(HandleEntry) *
                     alignof(HandleEntry));
constexpr int kMaxEntries = (INT_MAX - kEntriesOffset) / static_cast<int>(sizeof(HandleEntry));

int BlockSize(int count) { return kEntriesOffset + count * static_cast<int>(sizeof(HandleEntry)); }

}  // namespace

HandleEntry* HandleEntries(HandleTable table) {
  return reinterpret_cast<HandleEntry*>(reinterpret_cast<char*>(table) + kEntriesOffset);
}

void* HandleAdd(HandleTable* table, int* id, int size) {
  *id = 0;
  if (size < 0) return nullptr;
  int oldCount = *table ? (*table)->count : 0;
  if (oldCount >= kMaxEntries) return nullptr;
  // The object first: when it cannot be had, the table is left untouched.
  void* object = MemAlloc(size);
  if (!object) return nullptr;
  std::memset(object, 0, static_cast<size_t>(size));
  HandleTable block = static_cast<HandleTable>(MemRealloc(*table, BlockSize(oldCount + 1)));
  if (!block) {
    MemFree(object);
    return nullptr;
  }
  HandleEntry* entries = HandleEntries(block);
  // With ids sorted and unique, the first position k whose id is not k + 1 is
  // the smallest free id's place; inserting there keeps the order.
  int place = 0;
  while (place < oldCount && entries[place].id == place + 1) ++place;
  std::memmove(entries + place + 1, entries + place,
               static_cast<size_t>(oldCount - place) * sizeof(HandleEntry));
  entries[place].id = place + 1;
  entries[place].object = object;
  block->count = oldCount + 1;
  *table = block;
  *id = place + 1;
  return object;
}

void* HandleFind(HandleTable table, int id) {
  if (id == 0 || !table) return nullptr;
  const HandleEntry* entries = HandleEntries(table);
  int low = 0, high = table->count;
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (entries[middle].id == id) return entries[middle].object;
    if (id < entries[middle].id)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

void HandleRemove(HandleTable* table, int id) {
  HandleTable block = *table;
  if (id == 0 || !block) return;
  HandleEntry* entries = HandleEntries(block);
  int count = block->count;
  int k = 0;
  while (k < count && entries[k].id != id) ++k;
  if (k == count) return;
  MemFree(entries[k].object);
  if (count == 1) {
    MemFree(block);
    *table = nullptr;
    return;
  }
  std::memmove(entries + k, entries + k + 1, static_cast<size_t>(count - k - 1) * sizeof(HandleEntry));
  block->count = count - 1;
  // Shrinking cannot lose data; should the allocator refuse, the larger block
  // simply stays in use.
  if (HandleTable smaller = static_cast<HandleTable>(MemRealloc(block, BlockSize(count - 1))))
    *table = smaller;
}
