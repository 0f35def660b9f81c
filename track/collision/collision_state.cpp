/*
 * Releases every array of a collision working state. Resetting the record afterwards lets a later
 * export or a second call find null arrays and zero counts rather than freed pointers.
 */
#include "track/collision/collision_state.h"

#include "support/memory.h"

void CollisionFreeState(CollisionState& state) {
  MemFree(state.vertices);
  MemFree(state.triangles);
  MemFree(state.surfaceCodes);
  MemFree(state.zoneCodes);
  MemFree(state.nodes);
  MemFree(state.wallVertices);
  MemFree(state.wallTriangles);
  MemFree(state.wallTypes);
  MemFree(state.softObjects);
  state = CollisionState{};
}
