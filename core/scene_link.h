// The hierarchy of a front end's objects, linked by parent name after its
// scene walk; both front ends link the same way and differ only in what they
// hand in (names, a parent name meaning "none", the message of a missing
// parent).
#pragma once

#include <cstddef>
#include <vector>

#include "core/scene.h"

// Per object i of the table, from the front end's side records:
// - names[i]: the whole name to match parent names against (the object's
//   name field may be cut); null: the object's name;
// - parentNames[i]: the whole name of the source parent; null or "": none;
// - animationMatrices[i]: per animation a, sampleCount scene-space world
//   matrices; null when there are no samples (no animations).
// noParentName: a parent name that means "no parent" (compared exactly), or
// null. missingParent: reports an object whose parent is not found (or would
// close a loop); it logs the front end's own message.
struct SceneLinkInput {
  const char* const* names;
  const char* const* parentNames;
  Mat44* const* const* animationMatrices;
  const char* noParentName;
  void (*missingParent)(const char* parentName, const char* objectName);
};

// For every object i, in table order:
// 1. local matrix := world matrix; every sample (a, k) := animationMatrices
//    [i][a][k];
// 2. the twist bones of a Biped ("Bip01 LUpArmTwist", "Bip01 L ForeTwist",
//    "Bip01 RUpArmTwist", "Bip01 R ForeTwist", "Bip01 LThighTwist",
//    "Bip01 RThighTwist", compared without regard to ASCII case) take the
//    upper arm, forearm or thigh of their side as parent name;
// 3. an empty parent name, or noParentName, gives no parent;
// 4. otherwise the parent is the first object whose whole name equals the
//    parent name exactly (case-sensitive). When none does, or when linking
//    to it would close a loop (a node named like one of its own
//    descendants, as duplicate names, twist bones or an unrecorded parent
//    can make), missingParent is called and the object stays a root;
// 5. with a parent p: has-parent 1, parent index p, local matrix :=
//    inverse(world p) x world, and every sample (a, k) := inverse(p's
//    animation matrix (a, k)) x the object's (both scene space, so the order
//    of visiting does not matter).
// Then every object with children gets its child list (MemAllocZeroed), indices
// ascending; an object without children keeps a null list.
// Returns 0; 1 when memory ran out ("ERROR: " logged through log, no child
// lists made).
int SceneLinkHierarchy(int objectCount, ExportObject* objects, int animationCount, const Animation* animations,
                       const SceneLinkInput& input, LogCallback log);

// SceneLinkHierarchy over a front end's side records, one per object, each
// with the fields name, parentName (whole names, null allowed) and
// animationMatrices.
template <class SourceRecord>
int SceneLinkSources(int objectCount, ExportObject* objects, const SourceRecord* sources, int animationCount,
                     const Animation* animations, const char* noParentName,
                     void (*missingParent)(const char* parentName, const char* objectName), LogCallback log) {
  const size_t count = objectCount > 0 ? static_cast<size_t>(objectCount) : 0;
  std::vector<const char*> names(count);
  std::vector<const char*> parentNames(count);
  std::vector<Mat44* const*> animationMatrices(count);
  for (size_t i = 0; i < count; ++i) {
    names[i] = sources[i].name;
    parentNames[i] = sources[i].parentName;
    animationMatrices[i] = sources[i].animationMatrices;
  }
  SceneLinkInput input{names.data(), parentNames.data(), animationMatrices.data(), noParentName, missingParent};
  return SceneLinkHierarchy(objectCount, objects, animationCount, animations, input, log);
}
