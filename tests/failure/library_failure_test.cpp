// Whole exports when a C library or the system fails them: worker threads
// that cannot start, zlib, libjpeg and the C library's streams without
// memory, and memory that runs out after the output file was put in place.
// Each run ends in one of two ways only: exit 0 (plug-in: success) with the
// bytes of an undisturbed run, or exit 2 (plug-in: failure) with an
// "ERROR: " line and the older file as it was. Never a signal, never exit 0
// with other bytes, never exit 2 with the new file in place. The runs that
// threads may change are made on 1 thread and on 8.
//
// The hooks are those of support/memory.h; operator new of this program
// passes the allocation hook too (new_hook_util.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/scratch_dir.h"
#include "failure/new_hook_util.h"
#include "fbx2qvt/conv_entry.h"
#include "fixtures/conv_fixture.h"
#include "platform/max/host_scene.h"
#include "plugin/plugin_driver.h"
#include "plugin/plugin_log.h"
#include "samples.h"
#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

const std::string kExamples = std::string(QVT_EXAMPLES_DIR) + "/";

using Files = std::vector<std::pair<std::string, std::vector<unsigned char>>>;

Files Snapshot(const std::string& dir) {
  Files files;
  for (const std::string& name : ListFolder(dir)) files.emplace_back(name, ReadFileBytes(dir + name));
  return files;
}

bool HasErrorLine(const std::string& log) {
  return log.compare(0, 7, "ERROR: ") == 0 || log.find("\nERROR: ") != std::string::npos;
}

// One export: its exit code (the plug-in's failure as 2), its log, and how
// many allocations (or thread starts) the armed hook saw.
struct Outcome {
  int exitCode;
  std::string log;
  int64_t seen;
};

// How a run is disturbed: armed before the export, disarmed after it.
struct Disturbance {
  std::function<void()> arm = [] {};
  std::function<int64_t()> disarm = [] { return int64_t{0}; };
};

Disturbance FailAllocation(int64_t n, unsigned sources) {
  Disturbance d;
  d.arm = [=] { MemTestFailAllocation(n, sources); };
  d.disarm = [] {
    const int64_t seen = MemTestAllocationsSeen();
    MemTestFailAllocation(0);
    return seen;
  };
  return d;
}

Disturbance FailThreadStarts(int64_t from) {
  Disturbance d;
  d.arm = [=] {
    // The pool starts its workers afresh, so that the starts are tried.
    ThreadPoolStop();
    MemTestFailThreadStarts(from);
  };
  d.disarm = [] {
    const int64_t seen = MemTestThreadStartsSeen();
    MemTestFailThreadStarts(0);
    ThreadPoolStop();
    return seen;
  };
  return d;
}

