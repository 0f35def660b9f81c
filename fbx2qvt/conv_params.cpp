#include "fbx2qvt/conv_params.h"

#include "core/scene_setup.h"
#include "support/ini.h"

void ConvApplyParamsFile(ExportOptions& options, char* outputPath, char* appendName) {
  const char* path = options.paramsFile;
  if (path[0] == '\0') return;
  SceneResetOptionsForParams(options);

  // Each reader leaves its target untouched when the key is absent, so an
  // absent key keeps the value it had.
  IniReadInt(path, "params", "type", &options.type);
  IniReadString(path, "params", "outfilename", outputPath, kPathSize);
  IniReadString(path, "params", "appendname", appendName, kPathSize);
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
}
