// The converter's working state for one conversion: the FBX SDK objects and
// the scene tables that the reading routines fill.
//
// One record per conversion, owned by whoever runs it (ConvRunConversion
// makes its own) and passed to every step that reads or fills it; nothing of
// the converter lives in a global, so conversions do not see each other. The
// driver creates the tables and the SDK objects at the start of a conversion
// and releases them all at its end (ConvReleaseScene).
//
// The object table and the SourceNode table share one count and one
// capacity: record n of both describes the same FBX node.
#pragma once

#include "core/bitmap/bitmap_load.h"
#include "core/scene.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_texture.h"

class FbxManager;
class FbxScene;
class FbxNode;
class FbxAnimEvaluator;

// The converter's side record beside each ExportObject: its node is the FBX node.
using ConvSourceNode = SourceNode<FbxNode>;

struct ConvTables {
  int objectCount;
  int objectCapacity;
  ExportObject* objects;
  ConvSourceNode* sources;
  int materialCount;
  int materialCapacity;
  Material* materials;        // entry 0: the default white material
  int bitmapCount;
  int bitmapCapacity;
  Bitmap* bitmaps;
  BoneTable bones;
  int animationCount;
  Animation* animations;
};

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

// Fresh tables: objects and SourceNodes with capacity 1 and count 0; the bone
// table empty; materials with capacity 1 and count 1, entry 0 the default
// white material (flags 0, both colours (1, 1, 1), no bitmaps); bitmaps with
// capacity 1 and count 0; no animations. Returns 0; 1 when memory ran out
// (the tables are then released again).
int ConvCreateTables(ConvTables& tables);

// Makes room for object n = tables.objectCount in both the object and the
// SourceNode table: when the count equals the capacity, the capacity doubles
// and both grow, new records zero-filled. Returns 0; 1 when they cannot grow
// (nothing changed).
int ConvGrowObjectTables(ConvTables& tables);

// Releases everything the tables hold, each distinct array once, and leaves
// them zeroed:
// - the object arrays (vertices, triangles, child lists, influences, shape
//   sets, sample matrices and weights) through all objectCount records as the
//   export left them: the export may have replaced arrays (releasing the old
//   ones) and moved records towards the front of the table, leaving
//   duplicates at its end, so every array is released once however many
//   records hold it;
// - each SourceNode's names, world vertices and animation matrices;
// - each bitmap of the converter's own count (pixels, frames, shader block,
//   layers);
// - the animations with their tracks and keys;
// - the tables themselves.
void ConvReleaseTables(ConvTables& tables);

// Releases what object n = the object count holds while it is being read
// (not counted yet, so ConvReleaseTables leaves it): its arrays and its
// SourceNode's, and zero-fills both records. For a reading that memory ran
// out in (std::bad_alloc).
void ConvReleaseUncountedObject(ConvTables& tables);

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