// fbx2qvt's entry with these arguments after the program name.
Outcome Convert(const std::vector<std::string>& arguments, const Disturbance& disturbance) {
  std::vector<std::string> texts{"fbx2qvt"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  FixtureCaptureStdout();
  disturbance.arm();
  const int exitCode = ConvMain(static_cast<int>(texts.size()), argv.data());
  const int64_t seen = disturbance.disarm();
  return Outcome{exitCode, FixtureCapturedStdout(), seen};
}

// The plug-in's export of a sample scene (built before the hook is armed),
// prompts suppressed.
Outcome PluginExport(const std::string& output, const std::function<void(HostScene&)>& build,
                     const Disturbance& disturbance) {
  HostScene scene;
  build(scene);
  ResetPluginLog();
  PluginLogSink previous = PluginSetLogSink(KeepPluginLine);
  disturbance.arm();
  const int status = PluginRunExport(output.c_str(), scene.Export(), scene.Host(), 1, 0, nullptr);
  const int64_t seen = disturbance.disarm();
  PluginSetLogSink(previous);
  return Outcome{status == 0 ? 0 : 2, KeptPluginLog(), seen};
}

// An export writing into a folder, disturbed as given.
using Export = std::function<Outcome(const std::string& dir, const Disturbance& disturbance)>;

// What a disturbed run must give (see the top of the file).
enum class Expect { kSameBytes, kFailure, kEither };

// A reference run writes the files; they are then replaced by older ones of
// the same names (the inputs named stay). Each disturbance is run with
// "older" files in place and judged.
class Judge {
 public:
  Judge(const Export& run, const std::string& dir, std::vector<std::string> inputs = {})
      : run_(run), dir_(dir), inputs_(std::move(inputs)) {
    const Outcome reference = run_(dir_, Disturbance());
    EXPECT_EQ(reference.exitCode, 0) << reference.log;
    written_ = Snapshot(dir_);
    PutOlderFiles();
    older_ = Snapshot(dir_);
  }

  // Runs the disturbed export; returns its outcome after checking it.
  Outcome Check(const Disturbance& disturbance, Expect expect, const std::string& what) {
    SCOPED_TRACE(what);
    const Outcome outcome = run_(dir_, disturbance);
    const Files after = Snapshot(dir_);
    if (outcome.exitCode == 0) {
      EXPECT_NE(expect, Expect::kFailure) << outcome.log;
      EXPECT_TRUE(after == written_) << "exit 0 with other files\n" << outcome.log;
    } else {
      EXPECT_EQ(outcome.exitCode, 2) << outcome.log;
      EXPECT_NE(expect, Expect::kSameBytes) << outcome.log;
      EXPECT_TRUE(HasErrorLine(outcome.log)) << outcome.log;
      EXPECT_TRUE(after == older_) << "failed, and the older files changed\n" << outcome.log;
    }
    if (after != older_) PutOlderFiles();
    return outcome;
  }

  // How many allocations of sources an undisturbed run asks for.
  int64_t Allocations(unsigned sources) {
    const Outcome outcome = run_(dir_, FailAllocation(INT64_MAX, sources));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
    PutOlderFiles();
    return outcome.seen;
  }

 private:
  void PutOlderFiles() {
    for (const std::string& name : ListFolder(dir_)) {
      bool input = false;
      for (const std::string& kept : inputs_) input = input || kept == name;
      if (!input) WriteFileBytes(dir_ + name, {'o', 'l', 'd'});
    }
  }

  Export run_;
  std::string dir_;
  std::vector<std::string> inputs_;
  Files written_;
  Files older_;
};

// Every allocation of sources failing in turn (about `most` of them, spread
// over the run, the last one included): each fails the export.
void EachAllocationFails(Judge& judge, unsigned sources, int64_t most = 400) {
  const int64_t count = judge.Allocations(sources);
  ASSERT_GT(count, 0);
  const int64_t stride = count > most ? count / most : 1;
  std::vector<int64_t> steps;
  for (int64_t n = 1; n <= count; n += stride) steps.push_back(n);
  if (steps.back() != count) steps.push_back(count);
  for (int64_t n : steps) {
    judge.Check(FailAllocation(n, sources), Expect::kFailure, "allocation " + std::to_string(n) + " of " +
                                                                   std::to_string(count));
    if (testing::Test::HasFailure()) return;
  }
}

// The last allocations of a run (after the output file is written, the
// release and the last log lines among them) failing in turn: exit 0 with
// the new file, or exit 2 with the older one; and whatever fails after the
// file was put in place leaves exit 0.
void LastAllocationsFail(Judge& judge, int64_t last) {
  const int64_t count = judge.Allocations(kMemTestAll);
  ASSERT_GT(count, last);
  int succeeded = 0;
  for (int64_t n = count - last + 1; n <= count; ++n) {
    const Outcome outcome = judge.Check(FailAllocation(n, kMemTestAll), Expect::kEither,
                                        "allocation " + std::to_string(n) + " of " + std::to_string(count));
    if (outcome.exitCode == 0) ++succeeded;
    if (testing::Test::HasFailure()) return;
  }
  // The very last allocations come after the file was put in place.
  EXPECT_GT(succeeded, 0);
}

// Disarms every hook and goes back to the default thread count.
class LibraryFailureBase : public testing::Test {
 protected:
  void TearDown() override {
    MemTestFailAllocation(0);
    MemTestFailThreadStarts(0);
    ThreadPoolSetThreadCount(0);
  }
};

// The runs on 1 thread and on 8.
class LibraryFailure : public LibraryFailureBase, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override { ThreadPoolSetThreadCount(GetParam()); }
};

