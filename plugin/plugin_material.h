// Materials and textures of the host scene: Material records appended to the
// material table of PluginTables() and Bitmap records loaded into its bitmap
// table (BitmapLoad, with the texture's side files).
#pragma once

#include "core/scene.h"
#include "platform/max/maxsdk.h"

// Receives the image file a bitmap texture reports: each report replaces the
// one before, so the last wins. 3ds Max 2010 builds keep the asset's resolved
// full path, earlier builds the name as the map holds it. A file name longer
// than the buffer holds is kept as too long (name empty, tooLong set) rather
// than cut into the name of another file.
class FindTextureFilename
#if QVT_MAX_ASSETS
    : public AssetEnumCallback
#else
    : public NameEnumCallback
#endif
{
 public:
#if QVT_MAX_ASSETS
  void RecordAsset(const AssetUser& asset) override;
#else
  void RecordName(const char* name) override;
#endif
  char name[kPathSize] = {};
  bool tooLong = false;
};
#if QVT_MAX_ASSETS
void PluginRecordTextureAsset(FindTextureFilename& finder, const AssetUser& asset);
#else
void PluginRecordTextureName(FindTextureFilename& finder, const char* name);
#endif

// The 1-based bitmap of a bitmap texture map, or 0:
// - the map's file as it reports it (FindTextureFilename over its files,
//   flags kFileEnumAll); none: "ERROR: bitmap %s not found." with the map's
//   name, 0;
// - the bitmap name of that file (its name without folder and last
//   extension, BitmapNameOfPath) equal, byte for byte, to that of bitmap
//   excluded (1-based; 0 none): 0, so an opacity map of the diffuse map's
//   file adds nothing;
// - a bitmap of that name already in the table: its index + 1;
// - else the file is loaded into the next record (BitmapLoad; the table
//   doubles when full) with its source path and the map's channel as UV
//   channel, and the new count is returned. A file that cannot be read logs
//   "ERROR: bitmap %s is invalid or non-existent.", one whose size is not a
//   power of two "ERROR: bitmap %s is not power of 2." (with the path), one
//   that memory ran out for "ERROR: out of memory while reading bitmap %s"
//   (the export then fails), and 0 is returned; the record is then cleared and reused by the next load.
// t is not used (the host's file is the same at every time).
int PluginAddBitmapFromTexmap(Texmap* map, TimeValue t, int excluded);

// Appends one material read from m at time t (the table doubles when full):
// - a bitmap texture in slot kMapDiffuse: both colours (1, 1, 1) and that
//   diffuse bitmap; otherwise the first colour is m's ambient and the second
//   its diffuse colour (sub-material 0, front face);
// - a bitmap texture in slot kMapOpacity: the opacity bitmap, excluding the
//   diffuse bitmap's file;
// - a bitmap texture in slot kMapShininessStrength, else in kMapShininess:
//   the specular bitmap;
// flags 0. Returns 0; 1 when memory ran out ("ERROR: " logged, nothing
// appended).
int PluginReadMaterial(Mtl* m, TimeValue t);

// Appends one material with both colours the wire colour 0x00BBGGRR (each
// byte / 255), flags 0 and no bitmaps. Returns 0; 1 when memory ran out.
int PluginAddWireColorMaterial(DWORD wireColor);
