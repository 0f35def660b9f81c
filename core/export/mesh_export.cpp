#include "core/export/mesh_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "core/log.h"
#include "core/meshfile/mesh_append.h"
#include "core/mesh/mesh_batch.h"
#include "core/meshfile/mesh_file.h"
#include "core/normals/normals.h"
#include "core/object_check.h"
#include "core/object_loops.h"
#include "support/file.h"
#include "support/geometry.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/size_gate.h"
#include "support/stage_marks.h"
#include "support/thread_pool.h"

namespace {

constexpr double kMinimumTriangleArea = 1e-7;

bool IsSkinned(const ExportObject& object) {
  return (object.flags & kObjectSkinned) != 0 && object.vertexCount > 0 && object.influences != nullptr;
}

int InfluenceCount(const VertexInfluence& influence) {
  return influence.count < 0 ? 0 : influence.count > kMaxInfluences ? kMaxInfluences : influence.count;
}

// A run of points whose bounds are taken together: count points from vertices
// (Vec3), from xyz (three floats each) or, when lent is set, the positions of
// the lent streams from global vertex first on; moved by matrix when one is
// given; their bounds grow those of owner.
struct PointSpan {
  const Vec3* vertices;
  const float* xyz;
  const Mat44* matrix;
  long long count;
  int owner;
  const MeshStreams* lent;
  long long first;
};

constexpr long long kPointsPerSpan = SizeGate(16384LL, 64LL);

void AddSpans(std::vector<PointSpan>& spans, const Vec3* vertices, const float* xyz, long long count,
              const Mat44* matrix, int owner) {
  for (long long first = 0; first < count; first += kPointsPerSpan) {
    const long long n = count - first < kPointsPerSpan ? count - first : kPointsPerSpan;
    spans.push_back(PointSpan{vertices != nullptr ? vertices + first : nullptr,
                              xyz != nullptr ? xyz + 3 * first : nullptr, matrix, n, owner, nullptr, 0});
  }
}

// Spans over the positions of count vertices of lent streams from global
// vertex first on, in the runs AddSpans would make of their array.
void AddLentSpans(std::vector<PointSpan>& spans, const MeshStreams& lent, long long first, long long count, int owner) {
  for (long long at = 0; at < count; at += kPointsPerSpan) {
    const long long n = count - at < kPointsPerSpan ? count - at : kPointsPerSpan;
    spans.push_back(PointSpan{nullptr, nullptr, nullptr, n, owner, &lent, first + at});
  }
}

// Grows the bounds of every span's owner (minimums[owner], maximums[owner])
// by the span's points. The spans run side by side on the thread pool and are
// merged in their order: a value ties with an equal one (0 and -0) the way
// one pass in order would, since each span keeps its first extreme and an
// earlier span's wins a tie.
void GrowBySpans(const std::vector<PointSpan>& spans, Vec3* minimums, Vec3* maximums) {
  const int count = static_cast<int>(spans.size());
  std::vector<Vec3> spanMinimum(spans.size());
  std::vector<Vec3> spanMaximum(spans.size());
  ParallelFor(count, 1, [&](int begin, int end) {
    std::vector<float> made;
    for (int i = begin; i < end; ++i) {
      PointSpan span = spans[static_cast<size_t>(i)];
      if (span.lent != nullptr) {
        // The positions of lent streams are made here, a span at a time.
        made.resize(static_cast<size_t>(3 * span.count));
        MeshFillStream(*span.lent, kStreamPositions, span.first, static_cast<int>(span.count), made.data());
        span.xyz = made.data();
      }
      Vec3 minimum;
      Vec3 maximum;
      BoundsSetEmpty(minimum, maximum);
      // One loop per kind of span, so that the loop over the points tests
      // nothing but the points.
      Vec3 p;
      if (span.vertices != nullptr && span.matrix != nullptr) {
        for (long long k = 0; k < span.count; ++k) {
          Mat44TransformPoint(p, *span.matrix, span.vertices[k]);
          BoundsGrow(minimum, maximum, p);
        }
      } else if (span.vertices != nullptr) {
        for (long long k = 0; k < span.count; ++k) BoundsGrow(minimum, maximum, span.vertices[k]);
      } else if (span.matrix != nullptr) {
        for (long long k = 0; k < span.count; ++k) {
          Mat44TransformPoint(p, *span.matrix, Vec3{span.xyz[3 * k], span.xyz[3 * k + 1], span.xyz[3 * k + 2]});
          BoundsGrow(minimum, maximum, p);
        }
      } else {
        for (long long k = 0; k < span.count; ++k)
          BoundsGrow(minimum, maximum, Vec3{span.xyz[3 * k], span.xyz[3 * k + 1], span.xyz[3 * k + 2]});
      }
      spanMinimum[static_cast<size_t>(i)] = minimum;
      spanMaximum[static_cast<size_t>(i)] = maximum;
    }
  });
  for (int i = 0; i < count; ++i) {
    const int owner = spans[static_cast<size_t>(i)].owner;
    BoundsMerge(minimums[owner], maximums[owner], spanMinimum[static_cast<size_t>(i)],
               spanMaximum[static_cast<size_t>(i)]);
  }
}

// Something at path, regular file or not: a pipe or folder there is found
// (and then refused by the append's reading) without waiting on it.
bool FileExists(const char* path) {
  const char* kind = nullptr;
  FILE* stream = FileOpenRegular(path, &kind);
  if (stream == nullptr) return kind != nullptr;
  std::fclose(stream);
  return true;
}

// Steps 4 and 5 of one vertex: normalise, then prune and normalise again.
void NormalizeVertex(VertexInfluence& influence, float minWeight, LogCallback log) {
  const int n = influence.count;
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) sum += influence.weights[j];
  const double s = sum;
  if (!(s >= kWeightSumLow && s <= kWeightSumHigh) && log != nullptr) log("ERROR: vertex weights sum not 1: %f", s);
  if (!(s >= kWeightSumUsable) || !std::isfinite(s)) {
    const float equal = static_cast<float>(1.0 / n);
    for (int j = 0; j < n; ++j) influence.weights[j] = equal;
  } else {
    for (int j = 0; j < n; ++j) influence.weights[j] /= sum;
  }

