// The core entry: the one call by which a front end runs an export.
//
// Lights file (block configuration file named by options.lightsFile; a
// missing key reads 0; %d is the light's number from 0):
//   num_lights                          number of lights (at most 100 used)
//   light%d/type                        0 directional, 1 point, 2 spot
//   light%d/direction/x, /y, /z         directional and spot lights
//   light%d/position/x, /y, /z          point and spot lights
//   light%d/attenuationfactor           point and spot lights
//   light%d/spot/innerangle, outerangle spot lights: full cone angles, degrees
//   light%d/spot/falloff                spot lights: exponent
//
// Hierarchy split ([Hierarchy] section of the parameters file, ini syntax):
//   Split = 1                 the front ends read it into options.hierarchySplit
//   rotation = x y z          degrees about X, then Y, then Z, for every root
//   <root name> = <path>      the object of that name is a split root, exported
//                             with its subtree to <path>
//   <root name>_append = <n>  the root's part is appended to <path> as part n
//   <root name>_rot = x y z   the root's own rotation, after the global one
// Numbers are read with '.' as the decimal point whatever the process locale.
#pragma once

#include "core/scene.h"

// Settles the options first (SceneCheckOptions: settings the export cannot
// use, each replaced with a warning), fills the light table, then
// exports: the whole scene to outputPath, or, with
// options.hierarchySplit set, every split root to its own file (outputPath and
// appendName are then not used). Logs "Lights file: %s" when a lights file
// opens and "Configuration file: %s" before a split, through log; every export
// goes through CoreDispatchExport with log.
//
// Without a split the export works on the caller's object records, object
// array and material array, and on a copy of its bitmap array (same records,
// buffers shared), so the caller's bitmap table keeps its order and count.
// With a split the caller's records are only read; everything the split makes
// is released before the call returns, and scene.splitMarks and
// scene.splitRemap are null again.
// Returns the exports' result (core/export/dispatch.h): 0 when every output
// file was written; nonzero when one was not. A split exports every root even
// after one failed, and its result is nonzero when any root's file was not
// written, when a root could not be copied, or when no object is named in
// [Hierarchy] ("ERROR: ..." logged; nothing written). Before a split the keys
// of [Hierarchy] are checked (SceneCheckSplitKeys): a key naming no object is
// warned about, and a value that would be taken cut stops the split before
// anything is written.
int CoreRunExport(ExportScene& scene, ExportOptions& options, const char* outputPath, const char* appendName,
                  LogCallback log);

// A front end's export: CoreRunExport with log, then, when its result is
// nonzero, the line that names the outcome through failure: "ERROR: not every
// output file of the hierarchy split was written" with options.hierarchySplit
// set, else "ERROR: no output file was written for %s" with outputPath. The
// caller installs the track builder's exports first (TrackInstallExports).
// Returns 0 when every output file was written, else 1.
int CoreRunFrontEndExport(ExportScene& scene, ExportOptions& options, const char* outputPath,
                          const char* appendName, LogCallback log, LogCallback failure);

// The light table from options.lightsFile. The table (all kMaxLights entries)
// and the count are cleared first. Without a file that opens: one directional
// light toward options.lightDirection normalised (Vec3Normalize: a direction
// shorter than kNormalizeMinLength stays zero). With one: "Lights file: %s";
// num_lights lights (a count above kMaxLights gives "WARNING: ..." and
// kMaxLights, a negative one 0), each by
// its type: directional: direction normalised; point: position and
// attenuation as read; spot: the direction normalised and negated (the file
// names where the spot shines, the record the direction toward the light),
// position as read, attenuation 1 / value (a missing value gives +infinity),
// inner and outer cosine cos(double(angle * 0.5f) * kDegreesToRadians),
// exponent = falloff; any other type: the type alone. Returns 0.
int CoreLoadLights(ExportOptions& options, LogCallback log);

// Copies object objectIndex of scene and its subtree into copies (pre-order,
// children in child-list order) from index copyCount on, growing copyCount.
// Each copy owns copies of the vertex, triangle and influence arrays and of
// every animation's sample matrices (scene.animationCount pointers) and a
// child list of its own holding copy indices; the shape sets and the weights
// array stay shared with the source. A copy made under parentCopyIndex >= 0
// has that parent (has parent 1); with a negative one it has none.
// Needs scene.splitMarks and scene.splitRemap (one entry per object): the
// source's mark becomes 1 unless it is 2 (split root) and its remap entry the
// copy's index. Children marked 2 are left out, and so is a child whose remap
// entry is already set (copied earlier: a child shared by two parents, or a
// child list leading back up), so every object is copied at most once per
// cleared remap and a loop ends. Nothing is written at or beyond
// copyCapacity. Works without recursion.
// Returns the copy's index; -1 when objectIndex is outside the table or there
// is no room.
int CoreCopySubtree(int& copyCount, ExportObject* copies, int copyCapacity, ExportScene& scene, int objectIndex,
                    int parentCopyIndex);

// World matrices of the subtree of object objectIndex, parents before
// children: an object with a parent gets world = parent world x local.
// Each object is visited once (loops end). Returns 0.
int CoreUpdateWorldMatrices(ExportObject* objects, int objectCount, int objectIndex);

// Releases what a copy owns: triangles, vertices, child list, influences and
// scene.animationCount sample arrays with the array holding them; the
// pointers are cleared. Shape sets and weights are not touched. Returns 0.
int CoreFreeObjectCopy(const ExportScene& scene, ExportObject& object);

// The scene of one split root: copies of root and its subtree (split roots
// below it left out), the root rebased (local = inverse import world x world)
// and turned by rotation and then rootRotation (x, y, z degrees each), the
// subtree's world matrices recomputed, the root's samples of every animation
// set to that turn alone (a root without samples gets them), bone references
// of skinned copies mapped to copy indices (bones outside the subtree become
// -1), and the inverse bind matrix of every bone copy rebuilt from its world
// matrix. out gets the caller's unit scale and animations, the copies, and
// copies of the material and bitmap arrays (records shared). copyCount is the
// number of copies made (release them through it, not out.objectCount, which
// the export may lower). Needs scene.splitMarks and scene.splitRemap, every
// remap entry -1 (as CoreCopySubtree needs a cleared remap); the entries are
// -1 again on return, so the next root needs no clearing. The work is that of
// the root's subtree, not of the whole table.
// Returns 0; 1 (out empty) when root is outside the table or memory runs out.
// When a container throws (std::bad_alloc), out holds the copies made so far:
// CoreFreeSplitScene with copyCount releases them.
int CoreMakeSplitScene(ExportScene& scene, int root, const float rotation[3], const float rootRotation[3],
                       ExportScene& out, int& copyCount);

// Releases a scene made by CoreMakeSplitScene after its export: every copy
// (CoreFreeObjectCopy), the shape sets the export made for them (those not
// shared with scene's own objects), the object, material and bitmap arrays;
// out is zeroed.
void CoreFreeSplitScene(const ExportScene& scene, ExportScene& out, int copyCount);
