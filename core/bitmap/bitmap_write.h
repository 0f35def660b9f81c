// Bitmap records and shader blocks as they are stored in the mesh file, in
// the appended-part rewrite of a mesh file and in the track map file. Each
// writer appends at the current end of an OutputFile (core/output_file.h)
// that its caller opened and later closes; nothing here opens, closes or
// seeks, and a write failure is recorded in the OutputFile and reported by
// OutputFileClose.
//
// Layout (little-endian; i32/u32 4-byte integers, f32 IEEE single):
//   name      100 bytes, the NUL-terminated name zero-padded;
//   digest    16 bytes of MD5 (as held in the record);
//   blob      u32 byte count, then that many bytes of TextureBlob
//             (support/blob.h) made by BlobCompress from the R, G, B, A
//             pixels with the code given; a count of 0 is followed by
//             nothing (a layer without an image, or a blob that could not be
//             made).
//
// Bitmap record:
//   name, flags u32, width i32, height i32, digest, frame count n i32,
//   n frame digests, image blob (code 0), n frame blobs (code 0),
//   shader block of the bitmap, layer count m i32, m layer records.
// Layer record:
//   material (56 bytes: flags u32, color1 3 x f32, color2 3 x f32, reserved
//   4 x u32, diffuse/opacity/specular bitmap i32), name, flags u32, width i32,
//   height i32, digest, frame count k i32, k frame digests, image blob (code
//   0) or the single u32 0 when the layer has no image, k frame blobs (code
//   0), shader block of the layer.
// Shader block (fields present under the condition on the right):
//   kind u32: 0 none, 1 simple, 2 extended            always
//   reflection u32 0/1 (kShaderReflectionFactors)     kind != 0
//     factor min, max, exponent 3 x f32               reflection
//     reflection map u32 0/1 (kShaderReflectionMap)   reflection
//       name, width, height, digest                   reflection map
//       frame count i32, frame digests                reflection map, kind 2
//       map blob (code 2: alpha only)                 reflection map
//       frame blobs (code 2)                          reflection map, kind 2
//     environment kind u32: 2 additive
//       (kShaderEnvMapAdd), 1 plain (kShaderEnvMap),
//       0 none                                        reflection
//       name, width, height, digest, blob (code 5:
//       R, G, B of the six faces)                     environment kind != 0
//   specular u32 0/1 (kShaderSpecularShininess)       kind != 0
//     shininess f32, specular map u32 0/1
//       (kShaderSpecularMap)                          specular
//       as the reflection map (codes 2)               specular map
//   bump u32 0/1 (kShaderBumpMap)                     kind != 0
//     repetitions f32, name, width, height, digest,
//     frame count i32, frame digests, map blob and
//     frame blobs (code 0)                            bump (whatever the kind)
//   emission u32 0/1 (kShaderEmission)                kind 2
//     red, green, blue 3 x f32                        emission
//   alpha mask u32 0/1 (kShaderAlphaMask)             kind 2
// The kind is 2 when the reflection map or the specular map has at least one
// frame, or emission or the alpha mask is set; else 1.
// Bump frames never raise the kind.
//
// The readers of the append mode read these layouts back field for field.
// Writing the same record twice gives identical bytes.
#pragma once

#include "core/output_file.h"
#include "core/scene.h"

// Writes one shader block for block (null: the kind word 0 alone). Returns 0.
int BitmapWriteShader(OutputFile& file, const ShaderBlock* block);

// Writes one bitmap record with its shader block and layer records.
// Returns 0.
int BitmapWrite(OutputFile& file, const Bitmap& bitmap);

// The shader block kind that BitmapWriteShader writes: 0, 1 or 2.
uint32_t BitmapShaderKind(const ShaderBlock* block);
