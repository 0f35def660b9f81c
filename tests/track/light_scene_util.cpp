/*
 * Builds small test scenes in vectors the TestLightScene owns: AddObject opens matching vertex and
 * triangle lists, AddTriangle appends to them, and the material, bitmap and light adders push
 * plain records. Finish must run after the last Add and before any array is read, because
 * push_back may move the storage a pointer refers to. MakeExportScene and MakeOptions then hand
 * out those arrays, so the scene has to outlive their use.
 */
#include "light_scene.h"

#include <cmath>
#include <cstring>

int TestLightScene::AddMaterial(int bitmap) {
  Material m;
  // Zeroing clears every field the test does not set; a bitmap of 0 means none, and the returned
  // index is 0-based.
  std::memset(&m, 0, sizeof m);
  m.diffuseBitmap = bitmap;
  materials_.push_back(m);
  return static_cast<int>(materials_.size()) - 1;
}

// Four by four is 16 texels, all with the same alpha.
int TestLightScene::AddBitmap(uint8_t alpha) { return AddBitmap(4, 4, std::vector<uint8_t>(16, alpha)); }

int TestLightScene::AddBitmap(int width, int height, const std::vector<uint8_t>& alphas) {
  Bitmap b;
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  b.width = width;
  b.height = height;
  // Four bytes per texel with alpha last; the three colour bytes are the same fixed values in
  // every texel, so only alpha differs between bitmaps.
  std::vector<uint8_t> pixels(4 * alphas.size());
  for (size_t i = 0; i < alphas.size(); ++i) {
    pixels[4 * i] = 200;
    pixels[4 * i + 1] = 100;
    pixels[4 * i + 2] = 50;
    pixels[4 * i + 3] = alphas[i];
  }
  bitmaps_.push_back(b);
  pixels_.push_back(pixels);
  // The count after the push is the 1-based number, so the first bitmap is 1 and 0 stays free for
  // no bitmap.
  return static_cast<int>(bitmaps_.size());
}

int TestLightScene::AddEmptyBitmap() {
  Bitmap b;
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  bitmaps_.push_back(b);
  // An empty pixel list keeps pixels_ lined up with bitmaps_ by index; Finish then leaves this
  // record's pixels null.
  pixels_.emplace_back();
  return static_cast<int>(bitmaps_.size());
}

int TestLightScene::AddObject(const std::string& name) {
  ExportObject o;
  std::memset(static_cast<void*>(&o), 0, sizeof o);
  // Copying at most kObjectNameSize - 1 bytes into the zeroed record always leaves a terminating
  // zero.
  std::strncpy(o.name, name.c_str(), kObjectNameSize - 1);
  // Vertices are given in world space.
  Mat44Identity(o.localMatrix);
  Mat44Identity(o.worldMatrix);
  objects_.push_back(o);
  vertices_.emplace_back();
  triangles_.emplace_back();
  return static_cast<int>(objects_.size()) - 1;
}

void TestLightScene::AddTriangle(int object, const Vec3& a, const Vec3& b, const Vec3& c, int material, float u0,
                                 float v0, float u1, float v1, float u2, float v2, uint32_t flags) {
  std::vector<Vec3>& verts = vertices_[object];
  Triangle t;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  const Vec3 corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    // Corners are never shared: each triangle appends three new vertices, so a floor gives its
    // object six.
    t.corners[k] = static_cast<int>(verts.size());
    verts.push_back(corners[k]);
  }
  t.material = material;
  const float u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  for (int k = 0; k < 3; ++k) {
    // Set 0 stores the three u values first, then the three v values.
    t.uv[0][k] = u[k];
    t.uv[0][3 + k] = v[k];
  }
  Vec3 e1, e2, n;
  Vec3Subtract(e1, b, a);
  Vec3Subtract(e2, c, a);
  Vec3Cross(n, e1, e2);
  // The normal is (b - a) x (c - a), so the corner order decides which way the face points.
  Vec3Normalize(t.faceNormal, n);
  t.flags = flags;
  triangles_[object].push_back(t);
}

void TestLightScene::AddFloor(int object, float x0, float z0, float x1, float z1, float y, int material,
                              uint32_t flags) {
  // Wound so that the face normal (b - a) x (c - a) points up.
  AddTriangle(object, {x0, y, z0}, {x0, y, z1}, {x1, y, z1}, material, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, flags);
  // For example, at y = 0 from (0,0,0) to (1,0,1): e1 = (1,0,1) and e2 = (1,0,0) give (0,1,0), up
  // like the first triangle.
  AddTriangle(object, {x0, y, z0}, {x1, y, z1}, {x1, y, z0}, material, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, flags);
}

void TestLightScene::Finish() {
  for (size_t i = 0; i < objects_.size(); ++i) {
    objects_[i].vertexCount = static_cast<int>(vertices_[i].size());
    objects_[i].vertices = vertices_[i].empty() ? nullptr : vertices_[i].data();
    objects_[i].triangleCount = static_cast<int>(triangles_[i].size());
    objects_[i].triangles = triangles_[i].empty() ? nullptr : triangles_[i].data();
  }
  for (size_t i = 0; i < bitmaps_.size(); ++i) bitmaps_[i].pixels = pixels_[i].empty() ? nullptr : pixels_[i].data();
}

LightRecord DirectionalLight(float x, float y, float z) {
  LightRecord l;
  std::memset(&l, 0, sizeof l);
  l.type = kLightDirectional;
  Vec3 d = {x, y, z};
  Vec3Normalize(l.direction, d);
  return l;
}

LightRecord PointLight(const Vec3& position, float attenuation) {
  LightRecord l;
  std::memset(&l, 0, sizeof l);
  l.type = kLightPoint;
  l.position = position;
  l.attenuation = attenuation;
  return l;
}

LightRecord SpotLight(const Vec3& position, const Vec3& direction, float attenuation, float innerCosine,
                      float outerCosine, float exponent) {
  LightRecord l = PointLight(position, attenuation);
  l.type = kLightSpot;
  Vec3Normalize(l.direction, direction);
  l.innerCosine = innerCosine;
  l.outerCosine = outerCosine;
  l.spotExponent = exponent;
  return l;
}

ExportScene TestLightScene::MakeExportScene() {
  ExportScene scene;
  // The pointers refer to this object's vectors, so they hold only until the next Add or the
  // scene's end.
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  scene.unitScale = 1.0f;
  scene.objectCount = objectCount();
  scene.objects = objects();
  scene.materialCount = materialCount();
  scene.materials = materials();
  scene.bitmapCount = bitmapCount();
  scene.bitmaps = bitmaps();
  return scene;
}

ExportOptions TestLightScene::MakeOptions(float texelSize, int supersampling) const {
  ExportOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  options.type = kExportMap;
  options.shadowMaps = 1;
  options.shadowMapScale = texelSize;
  options.shadowMapSupersampling = supersampling;
  options.lightCount = lightCount();
  // Lights are copied in the order they were added, at most kMaxLights of them.
  for (int i = 0; i < lightCount() && i < kMaxLights; ++i) options.lights[i] = lights_[i];
  return options;
}
