#include "core/scene_setup.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "support/memory.h"

namespace {

// The values every front end starts an export with; smoothing groups and use
// source normals differ per front end and are set by the callers.
void SetCommonOptions(ExportOptions& o) {
  o.type = kExportMesh;
  o.sampleRate = 20.0f;
  o.merge = 0;
  o.mergeDistance = 0.0001f;
  o.flat = 0;
  o.useAngle = 0;
  o.angle = 90;
  o.applyScaling = 0;
  o.scaling = 1.0f;
  o.minWeight = 0.0f;
  o.shadowVolumes = 0;
  o.volumeSupersampling = 2;
  o.shadowMaps = 0;
  o.shadowMapScale = 0.2f;
  o.shadowMapSupersampling = 2;
  o.hierarchySplit = 0;
  o.lightDirection = Vec3{1.0f, 1.0f, 1.0f};
}

// ASCII letters only, so the result does not depend on the C library's locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// name, cut to the field size less one as it would be stored, equals stored
// ignoring letter case.
bool SameStoredName(const char* stored, const char* name) {
  for (int i = 0; i < kNameSize - 1; ++i) {
    if (Upper(stored[i]) != Upper(name[i])) return false;
    if (name[i] == '\0') return true;
  }
  return stored[kNameSize - 1] == '\0';
}

int ByteSize(int64_t count, int recordSize) {
  int64_t bytes = count * recordSize;
  return (count < 1 || recordSize < 1 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

}  // namespace

void SceneInitCommandLineOptions(ExportOptions& options) {
  std::memset(&options, 0, sizeof options);
  SetCommonOptions(options);
  options.useSourceNormals = 1;
  options.smoothingGroups = 0;
}

void SceneInitDialogOptions(ExportOptions& options) {
  std::memset(&options, 0, sizeof options);
  SetCommonOptions(options);
  options.useSourceNormals = 1;
  options.smoothingGroups = 1;
}

void SceneInitPluginOptions(ExportOptions& options) {
  SetCommonOptions(options);
  options.smoothingGroups = 1;
  options.paramsFile[0] = '\0';
  options.lightsFile[0] = '\0';
}

void SceneResetOptionsForParams(ExportOptions& options) {
  options.type = kExportMesh;
  options.merge = 0;
  options.flat = 0;
  options.smoothingGroups = 0;
  options.useAngle = 0;
  options.applyScaling = 0;
  options.minWeight = 0.0f;
  options.shadowVolumes = 0;
  options.shadowMaps = 0;
  options.mergeDistance = 0.0001f;
  options.useSourceNormals = 1;
  options.angle = 90;
  options.scaling = 1.0f;
  options.sampleRate = 20.0f;
  options.volumeSupersampling = 2;
  options.shadowMapScale = 0.2f;
  options.shadowMapSupersampling = 2;
}

void* SceneAllocTable(int capacity, int recordSize) {
  const int bytes = ByteSize(capacity, recordSize);
  return bytes < 0 ? nullptr : MemAllocZeroed<unsigned char>(bytes);
}

void* SceneGrowTableBlock(void* table, int& capacity, int count, int recordSize) {
  if (count < 0 || recordSize < 1) return nullptr;
  int old = table ? capacity : 0;
  if (old < 0) old = 0;
  if (count < old) return table;
  int64_t grown = old > 0 ? old : 1;
  while (grown <= count) grown *= 2;
  int bytes = ByteSize(grown, recordSize);
  if (bytes < 0) return nullptr;
  char* block = static_cast<char*>(MemRealloc(table, bytes));
  if (!block) return nullptr;
  std::memset(block + static_cast<int64_t>(old) * recordSize, 0, bytes - static_cast<int64_t>(old) * recordSize);
  capacity = static_cast<int>(grown);
  return block;
}

void SceneCopyName(char* field, int fieldSize, const char* name) {
  if (fieldSize < 1) return;
  size_t n = name ? std::strlen(name) : 0;
  if (n > static_cast<size_t>(fieldSize - 1)) n = fieldSize - 1;
  if (n) std::memcpy(field, name, n);
  field[n] = '\0';
}

void SceneClearBones(BoneTable& bones) { std::memset(&bones, 0, sizeof bones); }

int SceneFindBone(const BoneTable& bones, const char* name) {
  if (!name) name = "";
  int count = bones.count < 0 ? 0 : (bones.count > kMaxBones ? kMaxBones : bones.count);
  for (int i = 0; i < count; ++i)
    if (SameStoredName(bones.entries[i].name, name)) return i;
  return -1;
}

int SceneAddBone(BoneTable& bones, const char* name) {
  int found = SceneFindBone(bones, name);
  if (found >= 0) return found;
  if (bones.count < 0 || bones.count >= kMaxBones) return -1;
  BoneEntry& e = bones.entries[bones.count];
  SceneCopyName(e.name, name);
  e.objectIndex = -1;
  return bones.count++;
}

void SceneFreeObjectArrays(int objectCount, ExportObject* objects, int animationCount) {
  if (!objects) return;
  // Every block once, freed together (large ones have their pages handed
  // back side by side first).
  std::unordered_set<void*> released;
  std::vector<void*> blocks;
  auto release = [&](void* block) {
    if (block && released.insert(block).second) blocks.push_back(block);
  };
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    release(object.vertices);
    release(object.triangles);
    release(object.children);
    release(object.influences);
    for (int s = 0; s < kMaxShapeSets; ++s) {
      release(object.shapeSets[s].positions);
      release(object.shapeSets[s].keyTimes);
      release(object.shapeSets[s].frames);
    }
    // A duplicate record shares the pointer array: its entries were released
    // with it and must not be read again.
    if (object.samples && released.count(object.samples) == 0) {
      for (int a = 0; a < animationCount; ++a) release(object.samples[a]);
      release(object.samples);
    }
    release(object.weights);
  }
  MemFreeBlocks(blocks.data(), static_cast<int>(blocks.size()));
}
