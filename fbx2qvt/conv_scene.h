// The converter's working state for one conversion: the FBX SDK objects and
// the scene tables that the reading routines fill.
//
// One record per conversion, owned by whoever runs it (ConvRunConversion
// makes its own) and passed to every step that reads or fills it; nothing of
// the converter lives in a global, so conversions do not see each other. The
// driver creates the tables and the SDK objects at the start of a conversion
// and releases them all at its end (ConvReleaseScene).
//
// The scene tables are the record both front ends share (core/scene_tables.h),
// by FBX node.
#pragma once

#include "core/bitmap/bitmap_load.h"
#include "core/scene_tables.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_texture.h"

class FbxManager;
class FbxScene;
class FbxNode;
class FbxAnimEvaluator;

// The converter's side record beside each ExportObject: its node is the FBX node.
using ConvSourceNode = SourceNode<FbxNode>;

// The converter's scene tables: record n of the objects and the SourceNodes
// describes the same FBX node; material entry 0 is the default white
// material.
using ConvTables = SceneTables<FbxNode>;

// Zero-filled before a conversion starts (ConvSceneState state = {}).
struct ConvSceneState {
  char inputFolder[kPathSize];  // folder of the input file, "" or ending with a separator
  // Set when the export will not smooth by smoothing groups: the mesh reading
  // then leaves every triangle's groups 0 instead of computing them.
  int smoothingGroupsUnused;
  FbxManager* manager;
  FbxScene* scene;
  FbxAnimEvaluator* evaluator;
  ConvTables tables;
  // What the texture loads of the conversion share (pixel budget, packages
  // read, messages through ConvLogMessage), and the texture look-ups that
  // gave no bitmap. Emptied with the tables.
  BitmapLoadSession loads = BitmapLoadSession(ConvLogMessage);
  ConvTextureMemo textureMemo;
};

// Fresh tables (SceneCreateTables with material capacity 1), then material
// entry 0 the default white material (flags 0, both colours (1, 1, 1), no
// bitmaps) and the material count 1. Returns 0; 1 when memory ran out (the
// tables are then released again). Growth and release: SceneGrowObjectTables,
// SceneReleaseTables, SceneReleaseUncountedObject.
int ConvCreateTables(ConvTables& tables);

// Releases what only the reading needs once the scene tables are complete:
// the imported scene (and with it the evaluator) and the SourceNodes' world
// vertices; their node pointers become null. The tables, the rest of the
// SourceNodes and the SDK manager stay. The driver calls it before the
// export, so that the export's working memory takes the place of the file's.
void ConvReleaseFbxScene(ConvSceneState& state);

// Releases the state's tables, empties its texture session and memo, and then
// releases the imported scene and the SDK manager with everything it owns
// (the import settings and the evaluator); the pointers are null again.
void ConvReleaseScene(ConvSceneState& state);
