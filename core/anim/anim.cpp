// Animation weights, bone matching and the animation file.
//
// The hierarchy comes from the front ends' linking, which the core cannot
// trust to be a tree: subtree walks are iterative and mark what they visited,
// so a deep chain costs no stack and a loop or a shared child ends the walk.
#include "core/anim/anim.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/output_file.h"
#include "support/config.h"
#include "support/memory.h"

namespace {

// The byte widths of the name fields in the .anm file; OutputWriteName pads each name to them, so
// changing either changes the file layout that readers of the format in anim.h expect.
constexpr int kAnimNameField = 100;
constexpr int kTrackNameField = 100;
// The weight slots' obj values are read whole (a configuration line holds at
// most 1023 characters), so a long value never matches an object by a cut
// prefix of itself.
constexpr int kObjValueSize = 1024;

// Only 'A' to 'Z' are folded, so bytes outside ASCII letters, including those above 127, compare
// exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whole names, ASCII letter case ignored; each side read at most to its field.
bool SameName(const char* a, int aSize, const char* b, int bSize) {
  // The loop stops at the first difference or at a NUL both sides share: the letters matched, so
  // a[i] == '\0' means b[i] is '\0' too. For example, "Bone" and "BONE" match at index 4.
  int i = 0;
  for (; i < aSize && i < bSize; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  // One side reached its field's end: equal only when the other ends too.
  char restA = i < aSize ? a[i] : '\0';
  // A side whose field holds no NUL counts as ended at its field's end. With aSize 4 holding
  // "bone" and b "bone", both rests are '\0' and the names match; b "bones" leaves 's' and fails.
  char restB = i < bSize ? b[i] : '\0';
  return restA == '\0' && restB == '\0';
}

// No rotation (w last) and no translation. BuildTrack and AnimWriteFile both use it, so a missing
// sample matrix and a missing keys array write the same values.
void IdentityKey(AnimationKey& key) {
  key.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
  key.translation = Vec3{0.0f, 0.0f, 0.0f};
}

void BuildTrack(AnimationTrack& track, const ExportObject& object, int animation, int sampleCount, LogCallback log) {
  // Zero-filling leaves keys null and pads the copied name with zeros.
  std::memset(&track, 0, sizeof track);
  // strnlen stays inside object.name, which may fill its field with no NUL; at most kNameSize - 1
  // bytes are copied onto the zeroed name.
  size_t n = strnlen(object.name, sizeof object.name);
  if (n > static_cast<size_t>(kNameSize - 1)) n = kNameSize - 1;
  std::memcpy(track.objectName, object.name, n);
  // The weight is set before the early returns, so a track with no samples or no keys still
  // carries it. Precondition: a non-null weights array has an entry for this animation.
  track.weight = object.weights != nullptr ? object.weights[animation] : 1.0f;
  if (sampleCount <= 0) return;
  track.keys = MemAllocZeroed<AnimationKey>(sampleCount);
  if (track.keys == nullptr) {
    // The writer gives a track without keys identity keys: the file keeps its layout.
    if (log != nullptr) log("ERROR: no memory for the %d keys of %s; identity keys written", sampleCount, track.objectName);
    return;
  }
  // Objects without sample tables, or without samples for this animation, get identity keys for
  // every sample.
  const Mat44* samples = object.samples != nullptr ? object.samples[animation] : nullptr;
  for (int k = 0; k < sampleCount; ++k) {
    AnimationKey& key = track.keys[k];
    if (samples == nullptr) {
      IdentityKey(key);
      continue;
    }
    const Mat44& m = samples[k];
    Mat44ToQuaternion(key.rotation, m);
    // Elements 3, 7 and 11 of the matrix array are taken as the translation.
    key.translation = Vec3{m.m[3], m.m[7], m.m[11]};
  }
}

}  // namespace

// Walks the subtree with an explicit stack and marks each index when it is pushed, so it never
// enters an index twice. With 0 → {1, 2} and 2 → {0}: 0 is visited, 1 and 2 are pushed, 0 is
// skipped as a child of 2, then 1 is visited. The upper bound of animationIndex is not checked, so
// it must lie inside every reached weights array.
int AnimSetObjectWeight(int objectCount, ExportObject* objects, int objectIndex, int animationIndex, float weight) {
  if (objects == nullptr || objectIndex < 0 || objectIndex >= objectCount || animationIndex < 0) return 0;
  std::vector<char> visited(static_cast<size_t>(objectCount), 0);
  std::vector<int> pending{objectIndex};
  visited[static_cast<size_t>(objectIndex)] = 1;
  while (!pending.empty()) {
    ExportObject& object = objects[pending.back()];
    pending.pop_back();
    if (object.weights != nullptr) object.weights[animationIndex] = weight;
    if (object.children == nullptr) continue;
    for (int c = 0; c < object.childCount; ++c) {
      int child = object.children[c];
      if (child < 0 || child >= objectCount || visited[static_cast<size_t>(child)]) continue;
      visited[static_cast<size_t>(child)] = 1;
      pending.push_back(child);
    }
  }
  return 0;
}

int AnimReadWeights(const char* path, int objectCount, ExportObject* objects, int animationCount,
                    const Animation* animations) {
  // Both early returns come before any weight changes.
  if (path == nullptr || path[0] == '\0') return 1;
  int handle = 0;
  if (CfgOpen(&handle, path) != 0) return 1;
  // With a null table the file is still opened and closed, and 0 is returned.
  if (objects != nullptr && animations != nullptr) {
    std::vector<char> value(kObjValueSize);
    for (int i = 0; i < animationCount; ++i) {
      const char* name = animations[i].name;
      for (int j = 0; j < objectCount; ++j) {
        // A key path too long for the configuration reader reads as missing.
        if (CfgGetString(handle, value.data(), kObjValueSize, "%.*s/weight%d/obj", kNameSize - 1, name, j) != 0) break;
        float weight = 0.0f;
        // The return value is ignored, so a missing weight key leaves 0.0.
        CfgGetFloat(handle, &weight, "%.*s/weight%d/weight", kNameSize - 1, name, j);
        for (int k = 0; k < objectCount; ++k) {
          // Only the first matching object takes the weight; a later slot that names the same
          // object overwrites it.
          if (SameName(objects[k].name, kObjectNameSize, value.data(), kObjValueSize)) {
            AnimSetObjectWeight(objectCount, objects, k, i, weight);
            break;
          }
        }
      }
    }
  }
  CfgClose(handle);
  return 0;
}

int SceneResolveBones(BoneTable& bones, int objectCount, ExportObject* objects, LogCallback log) {
  if (objects == nullptr) objectCount = 0;
  // The count is clamped to [0, kMaxBones] so the entries array is never read past its bounds.
  int boneCount = bones.count < 0 ? 0 : (bones.count > kMaxBones ? kMaxBones : bones.count);
  for (int b = 0; b < boneCount; ++b) {
    BoneEntry& entry = bones.entries[b];
    // The index is reset first, so a rerun never keeps an earlier match.
    entry.objectIndex = -1;
    for (int i = 0; i < objectCount; ++i) {
      ExportObject& object = objects[i];
      if (!SameName(object.name, kObjectNameSize, entry.name, kNameSize)) continue;
      entry.objectIndex = i;
      object.flags |= kObjectBone;
      Mat44InvertRigid(object.inverseBindMatrix, object.worldMatrix);
      break;
    }
    if (entry.objectIndex < 0 && log != nullptr) {
      log("ERROR: bone %.*s with no matching object.", kNameSize - 1, entry.name);
    }
  }
  // This pass must follow the matching pass because it reads objectIndex. Example: bones[k] 2 with
  // entry 2 matched to object 7 becomes 7, while bones[k] equal to boneCount becomes -1.
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    if ((object.flags & kObjectSkinned) == 0 || object.influences == nullptr) continue;
    for (int v = 0; v < object.vertexCount; ++v) {
      VertexInfluence& influence = object.influences[v];
      int count = influence.count < 0 ? 0 : (influence.count > kMaxInfluences ? kMaxInfluences : influence.count);
      for (int k = 0; k < count; ++k) {
        int bone = influence.bones[k];
        influence.bones[k] = (bone >= 0 && bone < boneCount) ? bones.entries[bone].objectIndex : -1;
      }
    }
  }
  // Geometry goes only after both earlier passes, which already read the bone objects' world
  // matrices and names; their samples and influences stay.
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    if ((object.flags & kObjectBone) == 0) continue;
    object.flags |= kObjectNoGeometry;
    MemFree(object.triangles);
    object.triangles = nullptr;
    object.triangleCount = 0;
    MemFree(object.vertices);
    object.vertices = nullptr;
    object.vertexCount = 0;
  }
  return 0;
}

