// The track map file (.map): everything a track map export builds, read by
// the game byte by byte.
//
// Layout: little-endian fields with no padding; i32 signed and u32 unsigned
// 32-bit integers, f32 IEEE single floats. Every count is an i32 written
// before what it counts (one count can serve several arrays). Sections follow
// each other with nothing between them:
//    0  magic "MAP" and a zero byte
//    1  materials: count, 56-byte records (core/meshfile/material_record.h)
//    2  main streams: vertex count N; positions N x 3 f32, UV sets 1, 2, 3
//       N x 2 f32 each, colours N x 4 f32 (alpha, red, green, blue of the
//       0xAARRGGBB corner colour, each byte / 255), normals N x 3 f32,
//       tangents N x 4 f32 (x, y, z, sign); triangle count K, K index triples
//    3  blocks: count; per block min 3 f32, max 3 f32, child 1, child 2,
//       triangle count, first (in that order: count before first), batch count
//       C, C x 6 i32 (flags 1 lit or decal / 2 road / 16 sign, material, first
//       triangle, triangle count, first vertex, vertex count: section 2's)
//    4  bitmaps: count, BitmapWrite records (core/bitmap/bitmap_write.h)
//    5  grass types: count; per type piece count P, P x 68 bytes (corners 9
//       f32, u 3 f32, v 3 f32, seed 1, seed 2), node count Q, Q x 40 bytes (min,
//       max, child 1, child 2, triangle count, first triangle), five f32 (max
//       density, height, height diff, width, width diff), texture width and
//       height, blob size S and S bytes of TextureBlob (code 0), colour map
//       width, height and w x h x 4 bytes, density map width, height and w x h
//       bytes (all rows bottom first)
//    6  lightmap streams: vertex count L, L x 3 f32 positions, L x 2 f32 atlas
//       UVs; triangle count, index triples
//    7  atlas pages: count; per page width, height, byte count D, D bytes of
//       DXT1 (libsquish, 8 bytes per 4 x 4 block)
//    8  lightmap nodes: count; per node min, max, child 1, child 2, triangle
//       count, first triangle, run count R, R x 5 i32 (page, first triangle,
//       triangle count, first vertex, vertex count)
//    9  reflection surface: vertex count, positions; triangle count, triples;
//       node count, per node min, max, child 1, child 2, triangle count, first
//   10  mirrored streams: as section 2 without UV set 3
//   11  mirrored blocks: as section 3, over section 10
//   12  shadow volume: min, max, brick cells 3 i32, cell size 3 f32, node
//       count, 8 i32 per node, root, data size, data (60 zero bytes when none)
//   13  road mesh: vertex count V, the seven arrays of section 2; triangle
//       count T, triples, flags (1 lit or decal / 2 road / 32 sign), materials
//   14  trailer: "EXT", a zero byte, u32 20 T + 80 V + 16 (the bytes from
//       the road mesh's vertex count to the end of the file)
//
// Space and units: world space, scene units (the export baked every object).
#pragma once

#include <cstdint>

#include "core/output_file.h"
#include "core/scene.h"

struct LightmapPage;

// Writes the track map file of the scene's map working data (TrackData and
// scene.streams; a scene without track data writes empty sections) through
// the output-file rule: the name is outputPath with its extension replaced by
// ".map" ("WARNING:: extension corrected" when it was not ".map" in any case),
// written to a temporary file and renamed into place. Logs through the core's
// log slot. Returns 0 when the file was written; 1 when it was not, with an
// "ERROR: " line and an older file of that name left as it was: the file
// could not be created, written or renamed, memory for a compressed texture
// or page ran out, or the road mesh is too large for the trailer's 32-bit
// size (checked before anything is written).
int MapWriteFile(const ExportScene& scene, const char* outputPath);

// Writes sections 1 to 13 to an open file. Returns 0; 1 when memory for a
// compressed grass texture or atlas page ran out ("ERROR: " logged; the file
// must then be discarded).
int MapWriteBody(const ExportScene& scene, OutputFile& file);

// Bytes from the road mesh's vertex count to the end of the file, trailer
// included: 20 T + 80 V + 16 (64-bit, so a size too large for the trailer
// shows).
uint64_t MapRoadSectionSize(int vertexCount, int triangleCount);

// DXT1 bytes of one atlas page: kMapPageBlockBytes per 4 x 4 block.
constexpr int kMapPageBlockBytes = 8;
int MapPageCompressedSize(const LightmapPage& page);

// Compresses pages[0 .. count) into out[k] (each MapPageCompressedSize bytes,
// allocated by the caller) with libsquish: DXT1, cluster fit, the perceptual
// colour weights 0.2126, 0.7152, 0.0722. libsquish reads each page pixel
// 0xAARRGGBB as the bytes B, G, R, A, taken as red, green, blue and alpha.
// Rows of blocks are compressed on the thread pool, block by block; the bytes
// are those of libsquish's image compressor over the whole page, whatever the
// thread count.
void MapCompressPages(const LightmapPage* pages, int count, uint8_t* const* out);
