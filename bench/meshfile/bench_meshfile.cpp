// Mesh file throughput: writing a large scene (MeshWriteFile), reading it back
// through the bounded reader (MeshCheckFile) and appending a second part
// (MeshAppendFile: read, merge, rewrite). The scene: 1,000 objects of 1,000
// vertices and 2,000 triangles each, one batch per object, and four 512 x 512
// bitmaps of smooth gradients (their deflate cost is part of every run).
//   bench_meshfile [folder]     folder for the file (default: the temp folder)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/meshfile/mesh_append.h"
#include "core/meshfile/mesh_file.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kVertices = 1000;
constexpr int kTriangles = 2000;
constexpr int kBitmaps = 4;
constexpr int kSide = 512;

// Seconds elapsed from since to the moment of the call, on the steady clock so that wall-clock
// changes cannot skew the figure.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string path = folder + "/bench_meshfile.qvt";

  // All objects share one vertex stream of 1,000 x 1,000 = 1,000,000 vertices, and each object
  // addresses its own slice of it.
  const int vertices = kObjects * kVertices;
  // The floats per vertex are 3 for positions and normals, 2 for each UV set and 4 for colors and
  // tangents.
  std::vector<float> positions(3 * static_cast<size_t>(vertices)), uv1(2 * static_cast<size_t>(vertices)),
      uv2(uv1.size()), colors(4 * static_cast<size_t>(vertices)), normals(positions.size()), tangents(colors.size());
  // Positions repeat every 977 floats, so they run from 0 to 9.76.
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<float>(i % 977) * 0.01f;
  for (size_t i = 0; i < uv1.size(); ++i) uv1[i] = uv2[i] = static_cast<float>(i % 101) / 100.0f;
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = tangents[i] = 1.0f;
  // Only the second of every three floats is 1, so every normal is (0, 1, 0).
  for (size_t i = 0; i < normals.size(); ++i) normals[i] = i % 3 == 1 ? 1.0f : 0.0f;
  std::vector<int> indices(3 * static_cast<size_t>(kObjects) * kTriangles);
  std::vector<MeshObject> objects(kObjects);
  std::vector<MeshBatch> batches(kObjects);
  for (int o = 0; o < kObjects; ++o) {
    // Triangle t of object o uses vertices t, t + 1 and t + 2 modulo 1,000, offset by the object's
    // first vertex. For example, object 2's triangle 999 gives 2999, 2000 and 2001. Because there
    // are twice as many triangles as vertices, each vertex ends up in six triangles.
    for (int t = 0; t < kTriangles; ++t)
      for (int j = 0; j < 3; ++j)
        indices[3 * (static_cast<size_t>(o) * kTriangles + t) + j] = o * kVertices + (t + j) % kVertices;
    MeshObject& m = objects[static_cast<size_t>(o)];
    // Zeroing first leaves every field that is not set below at zero.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    std::snprintf(m.name, sizeof m.name, "object%d", o);
    // The batch covers this object's 2,000 triangles starting at o * 2,000 and its 1,000 vertices
    // starting at o * 1,000.
    batches[static_cast<size_t>(o)] = MeshBatch{0, 0, o * kTriangles, kTriangles, o * kVertices, kVertices};
    m.batchCount = 1;
    // This points into batches, which is never resized afterwards, so the pointer stays valid for
    // every call below.
    m.batches = &batches[static_cast<size_t>(o)];
    m.vertexCount = kVertices;
    m.firstVertex = o * kVertices;
  }
  std::vector<std::vector<uint8_t>> pixels(kBitmaps);
  std::vector<Bitmap> bitmaps(kBitmaps);
  for (int b = 0; b < kBitmaps; ++b) {
    pixels[static_cast<size_t>(b)].resize(4 * static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < pixels[static_cast<size_t>(b)].size(); ++i)
      pixels[static_cast<size_t>(b)][i] = static_cast<uint8_t>((i / 4 % kSide + b * 17 + i % 4 * 40) & 0xFF);
    Bitmap& bitmap = bitmaps[static_cast<size_t>(b)];
    std::memset(static_cast<void*>(&bitmap), 0, sizeof bitmap);
    std::snprintf(bitmap.name, sizeof bitmap.name, "texture%d", b);
    bitmap.width = bitmap.height = kSide;
    // The bitmap borrows the pixel vector's storage, which must outlive the writes and the append.
    bitmap.pixels = pixels[static_cast<size_t>(b)].data();
  }
  Material material{};
  material.diffuseBitmap = 1;

  ExportScene scene;
  // Counts and pointers that are not set below stay zero or null.
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  scene.materialCount = 1;
  scene.materials = &material;
  scene.bitmapCount = kBitmaps;
  scene.bitmaps = bitmaps.data();
  MeshStreams& s = scene.streams;
  s.vertexCount = vertices;
  s.positions = positions.data();
  s.uv[0] = uv1.data();
  s.uv[1] = uv2.data();
  s.colors = colors.data();
  s.normals = normals.data();
  s.tangents = tangents.data();
  s.triangleCount = kObjects * kTriangles;
  s.indices = indices.data();
  scene.meshObjectCount = kObjects;
  scene.meshObjects = objects.data();

  auto start = std::chrono::steady_clock::now();
  if (MeshWriteFile(scene, path.c_str()) != 0) return 1;
  const double write = Seconds(start);
  // The original file's size in decimal megabytes is the base for the write and check throughputs.
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  std::FILE* f = std::fopen(path.c_str(), "rb");
  // The whole file is loaded before the clock starts, so only MeshCheckFile's work on memory is
  // timed.
  std::vector<unsigned char> bytes(std::filesystem::file_size(path));
  if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
  std::fclose(f);
  start = std::chrono::steady_clock::now();
  if (MeshCheckFile(bytes.data(), bytes.size(), nullptr) != 0) return 1;
  const double check = Seconds(start);

  start = std::chrono::steady_clock::now();
  // The append reads, merges and rewrites the file in place, so its throughput is taken on the
  // size measured afterwards.
  if (MeshAppendFile(scene, path.c_str(), "again") != 0) return 1;
  const double append = Seconds(start);
  const double appended = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);

  std::printf("file %.1f MB (%d vertices, %d triangles, %d bitmaps %dx%d)\n", megabytes, vertices,
              kObjects * kTriangles, kBitmaps, kSide, kSide);
  std::printf("MeshWriteFile   %7.3f s  %7.1f MB/s\n", write, megabytes / write);
  std::printf("MeshCheckFile   %7.3f s  %7.1f MB/s (read in memory, blobs inflated)\n", check, megabytes / check);
  std::printf("MeshAppendFile  %7.3f s  %7.1f MB/s of file written (%.1f MB, bitmaps merged)\n", append,
              appended / append, appended);
  return 0;
}
