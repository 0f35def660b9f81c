// The whole conversion of fbx2qvt (ConvMain, as the program runs it, output
// into a temporary folder) on large scenes: stage by stage, on one thread
// and on all threads, beside Assimp loading the same file and triangulating
// it (aiProcess_Triangulate, nothing else).
//
// Every run is a child process of its own, so its peak resident memory and
// page faults are its own. Within a conversion the stages are told apart by
// the stage marks of the system (support/stage_marks.h): at each mark the
// child notes wall time, CPU time (user + system, all threads), minor page
// faults, the peak resident memory since the previous mark (the kernel's
// high-water mark, reset at every mark) and the resident memory at the mark.
//
//   bench_convert --stages <file> [threads]   one conversion, one line per stage
//   bench_convert --each <folder> [trials]    per .fbx of the folder: the
//                                             conversion on all threads, on 1
//                                             thread, and Assimp, taking turns
//   bench_convert --growth <file>...          the conversion on all threads,
//                                             time per triangle per file
//   bench_convert --ours <file> [threads]     one conversion in this process
//                                             (for a profiler)
// The load average of the machine is printed with each table: the machine
// is shared, so ratios of runs made next to each other are what counts.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fbx_load/scene_files.h"
#include "fbx2qvt/conv_entry.h"
#include "support/stage_marks.h"
#include "support/thread_pool.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const char* field) {
  long kb = 0;
  if (FILE* f = fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, f))
      if (strncmp(line, field, length) == 0 && line[length] == ':') kb = atol(line + length + 1);
    fclose(f);
  }
  return kb;
}

// Resets the peak resident memory (VmHWM) to the resident memory now.
void ResetPeak() {
  if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

std::string LoadAverage() {
  char text[128] = "?";
  if (FILE* f = fopen("/proc/loadavg", "r")) {
    if (!fgets(text, sizeof text, f)) text[0] = '\0';
    fclose(f);
  }
  std::string s(text);
  const size_t third = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
  return s.substr(0, third);
}

struct Stage {
  char name[48];
  double wall, cpu;
  long faults, peakKb, rssKb;
};

constexpr int kMaxStages = 64;

struct StageLog {
  Stage stages[kMaxStages];
  int count = 0;
  double lastWall = 0.0, lastCpu = 0.0;
  long lastFaults = 0;
};

StageLog g_log;

void Sample(double& wall, double& cpu, long& faults) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  wall = Now();
  cpu = CpuSeconds(u);
  faults = u.ru_minflt;
}

void OnStage(const char* name) {
  double wall, cpu;
  long faults;
  Sample(wall, cpu, faults);
  if (g_log.count < kMaxStages) {
    Stage& s = g_log.stages[g_log.count++];
    snprintf(s.name, sizeof s.name, "%s", name);
    s.wall = wall - g_log.lastWall;
    s.cpu = cpu - g_log.lastCpu;
    s.faults = faults - g_log.lastFaults;
    s.peakKb = StatusKb("VmHWM");
    s.rssKb = StatusKb("VmRSS");
  }
  ResetPeak();
  // The mark's own reading is not charged to the next stage.
  Sample(g_log.lastWall, g_log.lastCpu, g_log.lastFaults);
}

// A temporary folder for the output, removed with what is in it.
struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/bench_convert_XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~TempFolder() {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((path + "/" + e->d_name).c_str());
      closedir(dir);
    }
    rmdir(path.c_str());
  }
};

