#include "fbx2qvt/conv_params.h"

#include <cstring>

#include "core/scene_setup.h"
#include "fbx2qvt/conv_log.h"
#include "support/ini.h"

namespace {

// Reads a path-valued key into out (kPathSize characters) when the file has
// it. 0; 1 with the "ERROR: " line logged when the value does not fit.
int ReadPathKey(const char* path, const char* key, char* out) {
  // Ini lines hold up to 299 characters, so every value fits here whole or
  // is longer than a path field either way.
  char value[512];
  if (IniReadString(path, "params", key, value, sizeof value) != 0) return 0;
  if (std::strlen(value) > static_cast<size_t>(kPathSize - 1)) {
    ConvLogFailure("ERROR: \"%s\" of the parameters file %s is longer than %d characters: %s", key, path,
                   kPathSize - 1, value);
    return 1;
  }
  std::memcpy(out, value, std::strlen(value) + 1);
  return 0;
}

}  // namespace

int ConvApplyParamsFile(ExportOptions& options, char* outputPath, char* appendName) {
  const char* path = options.paramsFile;
  if (path[0] == '\0') return 0;
  SceneResetOptionsForParams(options);

  // Each reader leaves its target untouched when the key is absent, so an
  // absent key keeps the value it had.
  IniReadInt(path, "params", "type", &options.type);
  if (ReadPathKey(path, "outfilename", outputPath) != 0) return 1;
  if (ReadPathKey(path, "appendname", appendName) != 0) return 1;
  IniReadInt(path, "params", "merge_vert", &options.merge);
  IniReadFloat(path, "params", "merge_dist", &options.mergeDistance);
  IniReadInt(path, "params", "use_normals", &options.useSourceNormals);
  IniReadInt(path, "params", "use_smgroups", &options.smoothingGroups);
  IniReadInt(path, "params", "use_angle", &options.useAngle);
  IniReadInt(path, "params", "angle", &options.angle);
  IniReadInt(path, "params", "scale", &options.applyScaling);
  IniReadFloat(path, "params", "scaling", &options.scaling);
  IniReadFloat(path, "params", "min_weight", &options.minWeight);
  IniReadFloat(path, "params", "lightdir_x", &options.lightDirection.x);
  IniReadFloat(path, "params", "lightdir_y", &options.lightDirection.y);
  IniReadFloat(path, "params", "lightdir_z", &options.lightDirection.z);
  IniReadInt(path, "params", "shadowvolumes_create", &options.shadowVolumes);
  IniReadInt(path, "params", "shadowvolumes_supersampling", &options.volumeSupersampling);
  IniReadInt(path, "params", "shadowmaps_create", &options.shadowMaps);
  IniReadFloat(path, "params", "shadowmaps_scale", &options.shadowMapScale);
  IniReadInt(path, "params", "shadowmaps_supersampling", &options.shadowMapSupersampling);
  IniReadInt(path, "Hierarchy", "Split", &options.hierarchySplit);
  IniReadInt(path, "animation", "split", &options.animationSplit);
  IniReadString(path, "animation", "config", options.animationConfig, kPathSize);
  return 0;
}
