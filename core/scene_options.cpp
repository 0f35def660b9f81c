#include "core/scene_options.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/output_file.h"
#include "support/geometry.h"
#include "support/ini.h"
#include "support/numtext.h"
#include "support/text.h"

namespace {

// The keys of one parameters file, read once for all lookups. A value whose
// line is longer than an ini line holds is refused: cut, it would be another
// value (a shorter path names another file), so the reading stops with one
// "ERROR: " line and no later key is read.
class ParamsKeys {
 public:
  ParamsKeys(const char* path, LogCallback failure) : path_(path), failure_(failure) {
    opened_ = IniOpen(&ini_, path) == 0;
  }
  bool opened() const { return opened_; }
  bool failed() const { return failed_; }

  // True with the value when the key is present and whole.
  bool Value(const char* section, const char* key, std::string& value) {
    if (failed_) return false;
    const int found = IniFindValue(&ini_, section, key, value);
    if (found == 2) {
      if (failure_) {
        failure_("ERROR: \"%s\" of the parameters file %s is on a line longer than %d characters: %s...", key, path_,
                 kIniLineMax, value.c_str());
      }
      failed_ = true;
    }
    return found == 0;
  }
  void Int(const char* section, const char* key, int& out) {
    std::string value;
    if (Value(section, key, value)) out = NumTextToInt(value.c_str());
  }
  void Float(const char* section, const char* key, float& out) {
    std::string value;
    if (Value(section, key, value)) out = static_cast<float>(NumTextToDouble(value.c_str()));
  }
  // A path the export writes (the output file, the part name): one that does
  // not fit out (size characters with the terminator) is refused as well.
  void WrittenPath(const char* key, char* out, int size) {
    std::string value;
    if (!Value("params", key, value)) return;
    if (value.size() > static_cast<size_t>(size - 1)) {
      if (failure_) {
        failure_("ERROR: \"%s\" of the parameters file %s is longer than %d characters: %s", key, path_, size - 1,
                 value.c_str());
      }
      failed_ = true;
      return;
    }
    std::memcpy(out, value.c_str(), value.size() + 1);
  }
  // A path the export only reads (lights file, animation configuration): cut
  // to fit, with a warning naming the file that is read instead.
  void ReadPath(const char* section, const char* key, char* out, int size) {
    std::string value;
    if (!Value(section, key, value)) return;
    const size_t length = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, value.c_str(), length);
    out[length] = '\0';
    if (length < value.size() && failure_) {
      failure_("WARNING: \"%s\" of the parameters file %s is longer than %d characters; %s is read", key, path_,
               size - 1, out);
    }
  }

 private:
  IniFile ini_;
  const char* path_;
  LogCallback failure_;
  bool opened_ = false;
  bool failed_ = false;
};

}  // namespace

