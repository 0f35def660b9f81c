// Shape animations authored as copies of one mesh, one object per key.
//
// The base object's name carries "_SHAPEANIM0KEY0" (any case); its keys are
// objects named "<base>_SHAPEANIM<s>KEY<k>". Collecting them turns the base
// into a shape-animated object (kObjectShapeAnimated) holding up to
// kMaxShapeSets ShapeSet records and removes the key objects from the scene.
#pragma once

#include "core/scene.h"

// Runs at the start of every export, before scaling and clean-up.
//
// For each base object, in array order: its name becomes the upper-cased text
// before "_SHAPEANIM0KEY0"; sets held before are given up (their arrays are
// not freed here: a hierarchy-split copy shares them with its source); set 0
// frame 0 is the base itself. Key k of set s is the first object (searched
// from the start of the array) whose upper-cased name begins with
// "<BASE>_SHAPEANIM<s>KEY<k>" and does not go on with a digit, so KEY1 never
// takes KEY10 and FLAG never takes BIGFLAG's keys. A key gives the set a frame
// of the base's vertex count of positions and, per base triangle, the corner
// normals, tangents and binormals of its triangles (face frames, handedness and
// area are zero until the normal computation fills them). A key with fewer
// vertices or triangles than its base is refused with a "WARNING: " line and
// ends its set, as does a frame that would make a set larger than 2 GB. A set
// counts when it has a frame; the search ends at the first set whose key 0 is
// missing, or after kMaxShapeSets sets. Key times: one frame gives 1.0; otherwise
// frame k gets k / n when the base name holds "SHAPEANIM0KEY0LOOP" after the
// marker's underscore, else k / (n - 1).
//
// Removing a key object at index r: the records after it move down by one and
// the removed record goes, whole, behind the new end of the array (so that
// whoever releases the array through its original count releases it exactly
// once); the object count drops. In the remaining objects parent indices and
// child entries above r drop by one, child entries equal to r are deleted,
// children of the removed object become roots (their world matrix becomes
// their local matrix), and influence bone indices equal to r become -1, those
// above r drop by one.
//
// Logs through the core's log slot. Returns 0.
int SceneCollectShapeAnimations(ExportScene& scene);
