// A fresh, empty folder for one test, removed with everything in it when the
// object goes out of scope. Tests run in parallel, so each gets its own.
#pragma once

#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder, ending in '/'.
  const std::string& path() const { return path_; }
  // path() + name.
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes bytes to File(name), making the folders on its way ('/'
  // separators), and returns that path. A failed write fails the test.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// Whole-file helpers for tests; ReadFileBytes of a missing file gives an empty
// vector and sets *exists (when given) to false.
std::vector<unsigned char> ReadFileBytes(const std::string& path, bool* exists = nullptr);
// The whole file as a string; empty when it cannot be read.
std::string ReadFileString(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool FileExists(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
