/*
 * Runs the track map export on a scene. MapPrepareScene first fixes up the scene in place: it
 * drops bad triangles, tidies the material and bitmap tables and bakes objects into world space.
 * MapMergeObjects then copies every object that is not hidden into one working mesh, and gives
 * each triangle class bits taken from its object's upper-cased name. MapExport owns that mesh and
 * calls the builder stages in a fixed order, stopping at the first one that fails. An OnExit guard
 * releases the mesh, scene.streams and the track data on every way out, so a failed export leaves
 * nothing behind.
 */
#include "track/map/map_export.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/cleanup/bake.h"
#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "core/mesh/mesh_batch.h"
#include "core/normals/normals.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/thread_pool.h"
#include "track/map/map_blocks.h"
#include "track/map/map_file.h"
#include "track/map/mirrored_blocks.h"
#include "track/map/reflection_surface.h"
#include "track/map/road_mesh.h"
#include "track/shadow_volume/shadow_volume.h"
#include "track/track_data.h"
#include "track/track_names.h"

// The markers are matched as substrings by HasAny. "TRK" is among them, so the triangles of every
// object whose name holds "TRK" go through the light test in TriangleFlags.
const char* const kMapReceiverMarkers[9] = {"TRK",       "WLL",      "SHAD_",     "SOFTHAYB", "SOFTBHAYB",
                                            "SOFTCHAYB", "SOFTPLAS", "SOFTBPLAS", "SOFTCPLAS"};
const char* const kMapRoadMarkers[6] = {"TRKASPH", "TRKBASPH", "TRKCASPH", "TRKCONC", "TRKKERB", "TRKLINE"};
// A road name that also holds any of these stays road but loses racing in MapClassifyName.
const char* const kMapOffRacingMarkers[6] = {"PIT_", "PITIN_", "PITOUT_", "OFF_", "START_", "JOKER_"};

namespace {

// The angle beyond which a receiver faces away from the light: 80 degrees.
constexpr double kLightCutoffRadians = 1.3962634017777777;

// A null table or a negative count reads as 0, so the loops over objects do nothing.
int ObjectCount(const ExportScene& scene) { return scene.objects != nullptr && scene.objectCount > 0 ? scene.objectCount : 0; }

// Every corner must index into [0, vertexCount); one bad corner rejects the whole triangle.
bool CornersValid(const ExportObject& object, const Triangle& triangle) {
  for (int corner : triangle.corners) {
    if (corner < 0 || corner >= object.vertexCount) return false;
  }
  return true;
}

// Drops the triangles of an object that name a vertex it does not have: they
// would read beyond its vertex array, or, once merged, another object's
// vertices. A count without its array (or below 0) becomes 0. Returns the
// number of triangles dropped.
int DropInvalidTriangles(ExportObject& object) {
  // These clamps run before the scan. An object with no vertex array gets vertexCount 0, so every
  // triangle fails CornersValid and all of them are dropped.
  if (object.vertices == nullptr || object.vertexCount < 0) object.vertexCount = 0;
  if (object.triangles == nullptr || object.triangleCount < 0) object.triangleCount = 0;
  if (object.triangleCount == 0) return 0;
  int kept = 0;
  // This compacts the triangles in place and keeps their order. For example, with [bad, good,
  // good] the good triangles move to slots 0 and 1, kept ends at 2 and 1 is dropped.
  for (int t = 0; t < object.triangleCount; ++t) {
    if (!CornersValid(object, object.triangles[t])) continue;
    if (kept != t) object.triangles[kept] = object.triangles[t];
    ++kept;
  }
  const int dropped = object.triangleCount - kept;
  object.triangleCount = kept;
  return dropped;
}

// The usable counts of an object: nothing without its arrays.
int VertexCountOf(const ExportObject& object) {
  return object.vertices != nullptr && object.vertexCount > 0 ? object.vertexCount : 0;
}
int TriangleCountOf(const ExportObject& object) {
  return object.triangles != nullptr && object.triangleCount > 0 ? object.triangleCount : 0;
}

// The class bits of a merged triangle.
uint32_t TriangleFlags(const MapNameClass& c, const Triangle& triangle, const ExportScene& scene,
                       const Vec3& lightDirection, float cutoff) {
  uint32_t flags = 0;
  // The receiver test comes first because failing it returns 0. The triangle then loses every bit,
  // road and racing included. A "TRKASPH" triangle facing away from the light therefore ends up
  // with no flags at all.
  if (c.receiver) {
    const int material = triangle.material;
    // A material out of range, or a missing table, gives bitmap 0, which means no bitmap. Bitmap
    // references are 1-based.
    const int bitmap =
        material >= 0 && material < scene.materialCount && scene.materials != nullptr ? scene.materials[material].diffuseBitmap : 0;
    const bool alpha = bitmap >= 1 && bitmap <= scene.bitmapCount && scene.bitmaps != nullptr &&
                       (scene.bitmaps[bitmap - 1].flags & (kBitmapAlphaTest | kBitmapAlphaBlend)) != 0;
    float dot;
    // The light direction is used as given, without normalising it, so its length scales the dot
    // product that is compared with the cutoff.
    Vec3Dot(dot, triangle.faceNormal, lightDirection);
    if (alpha || dot < cutoff) return 0;
    flags |= kTriangleLit;
  }
  if (c.decal) flags |= kTriangleDecal;
  if (c.sign) flags |= kTriangleSign;
  if (c.road) flags |= kTriangleRoad;
  if (c.track) flags |= kTriangleTrackObject;
  if (c.racing) flags |= kTriangleRacing;
  return flags;
}

// The line goes in as a "%s" argument, so a '%' in it is never read as a format directive.
void Log(const char* line) {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log("%s", line);
}

}  // namespace

