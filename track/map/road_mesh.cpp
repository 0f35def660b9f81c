// The road mesh: corner records, their order by source vertex, merging within
// each source vertex's run, and the road triangles.
//
// Order. The records are made triangle by triangle, corners 0, 1, 2, so
// record 3m + c is corner c of road triangle m: creation order is already
// the order of MapCompareByCorner, and that order is kept throughout (the
// sort by corner that puts records 3m .. 3m + 2 together again is then the
// identity). The order by source vertex, with ties broken by triangle and
// corner, is made by a stable counting sort over the source vertices: the
// same permutation a sort by MapCompareBySourceVertex then MapCompareByCorner
// gives, in linear time, and the same on every platform and library (a plain
// sort by source vertex would leave ties to the library and could give the
// road vertices of one source vertex in another order).
#include "track/map/road_mesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/map/map_select.h"
#include "track/map/road_corners.h"
#include "track/track_data.h"

namespace {

int CompareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

int RoadFlags(uint32_t triangleFlags) {
  int flags = 0;
  if (triangleFlags & (kTriangleLit | kTriangleDecal)) flags |= kRoadLit;
  if (triangleFlags & kTriangleRoad) flags |= kRoadRoad;
  if (triangleFlags & kTriangleSign) flags |= kRoadSign;
  return flags;
}

void LogFailure(const char* what) {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log("ERROR: Map Build: %s", what);
}

// The racing surface as a selection of the merged mesh (MapSelectTriangles'
// numbering: the used vertices numbered 0, 1, 2... in ascending order of
// their merged numbers) and one record per corner of each selected triangle,
// triangle by triangle, corners 0, 1, 2. The triangles themselves are not
// copied: the records take what they need from the merged mesh. triangles
// holds the merged numbers of the selected triangles; the result is the
// selection's vertex count.
int MakeRecords(const ExportObject& mesh, const std::vector<int>& triangles, std::vector<MeshVertex>& records) {
  std::vector<int> number(static_cast<size_t>(mesh.vertexCount), -1);
  for (int t : triangles)
    for (int k = 0; k < 3; ++k) number[mesh.triangles[t].corners[k]] = 0;
  int vertexCount = 0;
  for (int& n : number)
    if (n == 0) n = vertexCount++;
  records.resize(3 * triangles.size());
  ParallelFor(static_cast<int>(triangles.size()), 4096, [&](int begin, int end) {
    for (int m = begin; m < end; ++m) {
      const Triangle& tri = mesh.triangles[triangles[m]];
      for (int c = 0; c < 3; ++c) {
        MeshVertex& r = records[3 * static_cast<size_t>(m) + c];
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.position = mesh.vertices[tri.corners[c]];
        r.normal = tri.normals[c];
        r.tangent = tri.tangents[c];
        r.tangentSign = tri.handedness ? -1.0f : 1.0f;
        for (int s = 0; s < 3; ++s) {
          r.uv[s][0] = tri.uv[s][c];
          r.uv[s][1] = tri.uv[s][3 + c];
        }
        r.color = tri.colors[c];
        r.material = tri.material;
        r.sourceVertex = number[tri.corners[c]];
        r.sourceTriangle = m;
        r.corner = c;
      }
    }
  });
  return vertexCount;
}

// Record numbers in the order by source vertex, ties by triangle and corner.
std::vector<int> SortBySourceVertex(const std::vector<MeshVertex>& records, int vertexCount) {
  std::vector<int> start(static_cast<size_t>(vertexCount) + 1, 0);
  for (const MeshVertex& r : records) ++start[r.sourceVertex + 1];
  for (int v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
  std::vector<int> order(records.size());
  for (size_t i = 0; i < records.size(); ++i) order[start[records[i].sourceVertex]++] = static_cast<int>(i);
  return order;
}

bool Allocate(RoadMesh& road, int vertices, int triangles) {
  road.positions = MemAllocZeroed<float>(3LL * vertices);
  for (int s = 0; s < 3; ++s) road.uv[s] = MemAllocZeroed<float>(2LL * vertices);
  road.colors = MemAllocZeroed<float>(4LL * vertices);
  road.normals = MemAllocZeroed<float>(3LL * vertices);
  road.tangents = MemAllocZeroed<float>(4LL * vertices);
  road.indices = MemAllocZeroed<int>(3LL * triangles);
  road.flags = MemAllocZeroed<int>(triangles);
  road.materials = MemAllocZeroed<int>(triangles);
  return road.positions != nullptr && road.uv[0] != nullptr && road.uv[1] != nullptr && road.uv[2] != nullptr &&
         road.colors != nullptr && road.normals != nullptr && road.tangents != nullptr && road.indices != nullptr &&
         road.flags != nullptr && road.materials != nullptr;
}

void StoreVertex(RoadMesh& road, int v, const MeshVertex& r) {
  float* p = road.positions + 3 * static_cast<size_t>(v);
  p[0] = r.position.x, p[1] = r.position.y, p[2] = r.position.z;
  for (int s = 0; s < 3; ++s) {
    road.uv[s][2 * static_cast<size_t>(v)] = r.uv[s][0];
    road.uv[s][2 * static_cast<size_t>(v) + 1] = r.uv[s][1];
  }
  // The four bytes from the most significant down: A, R, G, B of 0xAARRGGBB.
  for (int c = 0; c < 4; ++c)
    road.colors[4 * static_cast<size_t>(v) + c] = static_cast<float>(((r.color >> (24 - 8 * c)) & 0xFFu) / 255.0);
  float* n = road.normals + 3 * static_cast<size_t>(v);
  n[0] = r.normal.x, n[1] = r.normal.y, n[2] = r.normal.z;
  float* t = road.tangents + 4 * static_cast<size_t>(v);
  t[0] = r.tangent.x, t[1] = r.tangent.y, t[2] = r.tangent.z, t[3] = r.tangentSign;
}

}  // namespace

int MapCompareBySourceVertex(const MeshVertex& a, const MeshVertex& b) {
  return CompareInts(a.sourceVertex, b.sourceVertex);
}

int MapCompareByCorner(const MeshVertex& a, const MeshVertex& b) {
  const int byTriangle = CompareInts(a.sourceTriangle, b.sourceTriangle);
  return byTriangle != 0 ? byTriangle : CompareInts(a.corner, b.corner);
}

int MapBuildRoadMesh(ExportScene& scene, const ExportOptions& options, const ExportObject& mergedMesh) {
  (void)options;
  TrackData* data = TrackDataGet(scene);
  if (data == nullptr) {
    LogFailure("out of memory while building the road mesh");
    return 1;
  }
  RoadMesh& road = data->road;
  MapFreeRoadMesh(road);
  // The racing surface and its corner records, ordered by source vertex.
  std::vector<int> triangles;
  if (!MapListTriangles(
          mergedMesh, "Map Build", [&](int t) { return (mergedMesh.triangles[t].flags & kTriangleRacing) != 0; },
          triangles))
    return 1;
  std::vector<MeshVertex> records;
  const int selectedVertices = MakeRecords(mergedMesh, triangles, records);
  if (triangles.empty()) return 0;
  const std::vector<int> order = SortBySourceVertex(records, selectedVertices);

  // Within each run of one source vertex, a record equal to an earlier
  // kept record of the run shares its road vertex. Runs are independent but
  // for the numbering: pieces of whole runs are merged on all threads, each
  // numbering its kept records from 0; the pieces' counts then give each its
  // first road vertex.
  const int pieces = ThreadPoolThreadCount() > 1 ? 8 * ThreadPoolThreadCount() : 1;
  std::vector<size_t> bound(static_cast<size_t>(pieces) + 1, order.size());
  bound[0] = 0;
  for (int p = 1; p < pieces; ++p) {
    size_t i = std::max(bound[p - 1], order.size() * p / pieces);
    while (i > 0 && i < order.size() && records[order[i]].sourceVertex == records[order[i - 1]].sourceVertex) ++i;
    bound[p] = i;
  }
  std::vector<int> kept(static_cast<size_t>(pieces) + 1, 0);
  ParallelFor(pieces, 1, [&](int begin, int end) {
    for (int p = begin; p < end; ++p) {
      int count = 0;
      for (size_t i = bound[p]; i < bound[p + 1];) {
        const int source = records[order[i]].sourceVertex;
        size_t last = i;
        while (last < bound[p + 1] && records[order[last]].sourceVertex == source) ++last;
        count += RoadMergeRun(records.data(), order.data() + i, static_cast<int>(last - i), count);
        i = last;
      }
      kept[p + 1] = count;
    }
  });
  for (int p = 0; p < pieces; ++p) kept[p + 1] += kept[p];
  const int vertexCount = kept[pieces];

  // Road vertices from the kept records, in output order.
  const int triangleCount = static_cast<int>(triangles.size());
  if (!Allocate(road, vertexCount, triangleCount)) {
    MapFreeRoadMesh(road);
    LogFailure("out of memory while building the road mesh");
    return 1;
  }
  ParallelFor(pieces, 1, [&](int begin, int end) {
    for (int p = begin; p < end; ++p)
      for (size_t i = bound[p]; i < bound[p + 1]; ++i) {
        MeshVertex& r = records[order[i]];
        r.outputIndex += kept[p];
        if (!r.duplicate) StoreVertex(road, r.outputIndex, r);
      }
  });

  // Road triangles in selection order (records 3m .. 3m + 2 are the
  // corners of triangle m in creation order).
  ParallelFor(triangleCount, 4096, [&](int begin, int end) {
    for (int m = begin; m < end; ++m) {
      const Triangle& tri = mergedMesh.triangles[triangles[m]];
      for (int c = 0; c < 3; ++c)
        road.indices[3 * static_cast<size_t>(m) + c] = records[3 * static_cast<size_t>(m) + c].outputIndex;
      road.flags[m] = RoadFlags(tri.flags);
      road.materials[m] = tri.material;
    }
  });
  road.vertexCount = vertexCount;
  road.triangleCount = triangleCount;
  // The records and working arrays go with the vectors.
  return 0;
}

void MapFreeRoadMesh(RoadMesh& road) {
  MemFree(road.positions);
  for (int s = 0; s < 3; ++s) MemFree(road.uv[s]);
  MemFree(road.colors);
  MemFree(road.normals);
  MemFree(road.tangents);
  MemFree(road.indices);
  MemFree(road.flags);
  MemFree(road.materials);
  std::memset(static_cast<void*>(&road), 0, sizeof road);
}
