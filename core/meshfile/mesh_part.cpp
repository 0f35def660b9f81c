/*
 * Reads and writes the mesh body in the layout of mesh_part.h, in the same field order both ways.
 * MeshReadPart goes through ReadBody, which reads the material records, the six streams, the index
 * triples, and then each object through ReadObject, ReadSkin and ReadShapeSet. Each count is
 * checked by MeshInputCount before Allocate sizes an array for it, and the reader's sticky failure
 * lets a run of reads be tested once. MeshWritePart clamps counts and writes zeros for missing
 * arrays, so the bytes always match the counts written; streams in the lent form are made block by
 * block by WriteMadeStreams. MeshPartFromScene gives an unowned part, and MeshFreePart frees only
 * owned arrays.
 */
#include "core/meshfile/mesh_part.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/mesh/mesh_batch.h"
#include "core/meshfile/material_record.h"
#include "support/memory.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

// Bytes per vertex of the six stored streams.
constexpr uint64_t kVertexBytes = 12 + 8 + 8 + 16 + 12 + 16;
// Bytes of one batch record: six 4-byte fields. It is used as the per-record minimum when the
// batch count is checked.
constexpr uint64_t kBatchBytes = 24;

// count zero-filled values, or null for count 0; false when memory runs out.
template <typename T>
bool Allocate(MeshInput& input, T*& array, int64_t count) {
  // The pointer is nulled first, so a count of 0 or a failed allocation leaves null in the part
  // for MeshFreePart to meet.
  array = nullptr;
  if (count == 0) return true;
  // The count has already been bounded by the bytes that follow, so the size of an allocation
  // grows only with the file's size.
  array = MemAllocZeroed<T>(count);
  if (array == nullptr) {
    MeshInputFail(input, "not enough memory");
    return false;
  }
  return true;
}

int ReadVec3(MeshInput& input, Vec3& v) {
  float xyz[3];
  int result = MeshInputF32s(input, xyz, 3);
  // On a failed read, MeshInputF32s has zeroed xyz, so v becomes (0, 0, 0).
  v = Vec3{xyz[0], xyz[1], xyz[2]};
  return result;
}

int ReadSkin(MeshInput& input, VertexInfluence& skin) {
  ReadVec3(input, skin.bindPosition);
  ReadVec3(input, skin.bindNormal);
  ReadVec3(input, skin.bindTangent);
  MeshInputF32(input, skin.bindTangentSign);
  MeshInputI32(input, skin.count);
  MeshInputI32s(input, skin.bones, kMaxInfluences);
  MeshInputF32s(input, skin.weights, kMaxInfluences);
  // One test covers every field above, because a failure makes each later read fail and return
  // zeros.
  if (input.failed) return 1;
  // The influence count is checked after the full 124-byte record has been consumed.
  if (skin.count < 0 || skin.count > kMaxInfluences) return MeshInputFail(input, "an influence count above 10");
  return 0;
}

int ReadShapeSet(MeshInput& input, MeshShapeSet& set, int vertexCount) {
  // Per frame: positions, normals and tangents of every vertex and a key time.
  const uint64_t frameBytes = 40 * static_cast<uint64_t>(vertexCount) + 4;
  int32_t frames = 0;
  if (MeshInputCount(input, frames, frameBytes) != 0) return 1;
  set.frameCount = frames;
  // Because frames * frameBytes fits in the remaining bytes, this product and the 4 * values below
  // stay far within int64.
  const int64_t values = static_cast<int64_t>(frames) * vertexCount;
  if (!Allocate(input, set.positions, 3 * values) || !Allocate(input, set.normals, 3 * values) ||
      !Allocate(input, set.tangents, 4 * values) || !Allocate(input, set.keyTimes, frames))
    return 1;
  MeshInputF32s(input, set.positions, 3 * values);
  MeshInputF32s(input, set.normals, 3 * values);
  MeshInputF32s(input, set.tangents, 4 * values);
  MeshInputF32s(input, set.keyTimes, frames);
  return input.failed;
}

