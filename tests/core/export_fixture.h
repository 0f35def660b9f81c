// Animations, hierarchies and file bytes for the tests of the export entry,
// the dispatcher and the animation file. Arrays come from MemAlloc, as a
// front end makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"

namespace fixture {

// Gives the object a weights array (1.0 each) and, for every animation a with
// sampleCounts[a] > 0, sample matrices: sample k is the identity moved by
// (base + k, 2 (base + k), 3 (base + k)). An entry of 0 leaves that
// animation's pointer null.
void AddSamples(ExportObject& object, const std::vector<int>& sampleCounts, float base);
// Releases the samples (animationCount pointers) of the object.
void FreeSamples(ExportObject& object, int animationCount);
// Makes children the child list of parent (parent index and has parent set
// on each child that is in the table; others are listed all the same).
void SetChildren(std::vector<ExportObject>& objects, int parent, const std::vector<int>& children);

// An animation record named name with sampleCount samples.
Animation MakeAnimation(const std::string& name, int sampleCount);

// Little-endian reads of a file's bytes at a byte offset.
int32_t ReadI32(const std::vector<unsigned char>& bytes, size_t offset);
float ReadF32(const std::vector<unsigned char>& bytes, size_t offset);
std::string ReadName(const std::vector<unsigned char>& bytes, size_t offset, size_t field);

// Writes text to path.
void WriteText(const std::string& path, const std::string& text);

}  // namespace fixture
