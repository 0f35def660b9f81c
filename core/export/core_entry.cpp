// The core entry: lights, the export of a whole scene, the hierarchy split.
//
// The split reads the caller's records and exports copies of them, one root's
// subtree at a time. The hierarchy comes from the front ends' linking, which
// the core does not trust to be a tree: the subtree copy and the world-matrix
// update are iterative and visit each object once, so neither a deep chain,
// nor a loop, nor a child listed by two parents can exhaust the stack or
// overrun the copy array. Keys built from object names are std::strings: no
// name is cut to fit a buffer, so a long name never reads another object's key.
#include "core/export/core_entry.h"

#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/export/dispatch.h"
#include "core/output_file.h"
#include "core/scene_options.h"
#include "support/config.h"
#include "support/ini.h"
#include "support/memory.h"
#include "support/numtext.h"
#include "support/on_exit.h"

namespace {

const char kHierarchySection[] = "Hierarchy";
constexpr int kRotationTextSize = 100;
constexpr int kAppendTextSize = kPathSize;  // whole: the part table says when it cuts a name
constexpr int kRootPathSize = kPathSize + 1;  // up to 260 characters of value

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A copy of count records of source; null when there is nothing to copy or no
// memory (failed is then set).
template <typename T>
T* Duplicate(const T* source, int count, bool& failed) {
  if (source == nullptr || count <= 0) return nullptr;
  T* copy = MemDuplicate(source, count);
  if (copy == nullptr) failed = true;
  return copy;
}

// --- Lights ---------------------------------------------------------------

Vec3 ReadVector(int handle, const char* group, int light) {
  Vec3 v{0.0f, 0.0f, 0.0f};
  CfgGetFloat(handle, &v.x, "light%d/%s/x", light, group);
  CfgGetFloat(handle, &v.y, "light%d/%s/y", light, group);
  CfgGetFloat(handle, &v.z, "light%d/%s/z", light, group);
  return v;
}

Vec3 ReadDirection(int handle, int light) {
  Vec3 read = ReadVector(handle, "direction", light);
  Vec3 unit = read;  // left as read when shorter than 1e-6
  Vec3Normalize(unit, read);
  return unit;
}

float ConeCosine(float angle) {
  float half = angle * 0.5f;
  return static_cast<float>(std::cos(static_cast<double>(half) * kDegreesToRadians));
}

void ReadLight(int handle, int i, LightRecord& light) {
  CfgGetInt(handle, &light.type, "light%d/type", i);
  float value = 0.0f;
  switch (light.type) {
    case kLightDirectional:
      light.direction = ReadDirection(handle, i);
      break;
    case kLightPoint:
      light.position = ReadVector(handle, "position", i);
      CfgGetFloat(handle, &light.attenuation, "light%d/attenuationfactor", i);
      break;
    case kLightSpot: {
      Vec3 shines = ReadDirection(handle, i);
      light.direction = Vec3{-shines.x, -shines.y, -shines.z};
      light.position = ReadVector(handle, "position", i);
      CfgGetFloat(handle, &value, "light%d/attenuationfactor", i);
      light.attenuation = 1.0f / value;
      CfgGetFloat(handle, &value, "light%d/spot/innerangle", i);
      light.innerCosine = ConeCosine(value);
      CfgGetFloat(handle, &value, "light%d/spot/outerangle", i);
      light.outerCosine = ConeCosine(value);
      CfgGetFloat(handle, &light.spotExponent, "light%d/spot/falloff", i);
      break;
    }
    default:
      break;
  }
}

// --- Hierarchy split --------------------------------------------------------

// "%f %f %f" as the C runtime's scanf reads it, in the "C" locale: numbers
// are taken in order until one does not parse; the rest stay 0.
void ParseRotation(const char* text, float rotation[3]) {
  const char* at = text;
  for (int k = 0; k < 3; ++k) {
    const char* end = at;
    double value = NumTextToDoubleEnd(at, &end);
    if (end == at) return;
    rotation[k] = static_cast<float>(value);
    at = end;
  }
}

void Rotate(Mat44& m, const float rotation[3]) {
  Mat44RotateX(m, rotation[0]);
  Mat44RotateY(m, rotation[1]);
  Mat44RotateZ(m, rotation[2]);
}

struct SplitKeys {
  std::string params;
  IniFile* ini;  // the parameters file, read once for every key

