#include "track/collision/collision_export.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "core/cleanup/bake.h"
#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "support/bvh.h"
#include "support/geometry.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "track/collision/collision_file.h"
#include "track/collision/collision_markers.h"
#include "track/collision/collision_track_code.h"
#include "track/track_data.h"

namespace {

// What an object's name makes of it.
struct ObjectClass {
  CollisionSurface surface;
  int wall;
  CollisionSoftMarker soft;
  bool InSurfaces() const { return surface.surfaceCode != kCollisionNoSurface; }
  bool InWalls() const { return wall != kCollisionNoWall; }
  bool IsSoft() const { return soft.kind != kCollisionNoSoftBarrier; }
};

// An object's usable vertex count: 0 without a vertex array.
int VertexCountOf(const ExportObject& object) {
  return object.vertices != nullptr && object.vertexCount > 0 ? object.vertexCount : 0;
}

bool CornersValid(const ExportObject& object, const Triangle& triangle) {
  const int vertices = VertexCountOf(object);
  for (int corner : triangle.corners) {
    if (corner < 0 || corner >= vertices) return false;
  }
  return true;
}

int ValidTriangleCount(const ExportObject& object) {
  if (object.triangles == nullptr) return 0;
  int valid = 0;
  for (int t = 0; t < object.triangleCount; ++t) valid += CornersValid(object, object.triangles[t]) ? 1 : 0;
  return valid;
}

// The vertices and triangles of one group (surfaces or walls), gathered object
// after object. The arrays are owned by whoever takes them over.
struct Group {
  int vertexCount = 0;
  Vec3* vertices = nullptr;
  int triangleCount = 0;
  int* triangles = nullptr;  // 3 per triangle
  int* codes = nullptr;      // surface code or wall type per triangle
  int* zones = nullptr;      // zone code per triangle; surfaces only
  void Free() {
    MemFree(vertices);
    MemFree(triangles);
    MemFree(codes);
    MemFree(zones);
    *this = Group{};
  }
};

// Largest number of vertices or triangles a group may hold: its biggest array
// (12 bytes an entry) must fit MemAlloc's 32-bit size.
constexpr int64_t kGroupMax = INT_MAX / 12;

// Fills group with the objects that inGroup selects. Returns false when the
// group is too large or memory runs out (group then empty).
template <typename InGroup>
bool GatherGroup(const ExportObject* objects, const std::vector<ObjectClass>& classes, bool withZones,
                 InGroup inGroup, Group& group) {
  const int objectCount = static_cast<int>(classes.size());
  int64_t vertices = 0, triangles = 0;
  for (int i = 0; i < objectCount; ++i) {
    if (!inGroup(classes[i])) continue;
    vertices += VertexCountOf(objects[i]);
    triangles += ValidTriangleCount(objects[i]);
  }
  if (vertices > kGroupMax || triangles > kGroupMax) return false;
  group.vertexCount = static_cast<int>(vertices);
  group.triangleCount = static_cast<int>(triangles);
  group.vertices = MemAllocZeroed<Vec3>(vertices);
  group.triangles = MemAllocZeroed<int>(3 * triangles);
  group.codes = MemAllocZeroed<int>(triangles);
  if (withZones) group.zones = MemAllocZeroed<int>(triangles);
  if ((vertices > 0 && group.vertices == nullptr) ||
      (triangles > 0 && (group.triangles == nullptr || group.codes == nullptr || (withZones && group.zones == nullptr)))) {
    group.Free();
    return false;
  }

  int v = 0, t = 0;
  for (int i = 0; i < objectCount; ++i) {
    const ObjectClass& c = classes[i];
    if (!inGroup(c)) continue;
    const ExportObject& object = objects[i];
    const int base = v;
    // A soft barrier kept its own space for its box; its surfaces and walls
    // are placed in the world here, like every baked object's.
    for (int k = 0; k < VertexCountOf(object); ++k) {
      if (c.IsSoft())
        Mat44TransformPoint(group.vertices[v++], object.worldMatrix, object.vertices[k]);
      else
        group.vertices[v++] = object.vertices[k];
    }
    if (object.triangles == nullptr) continue;
    for (int k = 0; k < object.triangleCount; ++k) {
      const Triangle& triangle = object.triangles[k];
      if (!CornersValid(object, triangle)) continue;
      // Corners 0, 2, 1: the game's winding is the reverse of the scene's.
      group.triangles[3 * t] = triangle.corners[0] + base;
      group.triangles[3 * t + 1] = triangle.corners[2] + base;
      group.triangles[3 * t + 2] = triangle.corners[1] + base;
      if (withZones) {
        group.codes[t] = c.surface.surfaceCode;
        group.zones[t] = c.surface.zoneCode;
      } else {
        group.codes[t] = c.wall;
      }
      ++t;
    }
  }
  return true;
}

// Moves the gathered surfaces into the state in the order of a tree of leaf
// size 1 over them, with the tree's nodes. Returns false when memory runs out
// (the surfaces are then freed).
bool BuildSurfaceTree(Group& surfaces, CollisionState& state) {
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 is three packed floats");
  BvhTree tree = {};
  // The tree and the gathered surfaces go however the build ends, also when
  // memory runs out in a container (std::bad_alloc unwinds through here).
  OnExit release([&] {
    BvhFree(tree);
    surfaces.Free();
  });
  tree.leafSize = 1;
  tree.vertices = reinterpret_cast<const float*>(surfaces.vertices);
  tree.indices = surfaces.triangles;
  tree.triangleCount = surfaces.triangleCount;
  const int T = surfaces.triangleCount;
  bool ok = BvhBuild(tree) == 0 && tree.nodes != nullptr;
  if (ok) {
    state.triangles = MemAllocZeroed<int>(3 * static_cast<int64_t>(T));
    state.surfaceCodes = MemAllocZeroed<int>(T);
    state.zoneCodes = MemAllocZeroed<int>(T);
    state.nodes = MemAllocZeroed<CollisionNode>(tree.nodeCount);
    ok = state.nodes != nullptr &&
         (T == 0 || (state.triangles != nullptr && state.surfaceCodes != nullptr && state.zoneCodes != nullptr));
  }
  if (ok) {
    for (int i = 0; i < T; ++i) {
      const int source = tree.triangles[i].sourceIndex;
      for (int k = 0; k < 3; ++k) state.triangles[3 * i + k] = surfaces.triangles[3 * source + k];
      state.surfaceCodes[i] = surfaces.codes[source];
      state.zoneCodes[i] = surfaces.zones[source];
    }
    state.triangleCount = T;
    state.nodeCount = tree.nodeCount;
    for (int n = 0; n < tree.nodeCount; ++n) {
      const BvhNode& from = tree.nodes[n];
      CollisionNode& to = state.nodes[n];
      for (int a = 0; a < 3; ++a) {
        to.min[a] = from.min[a];
        to.max[a] = from.max[a];
      }
      to.firstTriangle = from.firstTriangle;
      to.triangleCount = from.leaf != 0 ? from.triangleCount : 0;
      to.child1 = from.child1;
      to.child2 = from.child2;
    }
    state.vertexCount = surfaces.vertexCount;
    state.vertices = surfaces.vertices;
    surfaces.vertices = nullptr;
  }
  return ok;
}

// Appends one soft barrier's box. Returns false when the array cannot grow.
bool AddSoftObject(CollisionState& state, const ExportObject& object, const CollisionSoftMarker& marker) {
  Vec3 min;
  Vec3 max;
  BoundsOfPoints(min, max, object.vertices, object.vertexCount);
  if (state.softObjectCount == state.softObjectCapacity) {
    const int64_t capacity = state.softObjectCapacity == 0 ? 1 : 2 * static_cast<int64_t>(state.softObjectCapacity);
    if (capacity > INT_MAX / static_cast<int64_t>(sizeof(SoftObject))) return false;
    void* grown = MemRealloc(state.softObjects, static_cast<int>(capacity * static_cast<int64_t>(sizeof(SoftObject))));
    if (grown == nullptr) return false;
    state.softObjects = static_cast<SoftObject*>(grown);
    state.softObjectCapacity = static_cast<int>(capacity);
  }
  SoftObject& soft = state.softObjects[state.softObjectCount++];
  soft = SoftObject{};
  soft.kind = marker.kind;
  soft.variant = marker.variant;
  Vec3 axis;
  Vec3Set(axis, 0.0f, 1.0f, 0.0f);
  Mat44TransformVector(soft.up, object.worldMatrix, axis);
  Vec3Set(axis, 0.0f, 0.0f, 1.0f);
  Mat44TransformVector(soft.forward, object.worldMatrix, axis);
  Vec3Set(soft.size, max.x - min.x, max.y - min.y, max.z - min.z);
  Vec3 middle;
  Vec3Set(middle, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
  Mat44TransformPoint(soft.centre, object.worldMatrix, middle);
  return true;
}

int OutOfMemory(LogCallback log, const char* outputPath) {
  if (log != nullptr) {
    log("ERROR: the collision data of %s does not fit in memory; nothing was written", outputPath);
  }
  return 1;
}

}  // namespace

int CollisionExport(ExportScene& scene, const ExportOptions& options, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  if (outputPath == nullptr) outputPath = "";
  TrackData* data = TrackDataGet(scene);
  if (data == nullptr) return OutOfMemory(log, outputPath);
  CollisionState& state = data->collision;
  CollisionFreeState(state);
  const int objectCount = scene.objects != nullptr && scene.objectCount > 0 ? scene.objectCount : 0;

  SceneBakeTransforms(scene.objects, objectCount, 1);
  if (options.merge != 0) SceneWeldVertices(objectCount, scene.objects, options.mergeDistance);

  std::vector<ObjectClass> classes(objectCount);
  for (int i = 0; i < objectCount; ++i) {
    const ExportObject& object = scene.objects[i];
    ObjectClass& c = classes[i];
    c.surface = CollisionClassifySurface(object.name);
    c.wall = CollisionClassifyWall(object.name);
    c.soft = CollisionClassifySoftBarrier(object.name);
    if (!c.InSurfaces() && !c.InWalls()) continue;
    const int triangles = object.triangles != nullptr && object.triangleCount > 0 ? object.triangleCount : 0;
    const int invalid = triangles - ValidTriangleCount(object);
    if (invalid > 0 && log != nullptr) {
      log("WARNING: %d triangles of %s name vertices it does not have; they are left out of the collision file",
          invalid, object.name);
    }
  }

  Group surfaces;
  if (!GatherGroup(scene.objects, classes, true, [](const ObjectClass& c) { return c.InSurfaces(); }, surfaces) ||
      !BuildSurfaceTree(surfaces, state)) {
    CollisionFreeState(state);
    return OutOfMemory(log, outputPath);
  }
  if (state.triangleCount == 0 && log != nullptr) {
    log("WARNING: the scene has no collision surface (no triangles of an object named with TRKASPH, TRKGRAS or "
        "another surface marker); the collision file holds none");
  }

  Group walls;
  if (!GatherGroup(scene.objects, classes, false, [](const ObjectClass& c) { return c.InWalls(); }, walls)) {
    CollisionFreeState(state);
    return OutOfMemory(log, outputPath);
  }
  state.wallVertexCount = walls.vertexCount;
  state.wallVertices = walls.vertices;
  state.wallTriangleCount = walls.triangleCount;
  state.wallTriangles = walls.triangles;
  state.wallTypes = walls.codes;

  for (int i = 0; i < objectCount; ++i) {
    const ObjectClass& c = classes[i];
    if (!c.IsSoft()) continue;
    const ExportObject& object = scene.objects[i];
    if (VertexCountOf(object) == 0) {
      if (log != nullptr) log("WARNING: soft barrier %s has no vertices; it is left out of the collision file", object.name);
      continue;
    }
    if (!AddSoftObject(state, object, c.soft)) {
      CollisionFreeState(state);
      return OutOfMemory(log, outputPath);
    }
  }

  const int result = CollisionWriteFile(scene, outputPath);
  CollisionComputeTrackCode(scene, options);
  return result;
}
