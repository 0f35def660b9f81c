#include "core/scene_options.h"

#include <cstring>

#include "support/ini.h"
#include "support/numtext.h"

namespace {

// Reads a path-valued key into out (size characters) when the file has it.
// 0; 1 with the "ERROR: " line sent to failure when the value does not fit.
int ReadPathKey(const char* path, const char* key, char* out, int size, LogCallback failure) {
  // Ini lines hold up to 299 characters, so every value fits here whole or
  // is longer than a path field either way.
  char value[512];
  if (IniReadString(path, "params", key, value, sizeof value) != 0) return 0;
  const size_t length = std::strlen(value);
  if (length > static_cast<size_t>(size - 1)) {
    if (failure) {
      failure("ERROR: \"%s\" of the parameters file %s is longer than %d characters: %s", key, path, size - 1,
              value);
    }
    return 1;
  }
  std::memcpy(out, value, length + 1);
  return 0;
}

}  // namespace

int SceneReadParamsFile(const char* path, ParamsReader reader, ExportOptions& options, char* outputPath,
                        int outputSize, char* appendName, int appendSize, LogCallback failure) {
  // Each reader leaves its target untouched when the key is absent, so an
  // absent key keeps the value it had.
  IniReadInt(path, "params", "type", &options.type);
  if (ReadPathKey(path, "outfilename", outputPath, outputSize, failure) != 0) return 1;
  if (ReadPathKey(path, "appendname", appendName, appendSize, failure) != 0) return 1;
  IniReadInt(path, "params", "merge_vert", &options.merge);
  IniReadFloat(path, "params", "merge_dist", &options.mergeDistance);
  if (reader == kParamsConverter) IniReadInt(path, "params", "use_normals", &options.useSourceNormals);
  IniReadInt(path, "params", "use_smgroups", &options.smoothingGroups);
  IniReadInt(path, "params", "use_angle", &options.useAngle);
  IniReadInt(path, "params", "angle", &options.angle);
  IniReadInt(path, "params", "scale", &options.applyScaling);
  IniReadFloat(path, "params", "scaling", &options.scaling);
  IniReadFloat(path, "params", "min_weight", &options.minWeight);
  if (reader == kParamsPlugin) {
    IniReadString(path, "params", "lights_file", options.lightsFile, kPathSize);
  }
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

ExportTypeOptions SceneOptionsOfType(int type) {
  ExportTypeOptions used{};
  used.animationName = type == kExportAnimation;
  used.append = type == kExportMesh || type == kExportShadow;
  used.merge = type != kExportAnimation;
  used.normals = type == kExportMesh || type == kExportMap;
  used.lighting = type == kExportMap;
  return used;
}

float SceneMergeDistanceFromText(const char* text) {
  const float distance = static_cast<float>(NumTextToDouble(text));
  return distance < 0.0f ? 0.0f : distance;
}

int SceneAngleFromText(const char* text) {
  const int angle = NumTextToInt(text);
  return angle == 0 ? 90 : angle;
}

void SceneLogOptionSummary(const ExportOptions& options, LogCallback log) {
  log("NOTE:: Nodes parsed.");
  switch (options.type) {
    case kExportMesh: log("NOTE:: Mesh data"); break;
    case kExportMap: log("NOTE:: Map data"); break;
    case kExportShadow: log("NOTE:: Shadow data"); break;
    case kExportCollision: log("NOTE:: Collision data"); break;
    case kExportAnimation: log("NOTE:: Animation data"); break;
    case kExportWindshield: log("NOTE:: Windshield data"); break;
    default: break;
  }
  log("NOTE:: Vertices merge %d %g", options.merge, static_cast<double>(options.mergeDistance));
  if (options.type == kExportMesh || options.type == kExportMap) {
    if (options.flat) {
      log("NOTE:: Normals flat.");
    } else {
      log("NOTE:: Normals smooth.");
      if (options.smoothingGroups) log("NOTE:: Using Smoothing Groups");
      if (options.useAngle) log("NOTE:: Using angle %d", options.angle);
    }
  }
  if (options.type == kExportMap) {
    if (options.shadowVolumes) {
      log("NOTE:: Creating shadow volumes. Supersampling: %dx%dx%d", options.volumeSupersampling,
          options.volumeSupersampling, options.volumeSupersampling);
    }
    if (options.shadowMaps) {
      log("NOTE:: Creating shadowmaps. Scale: %g Supersampling: %dx%d", static_cast<double>(options.shadowMapScale),
          options.shadowMapSupersampling, options.shadowMapSupersampling);
    }
  }
}