MapNameClass MapClassifyName(const char* name) {
  const TrackName upper(name);
  MapNameClass c;
  c.hidden = upper.Has("INVISIBLE");
  c.receiver = upper.HasAny(kMapReceiverMarkers);
  c.decal = upper.Has("DECAL_");
  c.sign = upper.Has("SIGN_");
  c.road = upper.HasAny(kMapRoadMarkers);
  c.track = upper.Has("TRK");
  // Racing needs road. Any road marker also holds "TRK", so a racing triangle is always a track
  // object too.
  c.racing = c.road && !upper.HasAny(kMapOffRacingMarkers);
  return c;
}

float MapLightCutoff() { return static_cast<float>(std::cos(kLightCutoffRadians)); }

void MapSetMaterialFlags(ExportScene& scene) {
  if (scene.materials == nullptr) return;
  for (int m = 0; m < scene.materialCount; ++m) {
    Material& material = scene.materials[m];
    // The flags are cleared first, so bits from an earlier run do not survive when the bitmap's
    // name no longer matches.
    material.flags = 0;
    const int diffuse = material.diffuseBitmap;
    if (diffuse < 1 || diffuse > scene.bitmapCount || scene.bitmaps == nullptr) continue;
    const TrackName name(scene.bitmaps[diffuse - 1].name);
    if (name.Has("TREE") || name.Has("CONSTS_")) material.flags |= kMaterialConstantLighting;
    if (name.Has("NOLIGHTING")) material.flags |= kMaterialNoLighting;
  }
}

void MapPrepareScene(ExportScene& scene) {
  const int objectCount = ObjectCount(scene);
  LogCallback log = CoreLogFunction();
  for (int o = 0; o < objectCount; ++o) {
    ExportObject& object = scene.objects[o];
    // Invalid triangles are dropped before anything else reads corners. The material clean-up and
    // the baking that follow then only see corners inside each object's vertex array.
    const int dropped = DropInvalidTriangles(object);
    if (dropped > 0 && log != nullptr) {
      log("WARNING: %d triangles of %s name vertices it does not have; they are left out of the track map", dropped,
          object.name);
    }
  }
  if (scene.materials != nullptr) MaterialRemoveUnused(scene.objects, objectCount, scene.materials, scene.materialCount);
  // Without a material table no bitmap is named, so every bitmap goes.
  BitmapRemoveUnused(scene.materials, scene.materialCount, scene.bitmaps, scene.bitmapCount);
  if (scene.materials != nullptr) {
    MaterialMergeDuplicates(scene.objects, objectCount, scene.materials, scene.materialCount);
  }
  MapSetMaterialFlags(scene);
  if (scene.bitmaps != nullptr) BitmapClassifyAll(scene.bitmapCount, scene.bitmaps);
  SceneBakeTransforms(scene.objects, objectCount, 0);
  // There is one object per index with a grain of 1. This runs after the bake, so the face frames
  // are computed from world-space positions.
  ParallelFor(objectCount, 1, [&](int begin, int end) {
    for (int o = begin; o < end; ++o) NormalsComputeFaceFrames(scene.objects, o);
  });
}

