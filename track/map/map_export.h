// Export type 1: the track map. MapExport prepares the scene, merges every
// visible object into one working mesh whose triangles carry class flags
// from their object's name, computes its corner frames, runs the track
// builder's stages in a fixed order and writes the track map file
// (track/map/map_file.h).
//
// Stages, each logged by its name when it begins (through the core's log
// slot):
//   "Data Preprocess"      MapPrepareScene, MapMergeObjects
//   "Normals Calculation"  MapComputeNormals
//   "Map Build"            MapBuildBlocks, MapBuildRoadMesh
//   "3D Grass Build"       GrassBuild (only while the scene has no grass types)
//   MapBuildLightmaps      (logs its own stages)
//   "Heightmap Shadows Generation"   with options.shadowMaps; a line alone
//   "Reflections Build"    MapBuildReflectionSurface (only while the surface
//                          has no vertices), MapBuildMirroredBlocks
//   "Shadow Volumes Build" ShadowVolumeBuild, with options.shadowVolumes
//   "Map File Write"       MapWriteFile
// Space and units: everything is baked into world space, scene units.
#pragma once

#include "core/scene.h"

// Markers of the name classes, upper case, tested as substrings of the
// upper-cased object name.
extern const char* const kMapReceiverMarkers[9];   // lightmap receiver
extern const char* const kMapRoadMarkers[6];       // road surface
extern const char* const kMapOffRacingMarkers[6];  // off the racing line
// Also: "INVISIBLE" hidden, "DECAL_" decal, "SIGN_" sign, "TRK" track object.

// What an object's name makes of its triangles.
struct MapNameClass {
  bool hidden;     // left out of the merged mesh
  bool receiver;   // may receive a lightmap (kTriangleLit)
  bool decal;      // kTriangleDecal
  bool sign;       // kTriangleSign
  bool road;       // kTriangleRoad
  bool track;      // kTriangleTrackObject
  bool racing;     // kTriangleRacing: road surface not off the racing line
};
MapNameClass MapClassifyName(const char* name);

// The lightmap receivers' light test: a triangle whose face normal has a dot
// product with the options' light direction (as given, not normalised) below
// the cosine of 80 degrees (1.3962634017777777 radians, cosine in double,
// rounded to f32: about 0.173648) faces away from the light.
float MapLightCutoff();

// Area below which a merged triangle is dropped.
constexpr double kMapDegenerateArea = 1e-5;

// Material flags of every material: cleared, then kMaterialConstantLighting
// when the upper-cased name of its diffuse bitmap holds "TREE" or "CONSTS_",
// kMaterialNoLighting when it holds "NOLIGHTING". A material without a
// diffuse bitmap (or with a reference outside the table) keeps 0.
void MapSetMaterialFlags(ExportScene& scene);

// The preparation before the merge, on the scene in place: triangles that name
// a vertex outside their object's vertex array are dropped ("WARNING: " per
// object; a count without its array counts as 0); unused materials and bitmaps, duplicate materials
// (MaterialRemoveUnused, BitmapRemoveUnused, MaterialMergeDuplicates);
// material flags (MapSetMaterialFlags); alpha classes (BitmapClassifyAll);
// every object baked into world space (SceneBakeTransforms, soft barriers
// included); face frames of every object (NormalsComputeFaceFrames).
void MapPrepareScene(ExportScene& scene);

// Fills merged (zero-filled first; identity matrices) with the vertices and
// triangles of every object that is not hidden, in table order: triangles
// copied whole, corners offset by the vertices merged before the object,
// flags set from the object's name class (kTriangle* bits): a receiver's
// triangle whose diffuse bitmap is alpha-tested or alpha-blended, or which
// fails the light test, gets no flag at all; any other receiver's triangle
// gets lit; then decal, sign, road surface, track object and racing surface
// as the class says. Then, with options.merge, the weld (SceneWeldVertices,
// options.mergeDistance) and the degenerate triangles (area below
// kMapDegenerateArea). Returns 0; 1 when memory runs out or the totals do not
// fit a count ("ERROR: " logged; merged is then empty).
int MapMergeObjects(const ExportScene& scene, const ExportOptions& options, ExportObject& merged);

// The corner frames of the merged mesh: with options.flat the face frames
// copied to the corners; else, with options.useSourceNormals, the frames as
// read when no scene object (hidden ones included) misses normals, tangents
// or binormals, else smooth frames (NormalsComputeSmooth with area weights,
// the options' smoothing groups, angle switch and angle) keeping the normals
// as read when only tangents or binormals are missing; else smooth frames.
void MapComputeNormals(const ExportScene& scene, const ExportOptions& options, ExportObject& merged);

// Frees the merged mesh's arrays and zero-fills it.
void MapFreeMerged(ExportObject& merged);

// The whole export (see the stages above). After writing, or after a stage
// failed, every piece of working data is released: the merged mesh, the main
// streams (scene.streams) and the scene's track data (TrackDataRelease), so a
// long-lived host that exports many times keeps nothing. Returns 0 when the
// file was written; 1 when it was not ("ERROR: " logged, an older file of
// that name kept): memory ran out in a stage, or the writer failed.
int MapExport(ExportScene& scene, const ExportOptions& options, const char* outputPath);
