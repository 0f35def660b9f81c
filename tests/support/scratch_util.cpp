/*
 * Implements the scratch-folder helper and a whole-file reader for the support tests.
 */
#include "scratch_util.h"

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

ScratchDir::ScratchDir() {
  root_ = MakeTempFolder("qvt_support_");
  // A failed folder is reported without stopping the test. root_ stays empty, which the destructor
  // checks before removing anything.
  if (root_.empty()) ADD_FAILURE() << "cannot make a scratch folder";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps remove_all from throwing inside a destructor.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

std::string ScratchDir::Path(const std::string& name) const { return root_ + "/" + name; }

std::string ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The path is returned even after a failed write, and the test goes on with a failure recorded.
  if (!out) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
