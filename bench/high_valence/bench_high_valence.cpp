// Growth of the work around one vertex of very many corners, and of a
// hierarchy split of very many roots:
//   fan N      a disc of N triangles around its centre (the rim's points at
//              radii 1, 1.25, 1.5 in turn), UV set 1 planar (u = x, v = z);
//   fanbare N  the same without UVs (face tangents along the spokes);
//   polygon N  one convex polygon of N corners cut as the fan from corner 0
//              (0 1 2) (0 2 3) ..., as the triangulator cuts a polygon it
//              cannot afford to ear-clip; UVs planar;
//   split N    N objects of one triangle each, every one a split root named
//              in [Hierarchy], exported as mesh files by CoreRunExport.
// For the meshes: face frames, smooth corner frames (area weighting, then
// also smoothing groups and an angle limit of 45 degrees) and the batches
// (MeshBuildBatches), each timed; for the split the whole CoreRunExport. On
// one thread. A digest of every result (corner frames, batch vertices and
// triangles; the split's files) is printed so that two builds can be
// compared.
//   bench_high_valence fan|fanbare|polygon|split N [N ...]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/export/core_entry.h"
#include "core/mesh/mesh_batch.h"
#include "core/normals/normals.h"
#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU time of the process (user and system): what the run costs whatever
// else the machine is doing.
double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  ExportObject object;
};

void Identity(Mat44& m) {
  std::memset(&m, 0, sizeof m);
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
}

void AddTriangle(Mesh& mesh, int a, int b, int c, bool uvs) {
  Triangle t;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  const int corners[3] = {a, b, c};
  for (int j = 0; j < 3; ++j) {
    t.corners[j] = corners[j];
    t.colors[j] = 0xFFFFFFFFu;
    if (uvs) {
      const Vec3& p = mesh.vertices[static_cast<size_t>(corners[j])];
      t.uv[0][j] = p.x;
      t.uv[0][3 + j] = p.z;
    }
  }
  t.smoothingGroups = 1;
  mesh.triangles.push_back(t);
}

void Finish(Mesh& mesh) {
  std::memset(static_cast<void*>(&mesh.object), 0, sizeof mesh.object);
  std::strcpy(mesh.object.name, "bench");
  Identity(mesh.object.worldMatrix);
  mesh.object.localMatrix = mesh.object.importWorldMatrix = mesh.object.worldMatrix;
  mesh.object.vertexCount = static_cast<int>(mesh.vertices.size());
  mesh.object.vertices = mesh.vertices.data();
  mesh.object.triangleCount = static_cast<int>(mesh.triangles.size());
  mesh.object.triangles = mesh.triangles.data();
}

void MakeFan(Mesh& mesh, int n, bool uvs) {
  mesh.vertices.assign(1, Vec3{0.0f, 0.0f, 0.0f});
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * 3.14159265358979323846 * k / n;
    const double r = 1.0 + 0.25 * (k % 3);
    mesh.vertices.push_back({static_cast<float>(r * std::cos(a)), 0.0f, static_cast<float>(r * std::sin(a))});
  }
  mesh.triangles.clear();
  for (int k = 0; k < n; ++k) AddTriangle(mesh, 0, 1 + k, 1 + (k + 1) % n, uvs);
  Finish(mesh);
}

void MakePolygon(Mesh& mesh, int n) {
  mesh.vertices.clear();
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * 3.14159265358979323846 * k / n;
    mesh.vertices.push_back({static_cast<float>(100.0 * std::cos(a)), 0.0f, static_cast<float>(100.0 * std::sin(a))});
  }
  mesh.triangles.clear();
  for (int k = 1; k + 1 < n; ++k) AddTriangle(mesh, 0, k, k + 1, true);
  Finish(mesh);
}

