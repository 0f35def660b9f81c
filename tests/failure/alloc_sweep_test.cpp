// The allocation-failure sweep: each run below is repeated with its nth
// allocation failing (MemTestFailAllocation: the checked path, the FBX
// reader's node arena, through new_hook_util.cpp every operator new of the
// program, and the working memory of zlib and libjpeg and the C library's
// streams), for n from 1 to the number of allocations the run needs; the C
// libraries' allocations are also swept alone. A worker thread that cannot
// start (MemTestFailThreadStarts, from the nth start on) must cost nothing
// but speed: the run completes with the same bytes.
// Each such run either fails cleanly or, where the failing allocation is one
// the run can do without, completes: no crash, nothing leaked (checked after
// each run in the sanitizer build), no temporary file left, and
// - failed: exit code 2 (the plug-in: its failure status), an "ERROR: "
//   line, and the output folder byte for byte as before (a hierarchy split:
//   each file old or new, whole, and at least one of them old);
// - completed: exit code 0 and the folder as the run without a failure
//   leaves it, byte for byte.
// Once a file is put in place nothing may fail the run. The runs use one
// thread, so that the nth allocation is the same one every time; a few are
// repeated on 4 threads, where it is not. Every run starts the thread pool's
// workers anew, as the plug-in does on every export.
//
// A run that needs more allocations than kStepsPerRun is stepped through with
// a stride (every n up to kEveryUpTo, then every count / kStepsPerRun-th), so
// that the sweep stays within minutes under the sanitizers; the runs on 4
// threads and the plug-in's track map take kStepsPerThreadedRun steps.
//
// Which allocation a step fails depends on the run's inputs and paths (a
// longer path name may take one allocation more), so a stride meets other
// allocations on another machine. For a denser sweep by hand:
//   QVT_SWEEP_STEPS=n    steps per run instead of the strides above (n at
//                        least the run's allocations: every one); a case then
//                        goes on after a failed step, up to 20 of them
//   QVT_SWEEP_SHARD=i/k  only every kth step from the ith (k processes side by side)
// The track map cases run whole, in four shards, outside the default test
// run: ctest -C Whole -L whole_sweep (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "failure/new_hook_util.h"
#include "fbx2qvt/conv_entry.h"
#include "fixtures/conv_fixture.h"
#include "fixtures/e2e_fixture.h"
#include "platform/fbx/material/fbx_material.h"
#include "platform/max/host_scene.h"
#include "plugin/plugin_driver.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_walk.h"
#include "samples.h"
#include "support/memory.h"
#include "support/thread_pool.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVT_LEAK_CHECK 1
#endif
#endif
#if QVT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The strides (see above). Under the sanitizers the cases take about 3
// minutes of processor time in all (the track map the longest, about 30 s);
// in the optimised build about 30 s.
constexpr int64_t kEveryUpTo = 16;
constexpr int64_t kStepsPerRun = 40;
constexpr int64_t kStepsPerThreadedRun = 12;
// Above the C libraries' allocations of every run swept for them alone (91
// at most, the JPEG-textured runs), so that each of them is tried.
constexpr int64_t kStepsPerCLibraryRun = 1000;
constexpr int kFailedStepsReportedDense = 20;

const std::string kExamples = std::string(QVT_EXAMPLES_DIR) + "/";

// What one run gave: its exit code (the plug-in: its status), the code that
// means "failed, nothing written", its log, and the allocations (thread
// starts) it asked for while the hook was armed.
struct Outcome {
  int code;
  int failedCode;
  std::string log;
  int64_t allocations;
  bool Failed() const { return code != 0; }
};

// What a sweep makes fail: the nth allocation of the sources chosen (a
// MemTestSource bit each: ours, zlib's, libjpeg's, the C library's streams),
// or the thread pool's worker starts from the nth on. Set by Sweep for the
// runs it makes.
struct Failing {
  bool threadStarts = false;
  unsigned sources = kMemTestAll;
};
Failing g_failing;

// A run writing its outputs into a folder, with allocation (or thread start)
// n failing (see Armed).
using Run = std::function<Outcome(const std::string& dir, int64_t n)>;