int MapMergeObjects(const ExportScene& scene, const ExportOptions& options, ExportObject& merged) {
  // The record is zero-filled first. On the error returns, merged is therefore empty and
  // MapFreeMerged can be called on it.
  std::memset(static_cast<void*>(&merged), 0, sizeof merged);
  Mat44Identity(merged.localMatrix);
  Mat44Identity(merged.worldMatrix);
  const int objectCount = ObjectCount(scene);

  // Counting: where each visible object's vertices and triangles go.
  std::vector<MapNameClass> classes(static_cast<size_t>(objectCount));
  // These are prefix sums over objectCount + 1 entries: entry o is where object o starts, and the
  // last entry is the total. For example, counts 4, hidden and 6 give 0, 4, 4, 10. They are 64-bit
  // so that a sum of many int counts cannot wrap before the check below.
  std::vector<int64_t> firstVertex(static_cast<size_t>(objectCount) + 1, 0);
  std::vector<int64_t> firstTriangle(static_cast<size_t>(objectCount) + 1, 0);
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = scene.objects[o];
    classes[o] = MapClassifyName(object.name);
    const bool merge = !classes[o].hidden;
    firstVertex[o + 1] = firstVertex[o] + (merge ? VertexCountOf(object) : 0);
    firstTriangle[o + 1] = firstTriangle[o] + (merge ? TriangleCountOf(object) : 0);
  }
  const int64_t vertexTotal = firstVertex[objectCount], triangleTotal = firstTriangle[objectCount];
  LogCallback log = CoreLogFunction();
  // A negative byte count from MemArrayBytes is taken to mean that the total is too large to
  // allocate.
  if ((vertexTotal > 0 && MemArrayBytes<Vec3>(vertexTotal) < 0) ||
      (triangleTotal > 0 && MemArrayBytes<Triangle>(triangleTotal) < 0)) {
    if (log != nullptr) {
      log("ERROR: Data Preprocess: the visible objects hold %lld vertices and %lld triangles, more than one merged "
          "mesh can hold; the track map is not written",
          static_cast<long long>(vertexTotal), static_cast<long long>(triangleTotal));
    }
    return 1;
  }
  // Every record is overwritten by the merge below.
  if (vertexTotal > 0) merged.vertices = static_cast<Vec3*>(MemAlloc(MemArrayBytes<Vec3>(vertexTotal)));
  if (triangleTotal > 0) merged.triangles = static_cast<Triangle*>(MemAlloc(MemArrayBytes<Triangle>(triangleTotal)));
  // One array may have been allocated while the other failed. MapFreeMerged releases whichever
  // exists and zero-fills the record.
  if ((vertexTotal > 0 && merged.vertices == nullptr) || (triangleTotal > 0 && merged.triangles == nullptr)) {
    MapFreeMerged(merged);
    if (log != nullptr) log("ERROR: Data Preprocess: out of memory for the merged mesh; the track map is not written");
    return 1;
  }

  // Merging, object by object on the thread pool; each object fills its own
  // range, so the result is that of the merge in table order.
  const float cutoff = MapLightCutoff();
  const Vec3 light = options.lightDirection;
  // Each object writes only its own ranges [firstVertex[o], firstVertex[o + 1]) and
  // [firstTriangle[o], firstTriangle[o + 1]). No two threads touch the same records, so no locking
  // is needed.
  ParallelFor(objectCount, 1, [&](int begin, int end) {
    for (int o = begin; o < end; ++o) {
      const MapNameClass& c = classes[o];
      if (c.hidden) continue;
      const ExportObject& object = scene.objects[o];
      const int base = static_cast<int>(firstVertex[o]);
      const int vertices = VertexCountOf(object), triangles = TriangleCountOf(object);
      if (vertices > 0) std::memcpy(merged.vertices + base, object.vertices, sizeof(Vec3) * static_cast<size_t>(vertices));
      Triangle* out = merged.triangles + firstTriangle[o];
      for (int t = 0; t < triangles; ++t) {
        Triangle& triangle = out[t];
        triangle = object.triangles[t];
        // The corners are moved into the merged vertex array. For example, with base 4, corner 2
        // becomes 6.
        for (int& corner : triangle.corners) corner += base;
        triangle.flags = TriangleFlags(c, triangle, scene, light, cutoff);
      }
    }
  });
  merged.vertexCount = static_cast<int>(vertexTotal);
  merged.triangleCount = static_cast<int>(triangleTotal);

  if (options.merge != 0) SceneWeldVertices(1, &merged, options.mergeDistance);
  // Degenerate triangles are removed whether or not the weld ran. This happens after flagging, so
  // the removed triangles take their flags with them.
  SceneRemoveDegenerateTriangles(&merged, 1, kMapDegenerateArea);
  return 0;
}

