#include "fbx2qvt/conv_driver.h"

#include <cstring>

#include "core/anim/anim.h"
#include "core/export/core_entry.h"
#include "core/output_file.h"
#include "core/scene_fill.h"
#include "core/scene_options.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_anim.h"
#include "fbx2qvt/conv_hierarchy.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_params.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_walk.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/path.h"
#include "support/stage_marks.h"
#include "track/track_exports.h"

namespace {

// Builds the scene model from the imported FBX scene and runs the export.
// Returns 0 when every output file was written, else 1.
int ReadAndExport(ConvSceneState& state, ExportOptions& options, const char* outputPath, const char* appendName) {
  ConvTables& tables = state.tables;
  if (ConvCreateTables(tables) != 0) {
    ConvLogFailure("ERROR: out of memory while creating the scene tables");
    return 1;
  }

  // Centimetres per scene unit, narrowed to float, to metres per scene unit.
  float centimetres = static_cast<float>(state.scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor());
  float unitScale = static_cast<float>(static_cast<double>(centimetres) * 0.01);
  ConvLogMessage("Unit scale: %f", unitScale);

  state.smoothingGroupsUnused = options.smoothingGroups == 0;
  ConvWalkScene(state);
  StageMark("scene walk");
  if (options.type == kExportAnimation) {
    ConvSampleAnimations(state, options.sampleRate, options.animationName, options.animationSplit,
                         options.animationConfig);
    StageMark("animation sampling");
  }
  ConvLinkHierarchy(state);
  if (options.type == kExportAnimation) {
    AnimReadWeights(options.animationConfig, tables.objectCount, tables.objects,
                    tables.animationCount, tables.animations);
  }
  SceneResolveBones(tables.bones, tables.objectCount, tables.objects, ConvLogMessage);
  SceneLogOptionSummary(options, ConvLogMessage);
  StageMark("hierarchy and bones");
  ConvReleaseFbxScene(state);
  StageMark("FBX scene released");

  ExportScene scene;
  SceneFillExport(scene, tables, unitScale);
  TrackInstallExports();
  return CoreRunFrontEndExport(scene, options, outputPath, appendName, ConvLogMessage, ConvLogFailure);
}

}  // namespace

int ConvRunConversion(const char* inputPath, ExportOptions& options, const char* outputPath,
                      const char* appendName) {
  ConvSceneState state = {};
  return ConvRunConversion(state, inputPath, options, outputPath, appendName);
}

int ConvRunConversion(ConvSceneState& state, const char* inputPath, ExportOptions& options, const char* outputPath,
                      const char* appendName) {
  // A path cut to fit its field would name another file, which the export
  // could overwrite: such paths are refused before anything is read or
  // written.
  const struct {
    const char* what;
    const char* path;
  } paths[] = {{"the output path", outputPath}, {"the append name", appendName}};
  for (const auto& p : paths) {
    if (std::strlen(p.path) > static_cast<size_t>(kPathSize - 1)) {
      ConvLogFailure("ERROR: %s is longer than %d characters: %s", p.what, kPathSize - 1, p.path);
      return 1;
    }
  }
  SceneCopyName(state.inputFolder, PathGetFolder(inputPath));
  char output[kPathSize];
  char append[kPathSize];
  SceneCopyName(output, outputPath);
  SceneCopyName(append, appendName);

  if (ConvApplyParamsFile(options, output, append) != 0) return 1;
  if (SceneCheckOutputPath(options, output, ConvLogFailure) != 0) return 1;
  // What the conversion holds goes on every way out: a log line below that
  // runs out of memory throws past the release at the end.
  OnExit releaseOnThrow([&] { ConvReleaseScene(state); });
  ConvLogMessage("NOTE:: Starting log.");
  SceneCheckOptions(options, ConvLogMessage);
  const uint64_t failuresBefore = MemFailureCount();

  // The conversion is one export run and a boundary of the failure model
  // (support/memory.h): memory that runs out anywhere from the import on
  // fails it, and no output file closed after that is put in place.
  OutputRunBegin();
  int result = 1;
  const bool finished = MemRunCatching([&] {
    state.manager = FbxManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(state.manager, IOSROOT);
    state.manager->SetIOSettings(settings);
    const int imported = ConvImportFbxFile(state, inputPath);
    // The reader's working memory is freed; what it leaves in the heap goes
    // back before the scene tables are made.
    MemReleaseFree();
    StageMark("FBX import");
    if (imported == 0) {
      result = ReadAndExport(state, options, output, append);
    } else {
      // Nothing to export; the log still gives every line of the driver's
      // order, the summary of the options included.
      SceneLogOptionSummary(options, ConvLogMessage);
    }
  });
  if (!finished) OutputDiscardOpenFiles();
  // Every output file that closed did so before memory ran out (the close
  // checks): a failure after the last one leaves the files whole, and a
  // conversion whose one file was put in place has succeeded, whatever
  // failed after it.
  if (!finished && options.hierarchySplit == 0 && OutputRunFilesPlaced() > 0) {
    result = 0;
  } else if (!finished || (result != 0 && MemFailureCount() != failuresBefore)) {
    ConvLogFailure("ERROR: out of memory during the conversion of %s", inputPath);
    result = 1;
  }
  OutputRunEnd();

  // Logging takes no memory (fbx2qvt/conv_log.h) and the release throws
  // nothing: after the output file was put in place nothing here can fail
  // the conversion.
  ConvLogMessage("NOTE:: Ending log.");
  releaseOnThrow.Dismiss();
  ConvReleaseScene(state);
  StageMark("release");
  return result;
}
