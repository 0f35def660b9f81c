#include "core/scene_options.h"

#include <cmath>
#include <cstring>

#include "support/geometry.h"
#include "support/ini.h"
#include "support/numtext.h"

namespace {

// Reads a path-valued key into out (size characters) when the file has it.
// 0; 1 with the "ERROR: " line sent to failure when the value does not fit.
int ReadPathKey(IniFile* ini, const char* path, const char* key, char* out, int size, LogCallback failure) {
  // Ini lines hold up to 299 characters, so every value fits here whole or
  // is longer than a path field either way.
  char value[512];
  if (IniFindString(ini, "params", key, value, sizeof value) != 0) return 0;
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
  // absent key keeps the value it had. The file is read once for all keys.
  IniFile ini;
  if (IniOpen(&ini, path) != 0) return 0;
  IniFindInt(&ini, "params", "type", &options.type);
  if (ReadPathKey(&ini, path, "outfilename", outputPath, outputSize, failure) != 0) return 1;
  if (ReadPathKey(&ini, path, "appendname", appendName, appendSize, failure) != 0) return 1;
  IniFindInt(&ini, "params", "merge_vert", &options.merge);
  IniFindFloat(&ini, "params", "merge_dist", &options.mergeDistance);
  if (reader == kParamsConverter) IniFindInt(&ini, "params", "use_normals", &options.useSourceNormals);
  IniFindInt(&ini, "params", "use_smgroups", &options.smoothingGroups);
  IniFindInt(&ini, "params", "use_angle", &options.useAngle);
  IniFindInt(&ini, "params", "angle", &options.angle);
  IniFindInt(&ini, "params", "scale", &options.applyScaling);
  IniFindFloat(&ini, "params", "scaling", &options.scaling);
  IniFindFloat(&ini, "params", "min_weight", &options.minWeight);
  if (reader == kParamsPlugin) {
    IniFindString(&ini, "params", "lights_file", options.lightsFile, kPathSize);
  }
  IniFindFloat(&ini, "params", "lightdir_x", &options.lightDirection.x);
  IniFindFloat(&ini, "params", "lightdir_y", &options.lightDirection.y);
  IniFindFloat(&ini, "params", "lightdir_z", &options.lightDirection.z);
  IniFindInt(&ini, "params", "shadowvolumes_create", &options.shadowVolumes);
  IniFindInt(&ini, "params", "shadowvolumes_supersampling", &options.volumeSupersampling);
  IniFindInt(&ini, "params", "shadowmaps_create", &options.shadowMaps);
  IniFindFloat(&ini, "params", "shadowmaps_scale", &options.shadowMapScale);
  IniFindInt(&ini, "params", "shadowmaps_supersampling", &options.shadowMapSupersampling);
  IniFindInt(&ini, "Hierarchy", "Split", &options.hierarchySplit);
  IniFindInt(&ini, "animation", "split", &options.animationSplit);
  IniFindString(&ini, "animation", "config", options.animationConfig, kPathSize);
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

int SceneCheckOptions(ExportOptions& options, LogCallback log) {
  if (options.type != kExportMap) return 0;
  int changed = 0;
  // The bake costs the square of the supersampling in shadow rays per texel,
  // and a texel is an 8-bit level: at 16, 256 samples already step the mean
  // by less than one level, so more only costs time (64 takes minutes on a
  // small track, a few hundred runs out of memory).
  if (options.shadowMaps && options.shadowMapSupersampling > kMaxShadowMapSupersampling) {
    if (log) {
      log("WARNING: shadow-map supersampling %d is outside 1 to %d; %d is used", options.shadowMapSupersampling,
          kMaxShadowMapSupersampling, kMaxShadowMapSupersampling);
    }
    options.shadowMapSupersampling = kMaxShadowMapSupersampling;
    ++changed;
  }
  // A zero or non-finite direction, or one whose length overflows,
  // normalises to nothing: the sun would
  // light no triangle and the bake would go on without a word.
  const Vec3 d = options.lightDirection;
  Vec3 unit{};
  const bool usable = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) &&
                      Vec3Normalize(unit, d) == 0 && std::isfinite(unit.x) && std::isfinite(unit.y) &&
                      std::isfinite(unit.z) && (unit.x != 0.0f || unit.y != 0.0f || unit.z != 0.0f);
  if (!usable) {
    if (log) {
      log("WARNING: light direction (%g, %g, %g) has no usable direction; (1, 1, 1) is used", static_cast<double>(d.x),
          static_cast<double>(d.y), static_cast<double>(d.z));
    }
    options.lightDirection = Vec3{1.0f, 1.0f, 1.0f};
    ++changed;
  }
  return changed;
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
