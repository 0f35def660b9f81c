/*
 * Builds and releases scene records the way a front end does: every array comes from MemAlloc
 * through a zero-filling helper, and FreeObject hands each one back with MemFree and clears the
 * pointers. MakeObject must come first, because AddShapeSet and AddInfluences size their arrays
 * from the vertex and triangle counts it sets. ObjectTable's destructor runs FreeObject on every
 * object it holds.
 */
#include "scene_fixture.h"

#include <cstring>

#include "support/memory.h"

namespace fixture {

namespace {

// A count of zero or less gives nullptr, so an object with no vertices or triangles keeps null
// arrays. Otherwise the block is zero-filled. The byte size handed to MemAlloc is computed in int.
template <typename T>
T* AllocArray(int count) {
  if (count <= 0) return nullptr;
  T* block = static_cast<T*>(MemAlloc(count * static_cast<int>(sizeof(T))));
  std::memset(static_cast<void*>(block), 0, static_cast<size_t>(count) * sizeof(T));
  return block;
}

}  // namespace

Vec3 V(float x, float y, float z) { return Vec3{x, y, z}; }

Mat44 Identity() {
  Mat44 m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

ExportObject MakeObject(const std::string& name, const std::vector<Vec3>& vertices,
                        const std::vector<Corners>& triangles) {
  ExportObject object;
  // Zeroing the whole record first leaves every count, flag and pointer that is not set below at
  // zero or null. That also terminates the name, since strncpy copies at most kObjectNameSize - 1
  // characters.
  std::memset(static_cast<void*>(&object), 0, sizeof object);
  std::strncpy(object.name, name.c_str(), kObjectNameSize - 1);
  object.localMatrix = object.worldMatrix = object.importWorldMatrix = Identity();
  object.vertexCount = static_cast<int>(vertices.size());
  object.vertices = AllocArray<Vec3>(object.vertexCount);
  for (size_t i = 0; i < vertices.size(); ++i) object.vertices[i] = vertices[i];
  object.triangleCount = static_cast<int>(triangles.size());
  object.triangles = AllocArray<Triangle>(object.triangleCount);
  for (size_t t = 0; t < triangles.size(); ++t) {
    Triangle& tri = object.triangles[t];
    tri.corners[0] = triangles[t].a;
    tri.corners[1] = triangles[t].b;
    tri.corners[2] = triangles[t].c;
    for (uint32_t& colour : tri.colors) colour = 0xFFFFFFFFu;
  }
  return object;
}

void AddShapeSet(ExportObject& object, int frameCount) {
  // Takes the next free shape set and counts it. The new count becomes the thousands of each
  // position value: in the first set, frame 2, component 5 holds 1000 + 200 + 5 = 1205.
  ShapeSet& set = object.shapeSets[object.shapeSetCount++];
  set.frameCount = frameCount;
  set.positions = AllocArray<float>(frameCount * object.vertexCount * 3);
  set.keyTimes = AllocArray<float>(frameCount);
  set.frames = AllocArray<ShapeTriangleFrame>(frameCount * object.triangleCount);
  for (int f = 0; f < frameCount; ++f) {
    for (int p = 0; p < object.vertexCount * 3; ++p) {
      set.positions[f * object.vertexCount * 3 + p] = static_cast<float>(1000 * object.shapeSetCount + f * 100 + p);
    }
    for (int t = 0; t < object.triangleCount; ++t) {
      set.frames[f * object.triangleCount + t].normals[0] = V(static_cast<float>(f), static_cast<float>(t), 0.0f);
    }
  }
  object.flags |= kObjectShapeAnimated;
}

void AddInfluences(ExportObject& object) {
  object.influences = AllocArray<VertexInfluence>(object.vertexCount);
  for (int v = 0; v < object.vertexCount; ++v) {
    VertexInfluence& influence = object.influences[v];
    // Counts cycle 1, 2, 3, and the weights of each vertex add up to 1. For example, vertex 4 gets
    // 2 influences, both on bone 4, each weighted 0.5.
    influence.count = v % 3 + 1;
    influence.bindPosition = object.vertices[v];
    for (int i = 0; i < influence.count; ++i) {
      influence.bones[i] = v;
      influence.weights[i] = 1.0f / static_cast<float>(influence.count);
    }
  }
  object.flags |= kObjectSkinned;
}

void FreeObject(ExportObject& object) {
  MemFree(object.vertices);
  MemFree(object.triangles);
  MemFree(object.children);
  MemFree(object.influences);
  for (ShapeSet& set : object.shapeSets) {
    MemFree(set.positions);
    MemFree(set.keyTimes);
    MemFree(set.frames);
    // Resetting the set leaves its pointers null and its frame count zero, like the object
    // pointers cleared below.
    set = ShapeSet{};
  }
  MemFree(object.weights);
  object.vertices = nullptr;
  object.triangles = nullptr;
  object.children = nullptr;
  object.influences = nullptr;
  object.weights = nullptr;
}

ObjectTable::~ObjectTable() {
  for (ExportObject& object : objects) FreeObject(object);
}

}  // namespace fixture