  // 0 and the value when the key is in [Hierarchy]; 1 and an empty text when not.
  int Read(const std::string& key, char* out, int outSize) const {
    out[0] = '\0';
    int result = IniFindString(ini, kHierarchySection, key.c_str(), out, outSize);
    if (result != 0) out[0] = '\0';
    return result;
  }

  void ReadRotation(const std::string& key, float rotation[3]) const {
    rotation[0] = rotation[1] = rotation[2] = 0.0f;
    char text[kRotationTextSize];
    if (Read(key, text, sizeof text) == 0) ParseRotation(text, rotation);
  }
};

// Copies one object into copies[index] with arrays of its own.
void CopyOne(ExportObject& copy, const ExportObject& source, const ExportScene& scene) {
  std::memcpy(static_cast<void*>(&copy), &source, sizeof copy);
  bool failed = false;
  copy.vertices = Duplicate(source.vertices, source.vertexCount, failed);
  copy.triangles = Duplicate(source.triangles, source.triangleCount, failed);
  copy.influences = Duplicate(source.influences, source.vertexCount, failed);
  copy.samples = nullptr;
  if (source.samples != nullptr && scene.animationCount > 0) {
    copy.samples = MemAllocZeroed<Mat44*>(scene.animationCount);
    if (copy.samples == nullptr) failed = true;
    for (int a = 0; copy.samples != nullptr && a < scene.animationCount; ++a) {
      const int samples = scene.animations != nullptr ? scene.animations[a].sampleCount : 0;
      copy.samples[a] = Duplicate(source.samples[a], samples, failed);
    }
  }
  copy.children = MemAllocZeroed<int>(source.children != nullptr ? source.childCount : 0);
  copy.childCount = 0;
  if (failed) {
    // A copy that could not get its arrays keeps no geometry rather than
    // pointers it does not own.
    MemFree(copy.vertices);
    MemFree(copy.triangles);
    MemFree(copy.influences);
    copy.vertices = nullptr;
    copy.triangles = nullptr;
    copy.influences = nullptr;
    copy.vertexCount = 0;
    copy.triangleCount = 0;
    copy.flags |= kObjectNoGeometry;
  }
}

void CollectSharedSets(const ExportScene& scene, std::unordered_set<const void*>& shared) {
  for (int i = 0; scene.objects != nullptr && i < scene.objectCount; ++i) {
    for (const ShapeSet& set : scene.objects[i].shapeSets) {
      shared.insert(set.positions);
      shared.insert(set.keyTimes);
      shared.insert(set.frames);
    }
  }
  shared.erase(nullptr);
}

// The shape-set blocks of the caller's objects, which split copies may share:
// listed once, when first asked (a split whose copies hold no shape set never
// walks the objects for them), or, without memory for the list (a release
// while memory runs out, or after), looked up in the objects each time. The
// caller's objects do not change during a split, so one list serves every
// root.
class SharedSets {
 public:
  explicit SharedSets(const ExportScene& scene) : scene_(scene) {}
  bool Holds(const void* block) {
    if (!tried_) {
      tried_ = true;
      try {
        CollectSharedSets(scene_, listed_);
        complete_ = true;
      } catch (const std::bad_alloc&) {
        listed_.clear();
      }
    }
    if (complete_) return listed_.count(block) != 0;
    for (int i = 0; scene_.objects != nullptr && i < scene_.objectCount; ++i) {
      for (const ShapeSet& set : scene_.objects[i].shapeSets) {
        if (set.positions == block || set.keyTimes == block || set.frames == block) return true;
      }
    }
    return false;
  }

