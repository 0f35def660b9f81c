// Textures of fbx2qvt: an FBX file texture turned into a Bitmap record of the
// converter's bitmap table (the state's tables), loaded at once with
// BitmapLoad together with its side files.
//
// Bitmaps are shared by base name (the file name without folder and last
// extension, cut to the Bitmap name field): the same texture file used by
// several materials, or by several properties of one material, is one
// bitmap. References are 1-based, 0 meaning none.
#pragma once

class FbxFileTexture;
struct ConvSceneState;
struct ConvTables;

// Deepest folder level below the input file's folder that the texture search
// enters (the input file's folder itself is level 0).
constexpr int kTextureSearchMaxDepth = 24;

// The bitmap of a file texture. The path is the texture's absolute file name,
// or, when that is empty, the input file's folder followed by its relative
// file name.
// - When avoid (1-based, 0 for none) names a bitmap whose name is the path's
//   base name, returns 0: an opacity texture that is the diffuse texture
//   adds no opacity bitmap.
// - A bitmap of that base name already in the table: its index + 1.
// - Otherwise the image is loaded into a new record (the table doubles when
//   full): its source path and the texture's "UVSet" text are kept with it
//   and the new count is returned. An image missing at the path (or not
//   readable) is searched for by file name under the input file's folder
//   (ConvFindTextureFile). When that fails too, "ERROR: bitmap %s is invalid
//   or non-existent." is logged with the path and 0 returned; an image whose
//   width or height is not a power of two logs "ERROR: bitmap %s is not power
//   of 2." and returns 0. When memory ran out while the image was read or
//   searched for (counted, support/memory.h: the export fails), "ERROR: out
//   of memory while reading bitmap %s" is logged instead. A failed load leaves no trace in the table: the
//   record beyond the count is zero-filled again.
int ConvAddBitmapFromTexture(ConvSceneState& state, FbxFileTexture* texture, int avoid);

// Depth-first search of folder (a path ending with a separator, or "" for
// the current folder) and its subfolders, entries in the order the file
// system lists them, for a file whose name equals fileName without regard to
// case. The first such file that BitmapLoad loads becomes the next record of
// the bitmap table of tables (source path: the path it was loaded from; UV-set name:
// the texture's "UVSet" text) and the search ends with 0; files that do not
// load are passed over. Returns 1 when nothing was loaded.
// Safety: symbolic links (and, on Windows, other reparse points such as
// junctions) are neither entered nor loaded, folders deeper than
// kTextureSearchMaxDepth levels below folder are not entered, and paths that
// would not fit kPathSize are passed over. Outside Windows the file is
// loaded (and its source path kept) under the name as it is spelled on disk;
// on Windows under the folder found plus fileName as asked. The bitmap's name
// is fileName's base name as asked on every system.
int ConvFindTextureFile(ConvTables& tables, FbxFileTexture* texture, const char* folder, const char* fileName);
