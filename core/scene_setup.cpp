#include "core/scene_setup.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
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

namespace {

// The arrays a record holds itself (the sample matrices aside): at most
// kRecordBlocks of them, written to blocks; returns how many.
constexpr int kRecordBlocks = 5 + 3 * kMaxShapeSets;
int RecordBlocks(const ExportObject& object, void* (&blocks)[kRecordBlocks]) {
  int count = 0;
  blocks[count++] = object.vertices;
  blocks[count++] = object.triangles;
  blocks[count++] = object.children;
  blocks[count++] = object.influences;
  for (int s = 0; s < kMaxShapeSets; ++s) {
    blocks[count++] = object.shapeSets[s].positions;
    blocks[count++] = object.shapeSets[s].keyTimes;
    blocks[count++] = object.shapeSets[s].frames;
  }
  blocks[count++] = object.weights;
  return count;
}

// Whether a record before i holds samples, the sample pointer array.
bool SamplesHeldBefore(const ExportObject* objects, int i, const void* samples) {
  for (int j = 0; j < i; ++j) {
    if (objects[j].samples == samples) return true;
  }
  return false;
}

// Whether block is held before position (i, at) in the order of release:
// by the records before i (their own arrays and the sample matrices of the
// pointer arrays they hold first), or by record i's own arrays before at
// (at counts the record's own arrays, then its sample matrices). Only
// compares: the pointer arrays are read, and they are all freed last.
bool HeldBefore(const ExportObject* objects, int i, int at, int animationCount, const void* block) {
  for (int j = 0; j <= i; ++j) {
    void* own[kRecordBlocks];
    const int count = RecordBlocks(objects[j], own);
    const int ownEnd = j < i ? count : (at < count ? at : count);
    for (int k = 0; k < ownEnd; ++k) {
      if (own[k] == block) return true;
    }
    const ExportObject& object = objects[j];
    if (object.samples == nullptr || SamplesHeldBefore(objects, j, object.samples)) continue;
    const int samplesEnd = j < i ? animationCount : at - count;
    for (int a = 0; a < samplesEnd; ++a) {
      if (object.samples[a] == block) return true;
    }
  }
  return false;
}

// SceneFreeObjectArrays without any memory of its own, for a release after
// memory ran out: each block is freed where it is first met, found by
// comparing with everything met before (quadratic in the records), and the
// sample pointer arrays last, as they are read until then.
void FreeObjectArraysInPlace(int objectCount, ExportObject* objects, int animationCount) {
  for (int i = 0; i < objectCount; ++i) {
    const ExportObject& object = objects[i];
    void* own[kRecordBlocks];
    const int count = RecordBlocks(object, own);
    for (int k = 0; k < count; ++k) {
      if (own[k] != nullptr && !HeldBefore(objects, i, k, animationCount, own[k])) MemFree(own[k]);
    }
    if (object.samples == nullptr || SamplesHeldBefore(objects, i, object.samples)) continue;
    for (int a = 0; a < animationCount; ++a) {
      void* block = object.samples[a];
      if (block != nullptr && !HeldBefore(objects, i, count + a, animationCount, block)) MemFree(block);
    }
  }
  for (int i = 0; i < objectCount; ++i) {
    if (objects[i].samples != nullptr && !SamplesHeldBefore(objects, i, objects[i].samples)) MemFree(objects[i].samples);
  }
}

}  // namespace

void SceneFreeObjectArrays(int objectCount, ExportObject* objects, int animationCount) {
  if (!objects) return;
  // Every block once, freed together (large ones have their pages handed
  // back side by side first).
  std::vector<void*> blocks;
  try {
    std::unordered_set<void*> released;
    auto release = [&](void* block) {
      if (block && released.insert(block).second) blocks.push_back(block);
    };
    for (int i = 0; i < objectCount; ++i) {
      ExportObject& object = objects[i];
      void* own[kRecordBlocks];
      const int count = RecordBlocks(object, own);
      for (int k = 0; k < count; ++k) release(own[k]);
      // A duplicate record shares the pointer array: its entries were
      // released with it and must not be read again.
      if (object.samples && released.count(object.samples) == 0) {
        for (int a = 0; a < animationCount; ++a) release(object.samples[a]);
        release(object.samples);
      }
    }
  } catch (const std::bad_alloc&) {
    // A release must not need memory: after memory ran out, the lists of
    // blocks are done without.
    FreeObjectArraysInPlace(objectCount, objects, animationCount);
    return;
  }
  MemFreeBlocks(blocks.data(), static_cast<int>(blocks.size()));
}
