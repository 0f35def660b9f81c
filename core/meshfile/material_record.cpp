#include "core/meshfile/material_record.h"

int MaterialRecordRead(MeshInput& input, Material& material) {
  // The reader fails once and then returns zeros, so the fields are read
  // without a check each and the state is tested at the end.
  MeshInputU32(input, material.flags);
  MeshInputF32s(input, material.color1, 3);
  MeshInputF32s(input, material.color2, 3);
  for (uint32_t& word : material.reserved) MeshInputU32(input, word);
  MeshInputI32(input, material.diffuseBitmap);
  MeshInputI32(input, material.opacityBitmap);
  MeshInputI32(input, material.specularBitmap);
  return input.failed;
}

void MaterialRecordWrite(OutputFile& file, const Material& material) {
  OutputWriteU32(file, material.flags);
  OutputWriteF32s(file, material.color1, 3);
  OutputWriteF32s(file, material.color2, 3);
  for (uint32_t word : material.reserved) OutputWriteU32(file, word);
  OutputWriteI32(file, material.diffuseBitmap);
  OutputWriteI32(file, material.opacityBitmap);
  OutputWriteI32(file, material.specularBitmap);
}