// Arms the hook for the product's call alone (what a run prepares or reads
// afterwards is the test's own); Disarm gives the allocations (thread starts)
// it counted.
class Armed {
 public:
  explicit Armed(int64_t n) {
    if (g_failing.threadStarts) {
      MemTestFailThreadStarts(n);
    } else {
      MemTestFailAllocation(n, g_failing.sources);
    }
  }
  int64_t Disarm() {
    if (g_failing.threadStarts) {
      const int64_t seen = MemTestThreadStartsSeen();
      MemTestFailThreadStarts(0);
      return seen;
    }
    const int64_t seen = MemTestAllocationsSeen();
    MemTestFailAllocation(0);
    return seen;
  }
};

bool HasErrorLine(const std::string& log) {
  return log.compare(0, 7, "ERROR: ") == 0 || log.find("\nERROR: ") != std::string::npos;
}

// Names and bytes of every file of a folder.
std::vector<std::pair<std::string, std::vector<unsigned char>>> Snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  for (const std::string& name : ListFolder(dir)) files.emplace_back(name, ReadFileBytes(dir + name));
  return files;
}

// A positive number from the environment, or 0.
int64_t EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  const long long value = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  return value > 0 ? value : 0;
}

std::vector<int64_t> Steps(int64_t count, int64_t stepsPerRun) {
  if (const int64_t steps = EnvironmentNumber("QVT_SWEEP_STEPS")) stepsPerRun = steps;
  std::vector<int64_t> steps;
  const int64_t stride = std::max<int64_t>(1, count / stepsPerRun);
  for (int64_t n = 1; n <= count; n += n < kEveryUpTo ? 1 : stride) steps.push_back(n);
  if (steps.empty() || steps.back() != count) steps.push_back(count);
  long long shard = 0, shards = 0;
  const char* text = std::getenv("QVT_SWEEP_SHARD");
  if (text != nullptr && std::sscanf(text, "%lld/%lld", &shard, &shards) == 2 && shards > 0) {
    std::vector<int64_t> mine;
    for (size_t i = 0; i < steps.size(); ++i)
      if (static_cast<long long>(i % static_cast<size_t>(shards)) == shard) mine.push_back(steps[i]);
    steps.swap(mine);
  }
  return steps;
}

// The failed steps a case reports before it stops: the first alone, or in a
// denser sweep by hand (QVT_SWEEP_STEPS set) up to kFailedStepsReportedDense,
// so that one long run shows them all.
bool DenseSweep() { return EnvironmentNumber("QVT_SWEEP_STEPS") != 0; }
int FailedStepsReported() { return DenseSweep() ? kFailedStepsReportedDense : 1; }

// How a sweep steps and what a failed run may leave.
struct SweepPlan {
  int64_t stepsPerRun = kStepsPerRun;
  Failing failing;
  // Several files written one after the other (a hierarchy split): a failed
  // run may leave each file old or new, but not all new; else all old.
  bool filesOneByOne = false;
};

// The plans of the sweeps below: every allocation's source (the default);
// the C libraries' allocations alone (few in a run: every one is tried);
// fewer steps, for the runs on 4 threads and the plug-in's track map; and
// the thread starts, where the pool goes on with the threads it has, so
// every run must complete with the same bytes.
SweepPlan CLibrariesPlan() {
  SweepPlan plan;
  plan.stepsPerRun = kStepsPerCLibraryRun;
  plan.failing.sources = kMemTestZlib | kMemTestJpeg | kMemTestStream;
  return plan;
}
SweepPlan FewerStepsPlan() {
  SweepPlan plan;
  plan.stepsPerRun = kStepsPerThreadedRun;
  return plan;
}
SweepPlan ThreadStartsPlan() {
  SweepPlan plan;
  plan.failing.threadStarts = true;
  return plan;
}

using Files = std::vector<std::pair<std::string, std::vector<unsigned char>>>;

// Whether every file of after is, whole, the one of before or of written,
// with no other files (no temporary file left), and at least one is old.
bool EachFileOldOrNewNotAllNew(const Files& after, const Files& before, const Files& written) {
  if (after.size() != before.size() || after.size() != written.size()) return false;
  bool someOld = false;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].first != before[i].first || after[i].first != written[i].first) return false;
    if (after[i].second != before[i].second && after[i].second != written[i].second) return false;
    someOld = someOld || after[i].second == before[i].second;
  }
  return someOld;
}

