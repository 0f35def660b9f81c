// Texture blobs: 32-bit pixels packed by a format code and compressed with
// raw deflate behind an 8-byte header, stored as such in the mesh and track
// map files.
//
// Layout (one heap block, little-endian):
//   0  i32  format code, 0 to 5
//   4  i32  0
//   8  n    packed pixel bytes as a raw deflate stream (window bits -15, level
//           9, memory level 8, default strategy; no zlib header or checksum)
// The blob size is 8 + n.
//
// Packing works on each pixel's four bytes in memory order, byte 0 to 3 (R,
// G, B, A for the bitmaps of the export core):
//   code  bytes kept        faces
//   0     0, 1, 2, 3        1
//   1     0, 1, 2           1
//   2     3 (alpha)         1
//   3     0                 1
//   4     as code 0         6
//   5     as code 1         6
// For codes 4 and 5 the pixel array holds six faces of width x height pixels
// one after the other, packed in that order.
#pragma once

#include <cstdint>

// The blob's bytes: the header, then the deflate stream.
using TextureBlob = unsigned char;

constexpr int kBlobHeaderSize = 8;

// Packs and compresses pixels (width x height, or 6 faces of it for codes 4
// and 5) into a new blob: 0 with the blob in *blob and its size in *blobSize.
// 1 with *blob null and *blobSize 0 for a code outside 0 to 5, a negative
// width or height, data too large for a 32-bit size, or a failure of the
// allocator or the compressor.
int BlobCompress(TextureBlob** blob, int* blobSize, const std::uint32_t* pixels, int width, int height, int format);
// Frees the blob and sets *blob to null. Returns 0.
int BlobFree(TextureBlob** blob);
