// The scene record a front end hands to the export core, filled from its
// scene tables the same way by both front ends.
#pragma once

#include <cstring>

#include "core/scene_tables.h"

// scene := zero-filled (the core's working state zero as it must be when
// handed over), then unitScale and the counts and arrays of the tables'
// animations, objects, materials and bitmaps.
//
// The core is handed the tables' own object records, not a copy: it may
// replace arrays in them (releasing the old ones) and move records towards
// the front, leaving duplicates behind, and SceneReleaseTables then releases
// every array once through these same records. The tables stay the front
// end's: it releases them after the export, whatever its result.
template <typename Node>
void SceneFillExport(ExportScene& scene, const SceneTables<Node>& tables, float unitScale) {
  std::memset(&scene, 0, sizeof(scene));
  scene.unitScale = unitScale;
  scene.animationCount = tables.animationCount;
  scene.animations = tables.animations;
  scene.objectCount = tables.objectCount;
  scene.objects = tables.objects;
  scene.materialCount = tables.materialCount;
  scene.materials = tables.materials;
  scene.bitmapCount = tables.bitmapCount;
  scene.bitmaps = tables.bitmaps;
}
