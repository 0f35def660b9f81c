/*
 * Writes the track map file: a 4-byte magic, then the body sections in a fixed order, then a
 * 4-byte trailer tag and the 32-bit size of the road section. Each section is a count followed by
 * its arrays, 32-bit ints and floats. Missing track data is written as an all-empty record.
 * MapWriteFile checks the road size before it opens the output, so an oversized road leaves any
 * existing file untouched. MapWriteBody stops when a grass texture or the lightmap pages cannot be
 * compressed, and the caller then discards the partly written file instead of closing it.
 */
#include "track/map/map_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bitmap/bitmap_write.h"
#include "core/log.h"
#include "core/meshfile/material_record.h"
#include "support/blob.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "track/track_data.h"

namespace {

// Both tags are four bytes including the trailing zero, and are written with sizeof.
const char kMagic[4] = {'M', 'A', 'P', '\0'};
const char kTrailer[4] = {'E', 'X', 'T', '\0'};

// Pages compressed at once: bounds the compressed copies held (half a
// megabyte each) while every thread has rows to work on.
constexpr int kPagesPerPass = 16;

// Texture blob code of the grass texture: R, G, B, A.
constexpr int kBlobRgba = 0;

// Fixed part of the road section and trailer (its two counts, the trailer's
// tag and size) and the bytes per road vertex and per road triangle.
constexpr uint64_t kRoadFixedBytes = 16;
// Per road vertex: 3 position, 3 x 2 UV, 4 colour, 3 normal and 4 tangent floats, which is 20
// floats or 80 bytes, matching WriteRoad.
constexpr uint64_t kRoadVertexBytes = 80;
// Per road triangle: 3 indices, a flag word and a material word, which is 5 ints or 20 bytes.
constexpr uint64_t kRoadTriangleBytes = 20;

void WriteVec3(OutputFile& file, const Vec3& v) {
  // The vector is copied into an array so the order on file is x, y, z.
  const float xyz[3] = {v.x, v.y, v.z};
  OutputWriteF32s(file, xyz, 3);
}

void WriteVec3s(OutputFile& file, const Vec3* points, int count) {
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 is three packed floats");
  // Writing the points as a flat float array relies on the static_assert above that a Vec3 has no
  // padding.
  OutputWriteF32s(file, reinterpret_cast<const float*>(points), 3 * count);
}

void WriteBox(OutputFile& file, const float (&min)[3], const float (&max)[3]) {
  OutputWriteF32s(file, min, 3);
  OutputWriteF32s(file, max, 3);
}

// Sections 2 and 10: the vertex streams (UV sets 1 to uvSets) and the index
// triples.
void WriteStreams(OutputFile& file, const MeshStreams& streams, int uvSets) {
  // Floats per vertex: 3 position, 2 per UV set, 4 colour, 3 normal and 4 tangent. The main
  // streams are written with 3 UV sets and the mirrored streams with 2.
  const int n = streams.vertexCount;
  OutputWriteI32(file, n);
  OutputWriteF32s(file, streams.positions, 3 * n);
  for (int set = 0; set < uvSets; ++set) OutputWriteF32s(file, streams.uv[set], 2 * n);
  OutputWriteF32s(file, streams.colors, 4 * n);
  OutputWriteF32s(file, streams.normals, 3 * n);
  OutputWriteF32s(file, streams.tangents, 4 * n);
  OutputWriteI32(file, streams.triangleCount);
  OutputWriteI32s(file, streams.indices, 3 * streams.triangleCount);
}

// Sections 3 and 11.
void WriteBlocks(OutputFile& file, int count, const MapBlock* blocks) {
  OutputWriteI32(file, count);
  for (int b = 0; b < count; ++b) {
    const MapBlock& block = blocks[b];
    WriteBox(file, block.min, block.max);
    OutputWriteI32(file, block.child1);
    OutputWriteI32(file, block.child2);
    // count is written before first, the reverse of the order of the fields in MapBlock.
    OutputWriteI32(file, block.count);
    OutputWriteI32(file, block.first);
    OutputWriteI32(file, block.batchCount);
    for (int k = 0; k < block.batchCount; ++k) {
      const MeshBatch& batch = block.batches[k];
      // Each batch is six 32-bit words; the flags are written as a signed int.
      const int32_t words[6] = {static_cast<int32_t>(batch.flags), batch.material, batch.firstTriangle,
                                batch.triangleCount, batch.firstVertex, batch.vertexCount};
      OutputWriteI32s(file, words, 6);
    }
  }
}

void WriteMaterials(OutputFile& file, const ExportScene& scene) {
  // A null table or a non-positive count writes count 0 and no records; the same holds for bitmaps
  // below.
  const int count = scene.materials != nullptr && scene.materialCount > 0 ? scene.materialCount : 0;
  OutputWriteI32(file, count);
  for (int m = 0; m < count; ++m) MaterialRecordWrite(file, scene.materials[m]);
}

void WriteBitmaps(OutputFile& file, const ExportScene& scene) {
  const int count = scene.bitmaps != nullptr && scene.bitmapCount > 0 ? scene.bitmapCount : 0;
  OutputWriteI32(file, count);
  for (int b = 0; b < count; ++b) BitmapWrite(file, scene.bitmaps[b]);
}

// Pixel rows of w x h texels of bytesPerTexel bytes; nothing is missing from
// the file when the array is (zeros stand in for it).
void WriteTexels(OutputFile& file, const uint8_t* pixels, int width, int height, int bytesPerTexel) {
  // The size is computed in 64 bits and is 0 when either side is not positive. For example, 256 x
  // 256 texels at 4 bytes gives 262144 bytes.
  const uint64_t size = width > 0 && height > 0 ? static_cast<uint64_t>(width) * height * bytesPerTexel : 0;
  if (pixels != nullptr) {
    OutputWriteBytes(file, pixels, static_cast<size_t>(size));
    return;
  }
  // Zeros keep the section as long as the dimensions written just before it promise.
  const std::vector<uint8_t> zeros(static_cast<size_t>(size), 0);
  OutputWriteBytes(file, zeros.data(), zeros.size());
}

// Section 5. Returns 1 when a texture blob could not be made.
int WriteGrass(OutputFile& file, const GrassRecord& grass) {
  OutputWriteI32(file, grass.typeCount);
  for (int g = 0; g < grass.typeCount; ++g) {
    const GrassType& type = grass.types[g];
    OutputWriteI32(file, type.triangleCount);
    for (int i = 0; i < type.triangleCount; ++i) {
      const GrassTriangle& piece = type.triangles[i];
      // Each grass triangle is 9 corner floats, 3 u, 3 v and two seed ints.
      WriteVec3s(file, piece.corners, 3);
      OutputWriteF32s(file, piece.u, 3);
      OutputWriteF32s(file, piece.v, 3);
      OutputWriteI32(file, piece.seed1);
      OutputWriteI32(file, piece.seed2);
    }
    OutputWriteI32(file, type.nodeCount);
    for (int n = 0; n < type.nodeCount; ++n) {
      const GrassNode& node = type.nodes[n];
      WriteVec3(file, node.min);
      WriteVec3(file, node.max);
      const int32_t words[4] = {node.child1, node.child2, node.triangleCount, node.firstTriangle};
      OutputWriteI32s(file, words, 4);
    }
    const float values[5] = {type.maxDensity, type.height, type.heightDiff, type.width, type.widthDiff};
    OutputWriteF32s(file, values, 5);

    // The texture as a blob, made just before it is written.
    const bool texture = type.texturePixels != nullptr && type.textureWidth > 0 && type.textureHeight > 0;
    const int width = texture ? type.textureWidth : 0, height = texture ? type.textureHeight : 0;
    OutputWriteI32(file, width);
    OutputWriteI32(file, height);
    TextureBlob* blob = nullptr;
    int blobSize = 0;
    if (BlobCompress(&blob, &blobSize, reinterpret_cast<const uint32_t*>(type.texturePixels), width, height,
                     kBlobRgba) != 0) {
      LogCallback log = CoreLogFunction();
      if (log != nullptr) {
        log("ERROR: Map File Write: out of memory compressing the texture of grass type %d (%d x %d); the track map "
            "is not written",
            g + 1, width, height);
      }
      return 1;
    }
    OutputWriteI32(file, blobSize);
    OutputWriteBytes(file, blob, static_cast<size_t>(blobSize));
    // The blob is freed before the next type, so at most one texture blob is held at a time.
    BlobFree(&blob);

    OutputWriteI32(file, type.colormapWidth);
    OutputWriteI32(file, type.colormapHeight);
    // The colormap has 4 bytes per texel and the density map 1. Their dimensions are written as
    // stored.
    WriteTexels(file, type.colormapPixels, type.colormapWidth, type.colormapHeight, 4);
    OutputWriteI32(file, type.densityWidth);
    OutputWriteI32(file, type.densityHeight);
    WriteTexels(file, type.densityPixels, type.densityWidth, type.densityHeight, 1);
  }
  return 0;
}

// Section 6.
void WriteLightmapStreams(OutputFile& file, const LightmapMesh& lightmaps) {
  const int count = lightmaps.outputVertexCount;
  OutputWriteI32(file, count);
  WriteVec3s(file, lightmaps.outputPositions, count);
  OutputWriteF32s(file, lightmaps.outputUVs, 2 * count);
  OutputWriteI32(file, lightmaps.outputTriangleCount);
  OutputWriteI32s(file, lightmaps.outputIndices, 3 * lightmaps.outputTriangleCount);
}

// Section 7. The pages are compressed a few at a time on the thread pool and
// written in page order. Returns 1 when memory for the compressed pages ran
// out.
int WritePages(OutputFile& file, const LightmapMesh& lightmaps) {
  const int count = lightmaps.pageCount;
  OutputWriteI32(file, count);
  for (int first = 0; first < count; first += kPagesPerPass) {
    // The pages go in passes of at most kPagesPerPass. For example, 40 pages give passes of 16, 16
    // and 8.
    const int pass = count - first < kPagesPerPass ? count - first : kPagesPerPass;
    // Entries start null, so the guard below only ever sees allocated buffers or null ones.
    std::vector<uint8_t*> buffers(static_cast<size_t>(pass), nullptr);
    // Freed however the pass ends: the compression and the writes may unwind
    // (out of memory in the C++ library).
    OnExit freeBuffers([&] {
      for (uint8_t* buffer : buffers) MemFree(buffer);
    });
    bool ok = true;
    for (int k = 0; k < pass && ok; ++k) {
      buffers[k] = MemAllocZeroed<uint8_t>(MapPageCompressedSize(lightmaps.pages[first + k]));
      // A page whose compressed size is 0 counts as allocated even when its buffer is null.
      ok = buffers[k] != nullptr || MapPageCompressedSize(lightmaps.pages[first + k]) == 0;
    }
    // Compression runs only once every buffer of the pass exists. The writes that follow keep the
    // page order.
    if (ok) MapCompressPages(lightmaps.pages + first, pass, buffers.data());
    for (int k = 0; k < pass && ok; ++k) {
      const LightmapPage& page = lightmaps.pages[first + k];
      const int size = MapPageCompressedSize(page);
      OutputWriteI32(file, page.width);
      OutputWriteI32(file, page.height);
      OutputWriteI32(file, size);
      OutputWriteBytes(file, buffers[k], static_cast<size_t>(size));
    }
    // Pages from earlier passes are already written at this point; the caller discards the file.
    if (!ok) {
      LogCallback log = CoreLogFunction();
      if (log != nullptr) {
        log("ERROR: Map File Write: out of memory compressing the lightmap pages; the track map is not written");
      }
      return 1;
    }
  }
  return 0;
}

// Section 8.
void WriteLightmapNodes(OutputFile& file, const LightmapMesh& lightmaps) {
  OutputWriteI32(file, lightmaps.nodeCount);
  for (int n = 0; n < lightmaps.nodeCount; ++n) {
    const LightmapNode& node = lightmaps.nodes[n];
    WriteVec3(file, node.min);
    WriteVec3(file, node.max);
    // After the two corner points come 5 words: the children, the triangle count, the first
    // triangle and the run count. Each run then follows as 5 words.
    const int32_t words[5] = {node.child1, node.child2, node.triangleCount, node.firstTriangle, node.runCount};
    OutputWriteI32s(file, words, 5);
    for (int r = 0; r < node.runCount; ++r) {
      const LightmapRun& run = node.runs[r];
      const int32_t fields[5] = {run.page, run.firstTriangle, run.triangleCount, run.firstVertex, run.vertexCount};
      OutputWriteI32s(file, fields, 5);
    }
  }
}

// Section 9.
void WriteReflectionSurface(OutputFile& file, const ReflectionSurface& surface) {
  OutputWriteI32(file, surface.vertexCount);
  OutputWriteF32s(file, surface.positions, 3 * surface.vertexCount);
  OutputWriteI32(file, surface.triangleCount);
  OutputWriteI32s(file, surface.indices, 3 * surface.triangleCount);
  OutputWriteI32(file, surface.nodeCount);
  for (int n = 0; n < surface.nodeCount; ++n) {
    const ReflectionNode& node = surface.nodes[n];
    WriteBox(file, node.min, node.max);
    const int32_t words[4] = {node.child1, node.child2, node.count, node.first};
    OutputWriteI32s(file, words, 4);
  }
}

// Section 12. A volume that was not built is a zero record: 60 bytes of
// zeros.
void WriteShadowVolume(OutputFile& file, const ShadowVolume& volume) {
  // An unbuilt, zero-filled volume writes 60 zero bytes: 6 box floats, 3 brick ints, 3 cell
  // floats, then nodeCount, root and dataSize.
  WriteVec3(file, volume.min);
  WriteVec3(file, volume.max);
  OutputWriteI32s(file, volume.brickCells, 3);
  OutputWriteF32s(file, volume.cellSize, 3);
  OutputWriteI32(file, volume.nodeCount);
  static_assert(sizeof(ShadowVolumeNode) == 8 * sizeof(int32_t), "a node is eight references");
  // Each node is written as its 8 ints, which is 32 bytes.
  OutputWriteI32s(file, reinterpret_cast<const int32_t*>(volume.nodes), 8 * volume.nodeCount);
  OutputWriteI32(file, volume.root);
  OutputWriteI32(file, volume.dataSize);
  // A negative dataSize writes no data bytes.
  OutputWriteBytes(file, volume.data, static_cast<size_t>(volume.dataSize > 0 ? volume.dataSize : 0));
}

// Section 13.
void WriteRoad(OutputFile& file, const RoadMesh& road) {
  const int v = road.vertexCount;
  OutputWriteI32(file, v);
  OutputWriteF32s(file, road.positions, 3 * v);
  for (int set = 0; set < 3; ++set) OutputWriteF32s(file, road.uv[set], 2 * v);
  OutputWriteF32s(file, road.colors, 4 * v);
  OutputWriteF32s(file, road.normals, 3 * v);
  OutputWriteF32s(file, road.tangents, 4 * v);
  const int t = road.triangleCount;
  OutputWriteI32(file, t);
  OutputWriteI32s(file, road.indices, 3 * t);
  // After the index triples come one flag word per triangle, then one material word per triangle.
  OutputWriteI32s(file, road.flags, t);
  OutputWriteI32s(file, road.materials, t);
}

}  // namespace

