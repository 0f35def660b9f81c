// The reflection surface: the track-surface objects merged, put in the order
// of a tree with one triangle per leaf.
#include "track/map/reflection_surface.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/object_check.h"
#include "support/bvh.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/track_data.h"
#include "track/track_names.h"

// An object joins the surface when its name carries any of these markers (TrackName::HasAny).
const char* const kReflectionSurfaceMarkers[10] = {"TRKASPH", "TRKBASPH", "TRKCASPH", "TRKGRAS", "TRKSAND",
                                                   "TRKKERB", "TRKCONC",  "TRKSOIL",  "TRKLINE", "TRKTURF"};

namespace {

void LogOutOfMemory() {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log("ERROR: Reflections Build: out of memory while building the reflection surface");
}

// Positions, triples and nodes of an empty surface: one leaf with the
// inverted box, as the tree of no triangles has it.
int MakeEmpty(ReflectionSurface& surface) {
  surface.nodes = MemAllocZeroed<ReflectionNode>(1);
  if (surface.nodes == nullptr) return 1;
  for (int a = 0; a < 3; ++a) {
    // Min starts at the largest finite float and max at its negative, so the box holds no point.
    surface.nodes[0].min[a] = 3.4028235e38f;
    surface.nodes[0].max[a] = -3.4028235e38f;
  }
  surface.nodeCount = 1;
  return 0;
}

// Leaves the one-leaf empty surface in place of a partial one, so readers of the record still find
// a tree. The result of MakeEmpty is not checked, and the return is always 1.
int Fail(ReflectionSurface& surface) {
  MapFreeReflectionSurface(surface);
  LogOutOfMemory();
  MakeEmpty(surface);
  return 1;
}

}  // namespace

int MapBuildReflectionSurface(ExportScene& scene, const ExportOptions& options) {
  (void)options;
  TrackData* data = TrackDataGet(scene);
  if (data == nullptr) {
    LogOutOfMemory();
    return 1;
  }
  ReflectionSurface& surface = data->reflection;
  // Anything built earlier is released, so every exit below leaves either a new surface or the
  // empty one.
  MapFreeReflectionSurface(surface);
  int result = 0;

  // Objects of the surface, in table order.
  std::vector<int> selected;
  long long vertexTotal = 0, triangleTotal = 0;
  for (int o = 0; o < scene.objectCount && scene.objects != nullptr; ++o) {
    const ExportObject& object = scene.objects[o];
    if (!TrackName(object.name).HasAny(kReflectionSurfaceMarkers)) continue;
    // A bad object is logged and skipped, but the build goes on with the others and reports 1 at
    // the end.
    if (object.vertexCount < 0 || object.triangleCount < 0 || !ObjectIndicesValid(object)) {
      LogCallback log = CoreLogFunction();
      if (log != nullptr)
        log("ERROR: Reflections Build: %s names a vertex outside its vertex array; left out of the reflection "
            "surface",
            object.name);
      result = 1;
      continue;
    }
    selected.push_back(o);
    vertexTotal += object.vertexCount;
    triangleTotal += object.triangleCount;
  }
  // The totals are summed in 64 bits because positions and triples are flat arrays of three ints
  // or floats per item indexed by int. For example, 800 million vertices give 2.4e9, which is over
  // INT_MAX, so the build fails.
  if (3 * vertexTotal > INT_MAX || 3 * triangleTotal > INT_MAX) return Fail(surface);

  // Positions appended in table order; each triangle as corners 0, 2, 1.
  const int vertexCount = static_cast<int>(vertexTotal), triangleCount = static_cast<int>(triangleTotal);
  surface.positions = MemAllocZeroed<float>(3LL * vertexCount);
  std::vector<int> triples(3 * static_cast<size_t>(triangleCount));
  // Only positions needs a check here, because triples is a vector. With zero vertices a null
  // pointer is expected.
  if (vertexCount > 0 && surface.positions == nullptr) return Fail(surface);
  int base = 0, t = 0;
  for (int o : selected) {
    const ExportObject& object = scene.objects[o];
    for (int v = 0; v < object.vertexCount; ++v) {
      // base shifts each object's numbers into the combined array: after an object with 4
      // vertices, the next object's vertex 0 becomes 4.
      float* p = surface.positions + 3 * static_cast<size_t>(base + v);
      p[0] = object.vertices[v].x, p[1] = object.vertices[v].y, p[2] = object.vertices[v].z;
    }
    for (int i = 0; i < object.triangleCount; ++i, ++t) {
      const int* c = object.triangles[i].corners;
      triples[3 * static_cast<size_t>(t)] = base + c[0];
      // Corners 1 and 2 trade places, which reverses each triangle's winding.
      triples[3 * static_cast<size_t>(t) + 1] = base + c[2];
      triples[3 * static_cast<size_t>(t) + 2] = base + c[1];
    }
    base += object.vertexCount;
  }
  surface.vertexCount = vertexCount;

  // The tree, one triangle per leaf.
  BvhTree tree;
  std::memset(static_cast<void*>(&tree), 0, sizeof tree);
  tree.leafSize = 1;
  tree.vertices = surface.positions;
  tree.indices = triples.data();
  tree.triangleCount = triangleCount;
  // A build that reports success with no node counts as a failure too, because the surface must
  // always have at least one node.
  if (BvhBuild(tree) != 0 || tree.nodeCount <= 0) {
    BvhFree(tree);
    return Fail(surface);
  }

  // Triples in tree order: triple i is the one of the triangle at position i.
  surface.indices = MemAllocZeroed<int>(3LL * triangleCount);
  surface.nodes = MemAllocZeroed<ReflectionNode>(tree.nodeCount);
  if ((triangleCount > 0 && surface.indices == nullptr) || surface.nodes == nullptr) {
    BvhFree(tree);
    return Fail(surface);
  }
  // tree.triangles is in the tree's leaf order, so each node's first and count index straight into
  // surface.indices.
  ParallelFor(triangleCount, 1 << 16, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      for (int k = 0; k < 3; ++k) surface.indices[3 * static_cast<size_t>(i) + k] = tree.triangles[i].vertex[k];
  });
  surface.triangleCount = triangleCount;
  // Each node is written by exactly one range, and the fields are copied one for one.
  ParallelFor(tree.nodeCount, 1 << 16, [&](int begin, int end) {
    for (int n = begin; n < end; ++n) {
      const BvhNode& node = tree.nodes[n];
      ReflectionNode& out = surface.nodes[n];
      for (int a = 0; a < 3; ++a) {
        out.min[a] = node.min[a];
        out.max[a] = node.max[a];
      }
      out.first = node.firstTriangle;
      out.count = node.triangleCount;
      out.child1 = node.child1;
      out.child2 = node.child2;
    }
  });
  surface.nodeCount = tree.nodeCount;
  BvhFree(tree);
  // result is 1 when some object was left out, even though the surface was built.
  return result;
}

void MapFreeReflectionSurface(ReflectionSurface& surface) {
  MemFree(surface.positions);
  MemFree(surface.indices);
  MemFree(surface.nodes);
  // Zero-filling leaves the counts at 0 and the pointers null until the next build.
  std::memset(static_cast<void*>(&surface), 0, sizeof surface);
}