// Puts older files of the same names in place of every file of dir but the
// inputs named.
void PutOldFiles(const std::string& dir, const std::vector<std::string>& inputs) {
  for (const std::string& name : ListFolder(dir)) {
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) WriteFileBytes(dir + name, {'o', 'l', 'd'});
  }
}

// run with the thread pool's workers stopped first: each run starts them
// anew (as the plug-in does on every export), so that a step may fail the
// start of a worker.
Outcome RunFromStoppedPool(const Run& run, const std::string& dir, int64_t n) {
  ThreadPoolStop();
  return run(dir, n);
}

// Runs run once whole (it must succeed) to count its allocations, puts older
// files of the same names in place of what it wrote (the inputs named stay),
// then sweeps.
void Sweep(const Run& run, const std::string& dir, const std::vector<std::string>& inputs = {},
           const SweepPlan& plan = SweepPlan()) {
  g_failing = plan.failing;
  const Outcome whole = RunFromStoppedPool(run, dir, INT64_MAX);
  const int64_t count = whole.allocations;
  ASSERT_EQ(whole.code, 0) << whole.log;
  ASSERT_GT(count, 0);
  testing::Test::RecordProperty("counted", std::to_string(count));
  const Files written = Snapshot(dir);
  PutOldFiles(dir, inputs);
  const Files before = Snapshot(dir);
  int swept = 0, failedSteps = 0;
  const std::vector<int64_t> steps = Steps(count, plan.stepsPerRun);
  if (DenseSweep()) std::fprintf(stderr, "%zu steps of %lld\n", steps.size(), static_cast<long long>(count));
  for (int64_t n : steps) {
    const Outcome outcome = RunFromStoppedPool(run, dir, n);
    if (outcome.allocations < n) continue;  // the run took another path with fewer allocations
    ++swept;
    // A long sweep by hand shows how far it got.
    if (DenseSweep() && swept % 100 == 0) std::fprintf(stderr, "swept %d steps, at allocation %lld of %lld\n", swept,
                                                       static_cast<long long>(n), static_cast<long long>(count));
    SCOPED_TRACE((plan.failing.threadStarts ? "thread start " : "allocation ") + std::to_string(n) + " of " +
                 std::to_string(count) + " failing");
    const Files after = Snapshot(dir);
    bool good;
    if (plan.failing.threadStarts) {
      good = outcome.code == 0 && after == written;
      EXPECT_EQ(outcome.code, 0) << outcome.log;
      EXPECT_TRUE(after == written) << outcome.log;
    } else if (outcome.Failed()) {
      const bool kept = plan.filesOneByOne ? EachFileOldOrNewNotAllNew(after, before, written) : after == before;
      good = outcome.code == outcome.failedCode && HasErrorLine(outcome.log) && kept;
      EXPECT_EQ(outcome.code, outcome.failedCode) << outcome.log;
      EXPECT_TRUE(HasErrorLine(outcome.log)) << outcome.log;
      EXPECT_TRUE(kept) << outcome.log;
    } else {
      good = after == written;
      EXPECT_TRUE(good) << outcome.log;
    }
    if (after != before) PutOldFiles(dir, inputs);
#if QVT_LEAK_CHECK
    const int leaked = __lsan_do_recoverable_leak_check();
    EXPECT_EQ(leaked, 0);
    good = good && leaked == 0;
#endif
    if (!good && ++failedSteps >= FailedStepsReported()) break;
  }
  testing::Test::RecordProperty("steps", swept);
  testing::Test::RecordProperty("failed_steps", failedSteps);
  EXPECT_GT(swept, 0);
}

