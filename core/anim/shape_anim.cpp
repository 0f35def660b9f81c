// Collecting shape animations: base objects absorb their key objects.
//
// Frames are gathered in growing vectors and copied into MemAlloc'd arrays
// once a set is complete, so a set is never left half grown. Key objects leave
// the object table by a rotation rather than a plain shift, which keeps every
// record of the table distinct: the front end releases the table through its
// original count, and the removed records, parked behind the new end, are
// released with it exactly once.
#include "core/anim/shape_anim.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/memory.h"

namespace {

const char kBaseMarker[] = "_SHAPEANIM0KEY0";
const char kLoopMarker[] = "SHAPEANIM0KEY0LOOP";

std::string UpperName(const char* name, size_t size) {
  std::string upper;
  for (size_t i = 0; i < size && name[i] != '\0'; ++i) {
    char c = name[i];
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return upper;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The key object's name begins with the key name and does not continue it
// with a digit.
bool NamesKey(const ExportObject& object, const std::string& key) {
  std::string upper = UpperName(object.name, sizeof object.name);
  return upper.compare(0, key.size(), key) == 0 && (upper.size() == key.size() || !IsDigit(upper[key.size()]));
}

int FindKey(const ExportScene& scene, const std::string& key) {
  for (int i = 0; i < scene.objectCount; ++i) {
    if (NamesKey(scene.objects[i], key)) return i;
  }
  return -1;
}

template <typename T>
T* CopyToMem(const std::vector<T>& values) {
  return MemDuplicate(values.data(), static_cast<int64_t>(values.size()));
}

void Warn(const char* format, const char* a, const char* b) {
  LogCallback log = CoreLogFunction();
  if (log != nullptr) log(format, a, b);
}

// Takes object r out of the table (see the header) and renumbers what pointed
// at it or past it.
void RemoveObject(ExportScene& scene, int r) {
  ExportObject* objects = scene.objects;
  const int count = scene.objectCount;
  ExportObject removed = objects[r];
  std::memmove(static_cast<void*>(&objects[r]), &objects[r + 1],
               static_cast<size_t>(count - r - 1) * sizeof(ExportObject));
  objects[count - 1] = removed;
  scene.objectCount = count - 1;

  for (int i = 0; i < scene.objectCount; ++i) {
    ExportObject& object = objects[i];
    if (object.hasParent) {
      if (object.parentIndex == r) {
        object.hasParent = 0;
        object.parentIndex = 0;
        object.localMatrix = object.worldMatrix;
      } else if (object.parentIndex > r) {
        --object.parentIndex;
      }
    }
    if (object.children != nullptr) {
      int kept = 0;
      for (int c = 0; c < object.childCount; ++c) {
        int child = object.children[c];
        if (child == r) continue;
        object.children[kept++] = child > r ? child - 1 : child;
      }
      object.childCount = kept;
    }
    if (object.influences != nullptr) {
      for (int v = 0; v < object.vertexCount; ++v) {
        VertexInfluence& influence = object.influences[v];
        int n = influence.count < kMaxInfluences ? influence.count : kMaxInfluences;
        for (int b = 0; b < n; ++b) {
          if (influence.bones[b] == r) {
            influence.bones[b] = -1;
          } else if (influence.bones[b] > r) {
            --influence.bones[b];
          }
        }
      }
    }
  }
}

struct SetFrames {
  std::vector<float> positions;
  std::vector<ShapeTriangleFrame> frames;
  int frameCount = 0;
};

void AppendFrame(SetFrames& set, const ExportObject& source, int vertexCount, int triangleCount) {
  for (int v = 0; v < vertexCount; ++v) {
    set.positions.push_back(source.vertices[v].x);
    set.positions.push_back(source.vertices[v].y);
    set.positions.push_back(source.vertices[v].z);
  }
  for (int t = 0; t < triangleCount; ++t) {
    ShapeTriangleFrame frame;
    std::memset(static_cast<void*>(&frame), 0, sizeof frame);
    const Triangle& triangle = source.triangles[t];
    for (int c = 0; c < 3; ++c) {
      frame.normals[c] = triangle.normals[c];
      frame.tangents[c] = triangle.tangents[c];
      frame.binormals[c] = triangle.binormals[c];
    }
    set.frames.push_back(frame);
  }
  ++set.frameCount;
}

bool FitsMemAlloc(int64_t frames, int64_t perFrame, int64_t elementSize) {
  return frames * perFrame * elementSize <= INT_MAX;
}

void StoreSet(ShapeSet& out, const SetFrames& set, bool looping) {
  out.frameCount = set.frameCount;
  out.positions = CopyToMem(set.positions);
  out.frames = CopyToMem(set.frames);
  std::vector<float> times(static_cast<size_t>(set.frameCount));
  const int n = set.frameCount;
  for (int k = 0; k < n; ++k) {
    if (n == 1) {
      times[static_cast<size_t>(k)] = 1.0f;
    } else {
      times[static_cast<size_t>(k)] = static_cast<float>(k) / static_cast<float>(looping ? n : n - 1);
    }
  }
  out.keyTimes = CopyToMem(times);
}

// Collects the sets of the base object at index base; returns its index after
// the key objects before it were removed.
int CollectBase(ExportScene& scene, int base, const std::string& baseName, bool looping) {
  ExportObject* self = &scene.objects[base];
  std::memset(self->name, 0, sizeof self->name);
  std::memcpy(self->name, baseName.data(), baseName.size() < sizeof self->name ? baseName.size() : sizeof self->name - 1);
  self->flags |= kObjectShapeAnimated;
  self->shapeSetCount = 0;
  for (ShapeSet& set : self->shapeSets) set = ShapeSet{};
  const int vertexCount = self->vertices != nullptr ? self->vertexCount : 0;
  const int triangleCount = self->triangles != nullptr ? self->triangleCount : 0;

  SetFrames sets[kMaxShapeSets];
  int counted = 0;
  AppendFrame(sets[0], *self, vertexCount, triangleCount);
  int s = 0;
  while (true) {
    SetFrames& set = sets[s];
    char key[kObjectNameSize + 64];
    std::snprintf(key, sizeof key, "%s_SHAPEANIM%dKEY%d", baseName.c_str(), s, set.frameCount);
    int hit = FindKey(scene, key);
    if (hit >= 0) {
      const ExportObject& source = scene.objects[hit];
      int sourceVertices = source.vertices != nullptr ? source.vertexCount : 0;
      int sourceTriangles = source.triangles != nullptr ? source.triangleCount : 0;
      if (sourceVertices < vertexCount || sourceTriangles < triangleCount) {
        Warn("WARNING: shape key %s has fewer vertices or triangles than its base %s; the key is ignored",
             source.name, baseName.c_str());
        hit = -1;
      } else if (!FitsMemAlloc(set.frameCount + 1, vertexCount, 3 * sizeof(float)) ||
                 !FitsMemAlloc(set.frameCount + 1, triangleCount, sizeof(ShapeTriangleFrame))) {
        Warn("WARNING: shape key %s makes the shape animation of %s too large; the key is ignored", source.name,
             baseName.c_str());
        hit = -1;
      }
    }
    if (hit >= 0) {
      AppendFrame(set, scene.objects[hit], vertexCount, triangleCount);
      RemoveObject(scene, hit);
      if (hit < base) --base;
      continue;
    }
    if (set.frameCount == 0) break;  // key 0 of this set is missing
    ++counted;
    if (counted == kMaxShapeSets) break;
    ++s;
  }
  self = &scene.objects[base];
  for (int i = 0; i < counted; ++i) StoreSet(self->shapeSets[i], sets[i], looping);
  self->shapeSetCount = counted;
  return base;
}

}  // namespace

int SceneCollectShapeAnimations(ExportScene& scene) {
  if (scene.objects == nullptr) return 0;
  for (int i = 0; i < scene.objectCount; ++i) {
    std::string upper = UpperName(scene.objects[i].name, sizeof scene.objects[i].name);
    size_t marker = upper.find(kBaseMarker);
    if (marker == std::string::npos) continue;
    bool looping = upper.find(kLoopMarker, marker + 1) != std::string::npos;
    i = CollectBase(scene, i, upper.substr(0, marker), looping);
  }
  return 0;
}