// On 8 threads only.
class LibraryFailureOn8Threads : public LibraryFailureBase {
 protected:
  void SetUp() override { ThreadPoolSetThreadCount(8); }
};

Export ConvertCar() {
  return [](const std::string& dir, const Disturbance& d) { return Convert({kExamples + "car.fbx", dir + "car.qvt"}, d); };
}

Export ConvertTrack() {
  return [](const std::string& dir, const Disturbance& d) {
    return Convert({kExamples + "track.fbx", dir + "track.map", kExamples + "track.ini"}, d);
  };
}

Export PluginCar(const std::string& texture) {
  return [texture](const std::string& dir, const Disturbance& d) {
    return PluginExport(dir + "car.qvt", [&](HostScene& scene) { BuildSampleCar(scene, texture); }, d);
  };
}

Export PluginTrack() {
  return [](const std::string& dir, const Disturbance& d) {
    return PluginExport(dir + "track.map", [](HostScene& scene) { BuildSampleTrack(scene); }, d);
  };
}

// ---- worker threads that cannot start ----------------------------------------

// On 8 threads (a pool of one thread starts no worker).
TEST_F(LibraryFailureOn8Threads, WorkersThatCannotStartGiveTheSameFiles) {
  // The track maps take seconds each: one disturbance each.
  const struct {
    const char* name;
    Export run;
    std::vector<int> failFrom;
  } exports[] = {
      {"car to a mesh file", ConvertCar(), {1, 2, 5}},
      {"plug-in car", PluginCar(kExamples + "car_paint.tga"), {1, 3}},
      {"track to a track map", ConvertTrack(), {2}},
      {"plug-in track map", PluginTrack(), {1}},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    ScratchDir dir;
    dir.Write("car.ini", "[params]\r\ntype=0\r\n");
    dir.Write("track.ini", "[params]\r\ntype=1\r\n");
    Judge judge(e.run, dir.path(), {"car.ini", "track.ini"});
    for (int from : e.failFrom) {
      judge.Check(FailThreadStarts(from), Expect::kSameBytes, "thread starts failing from " + std::to_string(from));
    }
  }
}

// ---- zlib, streams, libjpeg --------------------------------------------------

TEST_P(LibraryFailure, ZlibWithoutMemoryFailsTheExport) {
  ScratchDir dir;
  Judge judge(ConvertCar(), dir.path());
  EachAllocationFails(judge, kMemTestZlib);
}

// The track map's zlib allocations are made on the calling thread, one
// blob at a time: one thread count is enough, and a run takes seconds.
TEST_F(LibraryFailureOn8Threads, ZlibWithoutMemoryFailsTheTrackMap) {
  ScratchDir dir;
  Judge judge(ConvertTrack(), dir.path());
  // A run takes seconds: the first and the last of its zlib allocations.
  EachAllocationFails(judge, kMemTestZlib, 1);
}

// Runs fail on the car exported to a mesh file by the converter and by the
// plug-in, each in a scratch folder of its own with a parameters file.
void EachCarExport(const std::function<void(Judge&)>& fail) {
  const struct {
    const char* name;
    Export run;
  } exports[] = {
      {"car to a mesh file", ConvertCar()},
      {"plug-in car", PluginCar(kExamples + "car_paint.tga")},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    ScratchDir dir;
    dir.Write("car.ini", "[params]\r\ntype=0\r\n");
    Judge judge(e.run, dir.path(), {"car.ini"});
    fail(judge);
  }
}

TEST_P(LibraryFailure, StreamsWithoutMemoryFailTheExport) {
  EachCarExport([](Judge& judge) { EachAllocationFails(judge, kMemTestStream, 40); });
}

