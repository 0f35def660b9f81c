// A reader of .anm animation files for tests: every animation with its
// tracks and keys, checked against the file's length.
#pragma once

#include <string>
#include <vector>

// An animation file (.anm) read back.
struct AnmKey {
  float rotation[4];     // x, y, z, w
  float translation[3];
};
struct AnmTrack {
  std::string name;
  std::vector<AnmKey> keys;
  float weight;
};
struct AnmAnimation {
  std::string name;
  int sampleCount;
  std::vector<AnmTrack> tracks;
};
// "" and the animations of a well-formed file, else what is wrong with it.
std::string AnmReadFile(const std::string& path, std::vector<AnmAnimation>& animations);
