/*
 * Builds an in-memory scene for mesh-file output tests. OutputScene keeps its materials, bitmaps,
 * objects, vertex streams and per-object data in its own vectors, and scene_ only points into
 * them. Each Add or Set method appends or edits that data and then calls Sync, which points every
 * count and pointer in scene_ back at the vectors as they stand after any growth. Pixel bytes come
 * from a seeded generator, so a given seed always gives the same image, and each image's MD5
 * digest is stored beside it. Material and object indices start at 0, while bitmap references
 * start at 1.
 */
#include "meshfile_fixture.h"

#include <cstring>

#include "support/md5.h"

namespace meshfile {

namespace {

// Fills width*height*faces*4 RGBA bytes with a linear congruential generator and takes bits 16 to
// 23 of each state. For example, a 4 by 2 image with one face gives 32 bytes.
std::vector<uint8_t> Pixels(int width, int height, uint32_t seed, int faces = 1) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * faces * 4);
  // Spreads the seed before the first step, so neighbouring seeds such as seed+100+f start from
  // different states. All arithmetic wraps modulo 2^32.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    x = x * 1103515245u + 12345u;
    pixels[i] = static_cast<uint8_t>(x >> 16);
  }
  return pixels;
}

void Digest(uint8_t (&digest)[16], const std::vector<uint8_t>& pixels) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, pixels.data(), static_cast<uint32_t>(pixels.size()));
  Md5Final(digest, &context);
}

}  // namespace

// Zeroing leaves every count at 0 and every pointer null until Sync fills them.
OutputScene::OutputScene() {
  std::memset(static_cast<void*>(&scene_), 0, sizeof scene_);
  scene_.unitScale = 1.0f;
  scene_.boundsMin = Vec3{-1.0f, -2.0f, -3.0f};
  scene_.boundsMax = Vec3{4.0f, 5.0f, 6.0f};
}

int OutputScene::AddMaterial(int diffuse, int opacity, int specular) {
  Material m{};
  m.color1[0] = m.color1[1] = m.color1[2] = 1.0f;
  m.color2[0] = 0.25f;
  m.diffuseBitmap = diffuse;
  m.opacityBitmap = opacity;
  m.specularBitmap = specular;
  materials_.push_back(m);
  Sync();
  return static_cast<int>(materials_.size()) - 1;
}

// Returns the bitmap count after the push, so the first bitmap is 1. AddFullShader subtracts 1 to
// find its entries again.
int OutputScene::AddBitmap(const std::string& name, int width, int height, uint32_t seed, uint32_t flags, int frames,
                           int layers) {
  bitmapData_.emplace_back();
  BitmapData& data = bitmapData_.back();
  std::memset(static_cast<void*>(&data.shader), 0, sizeof data.shader);
  Bitmap b;
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  // The memset above leaves the last name byte zero, so a name of kNameSize or more characters is
  // cut short but still terminated.
  std::strncpy(b.name, name.c_str(), kNameSize - 1);
  b.flags = flags;
  b.width = width;
  b.height = height;
  // The main image uses seed, frame f uses seed+100+f and layer l uses seed+200+l. With seed 7 and
  // two frames, the frames use 107 and 108.
  data.pixels = Pixels(width, height, seed);
  b.pixels = data.pixels.data();
  Digest(b.digest, data.pixels);
  data.buffers.reserve(64);
  for (int f = 0; f < frames; ++f) {
    data.buffers.push_back(Pixels(width, height, seed + 100 + f));
    BitmapFrame frame{};
    frame.pixels = data.buffers.back().data();
    Digest(frame.digest, data.buffers.back());
    data.frames.push_back(frame);
  }
  for (int l = 0; l < layers; ++l) {
    TextureLayer layer;
    std::memset(static_cast<void*>(&layer), 0, sizeof layer);
    layer.material.color1[0] = layer.material.color1[1] = layer.material.color1[2] = 1.0f;
    layer.flags = kBitmapAlphaBlend;
    layer.width = width;
    layer.height = height;
    // Layers 0, 2 and so on get pixels and a digest. Layers 1, 3 and so on keep the null pixels
    // and zero digest left by the memset.
    if (l % 2 == 0) {  // every other layer without image
      data.buffers.push_back(Pixels(width, height, seed + 200 + l));
      layer.pixels = data.buffers.back().data();
      Digest(layer.digest, data.buffers.back());
    }
    data.layers.push_back(layer);
  }
  b.frameCount = frames;
  // A count of 0 goes with a null pointer rather than the data() of an empty vector.
  b.frames = data.frames.empty() ? nullptr : data.frames.data();
  b.layerCount = layers;
  b.layers = data.layers.empty() ? nullptr : data.layers.data();
  bitmaps_.push_back(b);
  Sync();
  return static_cast<int>(bitmaps_.size());
}