// Each track's keys are released before the track array. The record is reset so a second call or a
// later export sees no tracks. trackCount must match the array's length.
void AnimFreeTracks(Animation& animation) {
  if (animation.tracks != nullptr) {
    for (int t = 0; t < animation.trackCount; ++t) MemFree(animation.tracks[t].keys);
    MemFree(animation.tracks);
  }
  animation.tracks = nullptr;
  animation.trackCount = 0;
}

int AnimExport(ExportScene& scene, const ExportOptions& /*options*/, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  const int objectCount = (scene.objects != nullptr && scene.objectCount > 0) ? scene.objectCount : 0;
  for (int a = 0; a < scene.animationCount && scene.animations != nullptr; ++a) {
    Animation& animation = scene.animations[a];
    // Tracks from an earlier export are released before the new ones replace them.
    AnimFreeTracks(animation);
    animation.tracks = MemAllocZeroed<AnimationTrack>(objectCount);
    if (animation.tracks == nullptr) {
      // The log is skipped when there are no objects, because a zero-count request is not treated
      // as running out of memory.
      if (objectCount > 0 && log != nullptr) log("ERROR: no memory for the tracks of animation %s", animation.name);
      continue;
    }
    animation.trackCount = objectCount;
    for (int j = 0; j < objectCount; ++j) {
      BuildTrack(animation.tracks[j], scene.objects[j], a, animation.sampleCount, log);
    }
  }
  // The file is written even when some animations got no tracks or some tracks got no keys; those
  // parts come out empty or as identity keys.
  return AnimWriteFile(scene, outputPath);
}

