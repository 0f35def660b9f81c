// Helpers for the end-to-end tests of fbx2qvt over real FBX files: running
// the program's entry in-process, reading reference .obj files and the
// program's .anm output, the world-space positions of a .qvt, and comparing
// point sets.
#pragma once

#include <string>
#include <vector>

#include "common/anm_file.h"
#include "common/qvt_file.h"

struct E2ePoint {
  double x, y, z;
};

// The FBX test scenes: every .fbx of tests/data/fbx, full paths sorted by
// file name.
std::vector<std::string> E2eSceneFiles();
// tests/data/fbx/<name>.
std::string E2eDataFile(const std::string& name);
// The file name without folder.
std::string E2eFileName(const std::string& path);

// One run of the program's entry (ConvMain) with these arguments after the
// program name; standard output is captured.
struct E2eRun {
  int exitCode;
  std::vector<std::string> log;
  int Count(const std::string& prefix) const;  // lines that begin with prefix
};
E2eRun E2eRunProgram(const std::vector<std::string>& arguments);

// Vertex positions ("v x y z") of a Wavefront .obj file; empty when the file
// cannot be read.
std::vector<E2ePoint> E2eReadObj(const std::string& path);

// Metres per scene unit as the converter computes it (centimetres per unit
// narrowed to f32, times 0.01); 0 when the file cannot be imported.
float E2eUnitScale(const std::string& fbxPath);

// The vertices of every object of the file's first body in world space and in
// the FBX file's own units: the object's local matrices composed up its
// parents, applied to its vertices, the mirror in z undone and the unit scale
// divided out.
std::vector<E2ePoint> E2eQvtWorldPositions(const QvtFile& file, float unitScale);

// The greatest distance from a point of a to the nearest point of b, and from
// b to a (the Hausdorff distance); infinity when one set is empty and the
// other is not.
double E2ePointSetDistance(const std::vector<E2ePoint>& a, const std::vector<E2ePoint>& b);
// The length of the diagonal of the points' bounding box.
double E2eSize(const std::vector<E2ePoint>& points);

// An animation file (.anm) read back (common/anm_file.h).
using E2eKey = AnmKey;
using E2eTrack = AnmTrack;
using E2eAnimation = AnmAnimation;
inline std::string E2eReadAnm(const std::string& path, std::vector<E2eAnimation>& animations) {
  return AnmReadFile(path, animations);
}
