// The 56-byte material record of the mesh and bitmap files, field by field in
// file order (little-endian): flags u32, color1 3 x f32, color2 3 x f32,
// reserved 4 x u32, then the diffuse, opacity and specular bitmap numbers as
// i32 (1-based, 0 none). One reader and one writer, so that every file that
// carries the record lays it out alike.
#pragma once

#include "core/meshfile/mesh_input.h"
#include "core/output_file.h"
#include "core/scene.h"

// Reads one record into material. Returns input.failed (0, or 1 once the
// reader has failed; the fields read after a failure are zeros).
int MaterialRecordRead(MeshInput& input, Material& material);
// Writes one record to file (errors are kept by the file, as for every write).
void MaterialRecordWrite(OutputFile& file, const Material& material);
