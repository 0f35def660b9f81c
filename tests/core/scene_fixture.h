// Scene records for core tests, built and released the way a front end does
// (MemAlloc'd arrays, zero-filled records).
#pragma once

#include <string>
#include <vector>

#include "core/scene.h"

namespace fixture {

struct Corners {
  int a, b, c;
};

// A zero-filled object with its name, identity matrices and copies of the
// given vertices and triangles (material 0, colours 0xFFFFFFFF).
ExportObject MakeObject(const std::string& name, const std::vector<Vec3>& vertices = {},
                        const std::vector<Corners>& triangles = {});
// Gives the object one shape set of frameCount frames (positions and triangle
// frames allocated; position p of frame f is base + f * 100 + p).
void AddShapeSet(ExportObject& object, int frameCount);
// One influence record per vertex; vertex v gets count v % 3 + 1 and bone v.
void AddInfluences(ExportObject& object);
// Releases every array the object owns.
void FreeObject(ExportObject& object);

// Owns a table of objects and releases it on destruction.
struct ObjectTable {
  std::vector<ExportObject> objects;
  ~ObjectTable();
  ExportObject* data() { return objects.data(); }
  int count() const { return static_cast<int>(objects.size()); }
};

Vec3 V(float x, float y, float z);
Mat44 Identity();

}  // namespace fixture