void MapComputeNormals(const ExportScene& scene, const ExportOptions& options, ExportObject& merged) {
  if (options.flat != 0) {
    NormalsCopyFaceToCorners(&merged, 1);
    return;
  }
  int keepNormals = 0;
  if (options.useSourceNormals != 0) {
    bool normalsMissing = false, tangentsMissing = false;
    // Every scene object is scanned, hidden ones included, even though hidden objects were not
    // merged.
    for (int o = 0; o < ObjectCount(scene); ++o) {
      const uint32_t missing = scene.objects[o].missingData;
      if (missing & kMissingNormals) normalsMissing = true;
      if (missing & (kMissingTangents | kMissingBinormals)) tangentsMissing = true;
    }
    // Nothing is missing, so the frames copied from the source objects are kept as they are.
    if (!normalsMissing && !tangentsMissing) return;
    // keepNormals is 1 only when the normals are present but tangents or binormals are missing.
    // Missing normals force a full smooth recompute.
    keepNormals = !normalsMissing && tangentsMissing ? 1 : 0;
  }
  NormalsComputeSmooth(merged, 1, options.smoothingGroups, options.useAngle, static_cast<float>(options.angle),
                       keepNormals);
}

void MapFreeMerged(ExportObject& merged) {
  MemFree(merged.vertices);
  MemFree(merged.triangles);
  // The zero fill leaves null arrays and zero counts, so the record can be merged into again.
  std::memset(static_cast<void*>(&merged), 0, sizeof merged);
}

int MapExport(ExportScene& scene, const ExportOptions& options, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  ExportObject merged;
  std::memset(static_cast<void*>(&merged), 0, sizeof merged);
  // The merged mesh and the export's working data go on every way out, also
  // when memory runs out in the C++ library's containers (std::bad_alloc).
  OnExit release([&] {
    MapFreeMerged(merged);
    MeshFreeStreams(scene.streams);
    TrackDataRelease(scene);
  });
  int result = 1;
  // Each stage logs its own "ERROR: " when it fails; a failed stage leaves
  // its part of the map empty or incomplete, so no file is written then.
  do {
    Log("Data Preprocess");
    TrackData* data = TrackDataGet(scene);
    if (data == nullptr) {
      if (log != nullptr) log("ERROR: Data Preprocess: out of memory for the track data; the track map is not written");
      break;
    }
    MapPrepareScene(scene);
    if (MapMergeObjects(scene, options, merged) != 0) break;

    Log("Normals Calculation");
    MapComputeNormals(scene, options, merged);

    Log("Map Build");
    if (MapBuildBlocks(scene, options, merged) != 0) break;
    if (MapBuildRoadMesh(scene, options, merged) != 0) break;

    // Grass is built only when the track data has no grass types yet, so grass that is already
    // present is kept.
    if (data->grass.typeCount == 0) {
      Log("3D Grass Build");
      GrassBuild(data->grass, scene.objects, ObjectCount(scene), scene.materials, scene.materialCount, scene.bitmaps,
                 scene.bitmapCount);
    }

    if (MapBuildLightmaps(scene, options, merged) != 0) break;
    // With shadowMaps this only logs the stage name; nothing else is done here.
    if (options.shadowMaps != 0) Log("Heightmap Shadows Generation");

    Log("Reflections Build");
    // The reflection surface is built only while it has no vertices. An existing surface is kept
    // and written.
    if (data->reflection.vertexCount == 0 && MapBuildReflectionSurface(scene, options) != 0) break;
    if (MapBuildMirroredBlocks(scene, options, merged) != 0) break;

    if (options.shadowVolumes != 0) {
      Log("Shadow Volumes Build");
      // lightCount is clamped into [0, kMaxLights]; for example, -1 becomes 0.
      const int lightCount = options.lightCount < 0 ? 0 : (options.lightCount > kMaxLights ? kMaxLights : options.lightCount);
      if (ShadowVolumeBuild(data->shadowVolume, scene.objects, ObjectCount(scene), scene.materialCount, scene.materials,
                            scene.bitmapCount, scene.bitmaps, lightCount, options.lights,
                            options.volumeSupersampling) != 0)
        break;
    }

    Log("Map File Write");
    // Only here does result take the writer's return value; every earlier break leaves it at 1.
    result = MapWriteFile(scene, outputPath);
  } while (false);
  return result;
}