  int kept = 0;
  float total = 0.0f;
  for (int j = 0; j < n; ++j) {
    if (influence.weights[j] > minWeight) {
      influence.bones[kept] = influence.bones[j];
      influence.weights[kept] = influence.weights[j];
      total += influence.weights[kept];
      ++kept;
    }
  }
  if (kept == 0) {
    int largest = 0;  // the first one on a tie
    for (int j = 1; j < n; ++j)
      if (influence.weights[j] > influence.weights[largest]) largest = j;
    influence.bones[0] = influence.bones[largest];
    influence.weights[0] = influence.weights[largest];
    total = influence.weights[0];
    kept = 1;
  }
  influence.count = kept;
  // A total of zero can only come from a negative minimum weight; the weights
  // are then left as they are rather than made infinite.
  if (total != 0.0f)
    for (int j = 0; j < kept; ++j) influence.weights[j] /= total;
}

void ZeroCornerFrames(Vec3 (&normals)[3], Vec3 (&tangents)[3], Vec3 (&binormals)[3]) {
  for (int c = 0; c < 3; ++c) normals[c] = tangents[c] = binormals[c] = Vec3{0.0f, 0.0f, 0.0f};
}

void ReleaseOutput(ExportScene& scene, std::vector<MeshBatchList>& lists) {
  if (!lists.empty()) MeshFreeBatches(static_cast<int>(lists.size()), lists.data());
  MeshFreeStreams(scene.streams);
  MeshFreeObjects(scene.meshObjectCount, scene.meshObjects);
  MemFree(scene.meshObjects);
  scene.meshObjects = nullptr;
  scene.meshObjectCount = 0;
}

// The writer's result: 0 when the file was written.
int Write(const ExportScene& scene, const char* outputPath, const char* appendName, LogCallback log) {
  if (appendName == nullptr || appendName[0] == '\0') return MeshWriteFile(scene, outputPath);
  if (FileExists(outputPath)) return MeshAppendFile(scene, outputPath, appendName);
  // The writer forces ".qvt": when that file exists, a new file written in its
  // place would throw its parts away, so the scene is appended to it instead.
  char written[kPathSize + 1];
  if (MeshFileName(written, outputPath) == 0 && std::strcmp(written, outputPath) != 0 && FileExists(written)) {
    return MeshAppendFile(scene, written, appendName);
  }
  if (log != nullptr) log("ERROR: %s not found", outputPath);
  return MeshWriteFile(scene, outputPath);
}

}  // namespace

