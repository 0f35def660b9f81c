// Collision exports of scenes built in memory, for the track tests: a scratch
// folder, an object table made the way a front end makes it, the export run
// with the log captured, and the file read back.
#pragma once

#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/trp_file.h"
#include "core/scene.h"
#include "fixtures/scene_fixture.h"

namespace fixture {

struct CollisionRun {
  ScratchDir dir;
  ObjectTable table;
  ExportScene scene;
  ExportOptions options;

  CollisionRun();
  ~CollisionRun();
  CollisionRun(const CollisionRun&) = delete;
  CollisionRun& operator=(const CollisionRun&) = delete;

  // Adds an object (MakeObject) and returns it; valid until the next Add.
  ExportObject& Add(const std::string& name, const std::vector<Vec3>& vertices = {},
                    const std::vector<Corners>& triangles = {});
  // Runs CollisionExport to dir/name with the log captured (cleared first).
  int Run(const std::string& name = "track.trp");
  // Reads dir/name back; the reader's problem, "" when well-formed.
  std::string Read(TrpFile& file, const std::string& name = "track.trp") const;
  // The code of the last "Track Code: " line, "" when none was logged.
  static std::string LoggedCode();
};

// A world matrix that moves by (x, y, z).
Mat44 Translation(float x, float y, float z);

// A unit quad in the plane y = 0 at (x, z), two triangles: vertices
// (x, 0, z), (x + 1, 0, z), (x + 1, 0, z + 1), (x, 0, z + 1).
std::vector<Vec3> QuadVertices(float x, float z);
extern const std::vector<Corners> kQuadTriangles;

}  // namespace fixture
