#include "fbx2qvt/conv_hierarchy.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "fbx2qvt/conv_layer.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "support/memory.h"

namespace {

struct TwistBone {
  const char* name;
  const char* parent;
};

const TwistBone kTwistBones[] = {
    {"Bip01 LUpArmTwist", "Bip01 L UpperArm"}, {"Bip01 L ForeTwist", "Bip01 L Forearm"},
    {"Bip01 RUpArmTwist", "Bip01 R UpperArm"}, {"Bip01 R ForeTwist", "Bip01 R Forearm"},
    {"Bip01 LThighTwist", "Bip01 L Thigh"},    {"Bip01 RThighTwist", "Bip01 R Thigh"},
};

// The object's whole name: the node's name as the file gives it (the object
// name field may have cut it).
const char* FullName(const ConvTables& tables, int i) {
  return tables.sources[i].name ? tables.sources[i].name : tables.objects[i].name;
}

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

// (a, k) sample arrays of an object: present only after animation sampling.
bool HasSamples(const ConvTables& tables, int i) {
  return tables.animationCount > 0 && tables.animations && tables.objects[i].samples &&
         tables.sources[i].animationMatrices;
}

}  // namespace

int ConvLinkHierarchy(ConvSceneState& state) {
  ConvTables& tables = state.tables;
  const int count = tables.objectCount;

  // The first object of each whole name; later objects of the same name are
  // never found, so children always attach to the first of equal names.
  std::unordered_map<std::string, int> firstOfName;
  firstOfName.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) firstOfName.emplace(FullName(tables, i), i);

  TreeSets trees(count);
  for (int i = 0; i < count; ++i) {
    ExportObject& object = tables.objects[i];
    SourceNode& source = tables.sources[i];
    object.localMatrix = object.worldMatrix;
    if (HasSamples(tables, i)) {
      for (int a = 0; a < tables.animationCount; ++a) {
        if (!object.samples[a] || !source.animationMatrices[a]) continue;
        for (int k = 0; k < tables.animations[a].sampleCount; ++k) {
          object.samples[a][k] = source.animationMatrices[a][k];
        }
      }
    }

    const char* parentName = source.parentName ? source.parentName : "";
    for (const TwistBone& twist : kTwistBones) {
      if (ConvSameTextIgnoringCase(object.name, twist.name)) {
        parentName = twist.parent;
        break;
      }
    }
    if (parentName[0] == '\0' || std::strcmp(parentName, "RootNode") == 0) continue;

    auto found = firstOfName.find(parentName);
    int p = found == firstOfName.end() ? -1 : found->second;
    if (p < 0 || trees.Find(p) == trees.Find(i)) {
      ConvLogMessage("WARNING: parent %s of object %s not found", parentName, object.name);
      continue;
    }
    trees.up[static_cast<size_t>(trees.Find(i))] = trees.Find(p);

    object.hasParent = 1;
    object.parentIndex = p;
    Mat44 inverse;
    Mat44InvertRigid(inverse, tables.objects[p].worldMatrix);
    Mat44Multiply(object.localMatrix, inverse, object.worldMatrix);
    if (HasSamples(tables, i) && tables.sources[p].animationMatrices) {
      for (int a = 0; a < tables.animationCount; ++a) {
        const Mat44* parentSamples = tables.sources[p].animationMatrices[a];
        if (!object.samples[a] || !source.animationMatrices[a] || !parentSamples) continue;
        for (int k = 0; k < tables.animations[a].sampleCount; ++k) {
          Mat44InvertRigid(inverse, parentSamples[k]);
          Mat44Multiply(object.samples[a][k], inverse, source.animationMatrices[a][k]);
        }
      }
    }
  }

  // Child lists in ascending order: counted first, then filled in table order.
  for (int i = 0; i < count; ++i) {
    const ExportObject& object = tables.objects[i];
    if (object.hasParent) ++tables.objects[object.parentIndex].childCount;
  }
  for (int c = 0; c < count; ++c) {
    ExportObject& parent = tables.objects[c];
    if (parent.childCount == 0) continue;
    parent.children = MemAllocZeroed<int>(parent.childCount);
    if (!parent.children) {
      ConvLogMessage("ERROR: out of memory while linking the hierarchy");
      for (int j = 0; j < c; ++j) {
        MemFree(tables.objects[j].children);
        tables.objects[j].children = nullptr;
      }
      for (int j = 0; j < count; ++j) tables.objects[j].childCount = 0;
      return 1;
    }
    parent.childCount = 0;
  }
  for (int i = 0; i < count; ++i) {
    const ExportObject& object = tables.objects[i];
    if (!object.hasParent) continue;
    ExportObject& parent = tables.objects[object.parentIndex];
    parent.children[parent.childCount++] = i;
  }
  return 0;
}
