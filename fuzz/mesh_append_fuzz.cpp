// The mesh file reader of the append mode: the input is an existing mesh
// file that an export appends a part to. An accepted file is appended to
// (with an empty scene and no bitmaps), and the file written must be one the
// reader accepts in turn.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/meshfile/mesh_append.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace {

void NoLog(const char*, ...) {}

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

QVT_FUZZ_TARGET(FuzzMeshAppend) {
  const char* problem = nullptr;
  if (MeshCheckFile(data, size, &problem) != 0) {
    if (!problem || !*problem) FuzzFail("a refused mesh file came without the reason");
    return 0;
  }
  const std::string path = FuzzWriteFile("input.qvt", data, size);
  CoreSetLogFunction(NoLog);
  ExportScene scene;
  std::memset(&scene, 0, sizeof scene);
  if (MeshAppendFile(scene, path.c_str(), "appended") == 0) {
    const std::vector<unsigned char> written = ReadAll(path);
    if (MeshCheckFile(written.data(), written.size(), &problem) != 0)
      FuzzFail("appending to an accepted mesh file wrote a file the reader refuses: %s", problem);
  }
  FuzzClearScratch();
  return 0;
}
