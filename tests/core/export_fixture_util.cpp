/*
 * Builds per-animation samples and child lists on export objects with MemAlloc, and decodes
 * little-endian integers, floats and fixed-width names from exported bytes. AddSamples and
 * FreeSamples pair up: the count passed to FreeSamples must match the number of entries AddSamples
 * allocated.
 */
#include "export_fixture.h"

#include <cstdio>
#include <cstring>

#include "scene_fixture.h"
#include "support/memory.h"

namespace fixture {

void AddSamples(ExportObject& object, const std::vector<int>& sampleCounts, float base) {
  int animations = static_cast<int>(sampleCounts.size());
  if (animations == 0) return;
  object.weights = static_cast<float*>(MemAlloc(animations * static_cast<int>(sizeof(float))));
  object.samples = static_cast<Mat44**>(MemAlloc(animations * static_cast<int>(sizeof(Mat44*))));
  for (int a = 0; a < animations; ++a) {
    object.weights[a] = 1.0f;
    // Set to null before the count check, so a skipped animation leaves a null entry.
    object.samples[a] = nullptr;
    if (sampleCounts[a] <= 0) continue;
    object.samples[a] = static_cast<Mat44*>(MemAlloc(sampleCounts[a] * static_cast<int>(sizeof(Mat44))));
    for (int k = 0; k < sampleCounts[a]; ++k) {
      Mat44 m = Identity();
      float t = base + static_cast<float>(k);
      // Indices 3, 7 and 11 hold the move. With base 1, sample 0 moves by (1, 2, 3) and sample 1
      // by (2, 4, 6).
      m.m[3] = t;
      m.m[7] = 2.0f * t;
      m.m[11] = 3.0f * t;
      object.samples[a][k] = m;
    }
  }
}

void FreeSamples(ExportObject& object, int animationCount) {
  if (object.samples == nullptr) return;
  for (int a = 0; a < animationCount; ++a) MemFree(object.samples[a]);
  MemFree(object.samples);
  object.samples = nullptr;
}

void SetChildren(std::vector<ExportObject>& objects, int parent, const std::vector<int>& children) {
  ExportObject& p = objects[static_cast<size_t>(parent)];
  // Any previous child list is released before the new one replaces it.
  MemFree(p.children);
  p.childCount = static_cast<int>(children.size());
  p.children = static_cast<int*>(MemAlloc(p.childCount * static_cast<int>(sizeof(int))));
  for (size_t i = 0; i < children.size(); ++i) {
    p.children[i] = children[i];
    // Indices outside the table are still stored in the list but mark no child.
    if (children[i] < 0 || static_cast<size_t>(children[i]) >= objects.size()) continue;  // broken on purpose
    objects[static_cast<size_t>(children[i])].hasParent = 1;
    objects[static_cast<size_t>(children[i])].parentIndex = parent;
  }
}

Animation MakeAnimation(const std::string& name, int sampleCount) {
  Animation animation;
  std::memset(&animation, 0, sizeof animation);
  // Copying at most kNameSize - 1 bytes into the zeroed record keeps the name terminated.
  std::strncpy(animation.name, name.c_str(), kNameSize - 1);
  animation.sampleCount = sampleCount;
  return animation;
}

int32_t ReadI32(const std::vector<unsigned char>& bytes, size_t offset) {
  uint32_t v = 0;
  // Byte i lands in bits 8i, so the first byte is least significant; at() throws std::out_of_range
  // past the end.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + static_cast<size_t>(i))) << (8 * i);
  return static_cast<int32_t>(v);
}

float ReadF32(const std::vector<unsigned char>& bytes, size_t offset) {
  uint32_t bits = static_cast<uint32_t>(ReadI32(bytes, offset));
  float f;
  // memcpy reinterprets the four bytes as a float without changing them.
  std::memcpy(&f, &bits, 4);
  return f;
}

std::string ReadName(const std::vector<unsigned char>& bytes, size_t offset, size_t field) {
  std::string name;
  // Stops at the first zero byte or after field bytes, whichever comes first.
  for (size_t i = 0; i < field && bytes.at(offset + i) != 0; ++i) name.push_back(static_cast<char>(bytes[offset + i]));
  return name;
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A path that cannot be opened writes nothing and reports nothing.
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace fixture
