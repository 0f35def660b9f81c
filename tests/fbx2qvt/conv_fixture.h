// Helpers for the converter tests: small FBX scenes written as ASCII FBX 7.4
// text, standard output captured around a call, and the converter's tables
// built by hand.
#pragma once

#include <string>
#include <vector>

#include "core/scene.h"

struct FixtureNode {
  std::string name;
  int parent = -1;                  // index of an earlier node; -1: the scene root
  std::string attribute = "Null";   // "Null", "LimbNode", "Mesh" (a one-triangle mesh) or "" (none)
  double translation[3] = {0, 0, 0};
  double rotation[3] = {0, 0, 0};   // degrees, X then Y then Z
  double scaling[3] = {1, 1, 1};
};

// An ASCII FBX 7.4 scene with the nodes in their order (children in the order
// they are listed) and the given centimetres per unit.
std::string FixtureFbxText(const std::vector<FixtureNode>& nodes, double unitScaleFactor = 1.0);
// Writes text to path.
void FixtureWriteText(const std::string& path, const std::string& text);

// Standard output written while the capture is active.
void FixtureCaptureStdout();
std::string FixtureCapturedStdout();

// Lines of text split at '\n' (a last line without a break is kept).
std::vector<std::string> FixtureLines(const std::string& text);

// The converter state the tests of one program read and fill (zero-filled at
// the start; each test releases what it made).
struct ConvSceneState;
ConvSceneState& FixtureState();

// Fresh converter tables (FixtureState().tables released first) with one object
// per entry: name, parent name, world matrix with the translation given.
struct FixtureObject {
  std::string name;
  std::string parentName;
  Vec3 position{0, 0, 0};
};
void FixtureSetObjects(const std::vector<FixtureObject>& objects);
