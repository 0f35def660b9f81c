// Scenes with hand-made output geometry for the mesh file writer and the
// append mode: streams, mesh objects, materials and bitmaps held in
// containers of the fixture, with the ExportScene pointing into them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/scene.h"

namespace meshfile {

class OutputScene {
 public:
  OutputScene();
  OutputScene(const OutputScene&) = delete;
  OutputScene& operator=(const OutputScene&) = delete;

  // Material with the 1-based bitmap references given; returns its index.
  int AddMaterial(int diffuse = 0, int opacity = 0, int specular = 0);
  // A width x height bitmap whose pixels follow from seed; returns its
  // 1-based reference. frames animation frames, layers layers without shader.
  int AddBitmap(const std::string& name, int width, int height, uint32_t seed, uint32_t flags = 0, int frames = 0,
                int layers = 0);
  // Gives the bitmap a kind 2 shader block: reflection with a map of two
  // frames, an additive environment map, specular with a map, a bump map with
  // one frame, emission and the alpha mask.
  void AddFullShader(int reference);
  // An object whose geometry is one batch of material: vertexCount vertices
  // and triangleCount triangles (a fan) appended to the streams.
  int AddObject(const std::string& name, int vertexCount, int triangleCount, int material, uint32_t flags = 0);
  // Skin records for every vertex of the object (sets the skinned flag).
  void AddSkins(int object);
  // sets shape sets of frames frames each (sets the shape-animated flag).
  void AddShapeSets(int object, int sets, int frames);
  void SetParent(int child, int parent);

  ExportScene& scene() { return scene_; }
  const ExportScene& scene() const { return scene_; }

 private:
  void Sync();

  struct ObjectData {
    std::vector<int> children;
    std::vector<MeshBatch> batches;
    std::vector<VertexInfluence> skins;
    std::vector<std::vector<float>> shapes;   // 4 vectors per set
  };
  struct BitmapData {
    std::vector<uint8_t> pixels;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<BitmapFrame> frames;
    std::vector<TextureLayer> layers;
    ShaderBlock shader;
    std::vector<ShaderMapFrame> mapFrames;
  };

  ExportScene scene_;
  std::vector<Material> materials_;
  std::deque<BitmapData> bitmapData_;
  std::vector<Bitmap> bitmaps_;
  std::vector<MeshObject> objects_;
  std::deque<ObjectData> objectData_;
  std::vector<float> positions_, colors_, uv_[3], normals_, tangents_;
  std::vector<uint32_t> packed_;
  std::vector<int> indices_;
};

}  // namespace meshfile
