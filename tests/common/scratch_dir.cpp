/*
 * Gives each test its own scratch folder and provides whole-file helpers. A ScratchDir makes a
 * fresh folder under the system temporary folder on construction and deletes its whole tree on
 * destruction; the free helpers work on any path.
 */
#include "common/scratch_dir.h"

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

ScratchDir::ScratchDir() {
  std::string folder = MakeTempFolder("qvt_test_");
  if (folder.empty()) {
    std::fprintf(stderr, "cannot make a scratch folder\n");
    // A test cannot run without its folder, so the process stops rather than write somewhere else.
    std::abort();
  }
  // The trailing '/' lets File join a name by plain concatenation.
  path_ = folder + "/";
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload does not throw, so a failed removal cannot throw from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string file = File(name);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The path is returned even after a failed write; the failure is recorded against the running
  // test.
  if (!out) ADD_FAILURE() << "cannot write " << file;
  return file;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // exists reports whether the file opened, so an empty file gives exists true and no bytes.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileString(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in no set order; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}