// fbx2qvt's entry with these arguments after the program name.
Outcome Convert(const std::vector<std::string>& arguments, int64_t n) {
  std::vector<std::string> texts{"fbx2qvt"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  FixtureCaptureStdout();
  Armed armed(n);
  const int exitCode = ConvMain(static_cast<int>(texts.size()), argv.data());
  const int64_t allocations = armed.Disarm();
  return Outcome{exitCode, 2, FixtureCapturedStdout(), allocations};
}

class AllocationSweep : public testing::Test {
 protected:
  void SetUp() override {
    ThreadPoolSetThreadCount(1);
  }
  void TearDown() override {
    MemTestFailAllocation(0);
    MemTestFailThreadStarts(0);
    g_failing = Failing();
    ThreadPoolSetThreadCount(0);
  }
};

// The runs below on 4 threads: which allocation fails then depends on the
// threads' order, and a failing range meets the others running.
class AllocationSweepOn4Threads : public AllocationSweep {
 protected:
  void SetUp() override {
    AllocationSweep::SetUp();
    ThreadPoolSetThreadCount(4);
  }
};

// The FBX files of tests/data/fbx under 100 KB (binary, ASCII, FBX 5): a case
// each, so that ctest runs them side by side.
std::vector<std::string> SmallFbxFiles() {
  std::vector<std::string> files;
  for (const std::string& path : E2eSceneFiles()) {
    if (ReadFileBytes(path).size() < 100000) files.push_back(path);
  }
  return files;
}

std::string FileTestName(const testing::TestParamInfo<std::string>& info) { return E2eTestName(info.param); }

TEST(AllocationSweepFiles, SmallFbxFilesAreThere) { EXPECT_GT(SmallFbxFiles().size(), 10u); }

class AllocationSweepReading : public AllocationSweep, public testing::WithParamInterface<std::string> {};

TEST_P(AllocationSweepReading, SmallFbxFile) {
  ScratchDir dir;
  Sweep([&](const std::string& out, int64_t n) { return Convert({GetParam(), out + "scene.qvt"}, n); }, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Files, AllocationSweepReading, testing::ValuesIn(SmallFbxFiles()), FileTestName);

// --- The runs -------------------------------------------------------------

void SweepCarToAMeshFile(const SweepPlan& plan) {
  ScratchDir dir;
  Sweep([&](const std::string& out, int64_t n) { return Convert({kExamples + "car.fbx", out + "car.qvt"}, n); },
        dir.path(), {}, plan);
}

// A hierarchy split of the car into two files: each root's export runs out
// of memory in turn.
void SweepCarSplitIntoTwoFiles(SweepPlan plan) {
  ScratchDir dir;
  dir.Write("split.ini", "[params]\ntype=0\n\n[Hierarchy]\nSplit=1\nbody=" + dir.File("body.qvt") +
                             "\nroof_sign=" + dir.File("sign.qvt") + "\n");
  plan.filesOneByOne = true;
  Sweep([&](const std::string& out, int64_t n) {
    return Convert({kExamples + "car.fbx", out + "car.qvt", out + "split.ini"}, n);
  }, dir.path(), {"split.ini"}, plan);
}

void SweepTrackToATrackMap(const SweepPlan& plan) {
  ScratchDir dir;
  Sweep([&](const std::string& out, int64_t n) {
    return Convert({kExamples + "track.fbx", out + "track.map", kExamples + "track.ini"}, n);
  }, dir.path(), {}, plan);
}

void SweepTrackToACollisionFile(const SweepPlan& plan) {
  ScratchDir dir;
  dir.Write("collision.ini", "[params]\ntype=3\n");
  Sweep([&](const std::string& out, int64_t n) {
    return Convert({kExamples + "track.fbx", out + "track.trp", out + "collision.ini"}, n);
  }, dir.path(), {"collision.ini"}, plan);
}

// text with every from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const std::string kJpegTexture = std::string(QVT_TEST_DATA) + "/images/jpeg_texture_32.jpg";

// The hand-made rig of tests/data/fbx (a skinned body, two bones, an animated
// take) put into dir with its texture a progressive JPEG beside it, so that
// the converter decodes it with libjpeg and writes it through the texture
// compressor and zlib; with window, its body is named as a window is.
// Returns the inputs' names.
std::vector<std::string> StageJpegRig(const ScratchDir& dir, bool window = false) {
  std::string text = Replaced(ReadFileString(E2eDataFile("handmade_rig_6100_ascii.fbx")), "checker.tga", "checker.jpg");
  if (window) text = Replaced(text, "Model::Body", "Model::Windshield");
  dir.Write("rig.fbx", text);
  WriteFileBytes(dir.File("checker.jpg"), ReadFileBytes(kJpegTexture));
  return {"rig.fbx", "checker.jpg"};
}

void SweepJpegTexturedRigToAMeshFile(const SweepPlan& plan) {
  ScratchDir dir;
  const std::vector<std::string> inputs = StageJpegRig(dir);
  Sweep([&](const std::string& out, int64_t n) { return Convert({out + "rig.fbx", out + "rig.qvt"}, n); }, dir.path(),
        inputs, plan);
}

void SweepRigToAnAnimationFile(const SweepPlan& plan) {
  ScratchDir dir;
  std::vector<std::string> inputs = StageJpegRig(dir);
  dir.Write("anim.ini", "[params]\ntype=4\n");
  inputs.push_back("anim.ini");
  Sweep([&](const std::string& out, int64_t n) {
    return Convert({out + "rig.fbx", out + "rig.anm", out + "anim.ini"}, n);
  }, dir.path(), inputs, plan);
}

void SweepRigWithAWindowToAWindshieldFile(const SweepPlan& plan) {
  ScratchDir dir;
  std::vector<std::string> inputs = StageJpegRig(dir, true);
  dir.Write("windshield.ini", "[params]\ntype=5\n");
  inputs.push_back("windshield.ini");
  Sweep([&](const std::string& out, int64_t n) {
    return Convert({out + "rig.fbx", out + "rig.wss", out + "windshield.ini"}, n);
  }, dir.path(), inputs, plan);
}

// The plug-in's export of a sample scene, built before the hook is armed.
Outcome PluginExport(const std::string& output, const std::function<void(HostScene&)>& build, int64_t n) {
  HostScene scene;
  build(scene);
  ResetPluginLog();
  PluginLogSink previous = PluginSetLogSink(KeepPluginLine);
  Armed armed(n);
  const int status = PluginRunExport(output.c_str(), scene.Export(), scene.Host(), 1, 0, nullptr);
  const int64_t allocations = armed.Disarm();
  PluginSetLogSink(previous);
  return Outcome{status, kPluginStatusFail, KeptPluginLog(), allocations};
}

// The sample car with its paint a JPEG (the converter's car reads the TGA).
void SweepPluginSampleCar(const SweepPlan& plan) {
  ScratchDir dir;
  dir.Write("car.ini", "[params]\r\ntype=0\r\n");
  Sweep([&](const std::string& out, int64_t n) {
    return PluginExport(out + "car.qvt", [&](HostScene& scene) { BuildSampleCar(scene, kJpegTexture); }, n);
  }, dir.path(), {"car.ini"}, plan);
}

void SweepPluginSampleTrack(const SweepPlan& plan) {
  ScratchDir dir;
  dir.Write("track.ini", "[params]\r\ntype=3\r\n");
  Sweep([&](const std::string& out, int64_t n) {
    return PluginExport(out + "track.qvt", [](HostScene& scene) { BuildSampleTrack(scene); }, n);
  }, dir.path(), {"track.ini"}, plan);
}

// The sample track as a track map with shadow maps and the shadow volume.
void SweepPluginSampleTrackToATrackMap(const SweepPlan& plan) {
  ScratchDir dir;
  dir.Write("track.ini", "[params]\r\ntype=1\r\nshadowmaps_create=1\r\nshadowvolumes_create=1\r\n");
  Sweep([&](const std::string& out, int64_t n) {
    return PluginExport(out + "track.map", [](HostScene& scene) { BuildSampleTrack(scene); }, n);
  }, dir.path(), {"track.ini"}, plan);
}

// --- The sweeps ------------------------------------------------------------

// Every allocation's source, on one thread.
TEST_F(AllocationSweep, CarToAMeshFile) { SweepCarToAMeshFile(SweepPlan()); }
TEST_F(AllocationSweep, CarSplitIntoTwoFiles) { SweepCarSplitIntoTwoFiles(SweepPlan()); }
TEST_F(AllocationSweep, TrackToATrackMap) { SweepTrackToATrackMap(SweepPlan()); }
TEST_F(AllocationSweep, TrackToACollisionFile) { SweepTrackToACollisionFile(SweepPlan()); }
TEST_F(AllocationSweep, JpegTexturedRigToAMeshFile) { SweepJpegTexturedRigToAMeshFile(SweepPlan()); }
TEST_F(AllocationSweep, RigToAnAnimationFile) { SweepRigToAnAnimationFile(SweepPlan()); }
TEST_F(AllocationSweep, RigWithAWindowToAWindshieldFile) { SweepRigWithAWindowToAWindshieldFile(SweepPlan()); }
TEST_F(AllocationSweep, PluginSampleCar) { SweepPluginSampleCar(SweepPlan()); }
TEST_F(AllocationSweep, PluginSampleTrack) { SweepPluginSampleTrack(SweepPlan()); }
// The converter's track map steps through the track stages; the plug-in's,
// with fewer steps, through the plug-in's part (both whole: see the top).
TEST_F(AllocationSweep, PluginSampleTrackToATrackMap) { SweepPluginSampleTrackToATrackMap(FewerStepsPlan()); }

// The C libraries' allocations alone, every one: the strides above would
// meet few of them. (The animation and windshield runs read the same JPEG as
// the mesh run; the converter's track map, the longest per run, has its C
// library allocations tried by the whole sweep.)
using AllocationSweepCLibraries = AllocationSweep;
TEST_F(AllocationSweepCLibraries, CarToAMeshFile) { SweepCarToAMeshFile(CLibrariesPlan()); }
TEST_F(AllocationSweepCLibraries, CarSplitIntoTwoFiles) { SweepCarSplitIntoTwoFiles(CLibrariesPlan()); }
TEST_F(AllocationSweepCLibraries, TrackToACollisionFile) { SweepTrackToACollisionFile(CLibrariesPlan()); }
TEST_F(AllocationSweepCLibraries, JpegTexturedRigToAMeshFile) { SweepJpegTexturedRigToAMeshFile(CLibrariesPlan()); }
// The plug-in's car decodes the JPEG as the rig does: the plug-in's side of
// it, with the stride.
TEST_F(AllocationSweepCLibraries, PluginSampleCar) {
  SweepPlan plan = CLibrariesPlan();
  plan.stepsPerRun = kStepsPerRun;
  SweepPluginSampleCar(plan);
}
TEST_F(AllocationSweepCLibraries, PluginSampleTrackToATrackMap) { SweepPluginSampleTrackToATrackMap(CLibrariesPlan()); }

// The runs that use the thread pool most, on 4 threads.
TEST_F(AllocationSweepOn4Threads, CarToAMeshFile) { SweepCarToAMeshFile(FewerStepsPlan()); }
TEST_F(AllocationSweepOn4Threads, TrackToATrackMap) { SweepTrackToATrackMap(FewerStepsPlan()); }

// Worker starts failing on 4 threads, each from the nth on: every run
// completes on the threads it has, with the same bytes. (The plug-in's track
// map stands for the track stages: the converter's takes seconds a run on
// fewer threads.)
using AllocationSweepThreadStarts = AllocationSweepOn4Threads;
TEST_F(AllocationSweepThreadStarts, CarToAMeshFile) { SweepCarToAMeshFile(ThreadStartsPlan()); }
TEST_F(AllocationSweepThreadStarts, JpegTexturedRigToAMeshFile) { SweepJpegTexturedRigToAMeshFile(ThreadStartsPlan()); }
TEST_F(AllocationSweepThreadStarts, PluginSampleTrackToATrackMap) {
  SweepPluginSampleTrackToATrackMap(ThreadStartsPlan());
}

// The scene's destructor removes its private media folder: out of memory
// there, nothing may be thrown (it would end the program) and the name is
// still forgotten; with memory, the folder goes.
TEST(AllocationSweepMediaFolder, RemovalThrowsNothing) {
  ScratchDir dir;
  for (int64_t n = 1; n <= 4; ++n) {
    std::string folder = dir.path() + "media" + std::to_string(n) + "/";
    dir.Write("media" + std::to_string(n) + "/a.png", "png");
    Armed armed(n);
    EXPECT_NO_THROW(fbx::RemovePrivateMediaFolder(folder)) << "allocation " << n;
    armed.Disarm();
    EXPECT_TRUE(folder.empty());
  }
  std::string folder = dir.path() + "media1/";
  fbx::RemovePrivateMediaFolder(folder);
  EXPECT_FALSE(FileExists(dir.path() + "media1/a.png"));
}

}  // namespace
