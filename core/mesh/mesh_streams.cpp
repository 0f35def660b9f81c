// Global output streams: every batch of every object laid end to end.
#include <climits>
#include <cstring>

#include "core/mesh/mesh_batch.h"
#include "core/object_loops.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

void ClearStreams(MeshStreams& streams) { std::memset(static_cast<void*>(&streams), 0, sizeof streams); }

// A stream of count values that the fill below writes whole: not cleared
// first (a million-triangle map would spend a tenth of its stream time on
// that). The one placeholder record of an empty stream is cleared.
template <typename T>
T* AllocStream(long long count, bool written) {
  if (!written) return MemAllocZeroed<T>(count);
  if (count <= 0 || count > INT_MAX / static_cast<long long>(sizeof(T))) return nullptr;
  return static_cast<T*>(MemAlloc(static_cast<int>(count * static_cast<long long>(sizeof(T)))));
}

}  // namespace

int MeshBuildStreams(int objectCount, MeshBatchList* lists, MeshStreams& streams) {
  ClearStreams(streams);
  if (lists == nullptr) return objectCount > 0 ? 1 : 0;

  // Ranges: objects in order, batches in order.
  long long vertexTotal = 0, triangleTotal = 0;
  for (int o = 0; o < objectCount; ++o) {
    MeshBatchList& list = lists[o];
    if (vertexTotal > INT_MAX || triangleTotal > INT_MAX) return 1;
    list.firstVertex = static_cast<int>(vertexTotal);
    list.firstTriangle = static_cast<int>(triangleTotal);
    for (int b = 0; b < list.batchCount; ++b) {
      if (vertexTotal > INT_MAX) return 1;
      list.batches[b].firstVertex = static_cast<int>(vertexTotal);
      vertexTotal += list.batches[b].vertexCount;
    }
    triangleTotal += list.triangleCount;
  }
  if (vertexTotal > INT_MAX || triangleTotal > INT_MAX) return 1;

  // Every stream is allocated, also for empty totals, so that each one of
  // the nine is there to free.
  const long long vertexRecords = vertexTotal > 0 ? vertexTotal : 1;
  const long long triangleRecords = triangleTotal > 0 ? triangleTotal : 1;
  const bool vertices = vertexTotal > 0, triangles = triangleTotal > 0;
  streams.positions = AllocStream<float>(3 * vertexRecords, vertices);
  streams.colors = AllocStream<float>(4 * vertexRecords, vertices);
  streams.packedColors = AllocStream<uint32_t>(vertexRecords, vertices);
  for (int s = 0; s < 3; ++s) streams.uv[s] = AllocStream<float>(2 * vertexRecords, vertices);
  streams.normals = AllocStream<float>(3 * vertexRecords, vertices);
  streams.tangents = AllocStream<float>(4 * vertexRecords, vertices);
  streams.indices = AllocStream<int>(3 * triangleRecords, triangles);
  if (streams.positions == nullptr || streams.colors == nullptr || streams.packedColors == nullptr ||
      streams.uv[0] == nullptr || streams.uv[1] == nullptr || streams.uv[2] == nullptr ||
      streams.normals == nullptr || streams.tangents == nullptr || streams.indices == nullptr) {
    MeshFreeStreams(streams);
    return 1;
  }
  streams.vertexCount = static_cast<int>(vertexTotal);
  streams.triangleCount = static_cast<int>(triangleTotal);

  // Each object fills its own ranges, so the objects are laid out on all
  // threads at once, and the vertices and triangles of a large batch in
  // blocks; the bytes are the same whatever the thread count.
  constexpr int kPerJob = SizeGate(16384, 64);
  ParallelFor(objectCount, ObjectGrain(triangleTotal, objectCount), [&](int objectBegin, int objectEnd) {
    for (int o = objectBegin; o < objectEnd; ++o) {
      const MeshBatchList& list = lists[o];
      long long t = list.firstTriangle;
      for (int b = 0; b < list.batchCount; ++b) {
        const MeshBatch& batch = list.batches[b];
        ParallelFor(batch.vertexCount, kPerJob, [&](int begin, int end) {
          for (int k = begin; k < end; ++k) {
            const long long v = static_cast<long long>(batch.firstVertex) + k;
            MeshVertexView mv;
            MeshListVertex(list, b, k, mv);
            float* p = streams.positions + 3 * v;
            p[0] = mv.position.x, p[1] = mv.position.y, p[2] = mv.position.z;
            for (int s = 0; s < 3; ++s) {
              streams.uv[s][2 * v] = mv.uv[s][0];
              streams.uv[s][2 * v + 1] = mv.uv[s][1];
            }
            // The four bytes from the most significant down: A, R, G, B for a
            // colour held as 0xAARRGGBB.
            for (int c = 0; c < 4; ++c)
              streams.colors[4 * v + c] = static_cast<float>(((mv.color >> (24 - 8 * c)) & 0xFFu) / 255.0);
            streams.packedColors[v] = mv.color;
            float* n = streams.normals + 3 * v;
            n[0] = mv.normal.x, n[1] = mv.normal.y, n[2] = mv.normal.z;
            float* tg = streams.tangents + 4 * v;
            tg[0] = mv.tangent.x, tg[1] = mv.tangent.y, tg[2] = mv.tangent.z, tg[3] = mv.tangentSign;
          }
        });
        ParallelFor(batch.triangleCount, kPerJob, [&](int begin, int end) {
          for (int i = begin; i < end; ++i) {
            const long long at = t + i;
            const MeshSortedTriangle& s = list.triangles[batch.firstTriangle + i];
            for (int j = 0; j < 3; ++j) streams.indices[3 * at + j] = s.corners[j] + batch.firstVertex;
          }
        });
        t += batch.triangleCount;
      }
    }
  });
  return 0;
}

int MeshFreeStreams(MeshStreams& streams) {
  MemFree(streams.positions);
  MemFree(streams.colors);
  MemFree(streams.packedColors);
  for (int s = 0; s < 3; ++s) MemFree(streams.uv[s]);
  MemFree(streams.normals);
  MemFree(streams.tangents);
  MemFree(streams.indices);
  ClearStreams(streams);
  return 0;
}