void RunMesh(const char* kind, int n) {
  for (int options = 0; options < 2; ++options) {
    Mesh mesh;
    if (std::strcmp(kind, "polygon") == 0)
      MakePolygon(mesh, n);
    else
      MakeFan(mesh, n, std::strcmp(kind, "fan") == 0);
    const double c0 = Cpu();
    const double t0 = Now();
    NormalsComputeFaceFrames(&mesh.object, 0);
    const double t1 = Now();
    NormalsComputeSmooth(mesh.object, 1, options, options, 45.0f, 0);
    const double t2 = Now();
    MeshBatchList list;
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    MeshBuildBatches(1, &mesh.object, &list);
    const double t3 = Now();
    const double c3 = Cpu();
    Digest d;
    d.Add(mesh.triangles.data(), mesh.triangles.size() * sizeof(Triangle));
    int vertices = 0;
    for (int b = 0; b < list.batchCount; ++b) {
      d.Add(list.vertices[b], sizeof(MeshVertex) * static_cast<size_t>(list.batches[b].vertexCount));
      vertices += list.batches[b].vertexCount;
    }
    d.Add(list.triangles, sizeof(MeshSortedTriangle) * static_cast<size_t>(list.triangleCount));
    MeshFreeBatches(1, &list);
    std::printf(
        "%-8s %9d triangles  %-14s faces %7.3f s  smooth %8.3f s  batches %8.3f s  total %8.3f s  "
        "cpu %8.3f s  %d vertices  digest %016llx\n",
        kind, static_cast<int>(mesh.triangles.size()), options ? "groups+angle45" : "area only", t1 - t0, t2 - t1,
        t3 - t2, t3 - t0, c3 - c0, vertices, static_cast<unsigned long long>(d.h));
    std::fflush(stdout);
  }
}

int messages = 0;
void CountLog(const char*, ...) { ++messages; }

void RunSplit(int n) {
  char folder[] = "/tmp/bench_split_XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  const std::string dir = folder;
  std::string params = "[params]\ntype=0\n\n[Hierarchy]\nSplit=1\n";
  std::vector<ExportObject> objects(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ExportObject& o = objects[static_cast<size_t>(i)];
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    std::snprintf(o.name, sizeof o.name, "O%d", i);
    Identity(o.worldMatrix);
    o.localMatrix = o.importWorldMatrix = o.worldMatrix;
    o.vertexCount = 3;
    o.vertices = MemAllocZeroed<Vec3>(3);
    o.vertices[1] = {1.0f, 0.0f, 0.0f};
    o.vertices[2] = {0.0f, 1.0f, static_cast<float>(i)};
    o.triangleCount = 1;
    o.triangles = MemAllocZeroed<Triangle>(1);
    o.triangles[0].corners[0] = 0, o.triangles[0].corners[1] = 1, o.triangles[0].corners[2] = 2;
    for (uint32_t& c : o.triangles[0].colors) c = 0xFFFFFFFFu;
    params += std::string(o.name) + " = " + dir + "/" + o.name + ".qvt\n";
  }
  const std::string paramsPath = dir + "/params.ini";
  std::ofstream(paramsPath) << params;
  ExportOptions options;
  std::memset(static_cast<void*>(&options), 0, sizeof options);
  options.scaling = 1.0f;
  options.lightDirection = {1.0f, 1.0f, 1.0f};
  options.type = kExportMesh;
  options.hierarchySplit = 1;
  std::snprintf(options.paramsFile, sizeof options.paramsFile, "%s", paramsPath.c_str());
  ExportScene scene;
  std::memset(static_cast<void*>(&scene), 0, sizeof scene);
  scene.unitScale = 1.0f;
  scene.objectCount = n;
  scene.objects = objects.data();
  const double c0 = Cpu();
  const double t0 = Now();
  CoreRunExport(scene, options, "", "", CountLog);
  const double t1 = Now();
  const double c1 = Cpu();
  Digest d;
  for (int i = 0; i < n; ++i) {
    const std::string path = dir + "/O" + std::to_string(i) + ".qvt";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d.Add(bytes.data(), bytes.size());
    std::remove(path.c_str());
  }
  std::remove(paramsPath.c_str());
  rmdir(dir.c_str());
  for (ExportObject& o : objects) {
    MemFree(o.vertices);
    MemFree(o.triangles);
  }
  std::printf("split    %9d roots      export %8.3f s  cpu %8.3f s  %d log lines  digest %016llx\n", n, t1 - t0,
              c1 - c0, messages, static_cast<unsigned long long>(d.h));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_high_valence fan|fanbare|polygon|split N [N ...]\n");
    return 2;
  }
  ThreadPoolSetThreadCount(1);
  for (int a = 2; a < argc; ++a) {
    const int n = std::atoi(argv[a]);
    if (std::strcmp(argv[1], "split") == 0)
      RunSplit(n);
    else
      RunMesh(argv[1], n);
  }
  return 0;
}
