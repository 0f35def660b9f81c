// Runs and output streams of the lightmaps: within each leaf of the receiver
// tree the triangles are ordered by page and cut into runs of one page; each
// run gets vertices of its own in the output streams, shared by the corners
// of one vertex whose atlas coordinates agree to within 0.001.
#include <climits>
#include <cmath>
#include <vector>

#include "support/memory.h"
#include "track/lightmap/lightmap_mesh.h"

namespace {

constexpr double kSameAtlasCoordinate = 0.001;

// Orders the triangles of a leaf by page: each position in turn takes, from
// the later positions in increasing order, every record whose page is lower
// than the one it holds (an exchange sort; the order within one page follows
// from it).
void SortByPage(LightmapTriangle* triangles, int count) {
  for (int p = 0; p + 1 < count; ++p)
    for (int q = p + 1; q < count; ++q)
      if (triangles[p].page > triangles[q].page) {
        const LightmapTriangle swap = triangles[p];
        triangles[p] = triangles[q];
        triangles[q] = swap;
      }
}

int MakeRuns(LightmapMesh& mesh, LightmapNode& node) {
  int runs = 0;
  for (int t = node.firstTriangle; t < node.firstTriangle + node.triangleCount; ++t)
    if (t == node.firstTriangle || mesh.triangles[t].page != mesh.triangles[t - 1].page) ++runs;
  node.runs = MemAllocZeroed<LightmapRun>(runs);
  if (node.runs == nullptr) return 1;
  node.runCount = runs;
  int r = -1;
  for (int t = node.firstTriangle; t < node.firstTriangle + node.triangleCount; ++t) {
    if (t == node.firstTriangle || mesh.triangles[t].page != mesh.triangles[t - 1].page) {
      ++r;
      node.runs[r].page = mesh.triangles[t].page;
      node.runs[r].firstTriangle = t;
    }
    ++node.runs[r].triangleCount;
  }
  return 0;
}

bool SameAtlasPlace(float u1, float v1, float u2, float v2) {
  return static_cast<double>(std::fabs(u1 - u2)) < kSameAtlasCoordinate &&
         static_cast<double>(std::fabs(v1 - v2)) < kSameAtlasCoordinate;
}

// The output vertices of the runs. Each corner is compared with the earlier
// corners of its run that made a vertex of their own, but only those of the
// same mesh vertex can match: they are kept in a list per mesh vertex (in
// their order), reset for every run by a run stamp.
class StreamBuilder {
 public:
  explicit StreamBuilder(LightmapMesh& mesh)
      : mesh_(mesh), stamp_(mesh.vertexCount, -1), head_(mesh.vertexCount, -1), tail_(mesh.vertexCount, -1) {}

  void AddRun(LightmapRun& run, int runNumber) {
    struct Corner {
      int vertex;
      float u, v;
    };
    run.firstVertex = mesh_.outputVertexCount;
    locals_.clear();
    next_.clear();
    int local = 0;
    for (int t = run.firstTriangle; t < run.firstTriangle + run.triangleCount; ++t) {
      const LightmapTriangle& tri = mesh_.triangles[t];
      for (int k = 0; k < 3; ++k) {
        const Corner c = {tri.corners[k], tri.atlasU[k], tri.atlasV[k]};
        if (stamp_[c.vertex] != runNumber) {
          stamp_[c.vertex] = runNumber;
          head_[c.vertex] = -1;
        }
        int match = -1;
        for (int e = head_[c.vertex]; e >= 0; e = next_[e]) {
          if (SameAtlasPlace(c.u, c.v, locals_[e].u, locals_[e].v)) {
            match = e;
            break;
          }
        }
        int number;
        if (match >= 0) {
          number = match;
        } else {
          number = local++;
          locals_.push_back({c.u, c.v});
          next_.push_back(-1);
          if (head_[c.vertex] < 0)
            head_[c.vertex] = number;
          else
            next_[tail_[c.vertex]] = number;
          tail_[c.vertex] = number;
          const int out = run.firstVertex + number;
          mesh_.outputPositions[out] = mesh_.vertices[c.vertex];
          mesh_.outputUVs[2 * out] = c.u;
          mesh_.outputUVs[2 * out + 1] = c.v;
        }
        mesh_.outputIndices[3 * t + k] = run.firstVertex + number;
      }
    }
    run.vertexCount = local;
    mesh_.outputVertexCount += local;
  }

 private:
  struct Place {
    float u, v;
  };
  LightmapMesh& mesh_;
  std::vector<int> stamp_;   // per mesh vertex: the run its list belongs to
  std::vector<int> head_;    // per mesh vertex: first local vertex of its list
  std::vector<int> tail_;
  std::vector<Place> locals_;   // per local vertex of the run
  std::vector<int> next_;       // per local vertex: the next one of the same mesh vertex
};

}  // namespace

int LightmapBuildRuns(LightmapMesh& mesh) {
  for (int n = 0; n < mesh.nodeCount; ++n) {
    LightmapNode& node = mesh.nodes[n];
    if (node.triangleCount == 0) continue;
    SortByPage(mesh.triangles + node.firstTriangle, node.triangleCount);
    if (MakeRuns(mesh, node) != 0) return 1;
  }
  // The streams are made at their largest (three vertices per triangle) and
  // cut to size at the end, rather than grown run by run.
  const int triangles = mesh.triangleCount;
  if (triangles > INT_MAX / 3) return 1;
  mesh.outputTriangleCount = triangles;
  mesh.outputVertexCount = 0;
  if (triangles == 0) return 0;
  mesh.outputIndices = MemAllocZeroed<int>(3 * static_cast<int64_t>(triangles));
  mesh.outputPositions = MemAllocZeroed<Vec3>(3 * static_cast<int64_t>(triangles));
  mesh.outputUVs = MemAllocZeroed<float>(6 * static_cast<int64_t>(triangles));
  if (mesh.outputIndices == nullptr || mesh.outputPositions == nullptr || mesh.outputUVs == nullptr) return 1;
  StreamBuilder streams(mesh);
  int runNumber = 0;
  for (int n = 0; n < mesh.nodeCount; ++n) {
    LightmapNode& node = mesh.nodes[n];
    for (int r = 0; r < node.runCount; ++r) streams.AddRun(node.runs[r], runNumber++);
  }
  const int used = mesh.outputVertexCount;
  if (used > 0 && used < 3 * triangles) {
    void* positions = MemRealloc(mesh.outputPositions, static_cast<int>(sizeof(Vec3)) * used);
    void* uvs = MemRealloc(mesh.outputUVs, static_cast<int>(2 * sizeof(float)) * used);
    if (positions != nullptr) mesh.outputPositions = static_cast<Vec3*>(positions);
    if (uvs != nullptr) mesh.outputUVs = static_cast<float*>(uvs);
  }
  return 0;
}