int SceneReadParamsFile(const char* path, ParamsReader reader, ExportOptions& options, char* outputPath,
                        int outputSize, char* appendName, int appendSize, LogCallback failure) {
  // Each reader leaves its target untouched when the key is absent, so an
  // absent key keeps the value it had. The file is read once for all keys.
  ParamsKeys keys(path, failure);
  if (!keys.opened()) return 0;
  keys.Int("params", "type", options.type);
  keys.WrittenPath("outfilename", outputPath, outputSize);
  keys.WrittenPath("appendname", appendName, appendSize);
  keys.Int("params", "merge_vert", options.merge);
  keys.Float("params", "merge_dist", options.mergeDistance);
  if (reader == kParamsConverter) keys.Int("params", "use_normals", options.useSourceNormals);
  keys.Int("params", "use_smgroups", options.smoothingGroups);
  keys.Int("params", "use_angle", options.useAngle);
  keys.Int("params", "angle", options.angle);
  keys.Int("params", "scale", options.applyScaling);
  keys.Float("params", "scaling", options.scaling);
  keys.Float("params", "min_weight", options.minWeight);
  if (reader == kParamsPlugin) keys.ReadPath("params", "lights_file", options.lightsFile, kPathSize);
  keys.Float("params", "lightdir_x", options.lightDirection.x);
  keys.Float("params", "lightdir_y", options.lightDirection.y);
  keys.Float("params", "lightdir_z", options.lightDirection.z);
  keys.Int("params", "shadowvolumes_create", options.shadowVolumes);
  keys.Int("params", "shadowvolumes_supersampling", options.volumeSupersampling);
  keys.Int("params", "shadowmaps_create", options.shadowMaps);
  keys.Float("params", "shadowmaps_scale", options.shadowMapScale);
  keys.Int("params", "shadowmaps_supersampling", options.shadowMapSupersampling);
  keys.Int("Hierarchy", "Split", options.hierarchySplit);
  keys.Int("animation", "split", options.animationSplit);
  keys.ReadPath("animation", "config", options.animationConfig, kPathSize);
  return keys.failed() ? 1 : 0;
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

float SceneMergeDistanceFromText(const char* text) { return static_cast<float>(NumTextToDouble(text)); }

float SceneMergeDistanceUsed(float distance) {
  return distance >= 0.0f && distance <= kMaxMergeDistance ? distance : 0.0f;
}

int SceneAngleFromText(const char* text) {
  const int angle = NumTextToInt(text);
  return angle == 0 ? 90 : angle;
}

int SceneCheckOptions(ExportOptions& options, LogCallback log) {
  int changed = 0;
  // The weld compares squared distances in single precision: a negative
  // distance would weld within its square, and one whose square overflows
  // welds everything into one point (and costs a comparison per pair). The
  // dialogs' reading of a negative distance is 0, and so is the rule here.
  const float distance = SceneMergeDistanceUsed(options.mergeDistance);
  if (!(distance == options.mergeDistance)) {
    if (log && options.merge && SceneOptionsOfType(options.type).merge) {
      log("WARNING: merge distance %g is outside 0 to %g; %g is used", static_cast<double>(options.mergeDistance),
          static_cast<double>(kMaxMergeDistance), static_cast<double>(distance));
    }
    options.mergeDistance = distance;
    ++changed;
  }
  // A factor that is not a positive size collapses, mirrors or poisons every
  // position, as the unit scale would.
  if (options.applyScaling && (!(options.scaling > 0.0f) || std::isinf(options.scaling))) {
    if (log) log("WARNING: scaling %g is not a usable size; 1 is used", static_cast<double>(options.scaling));
    options.scaling = 1.0f;
    ++changed;
  }
  // The smoothing compares each neighbour's normal with the cosine of the
  // angle: at 0 no neighbour passes, so "smooth" shading comes out flat. The
  // dialogs read 0 (and a field that is no number) as 90; a parameters file,
  // whose value that is no number reads as 0 too, gets the same reading.
  const bool smoothed = options.useAngle && !options.flat && SceneOptionsOfType(options.type).normals;
  if (smoothed && options.angle == 0) {
    if (log) log("WARNING: smoothing angle %d is not a usable angle; %d is used", options.angle, 90);
    options.angle = 90;
    ++changed;
  }
  // Skin weights of a mesh file are kept above the minimum weight; a NaN
  // passes none, so every vertex would keep only its largest influence. Any
  // number is a rule of its own (1 or more keeps the largest alone).
  const bool meshFile = options.type != kExportMap && options.type != kExportCollision &&
                        options.type != kExportAnimation && options.type != kExportWindshield;
  if (meshFile && std::isnan(options.minWeight)) {
    if (log) log("WARNING: minimum weight %g is not a weight; 0 is used", static_cast<double>(options.minWeight));
    options.minWeight = 0.0f;
    ++changed;
  }
  if (options.type != kExportMap) return changed;
  // The volume samples each cell n x n x n times, n from 1 to 4: the summary
  // line and the build use the same n.
  if (options.shadowVolumes &&
      (options.volumeSupersampling < 1 || options.volumeSupersampling > kMaxVolumeSupersampling)) {
    const int used = options.volumeSupersampling < 1 ? 1 : kMaxVolumeSupersampling;
    if (log) {
      log("WARNING: shadow-volume supersampling %d is outside 1 to %d; %d is used", options.volumeSupersampling,
          kMaxVolumeSupersampling, used);
    }
    options.volumeSupersampling = used;
    ++changed;
  }
  // The scale is the texel size in scene units: one that is not a positive
  // finite size lays out no texel, and the bake would go on without lightmaps.
  if (options.shadowMaps && (!(options.shadowMapScale > 0.0f) || std::isinf(options.shadowMapScale))) {
    if (log) {
      log("WARNING: shadow-map scale %g is not a usable texel size; 0.2 is used",
          static_cast<double>(options.shadowMapScale));
    }
    options.shadowMapScale = 0.2f;
    ++changed;
  }
  // The bake costs the square of the supersampling in shadow rays per texel,
  // and a texel is an 8-bit level: at 16, 256 samples already step the mean
  // by less than one level, so more only costs time (64 takes minutes on a
  // small track, a few hundred runs out of memory).
  // Below 1 the bake takes one sample per texel.
  if (options.shadowMaps &&
      (options.shadowMapSupersampling < 1 || options.shadowMapSupersampling > kMaxShadowMapSupersampling)) {
    const int used = options.shadowMapSupersampling < 1 ? 1 : kMaxShadowMapSupersampling;
    if (log) {
      log("WARNING: shadow-map supersampling %d is outside 1 to %d; %d is used", options.shadowMapSupersampling,
          kMaxShadowMapSupersampling, used);
    }
    options.shadowMapSupersampling = used;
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

int SceneCheckOutputPath(const ExportOptions& options, const char* outputPath, LogCallback failure) {
  if (options.hierarchySplit != 0 || OutputPathNamesFile(outputPath)) return 0;
  if (failure) {
    failure("ERROR: the output file name \"%s\" is empty or names a folder; nothing was written", outputPath);
  }
  return 1;
}

namespace {

std::string LowerText(std::string text) {
  for (char& c : text) c = TextLowerAscii(c);
  return text;
}

bool EndsWith(const std::string& text, const char* suffix, std::string& stem) {
  const size_t n = std::strlen(suffix);
  if (text.size() <= n || text.compare(text.size() - n, n, suffix) != 0) return false;
  stem = text.substr(0, text.size() - n);
  return true;
}

// The longest rotation text the split reads ("%f %f %f").
constexpr size_t kRotationTextMax = 99;

}  // namespace

int SceneCheckSplitKeys(IniFile* ini, const ExportObject* objects, int objectCount, const char* paramsPath,
                        LogCallback log) {
  const IniSection* section = IniFindSection(ini, "Hierarchy");
  if (section == nullptr) return 0;
  std::unordered_set<std::string> names;
  for (int i = 0; objects != nullptr && i < objectCount; ++i) {
    names.insert(LowerText(std::string(objects[i].name, strnlen(objects[i].name, sizeof objects[i].name))));
  }
  int refused = 0;
  auto refuse = [&](const IniEntry& entry, const char* why, size_t limit) {
    if (log) {
      if (!entry.whole) {
        log("ERROR: \"%s\" in [Hierarchy] of %s is on a line longer than %d characters: %s...", entry.key.c_str(),
            paramsPath, kIniLineMax, entry.value.c_str());
      } else if (limit != 0) {
        log("ERROR: \"%s\" in [Hierarchy] of %s is longer than %d characters: %s", entry.key.c_str(), paramsPath,
            static_cast<int>(limit), entry.value.c_str());
      } else {
        log("ERROR: \"%s\" in [Hierarchy] of %s %s: \"%s\"", entry.key.c_str(), paramsPath, why,
            entry.value.c_str());
      }
    }
    ++refused;
  };
  for (const IniEntry& entry : section->entries) {
    const std::string key = LowerText(entry.key);
    std::string stem;
    if (key == "split") continue;
    if (names.count(key) != 0) {
      // A split root: the value is its output file.
      if (!entry.whole) {
        refuse(entry, nullptr, 0);
      } else if (entry.value.size() > static_cast<size_t>(kPathSize - 1)) {
        refuse(entry, nullptr, kPathSize - 1);
      } else if (!OutputPathNamesFile(entry.value.c_str())) {
        refuse(entry, "names no output file (it is empty or names a folder)", 0);
      }
    } else if (EndsWith(key, "_append", stem) && names.count(stem) != 0) {
      if (!entry.whole) {
        refuse(entry, nullptr, 0);
      } else if (entry.value.size() > static_cast<size_t>(kPathSize - 1)) {
        refuse(entry, nullptr, kPathSize - 1);
      }
    } else if (key == "rotation" || (EndsWith(key, "_rot", stem) && names.count(stem) != 0)) {
      if (!entry.whole) {
        refuse(entry, nullptr, 0);
      } else if (entry.value.size() > kRotationTextMax) {
        refuse(entry, nullptr, kRotationTextMax);
      }
    } else if (log) {
      log("WARNING: \"%s\" in [Hierarchy] of %s names no object of the scene; it is not used", entry.key.c_str(),
          paramsPath);
    }
  }
  if (refused == 0) return 0;
  if (log) log("ERROR: the hierarchy split of %s is not run; nothing was written", paramsPath);
  return 1;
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
