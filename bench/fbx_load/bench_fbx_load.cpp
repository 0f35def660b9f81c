// Loads FBX files the way the converter does -- import (graph, nodes,
// materials, textures, skins, blend shapes), the triangulation of every mesh
// and its smoothing groups from normals (side by side on the thread pool, as
// the converter's scene walk), then per mesh node the global transform and a
// walk over skin clusters and blend-shape targets -- beside Assimp
// importing the same files without post-processing.
//
// Each side runs in a child process of its own, so that its peak resident
// memory (ru_maxrss of the child) is its own; an idle child gives the
// baseline that both share. Only files that both sides read are timed.
// The two sides take turns over several trials and each keeps its best
// trial, in wall time and in CPU time (user + system of the child): on a
// machine shared with other work the CPU time is the steadier figure. The
// speed-up is also given as the median over the trials of the ratio within
// a trial, whose two halves ran next to each other in time.
// Embedded media are not written (the files may sit in a read-only folder).
//   bench_fbx_load [folder] [rounds] [-v]     (-v: times per file too)
//   bench_fbx_load --each [folder] [rounds]   (one line per file: the large
//                                              scenes of large.sh)
//   bench_fbx_load --ours <file> [times]      (our side alone, for a profiler)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fbx_load/scene_files.h"
#include "fbx2qvt/conv_mesh.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"
#include "tests/fixtures/fbx_import_fixture.h"

namespace {

// Imports of files from this size on hand the heap they leave back.
constexpr std::uintmax_t kTrimAfterBytes = 1u << 20;

// Our side: returns false when the file cannot be imported.
bool LoadOurs(const std::string& path, long long& work) {
  // The import switches the converter sets, embedded media left in the file
  // (the same import as the FBX tests'; the header needs no test framework).
  FbxImportedScene imported(path);
  // As the converter: what the reader's working memory leaves in the heap
  // goes back once the import is done. Not after a small file's import: it
  // leaves next to nothing, and the trim would only add the page faults of
  // the next load in this loop, which a conversion does not have.
  std::error_code sizeError;
  if (std::filesystem::file_size(path, sizeError) >= kTrimAfterBytes && !sizeError) MemReleaseFree();
  const bool ok = imported.initialized && imported.imported;
  if (ok) {
    FbxScene* scene = imported.scene;
    FbxGeometryConverter converter(imported.manager);
    FbxAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    // As the converter's scene walk: every mesh is cut into triangles and
    // its smoothing groups computed first, side by side on the thread pool
    // (the converter's own function).
    std::vector<FbxNode*> nodes;
    for (int i = 1; i < scene->GetNodeCount(); ++i) nodes.push_back(scene->GetNode(i));
    ConvSmoothedMeshes smoothed;
    ConvTriangulateMeshes(imported.manager, nodes, &smoothed);
    for (int i = 1; i < scene->GetNodeCount(); ++i) {
      FbxNode* node = scene->GetNode(i);
      const FbxAMatrix& world = evaluator->GetNodeGlobalTransform(node, FBXSDK_TIME_INFINITE);
      work += world.Get(3, 0) != 0.0;
      if (!node->GetMesh()) continue;
      FbxMesh* mesh = node->GetMesh();
      // A node that still shows a mesh cut for another node gets a copy of
      // its own, as in the converter's walk.
      if (!mesh->IsTriangleMesh()) {
        converter.Triangulate(mesh, true);
        mesh = node->GetMesh();
      }
      if (mesh->GetPolygonCount() > 0 && smoothed.count(mesh) == 0) {
        converter.ComputeEdgeSmoothingFromNormals(mesh);
        converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
        mesh->ReleaseEdges();
      }
      work += mesh->GetPolygonCount() + node->GetMaterialCount();
      if (FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin))) {
        for (int c = 0; c < skin->GetClusterCount(); ++c) work += skin->GetCluster(c)->GetControlPointIndicesCount();
      }
      if (FbxBlendShape* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape))) {
        for (int c = 0; c < blend->GetBlendShapeChannelCount(); ++c) {
          FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
          for (int t = 0; t < channel->GetTargetShapeCount(); ++t) {
            work += channel->GetTargetShape(t)->GetControlPointsCount();
          }
        }
      }
    }
  }
  return ok;
}

