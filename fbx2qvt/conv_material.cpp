/*
 * Appends a node's FBX materials to the shared material table and turns their file textures into
 * bitmap numbers. ConvReadNodeMaterials grows the table to the exact count needed, then fills each
 * new record in place through ReadMaterial. ReadMaterial sets both colours white, picks the
 * diffuse, opacity and specular bitmaps from material properties with fallbacks, and takes a
 * Lambert's diffuse colour only when no diffuse bitmap was found.
 */
#include "fbx2qvt/conv_material.h"

#include <cstring>

#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_texture.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

namespace {

// The file texture on a material property; null when the property is not
// valid, has no texture, or its first texture is not a file texture (a
// layered texture, say).
FbxFileTexture* PropertyFileTexture(const FbxSurfaceMaterial& material, const char* property) {
  FbxProperty p = material.FindProperty(property);
  if (!p.IsValid()) return nullptr;
  return FbxCast<FbxFileTexture>(p.GetSrcObject<FbxTexture>(0));
}

void ReadMaterial(ConvSceneState& state, const FbxSurfaceMaterial* source, Material& out) {
  for (int c = 0; c < 3; ++c) {
    out.color1[c] = 1.0f;
    out.color2[c] = 1.0f;
  }
  // A null material keeps the white colours and no bitmaps, since the caller zeroed the record.
  if (!source) return;
  const FbxSurfaceMaterial& m = *source;
  if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sDiffuse)) {
    out.diffuseBitmap = ConvAddBitmapFromTexture(state, t, 0);
  }
  if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sTransparentColor)) {
    out.opacityBitmap = ConvAddBitmapFromTexture(state, t, out.diffuseBitmap);
  }
  // TransparencyFactor is consulted only when TransparentColor gave no bitmap; bitmap number 0
  // means none.
  if (out.opacityBitmap == 0) {
    if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sTransparencyFactor)) {
      out.opacityBitmap = ConvAddBitmapFromTexture(state, t, out.diffuseBitmap);
    }
  }
  if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sSpecular)) {
    out.specularBitmap = ConvAddBitmapFromTexture(state, t, 0);
  }
  if (out.specularBitmap == 0) {
    if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sSpecularFactor)) {
      out.specularBitmap = ConvAddBitmapFromTexture(state, t, 0);
    }
  }
  if (out.specularBitmap == 0) {
    if (FbxFileTexture* t = PropertyFileTexture(m, FbxSurfaceMaterial::sShininess)) {
      out.specularBitmap = ConvAddBitmapFromTexture(state, t, 0);
    }
  }
  // A Phong is a Lambert too. A textured material shows its texture
  // unchanged, so its colours stay white.
  const FbxSurfaceLambert* lambert = FbxCast<const FbxSurfaceLambert>(source);
  if (out.diffuseBitmap == 0 && lambert) {
    FbxDouble3 diffuse = lambert->Diffuse.Get();
    double factor = lambert->DiffuseFactor.Get();
    for (int c = 0; c < 3; ++c) {
      // Example: diffuse (0.8, 0.4, 0.2) with factor 0.5 gives both colours (0.4, 0.2, 0.1).
      out.color2[c] = static_cast<float>(diffuse[c] * factor);
      out.color1[c] = out.color2[c];
    }
  }
}

}  // namespace

int ConvReadNodeMaterials(ConvSceneState& state, FbxNode* node, int& base) {
  ConvTables& tables = state.tables;
  base = tables.materialCount;
  int count = node->GetMaterialCount();
  // Summed in long long so that a large material count cannot overflow int; base 10 and count 3
  // need 13 records.
  long long need = static_cast<long long>(base) + count;
  if (need > tables.materialCapacity) {
    long long bytes = need * static_cast<long long>(sizeof(Material));
    // A byte count beyond the int range is treated as a failed allocation rather than passed on
    // truncated.
    void* grown = bytes <= 0x7FFFFFFF ? MemRealloc(tables.materials, static_cast<int>(bytes)) : nullptr;
    if (!grown) {
      ConvLogMessage("ERROR: out of memory while reading the materials of %s", node->GetName());
      return 1;
    }
    tables.materials = static_cast<Material*>(grown);
    // Only the records past the old capacity are zeroed; existing records keep their data.
    std::memset(tables.materials + tables.materialCapacity, 0,
                static_cast<size_t>(need - tables.materialCapacity) * sizeof(Material));
    tables.materialCapacity = static_cast<int>(need);
  }
  for (int j = 0; j < count; ++j) {
    // The record is read in place: texture loading does not touch the
    // material table.
    Material& record = tables.materials[base + j];
    std::memset(&record, 0, sizeof(record));
    ReadMaterial(state, node->GetMaterial(j), record);
    // Raised per record, so the count covers exactly the records filled so far.
    ++tables.materialCount;
  }
  return 0;
}