int ReadObject(MeshInput& input, MeshObject& object) {
  if (MeshInputName(input, object.name, kNameSize) != 0) return 1;
  MeshInputU32(input, object.flags);
  MeshInputF32s(input, object.localMatrix.m, 16);
  MeshInputF32s(input, object.inverseBindMatrix.m, 16);
  MeshInputI32(input, object.parent);
  if (input.failed) return 1;

  int32_t children = 0;
  // Each child takes at least 4 bytes. A count of 0 leaves children null, and reading 0 values
  // touches nothing.
  if (MeshInputCount(input, children, 4) != 0 || !Allocate(input, object.children, children)) return 1;
  object.childCount = children;
  MeshInputI32s(input, object.children, children);

  int32_t batches = 0;
  if (MeshInputCount(input, batches, kBatchBytes) != 0 || !Allocate(input, object.batches, batches)) return 1;
  object.batchCount = batches;
  // The fields are read without a check after each one; any failure zeroes the rest and is caught
  // by the test after the vertex count.
  for (int b = 0; b < batches; ++b) {
    MeshBatch& batch = object.batches[b];
    MeshInputU32(input, batch.flags);
    MeshInputI32(input, batch.material);
    MeshInputI32(input, batch.firstTriangle);
    MeshInputI32(input, batch.triangleCount);
    MeshInputI32(input, batch.firstVertex);
    MeshInputI32(input, batch.vertexCount);
  }
  MeshInputI32(input, object.vertexCount);
  MeshInputI32(input, object.firstVertex);
  if (input.failed) return 1;
  // MeshInputCount did not check the vertex count, so a negative value is rejected here. The skin
  // and shape-set checks below rely on vertices being at least 0.
  if (object.vertexCount < 0) return MeshInputFail(input, "a negative vertex count");
  const int vertices = object.vertexCount;

  if (object.flags & kObjectSkinned) {
    // Same test as MeshInputCount uses: W skin records of 124 bytes must fit in what remains
    // before W records are allocated.
    if (static_cast<uint64_t>(vertices) > MeshInputRemaining(input) / kMeshSkinRecordSize)
      return MeshInputFail(input, "a count larger than the bytes that follow");
    if (!Allocate(input, object.skins, vertices)) return 1;
    for (int v = 0; v < vertices; ++v)
      if (ReadSkin(input, object.skins[v]) != 0) return 1;
  }
  if (object.flags & kObjectShapeAnimated) {
    int32_t sets = 0;
    // Each set takes at least its 4-byte frame count. The limit kMaxShapeSets is the same bound
    // the writer clamps to.
    if (MeshInputCount(input, sets, 4, kMaxShapeSets) != 0) return 1;
    object.shapeSetCount = sets;
    for (int s = 0; s < sets; ++s)
      if (ReadShapeSet(input, object.shapeSets[s], vertices) != 0) return 1;
  }
  ReadVec3(input, object.boundsMin);
  ReadVec3(input, object.boundsMax);
  return input.failed;
}

int ReadBody(MeshInput& input, MeshPart& part) {
  ReadVec3(input, part.boundsMin);
  ReadVec3(input, part.boundsMax);
  int32_t count = 0;
  // Each material record takes 56 bytes, which bounds M before the array is allocated.
  if (MeshInputCount(input, count, kMeshMaterialRecordSize) != 0 || !Allocate(input, part.materials, count)) return 1;
  part.materialCount = count;
  for (int m = 0; m < count; ++m)
    if (MaterialRecordRead(input, part.materials[m]) != 0) return 1;

  MeshStreams& s = part.streams;
  // Each vertex takes 72 bytes across the six streams; for example, 1000 vertices need 72000 bytes
  // remaining after the count.
  if (MeshInputCount(input, count, kVertexBytes) != 0) return 1;
  s.vertexCount = count;
  // All six arrays are allocated before any is read. The reads then follow the file's stream
  // order: positions, UV set 1, UV set 2, colours, normals, tangents.
  if (!Allocate(input, s.positions, 3 * int64_t{count}) || !Allocate(input, s.uv[0], 2 * int64_t{count}) ||
      !Allocate(input, s.uv[1], 2 * int64_t{count}) || !Allocate(input, s.colors, 4 * int64_t{count}) ||
      !Allocate(input, s.normals, 3 * int64_t{count}) || !Allocate(input, s.tangents, 4 * int64_t{count}))
    return 1;
  MeshInputF32s(input, s.positions, 3 * int64_t{count});
  MeshInputF32s(input, s.uv[0], 2 * int64_t{count});
  MeshInputF32s(input, s.uv[1], 2 * int64_t{count});
  MeshInputF32s(input, s.colors, 4 * int64_t{count});
  MeshInputF32s(input, s.normals, 3 * int64_t{count});
  MeshInputF32s(input, s.tangents, 4 * int64_t{count});

  // Each triangle takes 12 bytes (three i32 indices).
  if (MeshInputCount(input, count, 12) != 0 || !Allocate(input, s.indices, 3 * int64_t{count})) return 1;
  s.triangleCount = count;
  MeshInputI32s(input, s.indices, 3 * int64_t{count});

  // Each object takes at least 276 bytes, its record with no children, batches, skins or shapes.
  if (MeshInputCount(input, count, kMeshObjectRecordMin) != 0 || !Allocate(input, part.objects, count)) return 1;
  part.objectCount = count;
  for (int o = 0; o < count; ++o)
    if (ReadObject(input, part.objects[o]) != 0) return 1;
  return input.failed;
}