bool LoadAssimp(const std::string& path, long long& work) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) return false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) work += scene->mMeshes[m]->mNumFaces;
  return true;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Result {
  double seconds = 0.0;
  long long work = 0;
};

// Runs fn in a child; returns its seconds, peak resident kilobytes and CPU
// seconds (user + system).
template <class Fn>
bool InChild(Fn fn, Result& result, long& peakKb, double* cpuSeconds = nullptr) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(pipeFd[0]);
    Result r = fn();
    if (write(pipeFd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  close(pipeFd[1]);
  const bool got = read(pipeFd[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  peakKb = usage.ru_maxrss;
  if (cpuSeconds)
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One measurement of a list of files: the two sides take turns over
// kTrials trials of `rounds` rounds each, every side in a child of its own.
struct Measurement {
  double wall[2] = {1e300, 1e300}, cpu[2] = {1e300, 1e300};
  long peakKb[2] = {0, 0};
  long idleKb = 0;
  std::vector<double> ratios;  // Assimp's time over ours, per trial, sorted
};

constexpr int kTrials = 5;

bool Measure(const std::vector<std::string>& files, int rounds, Measurement& m) {
  auto run = [&](bool ours) {
    Result r;
    const double start = Now();
    for (int k = 0; k < rounds; ++k) {
      for (const std::string& path : files) {
        if (ours) {
          LoadOurs(path, r.work);
        } else {
          LoadAssimp(path, r.work);
        }
      }
    }
    r.seconds = Now() - start;
    return r;
  };
  Result idle;
  double idleCpu = 0.0;
  InChild([] { return Result(); }, idle, m.idleKb, &idleCpu);
  for (int trial = 0; trial < kTrials; ++trial) {
    double trialWall[2] = {0.0, 0.0};
    // Alternating which side goes first, so that neither always runs on a
    // machine its partner has just warmed or loaded.
    for (int k = 0; k < 2; ++k) {
      const int side = (trial + k) % 2;
      Result r;
      long kb = 0;
      double seconds = 0.0;
      if (!InChild([&] { return run(side == 0); }, r, kb, &seconds)) {
        fprintf(stderr, "a benchmark child failed\n");
        return false;
      }
      trialWall[side] = r.seconds;
      m.wall[side] = std::min(m.wall[side], r.seconds);
      m.cpu[side] = std::min(m.cpu[side], seconds - idleCpu);
      m.peakKb[side] = std::max(m.peakKb[side], kb);
    }
    m.ratios.push_back(trialWall[1] / trialWall[0]);
    // QVT_BENCH_TRIALS set: every trial's times, to see how far they spread.
    if (std::getenv("QVT_BENCH_TRIALS"))
      fprintf(stderr, "trial %d: ours %.1f ms, assimp %.1f ms\n", trial + 1, trialWall[0] * 1e3, trialWall[1] * 1e3);
  }
  std::sort(m.ratios.begin(), m.ratios.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --each: one line per file (the large scenes), else one line for the set.
  bool each = false;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--each") {
      each = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  if (args.size() >= 2 && args[0] == "--ours") {
    // Our side alone, in this process, for a profiler.
    long long work = 0;
    const int times = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 1;
    for (int k = 0; k < times; ++k)
      if (!LoadOurs(args[1], work)) return 1;
    return 0;
  }
  const std::string folder = args.size() > 0 ? args[0] : QVT_FBX_DATA;
  const int rounds = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : (each ? 1 : 20);
  const bool verbose = args.size() > 2 && args[2] == "-v";
  const std::vector<std::string> all = ListFbx(folder);
  // The files both read (checked once, in children, so that the parent
  // stays small for the forks below).
  std::vector<std::string> files;
  std::vector<long> sizes;
  long long bytes = 0;
  for (const std::string& path : all) {
    Result r;
    long kb = 0;
    const bool ours = InChild([&] { Result x; x.work = LoadOurs(path, x.work) ? 1 : 0; return x; }, r, kb) && r.work;
    const bool theirs = InChild([&] { Result x; x.work = LoadAssimp(path, x.work) ? 1 : 0; return x; }, r, kb) && r.work;
    if (ours && theirs) {
      files.push_back(path);
      long size = 0;
      if (FILE* f = fopen(path.c_str(), "rb")) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
      }
      sizes.push_back(size);
      bytes += size;
    } else {
      printf("skipped (%s): %s\n", ours ? "Assimp fails" : theirs ? "ours fails" : "both fail", BaseName(path).c_str());
    }
  }
  if (files.empty()) {
    fprintf(stderr, "no .fbx files that both read in %s\n", folder.c_str());
    return 1;
  }
  if (each) {
    printf("%d rounds a trial, %d trials, sides alternating; time: best trial; speed-up: median of the ratios "
           "within a trial (range); memory: peak RSS over an idle child's\n",
           rounds, kTrials);
    printf("%-28s %8s %10s %10s %22s %9s %9s %7s\n", "file", "MB", "ours ms", "assimp ms", "speed-up (range)",
           "ours MB", "assimp MB", "memory");
    for (size_t i = 0; i < files.size(); ++i) {
      Measurement m;
      if (!Measure({files[i]}, rounds, m)) return 1;
      const double oursMb = (m.peakKb[0] - m.idleKb) / 1024.0, theirMb = (m.peakKb[1] - m.idleKb) / 1024.0;
      char range[64];
      snprintf(range, sizeof range, "%.2fx (%.2f-%.2f)", m.ratios[m.ratios.size() / 2], m.ratios.front(),
               m.ratios.back());
      printf("%-28s %8.1f %10.1f %10.1f %22s %9.1f %9.1f %6.2fx\n", BaseName(files[i]).c_str(), sizes[i] / 1e6,
             1e3 * m.wall[0] / rounds, 1e3 * m.wall[1] / rounds, range, oursMb, theirMb,
             oursMb / std::max(theirMb, 1.0 / 1024));
      fflush(stdout);
    }
    return 0;
  }
  Measurement m;
  if (!Measure(files, rounds, m)) return 1;
  if (verbose) {
    // Per file, in this process: which files cost what on either side.
    for (const std::string& path : files) {
      double t[2];
      for (int side = 0; side < 2; ++side) {
        long long work = 0;
        const double start = Now();
        for (int k = 0; k < rounds; ++k) {
          if (side == 0) {
            LoadOurs(path, work);
          } else {
            LoadAssimp(path, work);
          }
        }
        t[side] = (Now() - start) * 1e3 / rounds;
      }
      printf("%8.3f ms ours %8.3f ms assimp  %s\n", t[0], t[1], BaseName(path).c_str());
    }
  }
  const double mb = static_cast<double>(bytes) * rounds / 1e6;
  const double loads = static_cast<double>(rounds) * static_cast<double>(files.size());
  printf("%zu files (%.2f MB), %d rounds, best of %d trials\n", files.size(), bytes / 1e6, rounds, kTrials);
  const char* names[2] = {"ours:  ", "assimp:"};
  for (int side = 0; side < 2; ++side)
    printf("%s %8.3f s  %7.1f MB/s  %6.3f ms/file  cpu %6.3f ms/file  peak RSS %ld KB (+%ld over idle)\n",
           names[side], m.wall[side], mb / m.wall[side], 1e3 * m.wall[side] / loads, 1e3 * m.cpu[side] / loads,
           m.peakKb[side], m.peakKb[side] - m.idleKb);
  printf("speed-up %.2fx wall, %.2fx cpu, %.2fx median of trials (%.2f-%.2f); peak memory over idle %.2fx of Assimp's\n",
         m.wall[1] / m.wall[0], m.cpu[1] / m.cpu[0], m.ratios[m.ratios.size() / 2], m.ratios.front(), m.ratios.back(),
         static_cast<double>(m.peakKb[0] - m.idleKb) / std::max(1L, m.peakKb[1] - m.idleKb));
  return 0;
}