// One conversion in this process; the exit code of ConvMain.
int Convert(const std::string& input, int threads, bool marks) {
  ThreadPoolSetThreadCount(threads);
  TempFolder out;
  const std::string output = out.path + "/out.qvt";
  std::vector<std::string> args = {"fbx2qvt", input, output, "-q"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  if (marks) {
    StageSetWatcher(OnStage);
    ResetPeak();
    Sample(g_log.lastWall, g_log.lastCpu, g_log.lastFaults);
  }
  const int code = ConvMain(static_cast<int>(argv.size()), argv.data());
  if (marks) OnStage("end of the program's work");
  return code;
}

bool AssimpLoad(const std::string& input) {
  Assimp::Importer importer;
  return importer.ReadFile(input, aiProcess_Triangulate) != nullptr;
}

struct ChildResult {
  bool ok = false;
  double wall = 0.0, cpu = 0.0;
  long peakKb = 0, faults = 0;
  StageLog log;
};

// Runs fn in a child; its wall time (measured inside, around fn), CPU time,
// peak memory and page faults (of the whole child), and its stage log.
template <class Fn>
ChildResult InChild(Fn fn) {
  ChildResult result;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    close(pipeFd[0]);
    const double start = Now();
    const bool ok = fn();
    struct {
      bool ok;
      double wall;
    } head = {ok, Now() - start};
    if (write(pipeFd[1], &head, sizeof head) != static_cast<ssize_t>(sizeof head)) _exit(2);
    if (write(pipeFd[1], &g_log, sizeof g_log) != static_cast<ssize_t>(sizeof g_log)) _exit(2);
    _exit(0);
  }
  close(pipeFd[1]);
  struct {
    bool ok;
    double wall;
  } head = {false, 0.0};
  bool got = read(pipeFd[0], &head, sizeof head) == static_cast<ssize_t>(sizeof head);
  size_t have = 0;
  char* into = reinterpret_cast<char*>(&result.log);
  while (got && have < sizeof result.log) {
    const ssize_t n = read(pipeFd[0], into + have, sizeof result.log - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.ok = got && head.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.wall = head.wall;
  result.cpu = CpuSeconds(usage);
  result.peakKb = usage.ru_maxrss;
  result.faults = usage.ru_minflt;
  return result;
}

int AllThreads() { return ThreadPoolThreadCount(); }

int Stages(const std::string& file, int threads) {
  const std::string load = LoadAverage();
  ChildResult idle = InChild([] { return true; });
  ChildResult r = InChild([&] { return Convert(file, threads, true) == 0; });
  if (!r.ok) {
    fprintf(stderr, "the conversion of %s failed\n", file.c_str());
    return 1;
  }
  printf("%s, %d thread%s, load average %s; idle child %ld KB\n", BaseName(file).c_str(), threads,
         threads == 1 ? "" : "s", load.c_str(), idle.peakKb);
  printf("%-34s %9s %9s %10s %10s %10s\n", "stage (ends at the mark)", "wall ms", "cpu ms", "faults", "peak MB",
         "RSS MB");
  for (int i = 0; i < r.log.count; ++i) {
    const Stage& s = r.log.stages[i];
    printf("%-34s %9.1f %9.1f %10ld %10.1f %10.1f\n", s.name, 1e3 * s.wall, 1e3 * s.cpu, s.faults,
           s.peakKb / 1024.0, s.rssKb / 1024.0);
  }
  // The kernel's peak of the whole child was reset at every mark: the
  // stages' peaks give it.
  long peak = 0;
  for (int i = 0; i < r.log.count; ++i) peak = std::max(peak, r.log.stages[i].peakKb);
  printf("%-34s %9.1f %9.1f %10ld %10.1f\n", "whole child", 1e3 * r.wall, 1e3 * r.cpu, r.faults, peak / 1024.0);
  return 0;
}

constexpr int kSides = 3;
const char* const kSideNames[kSides] = {"ours, all threads", "ours, 1 thread", "Assimp load+triangulate"};

int Each(const std::string& folder, int trials) {
  const int threads = AllThreads();
  printf("%d trials; the three runs of a trial take turns, the first rotating; time: best trial (wall, cpu); "
         "ratios: median of the trials (range); memory: peak RSS of the child\n",
         trials);
  for (const std::string& file : ListFbx(folder)) {
    const std::string load = LoadAverage();
    double wall[kSides], cpu[kSides];
    long peak[kSides] = {0, 0, 0}, faults[kSides] = {0, 0, 0};
    std::fill(wall, wall + kSides, 1e300);
    std::fill(cpu, cpu + kSides, 1e300);
    std::vector<double> vsAssimp, speedUp;
    for (int trial = 0; trial < trials; ++trial) {
      double t[kSides];
      for (int k = 0; k < kSides; ++k) {
        const int side = (trial + k) % kSides;
        ChildResult r = side == 2 ? InChild([&] { return AssimpLoad(file); })
                                  : InChild([&] { return Convert(file, side == 0 ? threads : 1, false) == 0; });
        if (!r.ok) {
          fprintf(stderr, "%s failed on %s\n", kSideNames[side], file.c_str());
          return 1;
        }
        t[side] = r.wall;
        wall[side] = std::min(wall[side], r.wall);
        cpu[side] = std::min(cpu[side], r.cpu);
        peak[side] = std::max(peak[side], r.peakKb);
        faults[side] = r.faults;
      }
      vsAssimp.push_back(t[0] / t[2]);
      speedUp.push_back(t[1] / t[0]);
    }
    std::sort(vsAssimp.begin(), vsAssimp.end());
    std::sort(speedUp.begin(), speedUp.end());
    printf("\n%s (load average at the start %s)\n", BaseName(file).c_str(), load.c_str());
    for (int side = 0; side < kSides; ++side)
      printf("  %-26s wall %8.1f ms  cpu %8.1f ms  peak %8.1f MB  faults %8ld\n", kSideNames[side],
             1e3 * wall[side], 1e3 * cpu[side], peak[side] / 1024.0, faults[side]);
    printf("  ours (%d threads) / Assimp: %.2fx (%.2f-%.2f); 1 thread / %d threads: %.2fx (%.2f-%.2f)\n", threads,
           vsAssimp[vsAssimp.size() / 2], vsAssimp.front(), vsAssimp.back(), threads, speedUp[speedUp.size() / 2],
           speedUp.front(), speedUp.back());
    fflush(stdout);
  }
  return 0;
}

int Growth(const std::vector<std::string>& files, int trials) {
  const int threads = AllThreads();
  printf("%d threads, best of %d, load average %s\n", threads, trials, LoadAverage().c_str());
  printf("%-28s %10s %10s %10s %12s %10s\n", "file", "triangles", "wall ms", "cpu ms", "ns/triangle", "peak MB");
  for (const std::string& file : files) {
    // The triangle count as Assimp sees it, from a child.
    long long triangles = 0;
    {
      int pipeFd[2];
      if (pipe(pipeFd) != 0) return 1;
      const pid_t pid = fork();
      if (pid == 0) {
        close(pipeFd[0]);
        Assimp::Importer importer;
        long long n = 0;
        if (const aiScene* s = importer.ReadFile(file, aiProcess_Triangulate))
          for (unsigned m = 0; m < s->mNumMeshes; ++m) n += s->mMeshes[m]->mNumFaces;
        if (write(pipeFd[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(2);
        _exit(0);
      }
      close(pipeFd[1]);
      if (read(pipeFd[0], &triangles, sizeof triangles) != static_cast<ssize_t>(sizeof triangles)) triangles = 0;
      close(pipeFd[0]);
      waitpid(pid, nullptr, 0);
    }
    double wall = 1e300, cpu = 1e300;
    long peak = 0;
    for (int k = 0; k < trials; ++k) {
      ChildResult r = InChild([&] { return Convert(file, threads, false) == 0; });
      if (!r.ok) return 1;
      wall = std::min(wall, r.wall);
      cpu = std::min(cpu, r.cpu);
      peak = std::max(peak, r.peakKb);
    }
    printf("%-28s %10lld %10.1f %10.1f %12.1f %10.1f\n", BaseName(file).c_str(), triangles, 1e3 * wall, 1e3 * cpu,
           triangles ? 1e9 * wall / static_cast<double>(triangles) : 0.0, peak / 1024.0);
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--stages") {
    return Stages(args[1], args.size() > 2 ? std::max(1, atoi(args[2].c_str())) : AllThreads());
  }
  if (args.size() >= 2 && args[0] == "--each") {
    return Each(args[1], args.size() > 2 ? std::max(1, atoi(args[2].c_str())) : 5);
  }
  if (args.size() >= 2 && args[0] == "--growth") {
    return Growth(std::vector<std::string>(args.begin() + 1, args.end()), 3);
  }
  if (args.size() >= 2 && args[0] == "--ours") {
    return Convert(args[1], args.size() > 2 ? std::max(1, atoi(args[2].c_str())) : AllThreads(), false);
  }
  fprintf(stderr,
          "usage: bench_convert --stages <file> [threads] | --each <folder> [trials] | --growth <file>... | "
          "--ours <file> [threads]\n");
  return 1;
}
