/*
 * Applies the parameters file named in the export options to those options and the two output path
 * buffers.
 */
#include "fbx2qvt/conv_params.h"

#include "core/scene_options.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_log.h"

int ConvApplyParamsFile(ExportOptions& options, char* outputPath, char* appendName) {
  const char* path = options.paramsFile;
  // An empty name leaves the options and paths untouched and counts as success.
  if (path[0] == '\0') return 0;
  SceneResetOptionsForParams(options);
  return SceneReadParamsFile(path, kParamsConverter, options, outputPath, kPathSize, appendName, kPathSize,
                             ConvLogFailure);
}