 private:
  const ExportScene& scene_;
  std::unordered_set<const void*> listed_;
  bool tried_ = false;
  bool complete_ = false;
};

void FreeUnshared(void* block, SharedSets& shared) {
  if (block != nullptr && !shared.Holds(block)) MemFree(block);
}

void FreeSplitScene(ExportScene& out, int copyCount, SharedSets& shared) {
  for (int c = 0; out.objects != nullptr && c < copyCount; ++c) {
    ExportObject& copy = out.objects[c];
    CoreFreeObjectCopy(out, copy);
    // Shape sets made by the export's collection belong to the copy; those
    // it shares with the caller's objects stay.
    for (ShapeSet& set : copy.shapeSets) {
      FreeUnshared(set.positions, shared);
      FreeUnshared(set.keyTimes, shared);
      FreeUnshared(set.frames, shared);
      set = ShapeSet{};
    }
  }
  MemFree(out.objects);
  MemFree(out.materials);
  MemFree(out.bitmaps);
  std::memset(static_cast<void*>(&out), 0, sizeof out);
}

// The objects reachable from root through child lists, as CoreCopySubtree
// walks them (split roots below it and objects already reached left out):
// reached lists them, root first. Their remap entries are -2 while counting
// and -1 again on return. Needs every remap entry at -1.
void ReachSubtree(ExportScene& scene, int root, std::vector<int>& reached) {
  const int objectCount = scene.objectCount;
  reached.assign(1, root);
  scene.splitRemap[root] = -2;
  OnExit restore([&] {
    for (int i : reached) scene.splitRemap[i] = -1;
  });
  for (size_t k = 0; k < reached.size(); ++k) {
    const ExportObject& source = scene.objects[reached[k]];
    if (source.children == nullptr) continue;
    for (int c = 0; c < source.childCount; ++c) {
      const int child = source.children[c];
      if (child < 0 || child >= objectCount || scene.splitMarks[child] == 2 || scene.splitRemap[child] != -1) continue;
      scene.splitRemap[child] = -2;
      reached.push_back(child);
    }
  }
}

// The track builder leaves working data in the scene record the core made for
// the export; it is that builder's to free.
void ReleaseTrackData(ExportScene& scene) {
  const TrackExports& exports = CoreGetTrackExports();
  if (scene.track != nullptr && exports.release != nullptr) exports.release(scene);
}

// The dispatcher's result for the whole scene.
int ExportWhole(ExportScene& scene, const ExportOptions& options, const char* outputPath, const char* appendName,
                LogCallback log) {
  ExportScene whole;
  std::memset(static_cast<void*>(&whole), 0, sizeof whole);
  whole.unitScale = scene.unitScale;
  whole.animationCount = scene.animationCount;
  whole.animations = scene.animations;
  whole.objectCount = scene.objectCount;
  whole.objects = scene.objects;
  whole.materialCount = scene.materialCount;
  whole.materials = scene.materials;
  // Released however the export ends, an exception of a container included.
  struct Release {
    ExportScene& scene;
    ~Release() {
      ReleaseTrackData(scene);
      MemFree(scene.bitmaps);
    }
  } release{whole};
  bool failed = false;
  whole.bitmaps = Duplicate(scene.bitmaps, scene.bitmapCount, failed);
  whole.bitmapCount = whole.bitmaps != nullptr ? scene.bitmapCount : 0;
  if (failed && log != nullptr) log("ERROR: no memory for the bitmap table; the export goes on without bitmaps");
  return CoreDispatchExport(whole, options, outputPath, appendName, log);
}

// 0 when every split root's file was written; 1 when one was not, when no
// object is a split root, or when the split cannot be made.
int ExportSplit(ExportScene& scene, const ExportOptions& options, LogCallback log) {
  IniFile ini;
  SplitKeys keys{FieldText(options.paramsFile, sizeof options.paramsFile), &ini};
  IniOpen(&ini, keys.params.c_str());
  if (log != nullptr) log("Configuration file: %s", keys.params.c_str());
  if (SceneCheckSplitKeys(&ini, scene.objects, scene.objectCount, keys.params.c_str(), log) != 0) return 1;
  float rotation[3];
  keys.ReadRotation("rotation", rotation);

  const int objectCount = scene.objects != nullptr && scene.objectCount > 0 ? scene.objectCount : 0;
  // Released however the split ends, an exception of a container included.
  OnExit releaseMarks([&] {
    MemFree(scene.splitMarks);
    MemFree(scene.splitRemap);
    scene.splitMarks = nullptr;
    scene.splitRemap = nullptr;
  });
  scene.splitMarks = MemAllocZeroed<int>(objectCount);
  scene.splitRemap = MemAllocZeroed<int>(objectCount);
  for (int i = 0; scene.splitRemap != nullptr && i < objectCount; ++i) scene.splitRemap[i] = -1;
  // One list of the caller's shape-set blocks for every root's release.
  SharedSets shared(scene);
  int result = 0;
  if (objectCount > 0 && (scene.splitMarks == nullptr || scene.splitRemap == nullptr)) {
    if (log != nullptr) log("ERROR: no memory for the hierarchy split of %d objects", objectCount);
    result = 1;
  } else {
    std::vector<int> roots;
    std::vector<int> appendFlags;
    std::vector<char> value(kRootPathSize);
    for (int i = 0; i < objectCount; ++i) {
      const std::string name = FieldText(scene.objects[i].name, sizeof scene.objects[i].name);
      if (keys.Read(name, value.data(), kRootPathSize) != 0) continue;
      scene.splitMarks[i] = 2;
      roots.push_back(i);
    }
    if (roots.empty()) {
      if (log != nullptr) {
        log("ERROR: no object of the scene is named in [Hierarchy] of %s; nothing was written", keys.params.c_str());
      }
      result = 1;
    }
    for (int root : roots) {
      char append[kAppendTextSize];
      keys.Read(FieldText(scene.objects[root].name, kObjectNameSize) + "_append", append, sizeof append);
      appendFlags.push_back(append[0] != '\0' ? 1 : 0);
    }
    // Roots without an append name first, so that the files they write exist
    // when the roots that append to them run. The order among roots of the
    // same kind is that of an exchange sort (for each position j, each later
    // position m in turn is swapped with j when j's flag is greater), as
    // users' split files expect it. With flags of 0 and 1 that sort swaps at
    // most once per j: a 1 at j trades places with the first 0 after j and
    // no later position is then smaller. Zeros after j are only ever used up
    // (the one swapped in moves to j), so the first one is found by a pointer
    // that only moves forward: the same order in linear time.
    const size_t n = roots.size();
    size_t zero = 0;  // no 0 before it lies after the current j
    for (size_t j = 0; j + 1 < n; ++j) {
      if (appendFlags[j] == 0) continue;
      if (zero <= j) zero = j + 1;
      while (zero < n && appendFlags[zero] != 0) ++zero;
      if (zero == n) break;  // no 0 after j: none after any later j either
      std::swap(roots[j], roots[zero]);
      std::swap(appendFlags[j], appendFlags[zero]);
    }
    for (int root : roots) {
      const std::string name = FieldText(scene.objects[root].name, kObjectNameSize);
      float rootRotation[3];
      keys.ReadRotation(name + "_rot", rootRotation);
      char append[kAppendTextSize];
      keys.Read(name + "_append", append, sizeof append);
      keys.Read(name, value.data(), kRootPathSize);
      ExportScene part;
      std::memset(static_cast<void*>(&part), 0, sizeof part);
      int copyCount = 0;
      // Released however the root's export ends, an exception of a container
      // included.
      OnExit releasePart([&] {
        ReleaseTrackData(part);
        FreeSplitScene(part, copyCount, shared);
      });
      if (CoreMakeSplitScene(scene, root, rotation, rootRotation, part, copyCount) != 0) {
        if (log != nullptr) log("ERROR: no memory to copy split root %s; it is not exported", name.c_str());
        result = 1;
        continue;
      }
      if (CoreDispatchExport(part, options, value.data(), append, log) != 0) result = 1;
    }
  }
  return result;
}

}  // namespace

