// Heap blocks for every record and array of the system.
//
// Sizes are signed 32-bit byte counts, widened with their sign: a negative
// size can never be met and gives null. Blocks come uninitialised; callers
// that need zero-filled records clear them.
#pragma once

void* MemAlloc(int size);
// Resizes block (null allocates anew). On failure returns null and the old
// block stays valid, as with the C library's realloc.
void* MemRealloc(void* block, int size);
void MemFree(void* block);
