/*
 * Reads host materials into Material records and loads their bitmap textures into the shared
 * bitmap table. PluginReadMaterial asks each slot through PluginAddBitmapFromTexmap, which finds
 * the map's file with FindTextureFilename. It then reuses a bitmap of the same name or loads the
 * file in place at the table's end. Material records refer to bitmaps 1-based, with 0 meaning
 * none.
 */
#include "plugin/plugin_material.h"

#include <cstring>

#include "core/bitmap/bitmap_load.h"
#include "core/scene_setup.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_tables.h"

namespace {

bool IsBitmapTexture(Texmap* map) { return map && map->ClassID() == kClassBitmapTexture; }

void Store(FindTextureFilename& finder, const char* name) {
  if (!name) name = "";
  const size_t length = std::strlen(name);
  // The name and its terminating zero must both fit, so at most sizeof name - 1 characters are
  // kept.
  if (length >= sizeof finder.name) {
    finder.name[0] = '\0';
    finder.tooLong = true;
    return;
  }
  // The zero is copied too. tooLong is cleared, so a later report that fits replaces an earlier
  // one that was too long.
  std::memcpy(finder.name, name, length + 1);
  finder.tooLong = false;
}

// Appends a material record (the table doubles when full).
int AppendMaterial(const Material& record) {
  PluginSceneTables& tables = PluginTables();
  // On failure nothing is appended and materialCount is unchanged.
  if (SceneGrowTable(tables.materials, tables.materialCapacity, tables.materialCount) != 0) {
    PluginLogMessage("ERROR: out of memory while reading materials");
    return 1;
  }
  tables.materials[tables.materialCount++] = record;
  return 0;
}

}  // namespace

#if QVT_MAX_ASSETS
void PluginRecordTextureAsset(FindTextureFilename& finder, const AssetUser& asset) {
  Store(finder, asset.GetFullFilePath().data());
}
void FindTextureFilename::RecordAsset(const AssetUser& asset) { PluginRecordTextureAsset(*this, asset); }
#else
void PluginRecordTextureName(FindTextureFilename& finder, const char* name) { Store(finder, name); }
void FindTextureFilename::RecordName(const char* name) { PluginRecordTextureName(*this, name); }
#endif

int PluginAddBitmapFromTexmap(Texmap* map, TimeValue, int excluded) {
  if (!map) return 0;
  PluginSceneTables& tables = PluginTables();
  const char* mapName = map->GetMapName();
  if (!mapName) mapName = "";
  FindTextureFilename finder;
  map->EnumAuxFiles(finder, kFileEnumAll);
  if (finder.tooLong) {
    // A path the loader could not open whole is not cut into another one.
    PluginLogMessage("ERROR: bitmap %s is invalid or non-existent.", mapName);
    return 0;
  }
  if (finder.name[0] == '\0') {
    PluginLogMessage("ERROR: bitmap %s not found.", mapName);
    return 0;
  }
  const char* path = finder.name;
  char name[kNameSize];
  BitmapNameOfPath(name, path);
  // excluded is range-checked before indexing; for example, excluded 2 compares with bitmaps[1]. A
  // match returns 0, not that index.
  if (excluded > 0 && excluded <= tables.bitmapCount && std::strcmp(name, tables.bitmaps[excluded - 1].name) == 0) {
    return 0;
  }
  // The search is by bitmap name, not by path, so files of the same name in different folders
  // share the first record.
  for (int i = 0; i < tables.bitmapCount; ++i) {
    if (std::strcmp(name, tables.bitmaps[i].name) == 0) return i + 1;
  }
  if (SceneGrowTable(tables.bitmaps, tables.bitmapCapacity, tables.bitmapCount) != 0) {
    PluginLogMessage("ERROR: out of memory while loading bitmap %s", path);
    return 0;
  }
  // The record is filled in place at the current count, and the count rises only after a
  // successful load.
  Bitmap& record = tables.bitmaps[tables.bitmapCount];
  const int result = BitmapLoad(&record, path);
  if (result == 0) {
    SceneCopyName(record.sourcePath, path);
    // The UV channel comes from the first map that loaded this file; later maps of the same name
    // reuse the record and its channel.
    record.uvChannel = map->GetMapChannel();
    // The new count is also the new record's 1-based index.
    return ++tables.bitmapCount;
  }
  // Not counted: the record is cleared for the next load (a size that is not
  // a power of two leaves the name behind, which must not be matched).
  PluginFreeBitmap(&record);
  std::memset(&record, 0, sizeof(record));
  // Codes 2 and 3 are told apart; every other nonzero code is reported as unreadable.
  if (result == 2) {
    PluginLogMessage("ERROR: bitmap %s is not power of 2.", path);
  } else if (result == 3) {
    PluginLogMessage("ERROR: out of memory while reading bitmap %s", path);
  } else {
    PluginLogMessage("ERROR: bitmap %s is invalid or non-existent.", path);
  }
  return 0;
}

int PluginReadMaterial(Mtl* m, TimeValue t) {
  Material record;
  std::memset(&record, 0, sizeof(record));
  if (m) {
    Texmap* diffuse = m->GetSubTexmap(kMapDiffuse);
    if (IsBitmapTexture(diffuse)) {
      // Both colours stay white whenever the slot holds a bitmap texture, even if its load fails
      // and diffuseBitmap stays 0.
      for (int c = 0; c < 3; ++c) record.color1[c] = record.color2[c] = 1.0f;
      record.diffuseBitmap = PluginAddBitmapFromTexmap(diffuse, t, 0);
    } else {
      const Color ambient = m->GetAmbient(0, 0);
      const Color diffuseColor = m->GetDiffuse(0, 0);
      record.color1[0] = ambient.r, record.color1[1] = ambient.g, record.color1[2] = ambient.b;
      record.color2[0] = diffuseColor.r, record.color2[1] = diffuseColor.g, record.color2[2] = diffuseColor.b;
    }
    Texmap* opacity = m->GetSubTexmap(kMapOpacity);
    if (IsBitmapTexture(opacity)) record.opacityBitmap = PluginAddBitmapFromTexmap(opacity, t, record.diffuseBitmap);
    Texmap* specular = m->GetSubTexmap(kMapShininessStrength);
    if (IsBitmapTexture(specular)) record.specularBitmap = PluginAddBitmapFromTexmap(specular, t, 0);
    // The shininess slot is tried only when the strength slot gave no bitmap, including when its
    // load failed.
    if (record.specularBitmap == 0) {
      specular = m->GetSubTexmap(kMapShininess);
      if (IsBitmapTexture(specular)) record.specularBitmap = PluginAddBitmapFromTexmap(specular, t, 0);
    }
  }
  // A null m still appends a zeroed record, so each call adds exactly one record on success.
  return AppendMaterial(record);
}

int PluginAddWireColorMaterial(DWORD wireColor) {
  Material record;
  std::memset(&record, 0, sizeof(record));
  // The low byte is red: for example, 0x000080FF gives red 1, green 128/255 ≈ 0.502 and blue 0.
  const float red = static_cast<float>(wireColor & 0xFF) / 255.0f;
  const float green = static_cast<float>((wireColor >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>((wireColor >> 16) & 0xFF) / 255.0f;
  record.color1[0] = record.color2[0] = red;
  record.color1[1] = record.color2[1] = green;
  record.color1[2] = record.color2[2] = blue;
  return AppendMaterial(record);
}
