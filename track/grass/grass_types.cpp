// Grass types: the .grs side files and the list of distinct types.
//
// The build asks for the type of a bitmap once per triangle (the diffuse
// bitmap, then the opacity bitmap). The rule answers from the list when an
// entry carries the bitmap's name, and otherwise reads the bitmap's side file
// again and compares it with every entry. Most triangles are not grass, and
// the rule then opens a side file that is not there for every one of them:
// a track of a million triangles asks the file system two million times.
// GrassTypeLookup gives the same answers with each side file read at most
// once per build and the names in a hash:
// - A bitmap without a usable side file stays without one.
// - The first entry that carries a given name never changes once it exists:
//   entries are only appended, so a later one with the same name is never the
//   first. A name hit is therefore answered from the hash of first entries.
// - On a name miss the rule returns the first entry with the side file's values
//   and texture, or appends one. The first such entry also never changes once
//   it exists, so the answer is kept per bitmap; it stays right until an entry
//   with the bitmap's own name appears, and from then on the name hit (checked
//   first) answers, exactly as in the rule.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/bitmap/bitmap_load.h"
#include "core/log.h"
#include "support/config.h"
#include "support/path.h"
#include "support/text.h"
#include "track/grass/grass.h"

namespace {

// Longest value a configuration line can hold (lines are read up to 1023
// characters), plus the terminator.
constexpr int kValueSize = 1024;

void CopyText(char* dst, int size, const char* src) { std::snprintf(dst, static_cast<size_t>(size), "%s", src); }

void Warn(const char* format, const char* a, const char* b) {
  if (LogCallback log = CoreLogFunction()) log(format, a, b);
}

// folder + name into out (kPathSize), or false when it would not fit.
bool JoinPath(char* out, const std::string& folder, const char* name) {
  const size_t length = std::strlen(name);
  if (folder.size() + length > static_cast<size_t>(kPathSize - 1)) return false;
  std::memcpy(out, folder.data(), folder.size());
  std::memcpy(out + folder.size(), name, length + 1);
  return true;
}

bool Within(float a, float b) {
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kGrassValueTolerance;
}

// Step 4 of the rule: the same five values (within the tolerance) and the same
// texture path.
bool SameType(const GrassTypeInfo& a, const GrassTypeInfo& b) {
  return Within(a.maxDensity, b.maxDensity) && Within(a.height, b.height) && Within(a.heightDiff, b.heightDiff) &&
         Within(a.width, b.width) && Within(a.widthDiff, b.widthDiff) &&
         TextEqualNoCase(a.texturePath, b.texturePath) != 0;
}

int FindByName(const std::vector<GrassTypeInfo>& types, const char* name) {
  for (size_t i = 0; i < types.size(); ++i)
    if (TextEqualNoCase(types[i].bitmapName, name)) return static_cast<int>(i);
  return -1;
}

int FindSameType(const std::vector<GrassTypeInfo>& types, const GrassTypeInfo& info) {
  for (size_t i = 0; i < types.size(); ++i)
    if (SameType(types[i], info)) return static_cast<int>(i);
  return -1;
}

// A new entry: the side file's name, values and paths with empty lists.
int Append(std::vector<GrassTypeInfo>& types, const GrassTypeInfo& info) {
  types.emplace_back();
  GrassTypeInfo& entry = types.back();
  std::memcpy(entry.bitmapName, info.bitmapName, sizeof entry.bitmapName);
  entry.maxDensity = info.maxDensity;
  entry.height = info.height;
  entry.heightDiff = info.heightDiff;
  entry.width = info.width;
  entry.widthDiff = info.widthDiff;
  std::memcpy(entry.texturePath, info.texturePath, sizeof entry.texturePath);
  std::memcpy(entry.colormapPath, info.colormapPath, sizeof entry.colormapPath);
  std::memcpy(entry.densityPath, info.densityPath, sizeof entry.densityPath);
  return static_cast<int>(types.size()) - 1;
}

std::string NameKey(const char* name) {
  std::string key(name);
  for (char& c : key) c = TextLowerAscii(c);
  return key;
}

}  // namespace

int GrassReadSideFile(const Bitmap& bitmap, GrassTypeInfo& info) {
  // Both path pieces come from static buffers: copied at once.
  const std::string folder = PathGetFolder(bitmap.sourcePath);
  const std::string base = PathGetBaseName(bitmap.sourcePath);
  char sidePath[kPathSize];
  if (folder.size() + base.size() + 4 > static_cast<size_t>(kPathSize - 1)) {
    Warn("WARNING: grass side file of %s%s is not read: its path is longer than 259 characters", folder.c_str(),
         base.c_str());
    return 2;
  }
  std::snprintf(sidePath, sizeof sidePath, "%s%s.grs", folder.c_str(), base.c_str());

  int handle = 0;
  // The side file size rule of the bitmap side files (2: too large, logged).
  const int opened = SideFileOpen(&handle, sidePath, nullptr, CoreLogFunction());
  if (opened != 0) return opened;
  CfgGetFloat(handle, &info.maxDensity, "max_density");
  CfgGetFloat(handle, &info.height, "height");
  CfgGetFloat(handle, &info.heightDiff, "height_diff");
  CfgGetFloat(handle, &info.width, "width");
  CfgGetFloat(handle, &info.widthDiff, "width_diff");
  const struct {
    const char* key;
    float value;
    float limit;
  } values[5] = {{"max_density", info.maxDensity, kGrassMaxDensity},
                 {"height", info.height, kGrassMaxSize},
                 {"height_diff", info.heightDiff, kGrassMaxSize},
                 {"width", info.width, kGrassMaxSize},
                 {"width_diff", info.widthDiff, kGrassMaxSize}};
  for (const auto& v : values) {
    if (v.value >= 0.0f && v.value <= v.limit) continue;
    if (LogCallback log = CoreLogFunction()) {
      log("WARNING: grass side file %s is not used: its %s %g is outside 0 to %g", sidePath, v.key,
          static_cast<double>(v.value), static_cast<double>(v.limit));
    }
    CfgClose(handle);
    return 2;
  }
  struct ImageKey {
    const char* key;
    char* path;
  };
  const ImageKey images[3] = {
      {"texture", info.texturePath}, {"colormap", info.colormapPath}, {"densitymap", info.densityPath}};
  int result = 0;
  for (const ImageKey& image : images) {
    char value[kValueSize];
    CfgGetString(handle, value, sizeof value, "%s", image.key);  // a missing key leaves it empty
    if (!JoinPath(image.path, folder, value)) {
      Warn("WARNING: grass side file %s is not used: its %s path is longer than 259 characters", sidePath, image.key);
      result = 2;
      break;
    }
  }
  CfgClose(handle);
  if (result != 0) return result;
  CopyText(info.bitmapName, sizeof info.bitmapName, bitmap.name);
  return 0;
}

int GrassLoadType(std::vector<GrassTypeInfo>& types, int bitmapIndex, const Bitmap* bitmaps, int bitmapCount) {
  if (bitmapIndex <= 0 || bitmapIndex > bitmapCount || bitmaps == nullptr) return -1;
  const Bitmap& bitmap = bitmaps[bitmapIndex - 1];
  int found = FindByName(types, bitmap.name);
  if (found >= 0) return found;
  GrassTypeInfo info{};
  if (GrassReadSideFile(bitmap, info) != 0) return -1;
  found = FindSameType(types, info);
  if (found >= 0) return found;
  return Append(types, info);
}

struct GrassTypeLookup::State {
  struct PerBitmap {
    int read = 0;       // 0 not yet, 1 usable side file, 2 none
    int sameType = -1;  // the entry the side file's values landed on, -1 before
    GrassTypeInfo info{};
  };
  const Bitmap* bitmaps = nullptr;
  int bitmapCount = 0;
  std::vector<PerBitmap> perBitmap;
  std::unordered_map<std::string, int> firstByName;  // lowered name -> first entry with it
  size_t named = 0;                                  // entries entered in firstByName
};

GrassTypeLookup::GrassTypeLookup(const Bitmap* bitmaps, int bitmapCount) : state_(std::make_unique<State>()) {
  state_->bitmaps = bitmaps;
  state_->bitmapCount = bitmaps != nullptr && bitmapCount > 0 ? bitmapCount : 0;
  state_->perBitmap.resize(static_cast<size_t>(state_->bitmapCount));
}

GrassTypeLookup::~GrassTypeLookup() = default;

int GrassTypeLookup::Find(std::vector<GrassTypeInfo>& types, int bitmapIndex) {
  State& s = *state_;
  if (bitmapIndex <= 0 || bitmapIndex > s.bitmapCount) return -1;
  // Entries appended since the last call (by this lookup, or before it began).
  for (; s.named < types.size(); ++s.named)
    s.firstByName.emplace(NameKey(types[s.named].bitmapName), static_cast<int>(s.named));

  const Bitmap& bitmap = s.bitmaps[bitmapIndex - 1];
  auto hit = s.firstByName.find(NameKey(bitmap.name));
  if (hit != s.firstByName.end()) return hit->second;

  State::PerBitmap& entry = s.perBitmap[static_cast<size_t>(bitmapIndex - 1)];
  if (entry.read == 0) entry.read = GrassReadSideFile(bitmap, entry.info) == 0 ? 1 : 2;
  if (entry.read != 1) return -1;
  if (entry.sameType >= 0) return entry.sameType;
  const int same = FindSameType(types, entry.info);
  if (same >= 0) {
    entry.sameType = same;
    return same;
  }
  const int added = Append(types, entry.info);
  s.firstByName.emplace(NameKey(types[static_cast<size_t>(added)].bitmapName), added);
  s.named = types.size();
  return added;
}