int CoreLoadLights(ExportOptions& options, LogCallback log) {
  std::memset(options.lights, 0, sizeof options.lights);
  options.lightCount = 0;
  const std::string path = FieldText(options.lightsFile, sizeof options.lightsFile);
  int handle = 0;
  if (path.empty() || CfgOpen(&handle, path.c_str()) != 0) {
    options.lightCount = 1;
    options.lights[0].type = kLightDirectional;
    Vec3Normalize(options.lights[0].direction, options.lightDirection);
    return 0;
  }
  if (log != nullptr) log("Lights file: %s", path.c_str());
  int count = 0;
  CfgGetInt(handle, &count, "num_lights");
  if (count > kMaxLights) {
    if (log != nullptr) log("WARNING: %s lists %d lights; only the first %d are used", path.c_str(), count, kMaxLights);
    count = kMaxLights;
  }
  if (count < 0) count = 0;
  options.lightCount = count;
  for (int i = 0; i < count; ++i) ReadLight(handle, i, options.lights[i]);
  CfgClose(handle);
  return 0;
}

int CoreCopySubtree(int& copyCount, ExportObject* copies, int copyCapacity, ExportScene& scene, int objectIndex,
                    int parentCopyIndex) {
  const int objectCount = scene.objects != nullptr ? scene.objectCount : 0;
  if (copies == nullptr || scene.splitMarks == nullptr || scene.splitRemap == nullptr) return -1;
  if (objectIndex < 0 || objectIndex >= objectCount || copyCount < 0 || copyCount >= copyCapacity) return -1;

  // Copies source as the next copy under parent (-1: none); its index.
  auto copyObject = [&](int source, int parent) {
    const int index = copyCount++;
    ExportObject& copy = copies[index];
    CopyOne(copy, scene.objects[source], scene);
    if (scene.splitMarks[source] != 2) scene.splitMarks[source] = 1;
    scene.splitRemap[source] = index;
    copy.hasParent = parent >= 0 ? 1 : 0;
    copy.parentIndex = parent >= 0 ? parent : 0;
    return index;
  };

  struct Step {
    int source;
    int copy;
    int next;  // the next child of source to look at
  };
  const int first = copyObject(objectIndex, parentCopyIndex);
  std::vector<Step> path{{objectIndex, first, 0}};
  while (!path.empty()) {
    Step& step = path.back();
    const ExportObject& source = scene.objects[step.source];
    if (source.children == nullptr || step.next >= source.childCount) {
      path.pop_back();
      continue;
    }
    const int child = source.children[step.next++];
    if (child < 0 || child >= objectCount || scene.splitMarks[child] == 2 || scene.splitRemap[child] != -1) continue;
    const int parent = step.copy;
    if (copyCount >= copyCapacity || copies[parent].children == nullptr) continue;
    const int index = copyObject(child, parent);
    ExportObject& parentCopy = copies[parent];
    parentCopy.children[parentCopy.childCount++] = index;
    path.push_back(Step{child, index, 0});  // step is not used after this
  }
  return first;
}