// reference is the 1-based value from AddBitmap. The shader block lives in that bitmap's
// BitmapData, and b.shader is pointed at it at the end.
void OutputScene::AddFullShader(int reference) {
  BitmapData& data = bitmapData_[static_cast<size_t>(reference - 1)];
  Bitmap& b = bitmaps_[static_cast<size_t>(reference - 1)];
  ShaderBlock& s = data.shader;
  s.flags = kShaderReflectionFactors | kShaderReflectionMap | kShaderEnvMapAdd | kShaderSpecularShininess |
            kShaderSpecularMap | kShaderBumpMap | kShaderEmission | kShaderAlphaMask;
  s.reflectionFactorMin = 0.1f;
  s.reflectionFactorMax = 0.9f;
  s.reflectionFactorExp = 2.0f;
  // The three maps add 2+0+1 frames to the shared mapFrames. Reserving 8 keeps the pointer
  // data()+first, taken for an earlier map, valid while later maps append.
  data.mapFrames.reserve(8);
  // Each map is a 4 by 2 image of 32 bytes. Its frames use seeds seed+1+f, and m.frames points at
  // that map's run inside mapFrames.
  auto map = [&](ShaderMap& m, const char* name, int frames, uint32_t seed, bool alphaOnly) {
    std::strncpy(m.name, name, kNameSize - 1);
    m.width = 4;
    m.height = 2;
    data.buffers.push_back(Pixels(4, 2, seed));
    // alphaOnly sets R, G and B to 255 and leaves only the alpha bytes random.
    if (alphaOnly)
      for (size_t i = 0; i < data.buffers.back().size(); ++i)
        if (i % 4 != 3) data.buffers.back()[i] = 255;
    m.pixels = data.buffers.back().data();
    Digest(m.digest, data.buffers.back());
    const size_t first = data.mapFrames.size();
    for (int f = 0; f < frames; ++f) {
      data.buffers.push_back(Pixels(4, 2, seed + 1 + f));
      if (alphaOnly)
        for (size_t i = 0; i < data.buffers.back().size(); ++i)
          if (i % 4 != 3) data.buffers.back()[i] = 255;
      ShaderMapFrame frame{};
      frame.pixels = data.buffers.back().data();
      data.mapFrames.push_back(frame);
    }
    m.frameCount = frames;
    m.frames = frames > 0 ? data.mapFrames.data() + first : nullptr;
  };
  map(s.reflectionMap, "refl", 2, 500, true);
  map(s.specularMap, "shine", 0, 600, true);
  map(s.bumpMap, "bump", 1, 700, false);
  s.specularShininess = 32.0f;
  s.bumpRepetitions = 3.0f;
  s.emission[0] = 0.5f;
  std::strncpy(s.envMapName, "env", kNameSize - 1);
  s.envMapWidth = 2;
  s.envMapHeight = 2;
  // The environment map is 2 by 2 with six faces, giving 96 bytes. The loop below sets only the
  // alpha bytes (3, 7, ...) to 255.
  data.buffers.push_back(Pixels(2, 2, 800, 6));
  for (size_t i = 3; i < data.buffers.back().size(); i += 4) data.buffers.back()[i] = 255;
  s.envMapPixels = data.buffers.back().data();
  b.shader = &s;
  Sync();
}

