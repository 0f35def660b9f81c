// The whole conversion writes the same bytes on 1 and on 8 threads: scenes
// shaped like the large benchmark scenes, at a size that still gives every
// stage on the thread pool more than one block (a terrain grid of 24,000
// triangles, with one material and with three per-polygon materials; 40
// objects of 288 triangles; 60 cubes with a material each; a skinned tube
// on 10 bones; a grid with blend shapes), each with the default options,
// with normals smoothed by groups and angle, welded, and as a shadow mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "fixtures/conv_mesh_fixture.h"
#include "fixtures/e2e_fixture.h"
#include "support/thread_pool.h"

namespace {

double Height(double x, double y, double phase) {
  return 3.0 * std::sin(x * 0.031 + phase) * std::cos(y * 0.047) + 0.5 * std::sin((x + y) * 0.21);
}

// nx by ny quads of the given step, z from Height; normals per corner from
// the slope, UVs per point through an index per corner, one material.
MeshNode Grid(const std::string& name, int nx, int ny, double step, double phase) {
  MeshNode node;
  node.name = name;
  auto at = [&](int i, int j) { return j * (nx + 1) + i; };
  MeshElement uv{"UV", "ByPolygonVertex", "IndexToDirect", {}, {}, "UVMap"};
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      node.points.insert(node.points.end(), {i * step, j * step, Height(i * step, j * step, phase)});
      uv.values.insert(uv.values.end(), {static_cast<double>(i) / nx, static_cast<double>(j) / ny});
    }
  MeshElement normals{"Normal", "ByPolygonVertex", "Direct", {}, {}, ""};
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      for (int k = 0; k < 4; ++k) {
        const int v = at(corner[k][0], corner[k][1]);
        node.polygons.push_back(k == 3 ? -(v + 1) : v);
        uv.index.push_back(v);
        const double x = corner[k][0] * step, y = corner[k][1] * step, e = step * 0.5;
        const double dx = (Height(x + e, y, phase) - Height(x - e, y, phase)) / (2 * e);
        const double dy = (Height(x, y + e, phase) - Height(x, y - e, phase)) / (2 * e);
        const double l = std::sqrt(dx * dx + dy * dy + 1.0);
        normals.values.insert(normals.values.end(), {-dx / l, -dy / l, 1.0 / l});
      }
    }
  node.elements = {normals, uv, MeshElement{"Material", "AllSame", "IndexToDirect", {0}, {}, ""}};
  node.materials.resize(1);
  return node;
}

// Three materials, one per polygon in stripes that run across the grid.
MeshNode StripedGrid(const std::string& name, int nx, int ny) {
  MeshNode node = Grid(name, nx, ny, 1.0, 0.3);
  MeshElement materials{"Material", "ByPolygon", "IndexToDirect", {}, {}, ""};
  for (int p = 0; p < nx * ny; ++p) materials.values.push_back(((p / 7) * 5 + p % 3) % 3);
  node.elements.back() = materials;
  node.materials.resize(3);
  for (int m = 0; m < 3; ++m) {
    node.materials[m].name = "stripe" + std::to_string(m);
    node.materials[m].diffuse[0] = 0.2 + 0.3 * m;
  }
  return node;
}

MeshNode Cube(const std::string& name, int k) {
  MeshNode node;
  node.name = name;
  node.translation[0] = (k % 10) * 2.0;
  node.translation[1] = (k / 10) * 2.0;
  node.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  node.polygons = {0, 3, 2, -2, 4, 5, 6, -8, 0, 1, 5, -5, 1, 2, 6, -6, 2, 3, 7, -7, 3, 0, 4, -8};
  node.elements = {MeshElement{"Material", "AllSame", "IndexToDirect", {0}, {}, ""}};
  node.materials.resize(1);
  node.materials[0].name = "paint" + std::to_string(k);
  node.materials[0].diffuse[1] = (k % 11) / 11.0;
  return node;
}

// A tube of rings x segments quads along z; ring r follows bone r / 2 with
// 0.7 and the bone below with 0.3.
MeshNode SkinnedTube(int rings, int segments) {
  MeshNode node;
  node.name = "Body";
  const double pi = 3.14159265358979323846;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double a = 2 * pi * s / segments;
      node.points.insert(node.points.end(), {1.5 * std::cos(a), 1.5 * std::sin(a), 0.5 * r});
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int t = (s + 1) % segments;
      const int v[4] = {r * segments + s, r * segments + t, (r + 1) * segments + t, (r + 1) * segments + s};
      node.polygons.insert(node.polygons.end(), {v[0], v[1], v[2], -(v[3] + 1)});
    }
  node.elements = {MeshElement{"Material", "AllSame", "IndexToDirect", {0}, {}, ""}};
  node.materials.resize(1);
  node.skin = true;
  const int bones = (rings + 2) / 2;
  for (int b = 0; b < bones; ++b) {
    MeshCluster cluster;
    cluster.bone = "Bone" + std::to_string(b);
    for (int r = 2 * b; r <= rings && r < 2 * b + 2; ++r)
      for (int s = 0; s < segments; ++s) {
        cluster.indexes.push_back(r * segments + s);
        cluster.weights.push_back(b > 0 ? 0.7 : 1.0);
      }
    for (int r = 2 * b + 2; b + 1 < bones && r <= rings && r < 2 * b + 4; ++r)
      for (int s = 0; s < segments; ++s) {
        cluster.indexes.push_back(r * segments + s);
        cluster.weights.push_back(0.3);
      }
    node.clusters.push_back(cluster);
  }
  return node;
}