int CoreUpdateWorldMatrices(ExportObject* objects, int objectCount, int objectIndex) {
  if (objects == nullptr || objectIndex < 0 || objectIndex >= objectCount) return 0;
  std::vector<char> visited(static_cast<size_t>(objectCount), 0);
  std::vector<int> pending{objectIndex};
  visited[static_cast<size_t>(objectIndex)] = 1;
  while (!pending.empty()) {
    ExportObject& object = objects[pending.back()];
    pending.pop_back();
    if (object.hasParent && object.parentIndex >= 0 && object.parentIndex < objectCount) {
      Mat44 world;
      Mat44Multiply(world, objects[object.parentIndex].worldMatrix, object.localMatrix);
      object.worldMatrix = world;
    }
    if (object.children == nullptr) continue;
    // Pushed in reverse so that children are handled in child-list order.
    for (int c = object.childCount - 1; c >= 0; --c) {
      int child = object.children[c];
      if (child < 0 || child >= objectCount || visited[static_cast<size_t>(child)]) continue;
      visited[static_cast<size_t>(child)] = 1;
      pending.push_back(child);
    }
  }
  return 0;
}

int CoreFreeObjectCopy(const ExportScene& scene, ExportObject& object) {
  MemFree(object.triangles);
  MemFree(object.vertices);
  MemFree(object.children);
  MemFree(object.influences);
  if (object.samples != nullptr) {
    for (int a = 0; a < scene.animationCount; ++a) MemFree(object.samples[a]);
    MemFree(object.samples);
  }
  object.triangles = nullptr;
  object.vertices = nullptr;
  object.children = nullptr;
  object.influences = nullptr;
  object.samples = nullptr;
  return 0;
}

