// The mesh export road: the branch of the dispatcher for the mesh export
// (kExportMesh), the shadow mesh (kExportShadow) and every type value that
// names no other export. It cleans the scene up, derives material flags and alpha classes,
// normalises and prunes skin weights, decides which objects stay bones,
// computes or clears normals, drops UV sets that no map uses, builds the
// output batches, streams and objects, computes bounds and writes (or
// appends to) the mesh file. Every step works in place on the records it is
// given, in the order MeshExport runs them; the steps that are more than one
// call are declared here on their own so that each can be checked alone.
//
// Spaces: vertices are in each object's own space; scene bounds are in scene
// space (each position through its object's world matrix); a bone's bounds are
// in the bone's own space (bind positions through the inverse of its world
// matrix); the bounds of any other object are in its own space.
// Logging goes through the core's log slot.
#pragma once

#include "core/scene.h"

// Skin weights (MeshNormalizeWeights): a vertex whose weights sum to less
// than kWeightSumLow or more than kWeightSumHigh is reported; a sum below
// kWeightSumUsable counts as no weights at all. Compared in double precision.
constexpr double kWeightSumLow = 0.999;
constexpr double kWeightSumHigh = 1.001;
constexpr double kWeightSumUsable = 0.001;

// Runs the road on the scene: weld (when options.merge is set), degenerate
// triangles, unused materials and bitmaps, duplicate materials, material flags,
// alpha classes, skin weights, bone flags, normals, UV sets, output build,
// bounds, write, release. The scene's working state (streams, mesh objects) is
// released again before it returns. Returns 0 when the file was written (or
// appended to); 1 when it was not: the mesh could not be built ("ERROR: ..."
// logged, nothing written) or the writer failed (its result, logged by it).
//
// Writing: without an append name MeshWriteFile. With one, MeshAppendFile on
// the output path when that file exists; else, when the file MeshWriteFile
// would write (the path with its extension replaced by ".qvt") exists,
// MeshAppendFile on that file, so 'car' with car.qvt on disk adds a part to
// car.qvt instead of replacing it; else "ERROR: %s not found" (with the
// output path) and MeshWriteFile writes a new file.
int MeshExport(ExportScene& scene, const ExportOptions& options, const char* outputPath, const char* appendName);

// Material flags from the diffuse bitmap's upper-cased name: "CONSTS_" gives
// flag 1, "NOLIGHTING" flag 2; every other flag is cleared, and a material
// without a diffuse bitmap (or with a reference outside 1 .. bitmapCount) gets 0.
void MaterialSetFlags(Material* materials, int materialCount, const Bitmap* bitmaps, int bitmapCount);

// Skin weights of every skinned object (kObjectSkinned) with vertices and
// influences. Per vertex: a count above kMaxInfluences is taken as
// kMaxInfluences; influences that
// name no object (bone reference -1 from an unmatched bone, or any index
// outside the object table) are dropped first, logged once per object as
// "WARNING: %d skin influences of %s name no object; they are dropped";
// a vertex left without influences is left at count 0. Then s = the f32 sum;
// outside kWeightSumLow .. kWeightSumHigh "ERROR: vertex weights sum not 1: %f"
// is logged; below kWeightSumUsable (or not finite) every weight becomes 1/n,
// else each is divided by s; the influences above minWeight survive in slot
// order (when none does, the first largest one alone) and are divided by
// their sum.
void MeshNormalizeWeights(ExportObject* objects, int objectCount, float minWeight);

// Clears the bone flag of every object that no influence of a skinned object
// names (within each vertex's influence count).
void MeshClearUnusedBones(ExportObject* objects, int objectCount);

// The normal step of the road by export type: kExportMesh flat (face frames
// copied to the corners), kExportMesh smooth (per object: kept as they are
// when the source normals are used and both normals and tangents/binormals
// are present, else face frames and smooth frames, keeping the source normals
// when only they are present), kExportShadow (every corner frame, also of
// every shape frame, set to zero), any other type nothing.
void MeshComputeNormals(ExportObject* objects, int objectCount, const ExportOptions& options);

// UV set 1, 2 or 3 of a triangle is set to zero when its material has no
// diffuse, opacity or specular bitmap respectively. Triangles whose material
// index is outside the table are left as they are.
void MeshClearUnusedUvSets(ExportObject* objects, int objectCount, const Material* materials, int materialCount);

// Scene bounds, bone bounds and object bounds from the built output
// (scene.meshObjects, one per object, and scene.streams, held or lent).
// Empty bounds are the largest float as minimum and its negation as maximum
// on every axis.
void MeshComputeBounds(ExportScene& scene);
