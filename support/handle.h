// HandleTable: owned objects behind small positive integer ids.
//
// The table is one heap block: an entry count followed by the entries in
// ascending id order, no id twice. An empty table is a null pointer (there is
// never a block with a count of 0); the block grows and shrinks by exactly one
// entry per add and remove. A new id is always the smallest positive number
// not in use, so an id comes back into use as soon as its object is removed.
#pragma once

struct HandleEntry {
  int id;        // 1 or more
  void* object;  // owned by the table
};

// The block behind a table: count, then `count` HandleEntry records (reached
// with HandleEntries; they start at the first suitably aligned offset).
struct HandleTableBlock {
  int count;
};
using HandleTable = HandleTableBlock*;

HandleEntry* HandleEntries(HandleTable table);

// Adds a zero-filled object of size bytes and returns it, with its id in *id.
// Returns null and *id = 0 (table as it was) when the table block or the
// object cannot be allocated, or for a negative size.
void* HandleAdd(HandleTable* table, int* id, int size);
// The object with that id, or null (id 0, empty table, unknown id).
void* HandleFind(HandleTable table, int id);
// Frees the object and removes its entry; id 0, an empty table or an unknown
// id change nothing. Removing the last entry frees the block (table = null).
void HandleRemove(HandleTable* table, int id);
