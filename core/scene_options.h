// What both front ends do alike with an export's options: read them from a
// parameters file, tell which of them an export type uses, and log their
// summary before the export.
#pragma once

#include "core/scene.h"
#include "support/ini.h"

// --- Parameters file ----------------------------------------------------------
//
// An ini file (support/ini.h; sections and keys compared without regard to
// case):
// [params]     type, outfilename, appendname, merge_vert, merge_dist,
//              use_normals (fbx2qvt only), use_smgroups, use_angle, angle,
//              scale, scaling, min_weight, lights_file (QvtExp only),
//              lightdir_x, lightdir_y, lightdir_z, shadowvolumes_create,
//              shadowvolumes_supersampling, shadowmaps_create,
//              shadowmaps_scale, shadowmaps_supersampling
// [Hierarchy]  Split
// [animation]  split, config

// Which front end reads the file: they differ in one key each.
enum ParamsReader {
  kParamsConverter,  // reads use_normals
  kParamsPlugin,     // reads lights_file
};

// Reads the keys above from the file at path, in that order, each into its
// option. A key that is absent (or a file that cannot be read) leaves its
// option as it was; a value that is no number reads as 0. "outfilename" goes
// into outputPath (a buffer of outputSize characters) and "appendname" into
// appendName (appendSize characters); "lights_file" and "config" into their
// kPathSize option fields, cut to fit (files that are only read). Nothing is
// reset before.
// Returns 0; 1 when a value cannot be taken whole, with one "ERROR: " line
// to failure; the reading stops there and that key's target is left as it
// was:
//   - "outfilename" or "appendname" does not fit its buffer with the
//     terminating zero: cut to fit, it would name another file or part
//     ("ERROR: "<key>" of the parameters file <path> is longer than <n>
//     characters: <value>");
//   - any key whose line is longer than an ini line holds (kIniLineMax) with
//     the cut inside its value ("ERROR: "<key>" of the parameters file <path>
//     is on a line longer than 299 characters: <the part read>...").
// "lights_file" and "config" longer than their fields are read cut, with
// "WARNING: "<key>" of the parameters file <path> is longer than 259
// characters; <cut path> is read".
int SceneReadParamsFile(const char* path, ParamsReader reader, ExportOptions& options, char* outputPath,
                        int outputSize, char* appendName, int appendSize, LogCallback failure);

// --- Options an export type uses -----------------------------------------------

// Which groups of options an export of a type looks at (the dialogs of both
// front ends enable their controls by it):
//   type          animation name  append  merge  normals  lighting
//   0 mesh        -               yes     yes    yes      -
//   1 track map   -               -       yes    yes      yes
//   2 shadow      -               yes     yes    -        -
//   3 collision   -               -       yes    -        -
//   4 animation   yes             -       -      -        -
//   5 windshield  -               -       yes    -        -
// Any other type: merge only. "lighting" is the light direction, shadow
// volumes and shadow maps; "normals" flat shading, smoothing groups and angle.
struct ExportTypeOptions {
  bool animationName;
  bool append;
  bool merge;
  bool normals;
  bool lighting;
};
ExportTypeOptions SceneOptionsOfType(int type);

// The dialogs' readings of two fields (numbers parsed from the start of the
// text in the "C" locale, no number reading as 0): the merge distance as
// written (SceneCheckOptions settles one that is no distance, as it does one
// from a parameters file); the angle, 0 becoming 90.
float SceneMergeDistanceFromText(const char* text);
int SceneAngleFromText(const char* text);

// The largest merge distance: its square is still a finite float.
constexpr float kMaxMergeDistance = 1.8e19f;
// The merge distance a weld uses: the distance when it lies in 0 to
// kMaxMergeDistance, else 0 (a negative distance, a NaN, or one whose square
// overflows).
float SceneMergeDistanceUsed(float distance);

// --- Checks before an export ------------------------------------------------------

// The largest shadow-map supersampling an export uses: samples per texel edge.
constexpr int kMaxShadowMapSupersampling = 16;
// The largest shadow-volume supersampling: samples per cell edge (the track
// builder's kShadowMaxSamples).
constexpr int kMaxVolumeSupersampling = 4;

