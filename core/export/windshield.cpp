/*
 * Writes the .wss file of a scene's windows. WindshieldExport first bakes every object into world
 * space, then counts windows by name with WindshieldIsWindow, because the count heads the file. It
 * then writes one record per window. Each window's triangles are filtered twice with CornersValid:
 * once to count them, once to write them, so each record's count matches what follows it.
 */
#include "core/export/windshield.h"

#include <string>

#include "core/cleanup/bake.h"
#include "core/log.h"
#include "core/output_file.h"

namespace {

// Fixed byte width of each record's name.
constexpr int kWindowNameField = 100;

// True only when the vertex array exists and all three corners index into it.
bool CornersValid(const ExportObject& object, const Triangle& triangle) {
  for (int corner : triangle.corners) {
    if (corner < 0 || corner >= object.vertexCount) return false;
  }
  return object.vertices != nullptr;
}

}  // namespace

// Only the first kObjectNameSize characters are read. For example, "RearWindow_out" holds WINDOW
// and OUT, so it gives 0; "Windscreen" gives 1 through WIND.
int WindshieldIsWindow(const char* name) {
  std::string upper;
  for (int i = 0; i < kObjectNameSize && name[i] != '\0'; ++i) {
    char c = name[i];
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (upper.find("WINDSHIELD") != std::string::npos) return 1;
  if (upper.find("WINDOW") != std::string::npos) return upper.find("OUT") == std::string::npos ? 1 : 0;
  return upper.find("WIND") != std::string::npos ? 1 : 0;
}

int WindshieldExport(ExportScene& scene, const ExportOptions& /*options*/, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  // Must come before the writes, which copy the stored vertices as world positions.
  SceneBakeTransforms(scene.objects, scene.objectCount, 0);

  int windows = 0;
  for (int i = 0; i < scene.objectCount; ++i) windows += WindshieldIsWindow(scene.objects[i].name);

  char name[kOutputNameMax + 1];
  if (OutputFormName(name, outputPath, "wss", log) != 0) return 1;
  OutputFile file;
  if (OutputFileOpen(file, name, log) != 0) return 1;
  // The three letters and their terminating zero byte.
  OutputWriteBytes(file, "WSS", 4);
  OutputWriteI32(file, windows);
  for (int i = 0; i < scene.objectCount; ++i) {
    const ExportObject& object = scene.objects[i];
    if (!WindshieldIsWindow(object.name)) continue;
    const int triangles = object.triangles != nullptr ? object.triangleCount : 0;
    int valid = 0;
    for (int t = 0; t < triangles; ++t) valid += CornersValid(object, object.triangles[t]) ? 1 : 0;
    if (valid != triangles && log != nullptr) {
      log("WARNING: %d triangles of window %s name vertices it does not have; they are left out", triangles - valid,
          object.name);
    }
    OutputWriteName(file, object.name, kWindowNameField);
    OutputWriteI32(file, valid);
    for (int t = 0; t < triangles; ++t) {
      const Triangle& triangle = object.triangles[t];
      if (!CornersValid(object, triangle)) continue;
      for (int corner : triangle.corners) {
        const Vec3& p = object.vertices[corner];
        const float xyz[3] = {p.x, p.y, p.z};
        OutputWriteF32s(file, xyz, 3);
      }
    }
  }
  // The close decides the result.
  return OutputFileClose(file);
}