uint64_t MapRoadSectionSize(int vertexCount, int triangleCount) {
  // A negative count counts as 0.
  const uint64_t v = vertexCount > 0 ? static_cast<uint64_t>(vertexCount) : 0;
  const uint64_t t = triangleCount > 0 ? static_cast<uint64_t>(triangleCount) : 0;
  // The sum is done in 64 bits so it can exceed 32 bits and be checked. For example, 1000 vertices
  // and 500 triangles give 80000 + 10000 + 16 = 90016 bytes.
  return kRoadTriangleBytes * t + kRoadVertexBytes * v + kRoadFixedBytes;
}

int MapWriteBody(const ExportScene& scene, OutputFile& file) {
  // Without track data, a static zero record stands in, so every section is written with count 0.
  static const TrackData kEmpty = {};
  const TrackData& data = scene.track != nullptr ? *scene.track : kEmpty;
  WriteMaterials(file, scene);
  WriteStreams(file, scene.streams, 3);
  WriteBlocks(file, data.blockCount, data.blocks);
  WriteBitmaps(file, scene);
  // Earlier sections are already in the file on this return; MapWriteFile discards it.
  if (WriteGrass(file, data.grass) != 0) return 1;
  WriteLightmapStreams(file, data.lightmaps);
  if (WritePages(file, data.lightmaps) != 0) return 1;
  WriteLightmapNodes(file, data.lightmaps);
  WriteReflectionSurface(file, data.reflection);
  WriteStreams(file, data.mirroredStreams, 2);
  WriteBlocks(file, data.mirroredBlockCount, data.mirroredBlocks);
  WriteShadowVolume(file, data.shadowVolume);
  WriteRoad(file, data.road);
  return 0;
}