// Settles the options that would make an export run away, collapse the scene
// or bake from nothing, each with one "WARNING: " line through log (may be
// null) naming the value and the one used instead. The front ends call it
// before they log the summary of the options, so that the summary shows what
// is used; a second call changes nothing.
//   - A merge distance outside 0 to kMaxMergeDistance (or NaN) becomes 0
//     (SceneMergeDistanceUsed): "WARNING: merge distance <d> is outside 0 to
//     1.8e+19; 0 is used", logged when vertices are merged (merge set and the
//     type merges; otherwise the distance is corrected silently, unused).
//   - With apply scaling set, a scaling that is not a positive finite size
//     becomes 1: "WARNING: scaling <s> is not a usable size; 1 is used".
//   - With use angle set, flat shading off and a type that computes normals
//     (SceneOptionsOfType), an angle of 0 becomes 90, as the dialogs read it:
//     "WARNING: smoothing angle 0 is not a usable angle; 90 is used".
//   - Of a type that writes a mesh file (not 1, 3, 4 or 5), a minimum weight
//     that is NaN becomes 0: "WARNING: minimum weight <w> is not a weight; 0
//     is used".
// Of a track map export (type 1) only:
//   - with shadow volumes on, a volume supersampling outside 1 to
//     kMaxVolumeSupersampling is raised to 1 or cut to 4: "WARNING:
//     shadow-volume supersampling <n> is outside 1 to 4; <used> is used";
//   - with shadow maps on, a shadow-map scale that is not a positive finite
//     texel size becomes 0.2: "WARNING: shadow-map scale <s> is not a usable
//     texel size; 0.2 is used";
//   - with shadow maps on, a shadow-map supersampling outside 1 to
//     kMaxShadowMapSupersampling is raised to 1 or cut to 16 ("WARNING:
//     shadow-map supersampling <n> is outside 1 to 16; <used> is used");
//   - a light direction with a component that is not finite, shorter than
//     kNormalizeMinLength or too long to normalise, becomes (1, 1, 1) ("WARNING: light direction
//     (<x>, <y>, <z>) has no usable direction; (1, 1, 1) is used").
// Returns the number of options changed.
int SceneCheckOptions(ExportOptions& options, LogCallback log);

// Whether outputPath can be an export's output file when the options write
// one (no hierarchy split: a split names its files in [Hierarchy]): 0; 1 when
// the path names no file (OutputPathNamesFile, core/output_file.h), with
// "ERROR: the output file name "<path>" is empty or names a folder; nothing
// was written" to failure. Front ends call it before they read the scene.
int SceneCheckOutputPath(const ExportOptions& options, const char* outputPath, LogCallback failure);

// Checks the [Hierarchy] section of a parameters file (ini, loaded) against
// the scene's objects before a hierarchy split exports anything. Keys are
// compared without regard to case; "Split" is the front ends'.
//   - A key that names no object ("rotation", an object's name, or an
//     object's name followed by "_append" or "_rot") is not used: "WARNING:
//     "<key>" in [Hierarchy] of <path> names no object of the scene; it is not
//     used".
//   - A value the split would take cut is refused with an "ERROR: " line
//     naming the key: one on a line longer than kIniLineMax characters (cut
//     inside the value); a root's output path longer than kPathSize - 1
//     characters or naming no file (OutputPathNamesFile); an append name
//     longer than kPathSize - 1 (one of up to that length reaches the mesh
//     file's part table, which says when it cuts it); a rotation longer than
//     99 characters.
// Returns 0; 1 when a value was refused (then "ERROR: the hierarchy split of
// <path> is not run; nothing was written" ends the lines).
int SceneCheckSplitKeys(IniFile* ini, const ExportObject* objects, int objectCount, const char* paramsPath,
                        LogCallback log);

// --- Summary --------------------------------------------------------------------

// Logs, each line through log: "NOTE:: Nodes parsed."; the export type
// ("NOTE:: Mesh data", "NOTE:: Map data", "NOTE:: Shadow data",
// "NOTE:: Collision data", "NOTE:: Animation data", "NOTE:: Windshield data";
// none for another type); "NOTE:: Vertices merge %d %g" (merge flag and
// distance); for types 0 and 1 only "NOTE:: Normals flat." when flat, else
// "NOTE:: Normals smooth." and, when set, "NOTE:: Using Smoothing Groups" and
// "NOTE:: Using angle %d"; for type 1 only, when set, "NOTE:: Creating shadow
// volumes. Supersampling: %dx%dx%d" and "NOTE:: Creating shadowmaps. Scale: %g
// Supersampling: %dx%d". A negative type logs neither a type line nor normals.
void SceneLogOptionSummary(const ExportOptions& options, LogCallback log);
