// The grass build on generated race tracks (bench/track_scene).
//
//   scripts/bench.sh grass            (or: bench_grass [triangles ...] [literal])
//   default sizes: 100000 1000000 4000000; "literal" also times the literal
//   searches (quadratic: minutes beyond 100000 triangles)
//
// The generator's grass verge texture ("grass_track", on the terrain tiles
// near the circuit) gets a grass side file in the temporary folder, so the
// verges become grass with a border band wherever they meet the scenery tiles
// or the scene's edge. For each size: the seconds GrassBuild takes (best of
// three; wall clock), the patch triangles, the pieces and a digest of the
// triangles and nodes; with "literal", the same for the literal searches,
// whose digest must be the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/track_scene/track_scene.h"
#include "support/md5.h"
#include "track/grass/grass.h"

namespace {

struct Result {
  double seconds = 1e30;
  int pieces = 0;
  std::string digest;
};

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

Result Time(const ExportScene& scene, int search, int runs) {
  Result result;
  for (int r = 0; r < runs; ++r) {
    GrassRecord g = {};
    const auto start = std::chrono::steady_clock::now();
    GrassBuildWithSearch(g, scene.objects, scene.objectCount, scene.materials, scene.materialCount, scene.bitmaps,
                         scene.bitmapCount, search);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < result.seconds) result.seconds = s;
    result.digest = Digest(g, result.pieces);
    GrassFree(g);
  }
  return result;
}

int PatchTriangles(const ExportScene& scene) {
  int count = 0;
  for (int o = 0; o < scene.objectCount; ++o) {
    const ExportObject& object = scene.objects[o];
    for (int t = 0; t < object.triangleCount; ++t) {
      const int d = scene.materials[object.triangles[t].material].diffuseBitmap;
      count += d > 0 && std::strcmp(scene.bitmaps[d - 1].name, "grass_track") == 0;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  bool literal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "literal") == 0)
      literal = true;
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {100000, 1000000, 4000000};
  const std::string folder = (std::filesystem::temp_directory_path() / "qvt_bench_grass").string();
  std::filesystem::create_directories(folder);
  for (int size : sizes) {
    ExportScene scene;
    TrackSceneInfo info;
    if (TrackSceneBuild(scene, size, 1, &info) != 0) return 1;
    TrackSceneAddGrassSideFile(scene, folder.c_str());
    const Result indexed = Time(scene, kGrassSearchIndexed, 3);
    std::printf("%8d triangles, %7d grass: indexed %8.3f s, %8d pieces, %s\n", info.triangles,
                PatchTriangles(scene), indexed.seconds, indexed.pieces, indexed.digest.c_str());
    if (literal) {
      const Result plain = Time(scene, kGrassSearchLiteral, 1);
      std::printf("%33s literal %8.3f s, %8d pieces, %s%s\n", "", plain.seconds, plain.pieces, plain.digest.c_str(),
                  plain.digest == indexed.digest ? "" : "  DIFFERENT");
    }
    std::fflush(stdout);
    TrackSceneFree(scene);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
