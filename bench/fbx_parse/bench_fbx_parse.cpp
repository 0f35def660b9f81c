// Reads every .fbx file of a folder (default tests/data/fbx) into memory and
// parses each one many times: the document alone and document + graph.
// Prints MB/s per encoding and overall (MB = 10^6 bytes of file).
//   bench_fbx_parse [folder] [rounds]
#include "platform/fbx/scene/fbx_graph.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loads every .fbx file of a folder into memory, marks each as binary or ASCII by its header, and
// times repeated parses of each: first the document alone, then document plus graph. LoadFolder
// gathers and sorts the files; main runs the rounds, summing seconds and bytes into two slots
// chosen by the binary flag, and prints MB/s per encoding and overall.
struct File {
  std::string name;
  std::vector<char> bytes;
  bool binary;
};

std::vector<File> LoadFolder(const std::string& folder) {
  std::vector<File> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The suffix test is case-sensitive; names shorter than four characters are skipped.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".fbx") != 0) continue;
    FILE* f = fopen((folder + "/" + name).c_str(), "rb");
    if (!f) continue;
    File file;
    file.name = name;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) file.bytes.insert(file.bytes.end(), buffer, buffer + n);
    fclose(f);
    // A file is binary only when it is longer than 18 bytes and starts with that 18-byte header
    // text; all others count as ASCII.
    file.binary = file.bytes.size() > 18 && std::string(file.bytes.data(), 18) == "Kaydara FBX Binary";
    files.push_back(std::move(file));
  }
  closedir(dir);
  // Sorting by name gives a fixed file order across runs.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : QVT_FBX_DATA;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  std::vector<File> files = LoadFolder(folder);
  if (files.empty()) {
    fprintf(stderr, "no .fbx files in %s\n", folder.c_str());
    return 1;
  }
  for (int graph = 0; graph < 2; ++graph) {
    double seconds[2] = {0, 0};
    double bytes[2] = {0, 0};
    for (const File& file : files) {
      auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < rounds; ++r) {
        std::string error;
        if (graph) {
          // A fresh object each round makes every round parse from scratch; the error text is
          // ignored.
          fbx::Graph g;
          fbx::GraphParse(file.bytes.data(), file.bytes.size(), file.name.c_str(), g, error);
        } else {
          fbx::Document doc;
          fbx::DocumentParse(file.bytes.data(), file.bytes.size(), file.name.c_str(), doc, error);
        }
      }
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      // The bool indexes the slot: false is 0 (ASCII), true is 1 (binary).
      seconds[file.binary] += took.count();
      bytes[file.binary] += static_cast<double>(file.bytes.size()) * rounds;
    }
    const char* what = graph ? "document+graph" : "document";
    // For example, 2,000,000 bytes × 200 rounds in 4 s gives 400e6 / 4 / 1e6 = 100 MB/s.
    printf("%-15s ascii %7.1f MB/s  binary %7.1f MB/s  all %7.1f MB/s  (%zu files, %d rounds)\n",
           what, bytes[0] / seconds[0] / 1e6, bytes[1] / seconds[1] / 1e6,
           (bytes[0] + bytes[1]) / (seconds[0] + seconds[1]) / 1e6, files.size(), rounds);
  }
  return 0;
}