int MapWriteFile(const ExportScene& scene, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  // A null path is passed on as an empty string to OutputFormName.
  if (outputPath == nullptr) outputPath = "";
  char name[kOutputNameMax + 1];
  if (OutputFormName(name, outputPath, "map", log) != 0) return 1;

  // The trailer's size field is 32 bits: a road mesh too large for it would
  // leave the game no way to find the road, so nothing is written.
  const RoadMesh empty = {};
  const RoadMesh& road = scene.track != nullptr ? scene.track->road : empty;
  const uint64_t roadSize = MapRoadSectionSize(road.vertexCount, road.triangleCount);
  // The check comes before the file is opened, so on failure any existing file keeps its content.
  if (roadSize > UINT32_MAX) {
    if (log != nullptr) {
      log("ERROR: Map File Write: the road mesh of %s (%d vertices, %d triangles) takes %llu bytes, more than the "
          "file's 32-bit road size can hold; nothing was written",
          name, road.vertexCount, road.triangleCount, static_cast<unsigned long long>(roadSize));
    }
    return 1;
  }

  OutputFile file;
  if (OutputFileOpen(file, name, log) != 0) return 1;
  OutputWriteBytes(file, kMagic, sizeof kMagic);
  if (MapWriteBody(scene, file) != 0) {
    // The file is discarded instead of closed, so no partial map is left in its place.
    OutputFileDiscard(file);
    return 1;
  }
  OutputWriteBytes(file, kTrailer, sizeof kTrailer);
  // The cast is exact: roadSize was checked against UINT32_MAX above.
  OutputWriteU32(file, static_cast<uint32_t>(roadSize));
  return OutputFileClose(file);
}
