#include "core/scene_link.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/memory.h"
#include "support/text.h"

namespace {

struct TwistBone {
  const char* name;
  const char* parent;
};

// Biped's twist bones hang below the node they twist with in the source
// scene's own way; the game wants them below the limb itself.
const TwistBone kTwistBones[] = {
    {"Bip01 LUpArmTwist", "Bip01 L UpperArm"}, {"Bip01 L ForeTwist", "Bip01 L Forearm"},
    {"Bip01 RUpArmTwist", "Bip01 R UpperArm"}, {"Bip01 R ForeTwist", "Bip01 R Forearm"},
    {"Bip01 LThighTwist", "Bip01 L Thigh"},    {"Bip01 RThighTwist", "Bip01 R Thigh"},
};

// Disjoint sets of the trees linked so far: linking a root i below p closes a
// loop exactly when p already hangs (somewhere) below i, i.e. in i's tree.
struct TreeSets {
  std::vector<int> up;
  explicit TreeSets(int count) : up(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) up[static_cast<size_t>(i)] = i;
  }
  int Find(int i) {
    while (up[static_cast<size_t>(i)] != i) {
      up[static_cast<size_t>(i)] = up[static_cast<size_t>(up[static_cast<size_t>(i)])];
      i = up[static_cast<size_t>(i)];
    }
    return i;
  }
};

}  // namespace

int SceneLinkHierarchy(int objectCount, ExportObject* objects, int animationCount, const Animation* animations,
                       const SceneLinkInput& input, LogCallback log) {
  const int count = objectCount;
  auto nameOf = [&](int i) {
    return input.names && input.names[i] ? input.names[i] : objects[i].name;
  };
  // Samples (a, k) of object i: present only after animation sampling.
  auto samplesOf = [&](int i) -> Mat44* const* {
    if (animationCount <= 0 || !animations || !objects[i].samples || !input.animationMatrices) return nullptr;
    return input.animationMatrices[i];
  };

  // The first object of each whole name; later objects of the same name are
  // never found, so children always attach to the first of equal names.
  std::unordered_map<std::string, int> firstOfName;
  firstOfName.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) firstOfName.emplace(nameOf(i), i);

  TreeSets trees(count);
  for (int i = 0; i < count; ++i) {
    ExportObject& object = objects[i];
    object.localMatrix = object.worldMatrix;
    Mat44* const* own = samplesOf(i);
    if (own) {
      for (int a = 0; a < animationCount; ++a) {
        if (!object.samples[a] || !own[a]) continue;
        for (int k = 0; k < animations[a].sampleCount; ++k) object.samples[a][k] = own[a][k];
      }
    }

    const char* parentName = input.parentNames && input.parentNames[i] ? input.parentNames[i] : "";
    for (const TwistBone& twist : kTwistBones) {
      if (TextEqualNoCase(object.name, twist.name)) {
        parentName = twist.parent;
        break;
      }
    }
    if (parentName[0] == '\0') continue;
    if (input.noParentName && std::strcmp(parentName, input.noParentName) == 0) continue;

    auto found = firstOfName.find(parentName);
    int p = found == firstOfName.end() ? -1 : found->second;
    if (p < 0 || trees.Find(p) == trees.Find(i)) {
      if (input.missingParent) input.missingParent(parentName, object.name);
      continue;
    }
    trees.up[static_cast<size_t>(trees.Find(i))] = trees.Find(p);

    object.hasParent = 1;
    object.parentIndex = p;
    Mat44 inverse;
    Mat44InvertRigid(inverse, objects[p].worldMatrix);
    Mat44Multiply(object.localMatrix, inverse, object.worldMatrix);
    Mat44* const* parentSamples = samplesOf(p);
    if (own && parentSamples) {
      for (int a = 0; a < animationCount; ++a) {
        if (!object.samples[a] || !own[a] || !parentSamples[a]) continue;
        for (int k = 0; k < animations[a].sampleCount; ++k) {
          Mat44InvertRigid(inverse, parentSamples[a][k]);
          Mat44Multiply(object.samples[a][k], inverse, own[a][k]);
        }
      }
    }
  }

  // Child lists in ascending order: counted first, then filled in table order.
  for (int i = 0; i < count; ++i) {
    if (objects[i].hasParent) ++objects[objects[i].parentIndex].childCount;
  }
  for (int c = 0; c < count; ++c) {
    ExportObject& parent = objects[c];
    if (parent.childCount == 0) continue;
    parent.children = MemAllocZeroed<int>(parent.childCount);
    if (!parent.children) {
      if (log) log("ERROR: out of memory while linking the hierarchy");
      for (int j = 0; j < c; ++j) {
        MemFree(objects[j].children);
        objects[j].children = nullptr;
      }
      for (int j = 0; j < count; ++j) objects[j].childCount = 0;
      return 1;
    }
    parent.childCount = 0;
  }
  for (int i = 0; i < count; ++i) {
    if (!objects[i].hasParent) continue;
    ExportObject& parent = objects[objects[i].parentIndex];
    parent.children[parent.childCount++] = i;
  }
  return 0;
}