int AnimWriteFile(const ExportScene& scene, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  char name[kOutputNameMax + 1];
  if (OutputFormName(name, outputPath, "anm", log) != 0) return 1;
  OutputFile file;
  if (OutputFileOpen(file, name, log) != 0) return 1;
  const int animationCount = (scene.animations != nullptr && scene.animationCount > 0) ? scene.animationCount : 0;
  // The literal "ANM" is four bytes with its terminating NUL, which gives the magic field.
  OutputWriteBytes(file, "ANM", 4);
  OutputWriteI32(file, animationCount);
  AnimationKey identity;
  IdentityKey(identity);
  for (int a = 0; a < animationCount; ++a) {
    const Animation& animation = scene.animations[a];
    // Negative counts are written as 0 so that the header numbers match the records that follow.
    // Example: 3 samples and 2 tracks make a block of 108 + 2 × (100 + 84 + 4) = 484 bytes.
    const int samples = animation.sampleCount > 0 ? animation.sampleCount : 0;
    const int tracks = (animation.tracks != nullptr && animation.trackCount > 0) ? animation.trackCount : 0;
    OutputWriteName(file, animation.name, kAnimNameField);
    OutputWriteI32(file, samples);
    OutputWriteI32(file, tracks);
    for (int t = 0; t < tracks; ++t) {
      const AnimationTrack& track = animation.tracks[t];
      OutputWriteName(file, track.objectName, kTrackNameField);
      for (int k = 0; k < samples; ++k) {
        const AnimationKey& key = track.keys != nullptr ? track.keys[k] : identity;
        const float values[7] = {key.rotation.x,    key.rotation.y,    key.rotation.z,   key.rotation.w,
                                 key.translation.x, key.translation.y, key.translation.z};
        OutputWriteF32s(file, values, 7);
      }
      OutputWriteF32(file, track.weight);
    }
  }
  return OutputFileClose(file);
}