void MaterialSetFlags(Material* materials, int materialCount, const Bitmap* bitmaps, int bitmapCount) {
  for (int m = 0; m < materialCount; ++m) {
    Material& material = materials[m];
    material.flags = 0;
    const int diffuse = material.diffuseBitmap;
    if (diffuse < 1 || diffuse > bitmapCount || bitmaps == nullptr) continue;
    std::string upper;
    const char* name = bitmaps[diffuse - 1].name;
    for (int i = 0; i < kNameSize && name[i] != '\0'; ++i)
      upper.push_back(name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i]);
    if (upper.find("CONSTS_") != std::string::npos) material.flags |= kMaterialConstantLighting;
    if (upper.find("NOLIGHTING") != std::string::npos) material.flags |= kMaterialNoLighting;
  }
}

void MeshNormalizeWeights(ExportObject* objects, int objectCount, float minWeight) {
  LogCallback log = CoreLogFunction();
  for (int o = 0; o < objectCount; ++o) {
    ExportObject& object = objects[o];
    if (!IsSkinned(object)) continue;
    int dropped = 0;
    for (int v = 0; v < object.vertexCount; ++v) {
      VertexInfluence& influence = object.influences[v];
      const int n = InfluenceCount(influence);
      // An influence must name an object: a bone without a matching object
      // leaves -1 behind, and the file must not carry it to the game.
      int kept = 0;
      for (int j = 0; j < n; ++j) {
        if (influence.bones[j] < 0 || influence.bones[j] >= objectCount) continue;
        influence.bones[kept] = influence.bones[j];
        influence.weights[kept] = influence.weights[j];
        ++kept;
      }
      dropped += n - kept;
      influence.count = kept;
      if (kept != 0) NormalizeVertex(influence, minWeight, log);
    }
    if (dropped != 0 && log != nullptr)
      log("WARNING: %d skin influences of %s name no object; they are dropped", dropped, object.name);
  }
}

void MeshClearUnusedBones(ExportObject* objects, int objectCount) {
  // One pass over all influences instead of one search per bone; the same
  // objects end up named.
  std::vector<char> named(static_cast<size_t>(objectCount > 0 ? objectCount : 0), 0);
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    if (!IsSkinned(object)) continue;
    for (int v = 0; v < object.vertexCount; ++v) {
      const VertexInfluence& influence = object.influences[v];
      for (int j = 0; j < InfluenceCount(influence); ++j) {
        const int bone = influence.bones[j];
        if (bone >= 0 && bone < objectCount) named[static_cast<size_t>(bone)] = 1;
      }
    }
  }
  for (int o = 0; o < objectCount; ++o)
    if ((objects[o].flags & kObjectBone) && !named[static_cast<size_t>(o)]) objects[o].flags &= ~kObjectBone;
}

void MeshComputeNormals(ExportObject* objects, int objectCount, const ExportOptions& options) {
  // Every object's frames are its own: objects on the thread pool (and the
  // triangles and vertices of a large one in blocks).
  if (options.type == kExportMesh && options.flat) {
    ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
      for (int o = begin; o < end; ++o) NormalsComputeFaceFrames(objects, o);
    });
    NormalsCopyFaceToCorners(objects, objectCount);
  } else if (options.type == kExportMesh) {
    ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
      for (int o = begin; o < end; ++o) {
        ExportObject& object = objects[o];
        int mode = 0;
        if (options.useSourceNormals) {
          if ((object.missingData & kMissingNormals) == 0) mode += 1;
          if ((object.missingData & (kMissingTangents | kMissingBinormals)) == 0) mode += 2;
        }
        if (mode == 3) continue;
        NormalsComputeFaceFrames(objects, o);
        NormalsComputeSmooth(object, 1, options.smoothingGroups, options.useAngle, static_cast<float>(options.angle),
                             mode == 1 ? 1 : 0);
      }
    });
  } else if (options.type == kExportShadow) {
    ParallelFor(objectCount, ObjectGrain(objects, objectCount), [&](int begin, int end) {
      for (int o = begin; o < end; ++o) {
        ExportObject& object = objects[o];
        if (object.triangles == nullptr) continue;
        for (int t = 0; t < object.triangleCount; ++t) {
          Triangle& triangle = object.triangles[t];
          ZeroCornerFrames(triangle.normals, triangle.tangents, triangle.binormals);
        }
        const int sets = ObjectShapeSetCount(object);
        for (int s = 0; s < sets; ++s) {
          const ShapeSet& set = object.shapeSets[s];
          if (set.frames == nullptr) continue;
          const long long frames = static_cast<long long>(set.frameCount) * object.triangleCount;
          for (long long f = 0; f < frames; ++f) {
            ShapeTriangleFrame& frame = set.frames[f];
            ZeroCornerFrames(frame.normals, frame.tangents, frame.binormals);
          }
        }
      }
    });
  }
}

