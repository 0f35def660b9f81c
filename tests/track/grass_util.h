// Fixtures for the grass tests: small scenes of grass-textured triangles with
// their .grs side files, and the grass record as the map file lays it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"
#include "track/grass/grass.h"

namespace grass_test {

// The values of one .grs file; an empty name leaves its key out.
struct SideFile {
  float maxDensity = 1.0f;
  float height = 0.5f;
  float heightDiff = 0.1f;
  float width = 0.2f;
  float widthDiff = 0.1f;
  std::string texture;
  std::string colormap;
  std::string densitymap;
};

// The text of a .grs file with these values (numbers written exactly).
std::string SideFileText(const SideFile& values);

// One triangle as the tests give it: three corner positions, UV set 1 and
// UV set 2 per corner (u, v), and a material index.
struct TestTriangle {
  Vec3 corners[3];
  int material = 0;
  float uv1[3][2] = {};
  float uv2[3][2] = {};
};

// A scene that owns its arrays: objects of triangles (each corner a vertex of
// its own unless shared through AddObject's vertex list), materials and
// bitmaps. The arrays stay put once Finish has been called.
class TestScene {
 public:
  TestScene() = default;
  ~TestScene();
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;

  // A bitmap named by the file name of sourcePath without folder and last
  // extension; returns its 1-based index.
  int AddBitmap(const std::string& sourcePath);
  // Returns the material's index.
  int AddMaterial(int diffuseBitmap, int opacityBitmap);
  // An object whose triangles each have three vertices of their own.
  void AddObject(const std::vector<TestTriangle>& triangles);
  // An object with a shared vertex list; each triangle names three vertices.
  void AddIndexedObject(const std::vector<Vec3>& vertices, const std::vector<int>& corners, int material);

  const ExportObject* objects() const { return objects_.data(); }
  int objectCount() const { return static_cast<int>(objects_.size()); }
  const Material* materials() const { return materials_.data(); }
  int materialCount() const { return static_cast<int>(materials_.size()); }
  const Bitmap* bitmaps() const { return bitmaps_.data(); }
  int bitmapCount() const { return static_cast<int>(bitmaps_.size()); }

  // GrassBuildWithSearch over the whole scene.
  void Build(GrassRecord& grass, int search = kGrassSearchIndexed) const;

 private:
  std::vector<ExportObject> objects_;
  std::vector<Material> materials_;
  std::vector<Bitmap> bitmaps_;
};

// A square of side `size` in the plane y = height from (x, z) as two
// triangles (x, z)-(x+size, z)-(x+size, z+size) and (x, z)-(x+size, z+size)-(x, z+size),
// with UV set 1 = (x / 4, z / 4) and UV set 2 = (z / 4, x / 4) at each corner.
std::vector<TestTriangle> Square(float x, float z, float size, float height, int material);

// The grass record laid out as the map file stores it (type count, then per
// type: triangles, nodes, the five values, and each image's width, height and
// pixels; the texture's pixels raw rather than compressed).
std::vector<uint8_t> GrassBytes(const GrassRecord& grass);
// The MD5 digest of GrassBytes as 32 hexadecimal digits.
std::string GrassDigest(const GrassRecord& grass);

// Sum of the areas of a type's triangles.
double KeptArea(const GrassType& type);

// A deterministic generator for random scenes (the same numbers on every
// platform and standard library).
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t Next();
  // Uniform in [lo, hi).
  float Uniform(float lo, float hi);
  // 0 .. n - 1.
  int Below(int n);

 private:
  uint64_t state_;
};

}  // namespace grass_test
