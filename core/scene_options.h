// What both front ends do alike with an export's options: read them from a
// parameters file, tell which of them an export type uses, and log their
// summary before the export.
#pragma once

#include "core/scene.h"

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
// Returns 0; 1 when "outfilename" or "appendname" does not fit its buffer
// with the terminating zero: cut to fit, it would name another file or part,
// so the line "ERROR: "<key>" of the parameters file <path> is longer than
// <n> characters: <value>" goes to failure and the reading stops there, the
// buffer left as it was.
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
// text in the "C" locale, no number reading as 0): the merge distance, a
// negative value becoming 0; the angle, 0 becoming 90.
float SceneMergeDistanceFromText(const char* text);
int SceneAngleFromText(const char* text);

// --- Checks before an export ------------------------------------------------------

// The largest shadow-map supersampling an export uses: samples per texel edge.
constexpr int kMaxShadowMapSupersampling = 16;

// Settles the options of a track map export (type 1; other types are left
// alone) that would make it run away or bake from nothing, each with one
// "WARNING: " line through log (may be null):
//   - a shadow-map supersampling above kMaxShadowMapSupersampling is cut to
//     it ("WARNING: shadow-map supersampling <n> is outside 1 to 16; 16 is
//     used") when shadow maps are on;
//   - a light direction with a component that is not finite, shorter than
//     kNormalizeMinLength or too long to normalise, becomes (1, 1, 1) ("WARNING: light direction
//     (<x>, <y>, <z>) has no usable direction; (1, 1, 1) is used").
// Returns the number of options changed.
int SceneCheckOptions(ExportOptions& options, LogCallback log);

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
