// The benchmark scenes of a folder: the .fbx files in it, sorted by name, so
// every program that runs over the same folder takes the files in one order.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

// "folder/name.fbx" for every name ending in ".fbx"; empty when the folder
// cannot be read.
inline std::vector<std::string> ListFbx(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fbx") == 0) files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The file name without its folder.
inline std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
