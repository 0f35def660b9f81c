// Reading bitmap records and shader blocks back from a mesh file: the input
// side of the append mode, which rewrites the file's bitmaps with BitmapWrite
// (core/bitmap/bitmap_write.h holds the layout). Pixels come back unpacked, as the
// loader holds them: 4 bytes R, G, B, A per pixel (six faces for an
// environment map), so a record read here and written again gives the same
// bytes.
//
// The file is outside input (core/meshfile/mesh_input.h): every field is checked before
// it is used, and a record that does not hold together fails the reader
// instead of being half used. Checked beyond the bounds of each count: names
// end in a zero, sizes are not negative, flags that say "present" are 0 or 1,
// the block and environment kinds are 0 to 2, a blob is empty or longer than
// its header, its format code is 0 to 5 and fits the field (six faces for the
// environment map, one face elsewhere), and its deflate stream ends exactly at
// the size its format, width and height give.
//
// Nothing is logged here; the append mode reports a file that fails.
#pragma once

#include <cstdint>

#include "core/meshfile/mesh_input.h"
#include "core/scene.h"

// Reads one bitmap record into bitmap, which must be zero-filled: name, flags,
// size, digests, the image and each frame (through BitmapUnpackBlob), the
// shader block (a new block, released again and left null when it sets no
// flag) and the layers with theirs. A layer image blob of byte count 0 leaves
// the layer without image (null pixels); so does an empty blob of the bitmap
// or a frame. Returns 0; 1 with the reader failed and everything read released
// (BitmapFree), the record's arrays then null.
int BitmapRead(MeshInput& input, Bitmap& bitmap);

// Reads one shader block into a zero-filled block and sets the kShader* flags
// of what it finds (the environment map: kShaderEnvMapAdd for kind 2,
// kShaderEnvMap for kind 1). Block kind 0 reads nothing more. Returns 0;
// 1 with the reader failed: the block then holds whatever was read so far,
// for the caller to release with its buffers.
int BitmapReadShader(MeshInput& input, ShaderBlock& block);

// Unpacks a texture blob of blobSize bytes (header included) made for a
// width x height image: *pixels gets a new MemAlloc array of width x height
// 4-byte pixels, six faces of it for codes 4 and 5. Codes 0 and 4 copy the
// four bytes; code 2 gives 255, 255, 255 and the stored byte; codes 1 and 5
// the three stored bytes and 255; code 3 the stored byte, 0, 0 and 255.
// An image without pixels (width or height 0) gives a null array.
// Returns 0; 1 with *pixels null when the code is outside 0 to 5, the blob is
// shorter than its header, the size is negative or too large for memory, or
// the deflate stream does not end exactly at the unpacked size.
int BitmapUnpackBlob(uint8_t** pixels, const unsigned char* blob, uint64_t blobSize, int width, int height);
