/*
 * Test helpers that build grass data from synthetic geometry and check the result. TestScene
 * gathers bitmaps, materials and objects, where each object owns heap vertex and triangle arrays
 * that the destructor frees, and Build passes them all to GrassBuildWithSearch to fill a
 * GrassRecord. GrassBytes flattens a record into a fixed byte layout, and GrassDigest hashes those
 * bytes with MD5 so two builds can be compared by a short hex string. KeptArea sums the area of
 * the triangles a type keeps, SideFileText writes grass type settings as key = value text, and
 * TestRandom is a 64-bit linear congruential generator that gives repeatable inputs.
 */
#include "grass_util.h"

#include <cstdio>
#include <cstring>

#include "core/light/light_falloff.h"
#include "support/md5.h"
#include "support/memory.h"

namespace grass_test {

namespace {

// Nine significant digits are enough to round-trip any float, so the text reads back to exactly
// the same value.
std::string Number(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Writes the least significant byte first, so the output does not depend on host byte order:
// 0x01020304 becomes 04 03 02 01.
void PutI32(std::vector<uint8_t>& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Copies the raw bit pattern, so values such as -0.0 and 0.0 give different bytes.
void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutI32(out, static_cast<int32_t>(bits));
}

void PutVec3(std::vector<uint8_t>& out, const Vec3& v) {
  PutF32(out, v.x);
  PutF32(out, v.y);
  PutF32(out, v.z);
}

// Width and height are always written, but the pixel bytes only when the pointer is non-null, so a
// missing image adds just 8 bytes.
void PutImage(std::vector<uint8_t>& out, int width, int height, const uint8_t* pixels, int bytesPerTexel) {
  PutI32(out, width);
  PutI32(out, height);
  if (pixels != nullptr) Put(out, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerTexel);
}

}  // namespace

// The optional path keys are left out entirely when their strings are empty.
std::string SideFileText(const SideFile& values) {
  std::string text = "; grass type\n";
  text += "max_density = " + Number(values.maxDensity) + "\n";
  text += "height = " + Number(values.height) + "\n";
  text += "height_diff = " + Number(values.heightDiff) + "\n";
  text += "width = " + Number(values.width) + "\n";
  text += "width_diff = " + Number(values.widthDiff) + "\n";
  if (!values.texture.empty()) text += "texture = " + values.texture + "\n";
  if (!values.colormap.empty()) text += "colormap = " + values.colormap + "\n";
  if (!values.densitymap.empty()) text += "densitymap = " + values.densitymap + "\n";
  return text;
}

TestScene::~TestScene() {
  for (ExportObject& object : objects_) {
    MemFree(object.vertices);
    MemFree(object.triangles);
  }
}

// Returns the count after the push, which is a 1-based index (the first bitmap gives 1), unlike
// AddMaterial's 0-based result. The name drops the directory and the last extension, so
// "tex/grass.dds" becomes "grass"; snprintf truncates both strings to their fixed buffers.
int TestScene::AddBitmap(const std::string& sourcePath) {
  Bitmap bitmap = {};
  std::snprintf(bitmap.sourcePath, sizeof bitmap.sourcePath, "%s", sourcePath.c_str());
  std::string name =
      sourcePath.substr(sourcePath.find_last_of("/\\") == std::string::npos ? 0 : sourcePath.find_last_of("/\\") + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  std::snprintf(bitmap.name, sizeof bitmap.name, "%s", name.c_str());
  bitmaps_.push_back(bitmap);
  return static_cast<int>(bitmaps_.size());
}

int TestScene::AddMaterial(int diffuseBitmap, int opacityBitmap) {
  Material material = {};
  for (int i = 0; i < 3; ++i) material.color1[i] = material.color2[i] = 1.0f;
  material.diffuseBitmap = diffuseBitmap;
  material.opacityBitmap = opacityBitmap;
  materials_.push_back(material);
  return static_cast<int>(materials_.size()) - 1;
}

// Vertices are not shared: triangle t owns vertices 3t to 3t+2. In each UV set, slots 0 to 2 hold
// the u of the three corners and slots 3 to 5 hold the v. Objects are named object0, object1 and
// so on, in the order they are added.
void TestScene::AddObject(const std::vector<TestTriangle>& triangles) {
  ExportObject object = {};
  std::snprintf(object.name, sizeof object.name, "object%d", static_cast<int>(objects_.size()));
  const int count = static_cast<int>(triangles.size());
  object.vertexCount = 3 * count;
  object.triangleCount = count;
  object.vertices = MemAllocZeroed<Vec3>(3 * count);
  object.triangles = MemAllocZeroed<Triangle>(count);
  for (int t = 0; t < count; ++t) {
    const TestTriangle& from = triangles[static_cast<size_t>(t)];
    Triangle& to = object.triangles[t];
    to.material = from.material;
    for (int c = 0; c < 3; ++c) {
      object.vertices[3 * t + c] = from.corners[c];
      to.corners[c] = 3 * t + c;
      to.colors[c] = 0xFFFFFFFFu;
      to.uv[0][c] = from.uv1[c][0];
      to.uv[0][3 + c] = from.uv1[c][1];
      to.uv[1][c] = from.uv2[c][0];
      to.uv[1][3 + c] = from.uv2[c][1];
    }
  }
  objects_.push_back(object);
}

// Corner indices are copied without range checks. A corner list whose length is not a multiple of
// 3 has its trailing entries ignored by the integer division. The name and UVs stay zeroed.
void TestScene::AddIndexedObject(const std::vector<Vec3>& vertices, const std::vector<int>& corners, int material) {
  ExportObject object = {};
  const int count = static_cast<int>(corners.size() / 3);
  object.vertexCount = static_cast<int>(vertices.size());
  object.vertices = MemAllocZeroed<Vec3>(object.vertexCount);
  for (int i = 0; i < object.vertexCount; ++i) object.vertices[i] = vertices[static_cast<size_t>(i)];
  object.triangleCount = count;
  object.triangles = MemAllocZeroed<Triangle>(count);
  for (int t = 0; t < count; ++t) {
    object.triangles[t].material = material;
    for (int c = 0; c < 3; ++c) object.triangles[t].corners[c] = corners[static_cast<size_t>(3 * t + c)];
  }
  objects_.push_back(object);
}

void TestScene::Build(GrassRecord& grass, int search) const {
  GrassBuildWithSearch(grass, objects(), objectCount(), materials(), materialCount(), bitmaps(), bitmapCount(), search);
}

// Builds a flat square in the XZ plane at y = height, split along the a–c diagonal. uv1 is (x/4,
// z/4) and uv2 swaps those two values, so the corner (8, h, 4) gets uv1 (2, 1) and uv2 (1, 2).
std::vector<TestTriangle> Square(float x, float z, float size, float height, int material) {
  const Vec3 a{x, height, z}, b{x + size, height, z}, c{x + size, height, z + size}, d{x, height, z + size};
  std::vector<TestTriangle> out(2);
  const Vec3 corners[2][3] = {{a, b, c}, {a, c, d}};
  for (int t = 0; t < 2; ++t) {
    out[static_cast<size_t>(t)].material = material;
    for (int k = 0; k < 3; ++k) {
      const Vec3& p = corners[t][k];
      out[static_cast<size_t>(t)].corners[k] = p;
      out[static_cast<size_t>(t)].uv1[k][0] = p.x / 4.0f;
      out[static_cast<size_t>(t)].uv1[k][1] = p.z / 4.0f;
      out[static_cast<size_t>(t)].uv2[k][0] = p.z / 4.0f;
      out[static_cast<size_t>(t)].uv2[k][1] = p.x / 4.0f;
    }
  }
  return out;
}

// Per type, the layout is the triangles (corners, u, v, seeds), then the nodes, then the five size
// values, then the texture, colormap and density images. Any change to this order changes every
// digest.
std::vector<uint8_t> GrassBytes(const GrassRecord& grass) {
  std::vector<uint8_t> out;
  PutI32(out, grass.typeCount);
  for (int i = 0; i < grass.typeCount; ++i) {
    const GrassType& type = grass.types[i];
    PutI32(out, type.triangleCount);
    for (int t = 0; t < type.triangleCount; ++t) {
      const GrassTriangle& triangle = type.triangles[t];
      for (const Vec3& corner : triangle.corners) PutVec3(out, corner);
      for (float u : triangle.u) PutF32(out, u);
      for (float v : triangle.v) PutF32(out, v);
      PutI32(out, triangle.seed1);
      PutI32(out, triangle.seed2);
    }
    PutI32(out, type.nodeCount);
    for (int n = 0; n < type.nodeCount; ++n) {
      const GrassNode& node = type.nodes[n];
      PutVec3(out, node.min);
      PutVec3(out, node.max);
      PutI32(out, node.child1);
      PutI32(out, node.child2);
      PutI32(out, node.triangleCount);
      PutI32(out, node.firstTriangle);
    }
    for (float value : {type.maxDensity, type.height, type.heightDiff, type.width, type.widthDiff}) PutF32(out, value);
    PutImage(out, type.textureWidth, type.textureHeight, type.texturePixels, 4);
    PutImage(out, type.colormapWidth, type.colormapHeight, type.colormapPixels, 4);
    PutImage(out, type.densityWidth, type.densityHeight, type.densityPixels, 1);
  }
  return out;
}

// Returns 32 lowercase hex characters. Each pair buffer holds two digits plus the terminator.
std::string GrassDigest(const GrassRecord& grass) {
  const std::vector<uint8_t> bytes = GrassBytes(grass);
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
  unsigned char digest[16];
  Md5Final(digest, &context);
  std::string hex;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

double KeptArea(const GrassType& type) {
  double area = 0.0;
  for (int t = 0; t < type.triangleCount; ++t) {
    const GrassTriangle& triangle = type.triangles[t];
    area += LightComputeTriangleArea(triangle.corners[0], triangle.corners[1], triangle.corners[2]);
  }
  return area;
}

// The 64-bit state wraps modulo 2^64. Returning bits 33 to 63 gives a 31-bit value that is always
// below 2^31.
uint32_t TestRandom::Next() {
  state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(state_ >> 33);
}

float TestRandom::Uniform(float lo, float hi) {
  // Dropping 8 more bits leaves 23 bits. Scaling by 2^-23 gives a factor in [0, 1) that is exact
  // in a float.
  return lo + (hi - lo) * static_cast<float>(Next() >> 8) * (1.0f / 8388608.0f);
}

// n must be positive, because n = 0 divides by zero.
int TestRandom::Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

}  // namespace grass_test
