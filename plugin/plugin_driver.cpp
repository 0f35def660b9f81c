#include "plugin/plugin_driver.h"

#include <cstring>

#include "core/anim/anim.h"
#include "core/export/core_entry.h"
#include "core/output_file.h"
#include "core/scene_fill.h"
#include "core/scene_options.h"
#include "core/scene_setup.h"
#include "plugin/plugin_anim.h"
#include "plugin/plugin_hierarchy.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_tables.h"
#include "plugin/plugin_ui.h"
#include "plugin/plugin_walk.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/track_exports.h"

namespace {

// Results of ReadAndExport.
constexpr int kExported = 0;
constexpr int kNotExported = 1;  // memory ran out or a file was not written (logged)
constexpr int kNoRoot = 2;       // the scene has no root node (logged)

// Reads the host scene into the tables (made already) and exports it.
int ReadAndExport(ExpInterface* exportInterface, Interface* host, int selectedOnly, ExportOptions& options,
                  const char* outputPath, const char* appendName) {
  PluginSceneTables& tables = PluginTables();
  INode* root = nullptr;
  if (PluginFindRootNode(exportInterface ? exportInterface->theScene : nullptr, &root) != 0) {
    PluginLogMessage("ERROR: the scene has no root node; nothing was written");
    return kNoRoot;
  }

  // Metres per system unit, narrowed to float.
  const float unitScale = static_cast<float>(GetMasterScale(kUnitsMeters));
  PluginLogMessage("Unit scale: %f", static_cast<double>(unitScale));

  const TimeValue now = host ? host->GetTime() : 0;
  if (PluginWalkNode(now, root, selectedOnly) != 0) return kNotExported;
  if (options.type == kExportAnimation) {
    PluginSampleAnimations(host, options.sampleRate, options.animationName, options.animationSplit,
                           options.animationConfig);
  }
  if (PluginLinkHierarchy() != 0) return kNotExported;
  if (options.type == kExportAnimation) {
    AnimReadWeights(options.animationConfig, tables.objectCount, tables.objects, tables.animationCount,
                    tables.animations);
  }
  SceneResolveBones(tables.bones, tables.objectCount, tables.objects, PluginLogMessage);
  SceneLogOptionSummary(options, PluginLogMessage);

  ExportScene scene;
  SceneFillExport(scene, tables, unitScale);
  return PluginCallExportCore(scene, options, outputPath, appendName) == 0 ? kExported : kNotExported;
}

}  // namespace

int PluginOptionsFilePath(const char* name, char* iniPath) {
  iniPath[0] = '\0';
  if (!name) return 1;
  const size_t length = std::strlen(name);
  // The extension starts at the last '.' of the file name, after the folder.
  size_t fileStart = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') fileStart = i + 1;
  }
  size_t stem = length;
  for (size_t i = length; i > fileStart; --i) {
    if (name[i - 1] == '.') {
      stem = i - 1;
      break;
    }
  }
  static const char kExtension[] = ".ini";
  // A name cut to fit would read another file's options: none is read.
  if (stem + sizeof kExtension > static_cast<size_t>(kPathSize)) return 1;
  std::memcpy(iniPath, name, stem);
  std::memcpy(iniPath + stem, kExtension, sizeof kExtension);
  return 0;
}

int PluginCallExportCore(ExportScene& scene, ExportOptions& options, const char* outputPath,
                         const char* appendName) {
  TrackInstallExports();
  return CoreRunFrontEndExport(scene, options, outputPath, appendName, PluginLogMessage, PluginLogMessage);
}

namespace {

int RunExport(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
              int selectedOnly, HWND owner) {
  PluginState& state = PluginGetState();
  ExportOptions& options = state.options;
  SceneInitPluginOptions(options);
  state.ok = 1;
  state.appendName[0] = '\0';

  if (suppressPrompts) {
    PluginOptionsFilePath(name, options.paramsFile);
  } else {
    if (PluginShowOptionsDialog(owner) != 0) return kPluginStatusFail;
    if (!state.ok) return 0;
    PluginOpenLogWindow();
  }

  char outputPath[kPathSize];
  char appendName[kPluginAppendNameSize];
  // A name cut to fit would write another file: a name too long is refused
  // below (unless the options file names the output).
  const bool nameFits = name && std::strlen(name) < static_cast<size_t>(kPathSize);
  SceneCopyName(outputPath, nameFits ? name : "");
  SceneCopyName(appendName, state.appendName);
  // An output or part name too long for its field is refused, not cut.
  if (options.paramsFile[0] != '\0' &&
      SceneReadParamsFile(options.paramsFile, kParamsPlugin, options, outputPath, kPathSize, appendName,
                          kPluginAppendNameSize, PluginLogMessage) != 0) {
    return kPluginStatusFail;
  }

  PluginLogMessage("NOTE:: Starting log.");
  SceneCheckOptions(options, PluginLogMessage);
  int result = kNotExported;
  if (outputPath[0] == '\0') {
    PluginLogMessage("ERROR: the output file name is empty or longer than %d characters; nothing was written",
                     kPathSize - 1);
  } else if (SceneCheckOutputPath(options, outputPath, PluginLogMessage) != 0) {
    // Logged: the name would give a hidden file named by the extension alone.
  } else if (PluginInitSceneTables() != 0) {
    PluginLogMessage("ERROR: out of memory while creating the scene tables");
  } else {
    result = ReadAndExport(exportInterface, host, selectedOnly, options, outputPath, appendName);
  }
  PluginFreeSceneTables();
  // The host may unload the library between exports: the pool's worker
  // threads end with each export (they start again with the next).
  ThreadPoolStop();
  // A scene without a root node ends the export here: its "ERROR: " line is
  // the last line of the log.
  if (result == kNoRoot) return kPluginStatusFail;
  PluginLogMessage("NOTE:: Ending log.");
  return result == kExported ? 0 : kPluginStatusFail;
}

}  // namespace

int PluginRunExport(const char* name, ExpInterface* exportInterface, Interface* host, BOOL suppressPrompts,
                    int selectedOnly, HWND owner) {
  // One export run and a boundary of the failure model (support/memory.h):
  // the host program lives on after a failed export, so nothing may escape
  // to it, and memory that ran out anywhere fails the export.
  // Whether the export succeeded is what its file says: memory that runs out
  // before the file is closed keeps it from being put in place (the close
  // checks, core/output_file.h), and what fails after it was put in place
  // (the release, a log line) takes nothing from it.
  OutputRunBegin();
  int status = kPluginStatusFail;
  const bool finished = MemRunCatching(
      [&] { status = RunExport(name, exportInterface, host, suppressPrompts, selectedOnly, owner); });
  if (!finished) {
    OutputDiscardOpenFiles();
    PluginFreeSceneTables();
    ThreadPoolStop();
    if (PluginGetState().options.hierarchySplit == 0 && OutputRunFilesPlaced() > 0) {
      status = 0;
    } else {
      PluginLogMessage("ERROR: out of memory during the export; the export failed");
      status = kPluginStatusFail;
    }
    PluginLogMessage("NOTE:: Ending log.");
  }
  OutputRunEnd();
  return status;
}
