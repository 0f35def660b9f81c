// Every input kept for a fuzz target -- the inputs that once broke a reader
// (tests/data/fuzz/<target>) and the target's own seeds (fuzz/seeds/<target>)
// -- runs through the target as the fuzzer runs it. A target stops the
// program when a reader breaks one of its rules, and the sanitizer builds
// report any fault, so this test passes when every reader handled them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const fs::path& folder : {fs::path(QVT_TEST_DATA) / "fuzz" / target, fs::path(QVT_FUZZ_SEEDS) / target}) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<int> {};

TEST_P(FuzzReplay, KeptInputsRunThrough) {
  const FuzzTargetEntry& target = kFuzzTargets[GetParam()];
  for (const fs::path& input : InputsOf(target.name)) {
    SCOPED_TRACE(input.string());
    std::ifstream in(input, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::Range(0, kFuzzTargetCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kFuzzTargets[info.param].name);
                         });

TEST(FuzzReplay, EveryTargetHasInputs) {
  for (int i = 0; i < kFuzzTargetCount; ++i) {
    const std::string name = kFuzzTargets[i].name;
    // The FBX and image targets start from the test files; the others from seeds.
    if (name.compare(0, 4, "fbx_") == 0 || name.compare(0, 6, "image_") == 0) continue;
    EXPECT_FALSE(InputsOf(name).empty()) << name;
  }
}

}  // namespace
