// Loading of a texture into a Bitmap record, with the side files that sit next
// to the image and share its base name:
//   <folder><base>.txt  frame list of an animated texture (plain text, disk only)
//   <folder><base>.shd  shader block: reflection, environment, specular, bump,
//                       emission and alpha-mask settings
//   <folder><base>.lyr  extra texture layers
//   <folder><base>.flg  texture flags: nocompress, clampu, clampv
// The folder is the path's drive and folders up to and including the last
// '/' or '\'; the base name is the file name without its LAST extension, so
// tex/wood.v2.tga has the side files tex/wood.v2.txt, .shd, .lyr and .flg.
// Images named inside a side file are relative to that folder.
//
// Images, .shd, .lyr and .flg files load through the file layer: from disk,
// else from a .pkz package, deciphered when they carry a cipher trailer. The
// .txt frame list is read from disk only.
//
// Pixel form of everything loaded here: 4 bytes R, G, B, A per pixel, rows
// `width` pixels apart, the image's BOTTOM row first; only the six faces of an
// environment map are held top row first. Digests are MD5 over the bytes their
// field names (core/scene.h). Every buffer comes from MemAlloc and belongs to
// the record; BitmapFree releases it all.
//
// Nothing is logged here: the callers report the results. Single-threaded
// (the file layer and the configuration slots are process-wide).
#pragma once

#include "core/scene.h"

// Frames read from a .txt list (further names are ignored) and, likewise, the
// frames of one reflection, specular or bump map. A .lyr layer may declare at
// most as many frames ("layer%d/numframes").
constexpr int kBitmapMaxFrames = 50;
// Layers a .lyr file may declare ("numlayers").
constexpr int kBitmapMaxLayers = 64;

// Loads the image at path (TGA, BMP, JPEG or DDS) into bitmap, which must be
// zero-filled (a record left by a result of 2 may be passed again), then its
// side files. Results:
//   0  loaded: name, size, pixels and digest, frames, and whatever side files
//      exist (a missing or unusable side file leaves its part empty);
//   1  the image is missing, cannot be read or decoded, or is too large; the
//      record keeps nothing, not even the name;
//   2  width or height is not a power of two (1, 2, 4, ...): only the name is
//      set;
//   3  memory ran out while the image was read (counted, MemFailureCount):
//      as 1, the record keeps nothing, and the export fails with it.
//   No side file is read after 1, 2 or 3.
// Memory that runs out in a container (std::bad_alloc, passed on) leaves the
// record holding nothing, as a result of 1.
int BitmapLoad(Bitmap* bitmap, const char* path);

// The name BitmapLoad gives a bitmap loaded from path: the file name without
// its folder and its LAST extension, cut to kNameSize - 1 characters. A path
// too long to load (kPathSize characters or more) gives "". Front ends match
// a texture to the bitmaps already loaded by this name.
void BitmapNameOfPath(char (&name)[kNameSize], const char* path);

// The image part of BitmapLoad: name, size, pixels, digest, then the frames
// (BitmapLoadFrames). Results as BitmapLoad.
int BitmapLoadImage(Bitmap* bitmap, const char* path);

// Reads "<folder><base>.txt" from disk: image names separated by blanks, tabs
// or line breaks, each relative to folder, in frame order. A name whose image
// does not open, cannot be decoded or differs in size from the bitmap is
// skipped; at most kBitmapMaxFrames are taken. Sets frameCount and frames
// (none when no frame was taken). The bitmap's width and height must be set.
// Returns 0.
int BitmapLoadFrames(Bitmap* bitmap, const char* folder, const char* baseName);

// Reads the .shd side file of imagePath into a new ShaderBlock and stores it
// in *block when it is retained (see the .cpp for the rule); *block is left
// as it was otherwise. Returns 0, or 1 when there is no .shd file.
int BitmapLoadShader(ShaderBlock** block, const char* imagePath);

// Reads the .lyr side file of path: *count layers in a new array *layers
// (each with its image, frames and own .shd). Returns 0, or 1 with *count 0
// and *layers null when there is no .lyr file. A count beyond its limit
// (numlayers above kBitmapMaxLayers, a layer's numframes above
// kBitmapMaxFrames) is refused before anything is allocated for it, as a
// negative one is: the file then has no layers, the layer no frames.
int BitmapLoadLayers(int* count, TextureLayer** layers, const char* path);

// Reads the .flg side file of path and ORs kBitmapNoCompression,
// kBitmapClampU and kBitmapClampV into the bitmap's flags for the keys
// "nocompress", "clampu" and "clampv" that are nonzero. Returns 0, or 1 when
// there is no .flg file.
int BitmapLoadFlags(Bitmap* bitmap, const char* path);

// Releases every buffer of the bitmap (pixels, frames, shader block, layers
// with theirs) and clears those fields; name, flags and size stay. The record
// itself belongs to its table.
void BitmapFree(Bitmap* bitmap);
// Releases a shader block made by BitmapLoadShader (or any MemAlloc'ed,
// zero-initialised block filled the same way) with its buffers. Null is fine.
void BitmapFreeShader(ShaderBlock* block);