// Writes count values of an array, or zeros when the array is missing.
void WriteF32s(OutputFile& file, const float* values, int64_t count) {
  // A count of zero or less writes nothing, which matches a reader that reads nothing for it.
  if (count <= 0) return;
  if (values != nullptr) {
    // OutputWriteF32s takes an int count; a stream of 4 x (2^31 - 1) values
    // goes out in chunks.
    const int64_t chunk = int64_t{1} << 28;
    for (int64_t first = 0; first < count; first += chunk) {
      const int64_t n = count - first < chunk ? count - first : chunk;
      OutputWriteF32s(file, values + first, static_cast<int>(n));
    }
    return;
  }
  // A missing array is written as zero bytes in pieces of up to 4096; for example, 2000 values are
  // 8000 bytes, written as 4096 and then 3904.
  static const unsigned char zeros[4096] = {};
  uint64_t bytes = static_cast<uint64_t>(count) * 4;
  while (bytes > 0) {
    const size_t n = bytes < sizeof zeros ? static_cast<size_t>(bytes) : sizeof zeros;
    OutputWriteBytes(file, zeros, n);
    bytes -= n;
  }
}

void WriteI32s(OutputFile& file, const int32_t* values, int64_t count) {
  if (count <= 0) return;
  // Zero bits are the same for an i32 and an f32, so the float zero writer serves here.
  if (values == nullptr) {
    WriteF32s(file, nullptr, count);
    return;
  }
  const int64_t chunk = int64_t{1} << 28;
  for (int64_t first = 0; first < count; first += chunk) {
    const int64_t n = count - first < chunk ? count - first : chunk;
    OutputWriteI32s(file, values + first, static_cast<int>(n));
  }
}

// The vertex streams and index triples of a lent record, made and written a
// block at a time: the values of a block are made side by side on the thread
// pool, then written in order, so the bytes are those of the arrays whatever
// the thread count, and the memory is two blocks' worth.
void WriteMadeStreams(OutputFile& file, const MeshStreams& s) {
  constexpr int kBlock = SizeGate(1 << 16, 256);
  constexpr int kPerJob = SizeGate(4096, 64);
  // A negative vertex count writes no streams, in step with the count of 0 written before them.
  const long long vertices = s.vertexCount > 0 ? s.vertexCount : 0;
  std::vector<float> values;
  const MeshStreamKind kinds[] = {kStreamPositions, kStreamUv1,     kStreamUv2,
                                  kStreamColors,    kStreamNormals, kStreamTangents};
  // Every vertex of one kind is written before the next kind starts, in the order of kinds[],
  // which is the file's stream order.
  for (const MeshStreamKind kind : kinds) {
    const int width = MeshStreamWidth(kind);
    for (long long first = 0; first < vertices; first += kBlock) {
      const int count = static_cast<int>(vertices - first < kBlock ? vertices - first : kBlock);
      values.resize(static_cast<size_t>(width) * static_cast<size_t>(count));
      // Each job fills only its own slice, which starts at width * begin, so no two jobs touch the
      // same value. The block's bytes therefore do not depend on how the jobs are scheduled.
      ParallelFor(count, kPerJob, [&](int begin, int end) {
        MeshFillStream(s, kind, first + begin, end - begin, values.data() + static_cast<size_t>(width) * begin);
      });
      OutputWriteF32s(file, values.data(), width * count);
    }
  }
  std::vector<int> indices;
  const long long triangles = s.triangleCount > 0 ? s.triangleCount : 0;
  // The triangle count goes between the streams and the triples, at the same place as in the array
  // branch of MeshWritePart.
  OutputWriteI32(file, static_cast<int32_t>(triangles));
  for (long long first = 0; first < triangles; first += kBlock) {
    const int count = static_cast<int>(triangles - first < kBlock ? triangles - first : kBlock);
    indices.resize(3 * static_cast<size_t>(count));
    ParallelFor(count, kPerJob, [&](int begin, int end) {
      MeshFillIndices(s, first + begin, end - begin, indices.data() + 3 * static_cast<size_t>(begin));
    });
    OutputWriteI32s(file, indices.data(), 3 * count);
  }
}