// Returns the object's 0-based index. All objects share one vertex and index stream.
int OutputScene::AddObject(const std::string& name, int vertexCount, int triangleCount, int material,
                           uint32_t flags) {
  objectData_.emplace_back();
  MeshObject o;
  std::memset(static_cast<void*>(&o), 0, sizeof o);
  std::strncpy(o.name, name.c_str(), kNameSize - 1);
  o.flags = flags;
  const int index = static_cast<int>(objects_.size());
  // Entries 0, 5, 10 and 15 satisfy i%5==0, so localMatrix starts as the identity.
  // inverseBindMatrix gets i*0.5.
  for (int i = 0; i < 16; ++i) {
    o.localMatrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    o.inverseBindMatrix.m[i] = static_cast<float>(i) * 0.5f;
  }
  o.localMatrix.m[3] = static_cast<float>(index);
  // Vertices already stored by earlier objects offset this object's vertices and triangles.
  const int firstVertex = static_cast<int>(positions_.size() / 3);
  const int firstTriangle = static_cast<int>(indices_.size() / 3);
  for (int v = 0; v < vertexCount; ++v) {
    // Position is (v, index, v*v/4). For example, vertex 2 of object 1 is at (2, 1, 1).
    const float p[3] = {static_cast<float>(v), static_cast<float>(index), static_cast<float>(v * v) * 0.25f};
    positions_.insert(positions_.end(), p, p + 3);
    const float c[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    colors_.insert(colors_.end(), c, c + 4);
    packed_.push_back(0xFF804000u);
    for (int s = 0; s < 3; ++s) {
      // UV set s gets u = v/8 + s and a constant v of 0.75.
      uv_[s].push_back(static_cast<float>(v) * 0.125f + static_cast<float>(s));
      uv_[s].push_back(0.75f);
    }
    const float n[3] = {0.0f, 1.0f, 0.0f};
    normals_.insert(normals_.end(), n, n + 3);
    // The tangent sign alternates: +1 for even vertices and -1 for odd ones.
    const float t[4] = {1.0f, 0.0f, 0.0f, v % 2 ? -1.0f : 1.0f};
    tangents_.insert(tangents_.end(), t, t + 4);
  }
  // Triangle t is (first, first+(t+1)%n, first+(t+2)%n). With n=4 and t=2 this gives (0, 3, 0), a
  // collapsed triangle. A positive triangleCount needs a positive vertexCount.
  for (int t = 0; t < triangleCount; ++t) {
    indices_.push_back(firstVertex);
    indices_.push_back(firstVertex + (t + 1) % vertexCount);
    indices_.push_back(firstVertex + (t + 2) % vertexCount);
  }
  if (triangleCount > 0) {
    // One batch covers all of the object's triangles and vertices.
    MeshBatch batch{0, material, firstTriangle, triangleCount, firstVertex, vertexCount};
    objectData_.back().batches.push_back(batch);
  }
  o.vertexCount = vertexCount;
  o.firstVertex = firstVertex;
  o.boundsMin = Vec3{0.0f, 0.0f, 0.0f};
  o.boundsMax = Vec3{static_cast<float>(vertexCount), 1.0f, 2.0f};
  objects_.push_back(o);
  Sync();
  return index;
}

// Marks the object skinned and gives each vertex one influence. The influence count cycles 1, 2, 3
// with equal weights, so vertex 1 has bones 0 and 1 at 0.5 each.
void OutputScene::AddSkins(int object) {
  MeshObject& o = objects_[static_cast<size_t>(object)];
  o.flags |= kObjectSkinned;
  std::vector<VertexInfluence>& skins = objectData_[static_cast<size_t>(object)].skins;
  skins.assign(static_cast<size_t>(o.vertexCount), VertexInfluence{});
  for (int v = 0; v < o.vertexCount; ++v) {
    VertexInfluence& s = skins[static_cast<size_t>(v)];
    s.bindPosition = Vec3{static_cast<float>(v), 2.0f, 3.0f};
    s.bindNormal = Vec3{0.0f, 0.0f, 1.0f};
    s.bindTangent = Vec3{1.0f, 0.0f, 0.0f};
    s.bindTangentSign = -1.0f;
    s.count = v % 3 + 1;
    for (int j = 0; j < s.count; ++j) {
      s.bones[j] = j;
      s.weights[j] = 1.0f / static_cast<float>(s.count);
    }
  }
  Sync();
}

// Replaces the object's shape data. Each set pushes four arrays in a fixed order: positions,
// normals, tangents and key times. Sync reads them back as shapes[4k] to shapes[4k+3].
void OutputScene::AddShapeSets(int object, int sets, int frames) {
  MeshObject& o = objects_[static_cast<size_t>(object)];
  o.flags |= kObjectShapeAnimated;
  ObjectData& data = objectData_[static_cast<size_t>(object)];
  data.shapes.clear();
  o.shapeSetCount = sets;
  // Values per set is frames times vertexCount. For example, 2 frames of 3 vertices give 18
  // position floats and 24 tangent floats.
  const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(o.vertexCount);
  for (int s = 0; s < sets; ++s) {
    std::vector<float> p(3 * values), n(3 * values), t(4 * values), k(static_cast<size_t>(frames));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(s * 1000 + static_cast<int>(i));
    for (size_t i = 0; i < n.size(); ++i) n[i] = i % 3 == 2 ? 1.0f : 0.0f;
    for (size_t i = 0; i < t.size(); ++i) t[i] = i % 4 == 0 ? 1.0f : 0.0f;
    for (int f = 0; f < frames; ++f) k[static_cast<size_t>(f)] = static_cast<float>(f + 1);
    data.shapes.push_back(p);
    data.shapes.push_back(n);
    data.shapes.push_back(t);
    data.shapes.push_back(k);
    o.shapeSets[s].frameCount = frames;
  }
  Sync();
}

// The parent is stored plus one, so the 0 left by the memset stays apart from parent index 0.
void OutputScene::SetParent(int child, int parent) {
  objects_[static_cast<size_t>(child)].parent = parent + 1;
  objectData_[static_cast<size_t>(parent)].children.push_back(child);
  Sync();
}

// Sync must run after each change, because growing a vector can move its data and leave scene_'s
// pointers stale. It refreshes every object, not only the one that changed.
void OutputScene::Sync() {
  scene_.materialCount = static_cast<int>(materials_.size());
  scene_.materials = materials_.empty() ? nullptr : materials_.data();
  scene_.bitmapCount = static_cast<int>(bitmaps_.size());
  scene_.bitmaps = bitmaps_.empty() ? nullptr : bitmaps_.data();
  MeshStreams& s = scene_.streams;
  s.vertexCount = static_cast<int>(positions_.size() / 3);
  s.positions = positions_.data();
  s.colors = colors_.data();
  s.packedColors = packed_.data();
  for (int k = 0; k < 3; ++k) s.uv[k] = uv_[k].data();
  s.normals = normals_.data();
  s.tangents = tangents_.data();
  s.triangleCount = static_cast<int>(indices_.size() / 3);
  s.indices = indices_.data();
  for (size_t i = 0; i < objects_.size(); ++i) {
    MeshObject& o = objects_[i];
    ObjectData& d = objectData_[i];
    o.childCount = static_cast<int>(d.children.size());
    o.children = d.children.empty() ? nullptr : d.children.data();
    o.batchCount = static_cast<int>(d.batches.size());
    o.batches = d.batches.empty() ? nullptr : d.batches.data();
    o.skins = d.skins.empty() ? nullptr : d.skins.data();
    // Reads four arrays per set, so shapeSetCount must match the number of sets pushed by
    // AddShapeSets.
    for (int k = 0; k < o.shapeSetCount; ++k) {
      o.shapeSets[k].positions = d.shapes[4 * k].data();
      o.shapeSets[k].normals = d.shapes[4 * k + 1].data();
      o.shapeSets[k].tangents = d.shapes[4 * k + 2].data();
      o.shapeSets[k].keyTimes = d.shapes[4 * k + 3].data();
    }
  }
  scene_.meshObjectCount = static_cast<int>(objects_.size());
  scene_.meshObjects = objects_.empty() ? nullptr : objects_.data();
}

}  // namespace meshfile
