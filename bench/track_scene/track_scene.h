// Synthetic race-track scenes for the track builder's benchmarks.
//
// TrackSceneBuild fills an ExportScene the way a front end does (MemAlloc'd
// tables, zero-filled records, material 0 the default white material) with a
// circuit of about the requested number of triangles:
//   - terrain: a height field cut into square tiles; tiles near the circuit
//     are grass track surface ("TRKGRAS_TERRAIN_nnn"), the others scenery
//     ("TERRAIN_nnn");
//   - a closed road loop: asphalt ("TRKASPH_MAIN"), kerbs on the bends
//     ("TRKKERB_nn"), white edge lines and a start line ("TRKLINE_..."), sand
//     traps outside the two tightest bends ("TRKSAND_n"), a pit lane beside
//     the start straight ("TRKASPH_PIT_LANE": road, off the racing line);
//   - barriers: concrete walls on both sides ("WLLCONC_nn"), a pit wall,
//     catch fences with an alpha-tested texture on the bends ("WLLFENCE_nn")
//     and an invisible boundary wall ("WLL_INVISIBLE_BOUNDARY");
//   - buildings ("BUILDING_nnn"), grandstands and pit garages ("SHAD_...");
//   - trees: trunks and crossed crown quads with an alpha-tested texture whose
//     bitmap name holds "TREE" ("TREES_nnn", a few hundred trees each);
//   - advertising signs ("SIGN_ADVERT_nn") and skid-mark decals on the
//     asphalt ("DECAL_SKID_nn", alpha-blended texture);
//   - a bridge of a service road over the circuit: its deck is track surface
//     off the racing line ("TRKASPH_OFF_BRIDGE_DECK") above the asphalt, so
//     the ground under a point can be two surfaces one above the other, with
//     railings ("WLLRAIL_BRIDGE") and pillars ("BRIDGE_STRUCTURE").
// Every material has a diffuse bitmap made in memory (R, G, B, A per pixel,
// bottom row first, power-of-two sizes, MD5 digest set). All objects are in
// world space (identity matrices), metres, y up; corner colours 0xFFFFFFFF,
// the three UV sets alike, normals left for the export to compute (every
// object says its normals and tangents are missing).
//
// The circuit keeps its size (about 3 km, on 1.4 x 1.4 km of terrain)
// whatever the triangle count: more triangles mean finer terrain and road,
// more trees, more detailed buildings. The same count and seed give the same
// scene bit for bit on one platform; the arithmetic avoids the C library's
// sine and random numbers, so every platform builds the same scene.
#pragma once

#include <cstdint>

#include "core/scene.h"

struct TrackSceneInfo {
  int triangles;             // all objects
  int vertices;
  int objects;
  int surfaceTriangles;      // objects carrying a track-surface marker
  int racingTriangles;       // objects whose triangles go into the road mesh
  int treeCount;
};

// Builds the scene into a zero-filled ExportScene (unit scale 1). targetTriangles
// is clamped to at least 5000; the result lands within a few per cent of it.
// Returns 0; 1 when memory runs out (the scene is then released and zero).
// info may be null.
int TrackSceneBuild(ExportScene& scene, int targetTriangles, uint32_t seed, TrackSceneInfo* info);

// Releases what TrackSceneBuild made, through the records (so arrays that an
// export replaced are freed as they are now), and zero-fills the tables.
// Track working data (scene.track) and the core's streams are the caller's.
void TrackSceneFree(ExportScene& scene);

// Makes the grass verge a grass surface: writes a grass side file
// ("grass_track.grs": density 4, height 0.4 +- 0.15, width 0.3 +- 0.1, texture
// blades.tga, which does not exist, so the type has no texture) into folder
// and points the source path of the verge's bitmap "grass_track" there.
void TrackSceneAddGrassSideFile(ExportScene& scene, const char* folder);

// The preparation a track map export makes before its build stages, for
// benchmarks that start at those stages: the export's own steps
// (MapPrepareScene, MapMergeObjects, MapComputeNormals in track/map/map_export.h)
// with the light direction given, no weld and smooth corner frames (no
// smoothing groups, no angle limit). The scene is changed as the export
// changes it (unused and duplicate materials and bitmaps dropped, material
// flags, alpha classes, face frames). Release merged with
// TrackSceneFreeMerged. Returns 0; 1 when memory runs out.
int TrackSceneMerge(ExportScene& scene, const Vec3& lightDirection, ExportObject& merged);
void TrackSceneFreeMerged(ExportObject& merged);
