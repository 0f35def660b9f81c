/*
 * Runs collision exports over scenes built in memory. The constructor zeroes the scene and options
 * before setting the collision type and its scales. Run points the scene at the object table,
 * routes logging into the capture and exports. Read and LoggedCode then inspect the file and the
 * captured log.
 */
#include "track/collision_fixture.h"

#include <cstring>

#include "common/log_capture.h"
#include "core/log.h"
#include "track/collision/collision_export.h"
#include "track/track_data.h"

namespace fixture {

// Splits the QuadVertices quad along its diagonal from (x, 0, z) to (x + 1, 0, z + 1).
const std::vector<Corners> kQuadTriangles = {{0, 1, 2}, {0, 2, 3}};

CollisionRun::CollisionRun() {
  // Zeroing first leaves every field not set below at zero.
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  options.type = kExportCollision;
  options.scaling = 1.0f;
  options.mergeDistance = 1e-4f;
  scene.unitScale = 1.0f;
  LogCaptureClear();
}

CollisionRun::~CollisionRun() { TrackDataRelease(scene); }

ExportObject& CollisionRun::Add(const std::string& name, const std::vector<Vec3>& vertices,
                                const std::vector<Corners>& triangles) {
  table.objects.push_back(MakeObject(name, vertices, triangles));
  return table.objects.back();
}

int CollisionRun::Run(const std::string& name) {
  // Refreshed on each Run because Add's push_back may move the table's storage.
  scene.objectCount = table.count();
  scene.objects = table.data();
  CoreSetLogFunction(LogCaptureMessage);
  // Cleared so that log counts cover only this export.
  LogCaptureClear();
  return CollisionExport(scene, options, dir.File(name).c_str());
}

std::string CollisionRun::Read(TrpFile& file, const std::string& name) const {
  return TrpReadFile(dir.File(name), file);
}

std::string CollisionRun::LoggedCode() {
  const std::string prefix = "Track Code: ";
  std::string code;
  for (const std::string& line : LogCaptureLines()) {
    // Keeps matching lines as they come, so the last "Track Code: " line wins.
    if (line.rfind(prefix, 0) == 0) code = line.substr(prefix.size());
  }
  return code;
}

Mat44 Translation(float x, float y, float z) {
  Mat44 m = Identity();
  // The first three rows end at m[3], m[7] and m[11], which hold the move.
  m.m[3] = x;
  m.m[7] = y;
  m.m[11] = z;
  return m;
}

std::vector<Vec3> QuadVertices(float x, float z) {
  return {V(x, 0, z), V(x + 1, 0, z), V(x + 1, 0, z + 1), V(x, 0, z + 1)};
}

}  // namespace fixture
