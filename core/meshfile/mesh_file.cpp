/*
 * Writes a scene as a plain mesh file: the output name with the "qvt" extension, the magic, the
 * scene as part 0, then the bitmap count and records, with no part table or trailer.
 */
#include "core/meshfile/mesh_file.h"

#include "core/bitmap/bitmap_write.h"
#include "core/log.h"
#include "core/meshfile/mesh_part.h"
#include "core/output_file.h"

static_assert(kPathSize == kOutputNameMax, "output names and paths share one limit");

int MeshFileName(char (&name)[kPathSize + 1], const char* outputPath) {
  return OutputFormName(name, outputPath, "qvt", nullptr);
}

int MeshWriteFile(const ExportScene& scene, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  char name[kOutputNameMax + 1];
  if (OutputFormName(name, outputPath, "qvt", log) != 0) return 1;
  OutputFile file;
  if (OutputFileOpen(file, name, log) != 0) return 1;
  // The literal's terminating zero is the fourth magic byte.
  OutputWriteBytes(file, "QVT", 4);
  MeshPart body;
  MeshPartFromScene(body, scene);
  MeshWritePart(file, body);
  // A null bitmap list or a count below one writes a count of zero and no records.
  const int bitmaps = scene.bitmaps != nullptr && scene.bitmapCount > 0 ? scene.bitmapCount : 0;
  OutputWriteI32(file, bitmaps);
  for (int b = 0; b < bitmaps; ++b) BitmapWrite(file, scene.bitmaps[b]);
  return OutputFileClose(file);
}