void WriteVec3(OutputFile& file, const Vec3& v) {
  const float xyz[3] = {v.x, v.y, v.z};
  OutputWriteF32s(file, xyz, 3);
}

void WriteSkin(OutputFile& file, const VertexInfluence& skin) {
  WriteVec3(file, skin.bindPosition);
  WriteVec3(file, skin.bindNormal);
  WriteVec3(file, skin.bindTangent);
  OutputWriteF32(file, skin.bindTangentSign);
  // The count is clamped to 0 through kMaxInfluences; for example, -3 becomes 0 and 12 becomes
  // kMaxInfluences. The bones and weights arrays are always written in full.
  const int count = skin.count < 0 ? 0 : skin.count > kMaxInfluences ? kMaxInfluences : skin.count;
  OutputWriteI32(file, count);
  OutputWriteI32s(file, skin.bones, kMaxInfluences);
  OutputWriteF32s(file, skin.weights, kMaxInfluences);
}

void WriteObject(OutputFile& file, const MeshObject& object) {
  OutputWriteName(file, object.name, kNameSize);
  OutputWriteU32(file, object.flags);
  OutputWriteF32s(file, object.localMatrix.m, 16);
  OutputWriteF32s(file, object.inverseBindMatrix.m, 16);
  OutputWriteI32(file, object.parent);
  // A negative child count is written as 0, so no child indices follow it.
  const int children = object.childCount > 0 ? object.childCount : 0;
  OutputWriteI32(file, children);
  WriteI32s(file, object.children, children);
  const int batches = object.batchCount > 0 ? object.batchCount : 0;
  OutputWriteI32(file, batches);
  for (int b = 0; b < batches; ++b) {
    const MeshBatch zero{};
    // When batches is null but the count is positive, zero-filled records keep the length that the
    // count promises.
    const MeshBatch& batch = object.batches != nullptr ? object.batches[b] : zero;
    OutputWriteU32(file, batch.flags);
    OutputWriteI32(file, batch.material);
    OutputWriteI32(file, batch.firstTriangle);
    OutputWriteI32(file, batch.triangleCount);
    OutputWriteI32(file, batch.firstVertex);
    OutputWriteI32(file, batch.vertexCount);
  }
  // Clamping to 0 keeps the file readable, since the reader rejects a negative vertex count.
  const int vertices = object.vertexCount > 0 ? object.vertexCount : 0;
  OutputWriteI32(file, vertices);
  OutputWriteI32(file, object.firstVertex);
  if (object.flags & kObjectSkinned) {
    const VertexInfluence zero{};
    // When skins is null, zero records keep W records of 124 bytes in the file.
    for (int v = 0; v < vertices; ++v) WriteSkin(file, object.skins != nullptr ? object.skins[v] : zero);
  }
  if (object.flags & kObjectShapeAnimated) {
    const int sets = object.shapeSetCount < 0 ? 0 : object.shapeSetCount > kMaxShapeSets ? kMaxShapeSets
                                                                                          : object.shapeSetCount;
    OutputWriteI32(file, sets);
    for (int s = 0; s < sets; ++s) {
      const MeshShapeSet& set = object.shapeSets[s];
      const int frames = set.frameCount > 0 ? set.frameCount : 0;
      // In 64 bits, so F x W cannot overflow before the 3 and 4 multipliers are applied.
      const int64_t values = int64_t{frames} * vertices;
      OutputWriteI32(file, frames);
      WriteF32s(file, set.positions, 3 * values);
      WriteF32s(file, set.normals, 3 * values);
      WriteF32s(file, set.tangents, 4 * values);
      WriteF32s(file, set.keyTimes, frames);
    }
  }
  WriteVec3(file, object.boundsMin);
  WriteVec3(file, object.boundsMax);
}

}  // namespace