void MeshClearUnusedUvSets(ExportObject* objects, int objectCount, const Material* materials, int materialCount) {
  ForEachTriangleBlock(objects, objectCount, [&](int o, int begin, int end) {
    for (int t = begin; t < end; ++t) {
      Triangle& triangle = objects[o].triangles[t];
      if (triangle.material < 0 || triangle.material >= materialCount) continue;
      const Material& material = materials[triangle.material];
      const int maps[3] = {material.diffuseBitmap, material.opacityBitmap, material.specularBitmap};
      for (int set = 0; set < 3; ++set)
        if (maps[set] == 0) std::memset(triangle.uv[set], 0, sizeof triangle.uv[set]);
    }
  });
}

void MeshComputeBounds(ExportScene& scene) {
  const int objectCount = scene.objectCount;
  ExportObject* objects = scene.objects;

  // Scene bounds in scene space.
  BoundsSetEmpty(scene.boundsMin, scene.boundsMax);
  std::vector<PointSpan> spans;
  for (int o = 0; o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    if (object.flags & kObjectShapeAnimated) {
      const int sets = ObjectShapeSetCount(object);
      for (int s = 0; s < sets; ++s) {
        const ShapeSet& set = object.shapeSets[s];
        const long long count = static_cast<long long>(set.frameCount) * object.vertexCount;
        if (set.positions != nullptr) AddSpans(spans, nullptr, set.positions, count, &object.worldMatrix, 0);
      }
    } else if (object.vertices != nullptr) {
      AddSpans(spans, object.vertices, nullptr, object.vertexCount, &object.worldMatrix, 0);
    }
  }
  GrowBySpans(spans, &scene.boundsMin, &scene.boundsMax);
  if (scene.meshObjects == nullptr || scene.meshObjectCount != objectCount) return;
  MeshObject* meshObjects = scene.meshObjects;

  // Bone bounds: the bind positions that name the bone, in the bone's space.
  // One pass over the skin records; a record that names a bone twice adds the
  // same point twice, which leaves the bounds as one search per bone would.
  std::vector<Mat44> inverse(static_cast<size_t>(objectCount));
  for (int b = 0; b < objectCount; ++b) {
    if ((objects[b].flags & kObjectBone) == 0) continue;
    BoundsSetEmpty(meshObjects[b].boundsMin, meshObjects[b].boundsMax);
    Mat44InvertRigid(inverse[static_cast<size_t>(b)], objects[b].worldMatrix);
  }
  for (int o = 0; o < objectCount; ++o) {
    const MeshObject& mesh = meshObjects[o];
    if ((objects[o].flags & kObjectSkinned) == 0 || mesh.skins == nullptr) continue;
    for (int v = 0; v < mesh.vertexCount; ++v) {
      const VertexInfluence& skin = mesh.skins[v];
      for (int j = 0; j < InfluenceCount(skin); ++j) {
        const int b = skin.bones[j];
        if (b < 0 || b >= objectCount || (objects[b].flags & kObjectBone) == 0) continue;
        Vec3 p;
        Mat44TransformPoint(p, inverse[static_cast<size_t>(b)], skin.bindPosition);
        BoundsGrow(meshObjects[b].boundsMin, meshObjects[b].boundsMax, p);
      }
    }
  }

  // Object bounds in object space, as stored.
  const MeshStreams& streams = scene.streams;
  spans.clear();
  for (int o = 0; o < objectCount; ++o) {
    MeshObject& mesh = meshObjects[o];
    if (mesh.flags & (kObjectBone | kObjectNoGeometry)) continue;
    BoundsSetEmpty(mesh.boundsMin, mesh.boundsMax);
    if (mesh.flags & kObjectShapeAnimated) {
      const int sets = mesh.shapeSetCount < kMaxShapeSets ? mesh.shapeSetCount : kMaxShapeSets;
      for (int s = 0; s < sets; ++s) {
        const MeshShapeSet& set = mesh.shapeSets[s];
        const long long count = static_cast<long long>(set.frameCount) * mesh.vertexCount;
        if (set.positions != nullptr) AddSpans(spans, nullptr, set.positions, count, nullptr, o);
      }
    } else if ((streams.positions != nullptr || streams.lists != nullptr) && mesh.firstVertex >= 0 &&
               mesh.vertexCount >= 0 &&
               static_cast<long long>(mesh.firstVertex) + mesh.vertexCount <= streams.vertexCount) {
      if (streams.positions != nullptr)
        AddSpans(spans, nullptr, streams.positions + 3 * static_cast<long long>(mesh.firstVertex), mesh.vertexCount,
                 nullptr, o);
      else
        AddLentSpans(spans, streams, mesh.firstVertex, mesh.vertexCount, o);
    }
  }
  std::vector<Vec3> minimums(static_cast<size_t>(objectCount));
  std::vector<Vec3> maximums(static_cast<size_t>(objectCount));
  for (int o = 0; o < objectCount; ++o) BoundsSetEmpty(minimums[static_cast<size_t>(o)], maximums[static_cast<size_t>(o)]);
  GrowBySpans(spans, minimums.data(), maximums.data());
  for (const PointSpan& span : spans) {
    const size_t o = static_cast<size_t>(span.owner);
    meshObjects[o].boundsMin = minimums[o];
    meshObjects[o].boundsMax = maximums[o];
  }
}

