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

// Global ranges: objects in order, batches in order. Sets the counts of
// streams; 1 when the totals do not fit.
int SetRanges(int objectCount, MeshBatchList* lists, MeshStreams& streams) {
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
  streams.vertexCount = static_cast<int>(vertexTotal);
  streams.triangleCount = static_cast<int>(triangleTotal);
  return 0;
}

// The values one vertex gives a stream: the one place that says what each
// stream holds, for the arrays and for the lent form alike.
inline void VertexValues(const MeshVertexView& mv, MeshStreamKind kind, float* out) {
  switch (kind) {
    case kStreamPositions: out[0] = mv.position.x, out[1] = mv.position.y, out[2] = mv.position.z; return;
    case kStreamUv1:
    case kStreamUv2: {
      const int s = kind == kStreamUv1 ? 0 : 1;
      out[0] = mv.uv[s][0], out[1] = mv.uv[s][1];
      return;
    }
    case kStreamColors:
      // The four bytes from the most significant down: A, R, G, B for a
      // colour held as 0xAARRGGBB.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(((mv.color >> (24 - 8 * c)) & 0xFFu) / 255.0);
      return;
    case kStreamNormals: out[0] = mv.normal.x, out[1] = mv.normal.y, out[2] = mv.normal.z; return;
    case kStreamTangents:
      out[0] = mv.tangent.x, out[1] = mv.tangent.y, out[2] = mv.tangent.z, out[3] = mv.tangentSign;
      return;
  }
}

// The list that holds global vertex (or triangle) at: the last one that
// starts at or before it (lists without any start where the next one does).
template <typename First>
int LocateList(const MeshStreams& streams, long long at, First first) {
  int low = 0, high = streams.listCount;  // the answer lies in [low, high)
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    if (first(streams.lists[middle]) <= at)
      low = middle;
    else
      high = middle;
  }
  return low;
}

}  // namespace

int MeshBuildStreams(int objectCount, MeshBatchList* lists, MeshStreams& streams) {
  ClearStreams(streams);
  if (lists == nullptr) return objectCount > 0 ? 1 : 0;
  if (SetRanges(objectCount, lists, streams) != 0) {
    ClearStreams(streams);
    return 1;
  }
  const long long vertexTotal = streams.vertexCount, triangleTotal = streams.triangleCount;
  streams.vertexCount = streams.triangleCount = 0;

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
            VertexValues(mv, kStreamPositions, streams.positions + 3 * v);
            VertexValues(mv, kStreamUv1, streams.uv[0] + 2 * v);
            VertexValues(mv, kStreamUv2, streams.uv[1] + 2 * v);
            streams.uv[2][2 * v] = mv.uv[2][0];
            streams.uv[2][2 * v + 1] = mv.uv[2][1];
            VertexValues(mv, kStreamColors, streams.colors + 4 * v);
            streams.packedColors[v] = mv.color;
            VertexValues(mv, kStreamNormals, streams.normals + 3 * v);
            VertexValues(mv, kStreamTangents, streams.tangents + 4 * v);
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

// The lent form exists for the mesh export: a mesh file's vertex streams take
// 72 bytes a vertex, and a flat-shaded mesh has up to three vertices a
// triangle, so the arrays beside the scene's triangle records (256 bytes
// each, still needed by the output objects) would set the export's peak
// memory. Made from the lists while the file is written, a block at a time,
// the values are the same floats: both forms go through VertexValues.
int MeshLendStreams(int objectCount, MeshBatchList* lists, MeshStreams& streams) {
  ClearStreams(streams);
  if (lists == nullptr) return objectCount > 0 ? 1 : 0;
  if (SetRanges(objectCount, lists, streams) != 0) {
    ClearStreams(streams);
    return 1;
  }
  streams.lists = lists;
  streams.listCount = objectCount;
  return 0;
}

int MeshStreamWidth(MeshStreamKind kind) {
  switch (kind) {
    case kStreamPositions: return 3;
    case kStreamUv1: return 2;
    case kStreamUv2: return 2;
    case kStreamColors: return 4;
    case kStreamNormals: return 3;
    case kStreamTangents: return 4;
  }
  return 0;
}

void MeshFillStream(const MeshStreams& streams, MeshStreamKind kind, long long first, int count, float* out) {
  if (count <= 0 || streams.lists == nullptr || streams.listCount <= 0) return;
  const int width = MeshStreamWidth(kind);
  int o = LocateList(streams, first, [](const MeshBatchList& list) { return list.firstVertex; });
  long long v = first;
  int b = 0, filled = 0;
  while (filled < count && o < streams.listCount) {
    const MeshBatchList& list = streams.lists[o];
    while (b < list.batchCount &&
           v >= static_cast<long long>(list.batches[b].firstVertex) + list.batches[b].vertexCount)
      ++b;
    if (b == list.batchCount) {
      ++o, b = 0;
      continue;
    }
    const MeshBatch& batch = list.batches[b];
    for (int k = static_cast<int>(v - batch.firstVertex); k < batch.vertexCount && filled < count; ++k, ++v, ++filled) {
      MeshVertexView mv;
      MeshListVertex(list, b, k, mv);
      VertexValues(mv, kind, out + static_cast<long long>(width) * filled);
    }
  }
}

void MeshFillIndices(const MeshStreams& streams, long long first, int count, int* out) {
  if (count <= 0 || streams.lists == nullptr || streams.listCount <= 0) return;
  int o = LocateList(streams, first, [](const MeshBatchList& list) { return list.firstTriangle; });
  long long t = first;
  int filled = 0;
  while (filled < count && o < streams.listCount) {
    // The batches' triangles follow each other in the index stream as
    // MeshBuildStreams lays them out: batch after batch from the list's first.
    const MeshBatchList& list = streams.lists[o];
    long long batchStart = list.firstTriangle;
    for (int b = 0; b < list.batchCount && filled < count; ++b) {
      const MeshBatch& batch = list.batches[b];
      const long long batchEnd = batchStart + batch.triangleCount;
      for (; t < batchEnd && filled < count; ++t, ++filled) {
        const MeshSortedTriangle& s = list.triangles[batch.firstTriangle + (t - batchStart)];
        for (int j = 0; j < 3; ++j) out[3 * static_cast<long long>(filled) + j] = s.corners[j] + batch.firstVertex;
      }
      batchStart = batchEnd;
    }
    ++o;
  }
}
