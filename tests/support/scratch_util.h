// Scratch folders and files for the support tests.
#pragma once

#include <string>

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Path of name inside the folder ('/' separators).
  std::string Path(const std::string& name) const;
  // Writes bytes to name (creating its folders) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

std::string ReadWholeFile(const std::string& path);
