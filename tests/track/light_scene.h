// Small scenes for the occluder and lightmap tests: objects made of
// triangles and axis-aligned quads, materials with or without a diffuse
// bitmap, bitmaps of one alpha value, and lights. The records point into
// vectors that the TestLightScene owns; call Finish() after the last Add and
// before handing the arrays on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"

class TestLightScene {
 public:
  // A material; bitmap is 1-based (0 none). Returns its index.
  int AddMaterial(int bitmap);
  // A 4 x 4 bitmap with every texel's alpha set. Returns its 1-based number.
  int AddBitmap(uint8_t alpha);
  // A width x height bitmap with the given alpha per texel (row 0 first).
  int AddBitmap(int width, int height, const std::vector<uint8_t>& alphas);
  // A bitmap record without pixels (an image that could not be read).
  int AddEmptyBitmap();
  // An object of its own; returns its index.
  int AddObject(const std::string& name);
  // A triangle of object; corners in order, UV set 1 given per corner.
  void AddTriangle(int object, const Vec3& a, const Vec3& b, const Vec3& c, int material,
                   float u0 = 0.5f, float v0 = 0.5f, float u1 = 0.5f, float v1 = 0.5f, float u2 = 0.5f, float v2 = 0.5f,
                   uint32_t flags = 0);
  // Two triangles over the rectangle [x0, x1] x [z0, z1] at height y, face
  // normal up (0, 1, 0).
  void AddFloor(int object, float x0, float z0, float x1, float z1, float y, int material, uint32_t flags = 0);
  void AddLight(const LightRecord& light) { lights_.push_back(light); }

  // Points the records at their arrays.
  void Finish();

  int objectCount() const { return static_cast<int>(objects_.size()); }
  ExportObject* objects() { return objects_.data(); }
  int materialCount() const { return static_cast<int>(materials_.size()); }
  Material* materials() { return materials_.data(); }
  int bitmapCount() const { return static_cast<int>(bitmaps_.size()); }
  Bitmap* bitmaps() { return bitmaps_.data(); }
  int lightCount() const { return static_cast<int>(lights_.size()); }
  const LightRecord* lights() const { return lights_.data(); }
  // A zero-filled ExportScene over the objects, materials and bitmaps, and
  // export options with the lights and shadow maps switched on at the given
  // texel size and supersampling (the scene must be finished).
  ExportScene MakeExportScene();
  ExportOptions MakeOptions(float texelSize, int supersampling) const;

 private:
  std::vector<ExportObject> objects_;
  std::vector<std::vector<Vec3>> vertices_;
  std::vector<std::vector<Triangle>> triangles_;
  std::vector<Material> materials_;
  std::vector<Bitmap> bitmaps_;
  std::vector<std::vector<uint8_t>> pixels_;
  std::vector<LightRecord> lights_;
};

LightRecord DirectionalLight(float x, float y, float z);
LightRecord PointLight(const Vec3& position, float attenuation);
LightRecord SpotLight(const Vec3& position, const Vec3& direction, float attenuation, float innerCosine,
                      float outerCosine, float exponent);