// A power-of-two JPEG (progressive: it buffers every coefficient) written with
// libjpeg.
void WriteJpeg(const std::string& path, int side) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  jpeg_stdio_dest(&compressor, file);
  compressor.image_width = static_cast<JDIMENSION>(side);
  compressor.image_height = static_cast<JDIMENSION>(side);
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  jpeg_simple_progression(&compressor);
  jpeg_start_compress(&compressor, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(side) * 3);
  while (compressor.next_scanline < compressor.image_height) {
    for (int x = 0; x < side; ++x) {
      row[static_cast<size_t>(x) * 3] = static_cast<JSAMPLE>(x * 7);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(compressor.next_scanline * 5);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(x ^ compressor.next_scanline);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&compressor, rows, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  std::fclose(file);
}

// The cube of tests/data/fbx with its texture as a JPEG beside it (found by
// the search of the input folder).
std::string JpegCube(const ScratchDir& dir) {
  std::string text = ReadFileString(std::string(QVT_TEST_DATA) + "/fbx/max2009_cube_texture_6100_ascii.fbx");
  for (size_t at = text.find("tiny_clouds.png"); at != std::string::npos; at = text.find("tiny_clouds.png", at)) {
    text.replace(at, 15, "tiny_clouds.jpg");
  }
  const std::string input = dir.Write("input/cube.fbx", text);
  WriteJpeg(dir.File("input/tiny_clouds.jpg"), 32);
  return input;
}

TEST_P(LibraryFailure, JpegWithoutMemoryFailsTheExport) {
  ScratchDir inputs;
  const std::string cube = JpegCube(inputs);
  const std::string texture = inputs.File("paint.jpg");
  WriteJpeg(texture, 64);
  const struct {
    const char* name;
    Export run;
  } exports[] = {
      {"cube to a mesh file",
       [&](const std::string& dir, const Disturbance& d) { return Convert({cube, dir + "cube.qvt"}, d); }},
      {"plug-in car", PluginCar(texture)},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    ScratchDir dir;
    dir.Write("car.ini", "[params]\r\ntype=0\r\n");
    Judge judge(e.run, dir.path(), {"car.ini"});
    const int64_t count = judge.Allocations(kMemTestJpeg);
    ASSERT_GT(count, 0);
    for (int64_t n = 1; n <= count; ++n) {
      const Outcome outcome =
          judge.Check(FailAllocation(n, kMemTestJpeg), Expect::kFailure, "libjpeg allocation " + std::to_string(n));
      EXPECT_NE(outcome.log.find("ERROR: out of memory while reading bitmap "), std::string::npos) << outcome.log;
      EXPECT_EQ(outcome.log.find("is invalid or non-existent"), std::string::npos) << outcome.log;
      if (testing::Test::HasFailure()) return;
    }
  }
}

// A damaged JPEG is what it always was: the texture is left out, the export
// goes on.
TEST_P(LibraryFailure, DamagedJpegLeavesTheTextureOut) {
  ScratchDir inputs;
  const std::string texture = inputs.File("paint.jpg");
  WriteJpeg(texture, 64);
  std::vector<unsigned char> bytes = ReadFileBytes(texture);
  bytes.resize(bytes.size() / 3);
  bytes[bytes.size() / 2] ^= 0xFF;
  for (size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) bytes[i + 5] = 0xFF;  // a broken Huffman table
  }
  WriteFileBytes(texture, bytes);
  ScratchDir dir;
  dir.Write("car.ini", "[params]\r\ntype=0\r\n");
  const Outcome outcome = PluginCar(texture)(dir.path(), Disturbance());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("is invalid or non-existent"), std::string::npos) << outcome.log;
  EXPECT_EQ(outcome.log.find("out of memory"), std::string::npos) << outcome.log;
  EXPECT_TRUE(FileExists(dir.File("car.qvt")));
}

// ---- after the file is in place ------------------------------------------------

TEST_P(LibraryFailure, NothingAfterTheFileIsInPlaceFailsTheRun) {
  const int last = GetParam() == 1 ? 300 : 120;
  EachCarExport([last](Judge& judge) { LastAllocationsFail(judge, last); });
}

INSTANTIATE_TEST_SUITE_P(Threads, LibraryFailure, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
