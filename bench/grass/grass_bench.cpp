// The grass build on a hilly terrain of grass blobs.
//
//   scripts/bench.sh grass            (or: bench_grass N [literal] for one terrain)
//
// The terrain is an N x N grid of 2-unit cells over rolling hills (so the
// patch normals tilt), two triangles per cell; a cell is grass of type A or B
// or bare dirt by a smooth pattern, which makes blobs of grass with long,
// ragged borders, as the verges and fields of a track have. Prints, per size,
// the seconds GrassBuild takes (best of three) with the indexed searches and,
// for the smaller sizes, with the literal ones, the patch triangles, and the
// pieces and a digest of the output, the same for both searches.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/md5.h"
#include "support/memory.h"
#include "track/grass.h"

namespace {

struct Terrain {
  std::vector<ExportObject> objects;
  std::vector<Material> materials;
  std::vector<Bitmap> bitmaps;
  int grassTriangles = 0;
  ~Terrain() {
    for (ExportObject& o : objects) {
      MemFree(o.vertices);
      MemFree(o.triangles);
    }
  }
};

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void AddBitmap(Terrain& t, const std::string& path, const char* name) {
  Bitmap b = {};
  std::snprintf(b.name, sizeof b.name, "%s", name);
  std::snprintf(b.sourcePath, sizeof b.sourcePath, "%s", path.c_str());
  t.bitmaps.push_back(b);
}

void MakeTerrain(Terrain& t, int n, const std::string& folder) {
  WriteText(folder + "/meadow.grs",
            "max_density = 4\nheight = 0.5\nheight_diff = 0.2\nwidth = 0.3\nwidth_diff = 0.1\n");
  WriteText(folder + "/rough.grs", "max_density = 2\nheight = 0.9\nheight_diff = 0.3\nwidth = 0.5\nwidth_diff = 0.2\n");
  AddBitmap(t, folder + "/meadow.tga", "meadow");
  AddBitmap(t, folder + "/rough.tga", "rough");
  AddBitmap(t, folder + "/dirt.tga", "dirt");
  for (int b = 1; b <= 3; ++b) {
    Material m = {};
    m.diffuseBitmap = b;
    t.materials.push_back(m);
  }
  const float cell = 2.0f;
  auto height = [](float x, float z) {
    return 6.0f * std::sin(x * 0.02f) * std::cos(z * 0.017f) + 0.3f * std::sin(x * 0.3f + z * 0.2f);
  };
  ExportObject o = {};
  o.vertexCount = (n + 1) * (n + 1);
  o.vertices = MemAllocZeroed<Vec3>(o.vertexCount);
  for (int k = 0; k <= n; ++k)
    for (int i = 0; i <= n; ++i) o.vertices[k * (n + 1) + i] = Vec3{i * cell, height(i * cell, k * cell), k * cell};
  o.triangleCount = 2 * n * n;
  o.triangles = MemAllocZeroed<Triangle>(o.triangleCount);
  int tri = 0;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      const float x = i * cell, z = k * cell;
      const float pattern = std::sin(x * 0.11f) + std::sin(z * 0.13f + 1.0f) + 0.6f * std::sin((x + z) * 0.37f);
      const int material = pattern > 0.9f ? 0 : pattern < -0.9f ? 1 : 2;
      if (material != 2) t.grassTriangles += 2;
      const int a = k * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      const int corners[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& tc : corners) {
        Triangle& to = o.triangles[tri++];
        to.material = material;
        for (int q = 0; q < 3; ++q) {
          to.corners[q] = tc[q];
          to.uv[0][q] = o.vertices[tc[q]].x * 0.25f;
          to.uv[0][3 + q] = o.vertices[tc[q]].z * 0.25f;
        }
      }
    }
  }
  t.objects.push_back(o);
}

std::string Digest(const GrassRecord& g, int& pieces) {
  Md5Context c;
  Md5Init(&c);
  pieces = 0;
  for (int i = 0; i < g.typeCount; ++i) {
    pieces += g.types[i].triangleCount;
    Md5Update(&c, g.types[i].triangles, static_cast<uint32_t>(g.types[i].triangleCount * sizeof(GrassTriangle)));
    Md5Update(&c, g.types[i].nodes, static_cast<uint32_t>(g.types[i].nodeCount * sizeof(GrassNode)));
  }
  unsigned char d[16];
  Md5Final(d, &c);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

double Time(const Terrain& t, int search, std::string& digest, int& pieces, int runs) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    GrassRecord g = {};
    auto start = std::chrono::steady_clock::now();
    GrassBuildWithSearch(g, t.objects.data(), static_cast<int>(t.objects.size()), t.materials.data(),
                         static_cast<int>(t.materials.size()), t.bitmaps.data(), static_cast<int>(t.bitmaps.size()),
                         search);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
    digest = Digest(g, pieces);
    GrassFree(g);
  }
  return best;
}

void Run(int n, bool literal, const std::string& folder) {
  Terrain t;
  MakeTerrain(t, n, folder);
  std::string digest;
  int pieces = 0;
  double indexed = Time(t, kGrassSearchIndexed, digest, pieces, 3);
  std::printf("%4d x %-4d %7d triangles, %7d grass: indexed %8.3f s, %8d pieces, %s\n", n, n, 2 * n * n,
              t.grassTriangles, indexed, pieces, digest.c_str());
  if (literal) {
    std::string literalDigest;
    double plain = Time(t, kGrassSearchLiteral, literalDigest, pieces, 1);
    std::printf("%33s literal %8.3f s, %8d pieces, %s%s\n", "", plain, pieces, literalDigest.c_str(),
                literalDigest == digest ? "" : "  DIFFERENT");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = (std::filesystem::temp_directory_path() / "qvt_bench_grass").string();
  std::filesystem::create_directories(folder);
  if (argc > 1) {
    Run(std::atoi(argv[1]), argc > 2 && std::strcmp(argv[2], "literal") == 0, folder);
  } else {
    for (int n : {50, 100, 200}) Run(n, true, folder);
    for (int n : {400, 700}) Run(n, false, folder);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