int CoreMakeSplitScene(ExportScene& scene, int root, const float rotation[3], const float rootRotation[3],
                       ExportScene& out, int& copyCount) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  copyCount = 0;
  const int objectCount = scene.objects != nullptr && scene.objectCount > 0 ? scene.objectCount : 0;
  if (root < 0 || root >= objectCount || scene.splitMarks == nullptr || scene.splitRemap == nullptr) return 1;

  // The copy array holds the subtree, counted first: a split of many roots
  // costs what their subtrees hold, not the whole table for every root.
  std::vector<int> reached;
  ReachSubtree(scene, root, reached);
  const int capacity = static_cast<int>(reached.size());
  // The copied objects' remap entries hold their copy indices until the bone
  // references are mapped; then they are -1 again for the next root.
  OnExit clearRemap([&] {
    for (int i : reached) scene.splitRemap[i] = -1;
  });
  ExportObject* copies = MemAllocZeroed<ExportObject>(capacity);
  if (copies == nullptr) return 1;
  // Held by out from here on: memory that runs out in a container below
  // (std::bad_alloc) leaves the copies made so far to CoreFreeSplitScene.
  out.objects = copies;
  CoreCopySubtree(copyCount, copies, capacity, scene, root, -1);

  ExportObject& top = copies[0];
  top.hasParent = 0;
  top.parentIndex = 0;
  Mat44 inverseImport;
  Mat44InvertRigid(inverseImport, scene.objects[root].importWorldMatrix);
  Mat44Multiply(top.localMatrix, inverseImport, top.worldMatrix);
  Rotate(top.localMatrix, rotation);
  Rotate(top.localMatrix, rootRotation);
  top.worldMatrix = top.localMatrix;
  CoreUpdateWorldMatrices(copies, copyCount, 0);

  // The root's keys hold the turn alone. A root read without samples gets
  // them here, owned by its copy, so that its turn reaches the file too.
  Mat44 turn;
  Mat44Identity(turn);
  Rotate(turn, rotation);
  Rotate(turn, rootRotation);
  if (scene.animationCount > 0 && scene.animations != nullptr) {
    if (top.samples == nullptr) top.samples = MemAllocZeroed<Mat44*>(scene.animationCount);
    for (int a = 0; top.samples != nullptr && a < scene.animationCount; ++a) {
      const int samples = scene.animations[a].sampleCount;
      if (top.samples[a] == nullptr) top.samples[a] = MemAllocZeroed<Mat44>(samples);
      for (int k = 0; top.samples[a] != nullptr && k < samples; ++k) top.samples[a][k] = turn;
    }
  }

  for (int c = 0; c < copyCount; ++c) {
    ExportObject& copy = copies[c];
    if ((copy.flags & kObjectSkinned) != 0 && copy.vertexCount > 0 && copy.influences != nullptr) {
      for (int v = 0; v < copy.vertexCount; ++v) {
        VertexInfluence& influence = copy.influences[v];
        const int count = influence.count < 0 ? 0 : (influence.count > kMaxInfluences ? kMaxInfluences : influence.count);
        for (int k = 0; k < count; ++k) {
          const int bone = influence.bones[k];
          influence.bones[k] = (bone >= 0 && bone < objectCount) ? scene.splitRemap[bone] : -1;
        }
      }
    }
    if ((copy.flags & kObjectBone) != 0) Mat44InvertRigid(copy.inverseBindMatrix, copy.worldMatrix);
  }

  bool failed = false;
  out.unitScale = scene.unitScale;
  out.animationCount = scene.animationCount;
  out.animations = scene.animations;
  out.objectCount = copyCount;
  out.objects = copies;
  out.materials = Duplicate(scene.materials, scene.materialCount, failed);
  out.materialCount = out.materials != nullptr ? scene.materialCount : 0;
  out.bitmaps = Duplicate(scene.bitmaps, scene.bitmapCount, failed);
  out.bitmapCount = out.bitmaps != nullptr ? scene.bitmapCount : 0;
  if (failed) {
    CoreFreeSplitScene(scene, out, copyCount);
    copyCount = 0;
    return 1;
  }
  return 0;
}

void CoreFreeSplitScene(const ExportScene& scene, ExportScene& out, int copyCount) {
  // Needs no memory of its own to finish: it runs while memory runs out too.
  SharedSets shared(scene);
  FreeSplitScene(out, copyCount, shared);
}

int CoreRunExport(ExportScene& scene, ExportOptions& options, const char* outputPath, const char* appendName,
                  LogCallback log) {
  // A boundary of the failure model (support/memory.h): a container that runs
  // out of memory anywhere below, on the pool's threads included, ends here.
  OutputRunBegin();
  int result = 1;
  const bool finished = MemRunCatching([&] {
    SceneCheckOptions(options, log);
    CoreLoadLights(options, log);
    result = options.hierarchySplit == 0 ? ExportWhole(scene, options, outputPath, appendName, log)
                                         : ExportSplit(scene, options, log);
  });
  if (!finished) OutputDiscardOpenFiles();
  if (!finished && options.hierarchySplit == 0 && OutputRunFilesPlaced() > 0) {
    // The export's one file was put in place before memory ran out: what
    // failed after it (a release, a log line) took nothing from the file.
    result = 0;
  } else if (!finished) {
    if (log != nullptr) log("ERROR: out of memory during the export");
    result = 1;
  }
  OutputRunEnd();  // a file closed after memory ran out has failed already
  return result;
}

int CoreRunFrontEndExport(ExportScene& scene, ExportOptions& options, const char* outputPath,
                          const char* appendName, LogCallback log, LogCallback failure) {
  if (CoreRunExport(scene, options, outputPath, appendName, log) == 0) return 0;
  // The writer or the export has logged why; this line names the outcome.
  if (failure != nullptr) {
    if (options.hierarchySplit) {
      failure("ERROR: not every output file of the hierarchy split was written");
    } else {
      failure("ERROR: no output file was written for %s", outputPath);
    }
  }
  return 1;
}