int MeshExport(ExportScene& scene, const ExportOptions& options, const char* outputPath, const char* appendName) {
  LogCallback log = CoreLogFunction();
  const int objectCount = scene.objectCount;
  ExportObject* objects = scene.objects;
  StageMark("export setup");

  if (options.merge) SceneWeldVertices(objectCount, objects, options.mergeDistance);
  SceneRemoveDegenerateTriangles(objects, objectCount, kMinimumTriangleArea);
  MaterialRemoveUnused(objects, objectCount, scene.materials, scene.materialCount);
  BitmapRemoveUnused(scene.materials, scene.materialCount, scene.bitmaps, scene.bitmapCount);
  MaterialMergeDuplicates(objects, objectCount, scene.materials, scene.materialCount);
  MaterialSetFlags(scene.materials, scene.materialCount, scene.bitmaps, scene.bitmapCount);
  BitmapClassifyAll(scene.bitmapCount, scene.bitmaps);
  MeshNormalizeWeights(objects, objectCount, options.minWeight);
  MeshClearUnusedBones(objects, objectCount);
  StageMark("clean-up and skin weights");
  MeshComputeNormals(objects, objectCount, options);
  StageMark("normals");
  MeshClearUnusedUvSets(objects, objectCount, scene.materials, scene.materialCount);

  // Output build. A build that runs out of memory would leave objects that
  // point past the streams: nothing is written then.
  std::vector<MeshBatchList> lists(static_cast<size_t>(objectCount > 0 ? objectCount : 0));
  // Memory that runs out in the C++ library's containers (std::bad_alloc)
  // unwinds through here: the output build goes on that way too.
  OnExit releaseOnThrow([&] { ReleaseOutput(scene, lists); });
  int failed = 0;
  if (objectCount > 0) {
    // Batches that name their vertices' corners instead of copying them: the
    // streams and the output objects read the values from the triangles.
    failed |= MeshBuildBatchSources(objectCount, objects, lists.data());
    StageMark("batches");
    // The streams stay lent: the writer makes them from the lists block by
    // block. Held whole, a flat-shaded mesh's streams (up to three vertices
    // a triangle, 84 bytes each in the nine arrays) would lie beside the triangle
    // records, which the output objects and the lists still read, and that
    // sum would be the export's peak memory. The lists and their sorted
    // triangles stay until the file is written (ReleaseOutput).
    failed |= MeshLendStreams(objectCount, lists.data(), scene.streams);
    StageMark("streams");
    scene.meshObjects = MemAllocZeroed<MeshObject>(objectCount);
    scene.meshObjectCount = scene.meshObjects != nullptr ? objectCount : 0;
    failed |= scene.meshObjects == nullptr ? 1 : MeshBuildObjects(objectCount, objects, lists.data(), scene.meshObjects);
    StageMark("output objects");
  }
  int result = 1;
  if (failed) {
    if (log != nullptr) log("ERROR: the mesh of %s could not be built; nothing was written", outputPath);
  } else {
    MeshComputeBounds(scene);
    StageMark("bounds");
    result = Write(scene, outputPath, appendName, log);
    StageMark("mesh file write");
  }
  releaseOnThrow.Dismiss();
  ReleaseOutput(scene, lists);
  StageMark("release of the output build");
  return result;
}