// A grid with three blend-shape channels, each lifting a disc of points.
MeshNode ShapedGrid(int n) {
  MeshNode node = Grid("Head", n, n, 1.0, 1.1);
  node.blendShape = true;
  for (int k = 0; k < 3; ++k) {
    MeshChannel channel;
    channel.name = "Key" + std::to_string(k);
    channel.fullWeights = {100.0};
    MeshShape shape;
    const double cx = n * (0.25 + 0.25 * k), cy = n * 0.5, radius = n * 0.3;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const double dx = i - cx, dy = j - cy, d2 = dx * dx + dy * dy;
        if (d2 >= radius * radius) continue;
        shape.indexes.push_back(j * (n + 1) + i);
        shape.offsets.insert(shape.offsets.end(), {0.0, 0.0, 2.0 * (1.0 - d2 / (radius * radius))});
        shape.normals.insert(shape.normals.end(), {-dx * 0.01, -dy * 0.01, 0.0});
      }
    channel.shapes.push_back(shape);
    node.channels.push_back(channel);
  }
  return node;
}

struct Scene {
  const char* name;
  std::vector<MeshNode> nodes;
};

std::vector<Scene> BenchLikeScenes() {
  std::vector<Scene> scenes;
  scenes.push_back({"grid", {Grid("Terrain", 120, 100, 1.0, 0.0)}});
  scenes.push_back({"striped_grid", {StripedGrid("Stripes", 120, 100)}});
  Scene objects{"objects", {}};
  for (int k = 0; k < 40; ++k) objects.nodes.push_back(Grid("Rock" + std::to_string(k), 12, 12, 0.2, k * 0.37));
  scenes.push_back(objects);
  Scene tiny{"tiny", {}};
  for (int k = 0; k < 60; ++k) tiny.nodes.push_back(Cube("Crate" + std::to_string(k), k));
  scenes.push_back(tiny);
  scenes.push_back({"character", {SkinnedTube(40, 24)}});
  scenes.push_back({"shapes", {ShapedGrid(60)}});
  return scenes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes fbx2qvt writes for input with these parameter lines on the
// given number of threads ("" when it wrote nothing).
std::string Convert(const std::string& folder, const std::string& input, const std::string& params, int threads) {
  ThreadPoolSetThreadCount(threads);
  const std::string output = folder + "/out_" + std::to_string(threads) + ".qvt";
  std::remove(output.c_str());
  std::vector<std::string> arguments = {input, output, "-q"};
  if (!params.empty()) {
    const std::string paramsPath = folder + "/params.ini";
    std::ofstream(paramsPath) << "[params]\n" << params;
    arguments.insert(arguments.begin() + 2, paramsPath);
  }
  const E2eRun run = E2eRunProgram(arguments);
  ThreadPoolSetThreadCount(0);
  EXPECT_EQ(run.exitCode, 0);
  return ReadBytes(output);
}

TEST(ConvThreads, BenchLikeScenesWriteTheSameBytesOnOneAndEightThreads) {
  const std::string folder = MakeTempFolder("conv-threads-");
  ASSERT_FALSE(folder.empty());
  const char* const options[] = {
      "",
      "use_normals=0\nuse_smgroups=1\nuse_angle=1\nangle=60\n",
      "use_normals=0\nmerge_vert=1\nmerge_dist=0.01\n",
      "type=2\n",
  };
  for (const Scene& scene : BenchLikeScenes()) {
    const std::string input = folder + "/" + scene.name + ".fbx";
    std::ofstream(input, std::ios::binary) << MeshFbxText(scene.nodes);
    for (const char* params : options) {
      SCOPED_TRACE(std::string(scene.name) + " with [" + params + "]");
      const std::string one = Convert(folder, input, params, 1);
      const std::string eight = Convert(folder, input, params, 8);
      ASSERT_GT(one.size(), 1000u);
      EXPECT_TRUE(one == eight) << one.size() << " bytes on 1 thread, " << eight.size() << " on 8";
    }
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace
