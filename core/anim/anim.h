// Skeletons and animations: per-animation blend weights of objects, the match
// of the bone table to the objects, and the animation file (.anm).
//
// Animation file, little-endian, no padding, floats IEEE single precision,
// names NUL-terminated and zero-padded to their field:
//   "ANM" and a zero byte; animation count A (i32);
//   A animation blocks: name (100 bytes), sample count S (i32), track count T
//   (i32), then T tracks: object name (100 bytes), S keys of rotation x, y, z,
//   w then translation x, y, z (7 f32 each), then the object's weight (f32).
// A track is 100 + 28 S + 4 bytes: one animation of 2 samples and 1 object
// makes a file of 8 + 108 + 160 = 276 bytes; no animation makes 8 bytes.
// Keys are the object's local transform (relative to its parent, or to the
// scene for a root) in scaled scene units; the rotation is Mat44ToQuaternion
// of the sample matrix (the geometry kit's convention).
#pragma once

#include "core/scene.h"

// Object weights from the animation configuration file at path. For each
// animation i in table order, slots j = 0, 1, ... (while j < objectCount) are
// read: "<name>/weight<j>/obj" names an object (a missing key ends the
// animation's slots) and "<name>/weight<j>/weight" its weight (0.0 when
// missing). The first object whose whole name equals the text without regard
// to ASCII letter case gets the weight over its subtree (AnimSetObjectWeight);
// a name that matches nothing is passed over silently. Later slots win.
// Objects without a weights array are left alone. Returns 0; 1 when the path
// is null or empty or the file cannot be opened (every weight unchanged).
int AnimReadWeights(const char* path, int objectCount, ExportObject* objects, int animationCount,
                    const Animation* animations);

// Sets weights[animationIndex] := weight on object objectIndex and on every
// object below it through the child lists. Each object of the subtree is
// visited once, so a child listed by two parents, or a child list that leads
// back up (a loop), ends the walk instead of recursing forever; child indices
// outside the table are passed over. Returns 0 (also for an index outside the
// table, which changes nothing).
int AnimSetObjectWeight(int objectCount, ExportObject* objects, int objectIndex, int animationIndex, float weight);

// Matches the bone table to the objects and prepares the bone objects:
// 1. each entry (in order) gets the index of the first object whose name
//    equals its name without regard to ASCII letter case, or -1 with
//    "ERROR: bone %s with no matching object." logged through log; a matched
//    object gets kObjectBone and its inverse bind matrix becomes
//    Mat44InvertRigid of its world matrix;
// 2. every influence of every skinned object (kObjectSkinned, within each
//    vertex's count) turns its bone-table index into that entry's object
//    index; an index that names no entry of the table becomes -1;
// 3. every object with kObjectBone gets kObjectNoGeometry and loses its
//    triangles and vertices (arrays freed, counts 0); influences, shape sets
//    and samples stay.
// log is the front end's own function (may be null). Returns 0.
int SceneResolveBones(BoneTable& bones, int objectCount, ExportObject* objects, LogCallback log);

// The kExportAnimation export. For each animation: tracks left by an earlier export (as an
// earlier root of a hierarchy split leaves them) are released, then one track
// per object in table order: the object's name (cut to 99 characters), one
// key per sample from the object's sample matrices (an object without samples
// for the animation gets identity keys: rotation (0, 0, 0, 1), translation 0)
// and the object's weight (1.0 when it has no weights array). Then the file is
// written (AnimWriteFile). options is not read. The tracks belong to the
// animation records (AnimFreeTracks). Returns AnimWriteFile's result: 0 when
// the file was written, 1 when not.
int AnimExport(ExportScene& scene, const ExportOptions& options, const char* outputPath);

// Writes the animations and their tracks to the output path with its
// extension replaced by ".anm" ("WARNING:: extension corrected" when it was
// not .anm in any letter case), through a temporary file beside the target.
// A track without keys is written with identity keys. Logs through the core's
// log slot. Returns 0 when written; 1 with "ERROR: ..." logged when the file
// cannot be written (an older file stays as it was).
int AnimWriteFile(const ExportScene& scene, const char* outputPath);

// Releases the tracks of an animation and their keys; track count 0.
void AnimFreeTracks(Animation& animation);