int MeshReadPart(MeshInput& input, MeshPart& part) {
  // Zero-filling makes every pointer null before reading starts. Setting owned to 1 then lets
  // MeshFreePart release whatever ReadBody had allocated before a failure.
  std::memset(static_cast<void*>(&part), 0, sizeof part);
  part.owned = 1;
  // This is the offset at which the body starts, taken before any of it is read.
  part.position = static_cast<int64_t>(input.position);
  // The reader's flag is tested as well as the return value, so a failure left behind by any read
  // rejects the part.
  if (ReadBody(input, part) == 0 && !input.failed) return 0;
  MeshFreePart(part);
  return 1;
}

int MeshWritePart(OutputFile& file, const MeshPart& part) {
  WriteVec3(file, part.boundsMin);
  WriteVec3(file, part.boundsMax);
  // When materials is null, the count written is 0, so no records follow it.
  const int materials = part.materials != nullptr && part.materialCount > 0 ? part.materialCount : 0;
  OutputWriteI32(file, materials);
  for (int m = 0; m < materials; ++m) MaterialRecordWrite(file, part.materials[m]);

  const MeshStreams& s = part.streams;
  const int64_t vertices = s.vertexCount > 0 ? s.vertexCount : 0;
  OutputWriteI32(file, static_cast<int32_t>(vertices));
  // A non-null lists pointer marks the lent form, whose values are made as they are written rather
  // than read from arrays.
  if (s.lists != nullptr) {
    WriteMadeStreams(file, s);
  } else {
    WriteF32s(file, s.positions, 3 * vertices);
    WriteF32s(file, s.uv[0], 2 * vertices);
    WriteF32s(file, s.uv[1], 2 * vertices);
    WriteF32s(file, s.colors, 4 * vertices);
    WriteF32s(file, s.normals, 3 * vertices);
    WriteF32s(file, s.tangents, 4 * vertices);
    const int64_t triangles = s.triangleCount > 0 ? s.triangleCount : 0;
    OutputWriteI32(file, static_cast<int32_t>(triangles));
    WriteI32s(file, s.indices, 3 * triangles);
  }

  const int objects = part.objects != nullptr && part.objectCount > 0 ? part.objectCount : 0;
  OutputWriteI32(file, objects);
  for (int o = 0; o < objects; ++o) WriteObject(file, part.objects[o]);
  return 0;
}

void MeshPartFromScene(MeshPart& part, const ExportScene& scene) {
  // Zero-filling leaves the name empty and the position 0, the values for part 0.
  std::memset(static_cast<void*>(&part), 0, sizeof part);
  part.boundsMin = scene.boundsMin;
  part.boundsMax = scene.boundsMax;
  part.materialCount = scene.materialCount;
  part.materials = scene.materials;
  part.streams = scene.streams;
  part.objectCount = scene.meshObjectCount;
  part.objects = scene.meshObjects;
  // With owned at 0, MeshFreePart only clears the part and leaves the scene's arrays alone.
  part.owned = 0;
}

void MeshFreePart(MeshPart& part) {
  // Only an owned part's arrays are freed. A lent part keeps pointing at the scene's data until it
  // is cleared below.
  if (part.owned) {
    MemFree(part.materials);
    MeshFreeStreams(part.streams);
    MeshFreeObjects(part.objectCount, part.objects);
    MemFree(part.objects);
  }
  // The part is zero-filled in both cases, so freeing it a second time finds only null pointers
  // and owned 0.
  std::memset(static_cast<void*>(&part), 0, sizeof part);
}
