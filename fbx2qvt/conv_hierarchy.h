// The hierarchy of the converter's objects, linked by name after the walk.
#pragma once

struct ConvSceneState;

// For every object of the state's tables, in table order:
// 1. local matrix := world matrix, and every animation sample (a, k) := the
//    SourceNode's scene-space animation matrix (a, k);
// 2. the twist bones of a Biped ("Bip01 LUpArmTwist", "Bip01 L ForeTwist",
//    "Bip01 RUpArmTwist", "Bip01 R ForeTwist", "Bip01 LThighTwist",
//    "Bip01 RThighTwist", names compared without regard to case) take the
//    upper arm, forearm or thigh of their side as parent;
// 3. a parent name that is empty or exactly "RootNode" gives no parent;
// 4. otherwise the parent is the first object whose whole name equals the
//    parent name exactly (case-sensitive); when none does, or when linking to
//    it would close a loop (a node named like one of its own descendants'
//    parents, as duplicate names can make), "WARNING: parent %s of object %s
//    not found" is logged and the object stays a root;
// 5. with a parent p: has-parent 1, parent index p, local matrix :=
//    inverse(world p) x world, and every sample := inverse(p's animation
//    matrix) x the object's animation matrix.
// Then every object with children gets its child list (MemAllocZeroed), ascending;
// an object without children keeps a null list.
// Returns 0; 1 when memory ran out ("ERROR: " logged).
int ConvLinkHierarchy(ConvSceneState& state);
