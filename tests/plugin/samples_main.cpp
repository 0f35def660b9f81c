// plugin_samples: the sample car and the sample track exported by the
// plug-in on this machine, as qvthost.exe exports them under wine with
// prompts suppressed: car.qvt (a mesh) and track.trp (a collision file), each
// with its options file. The Windows test of the plug-in compares the files
// of both, which must be the same bytes.
//   plugin_samples OUT_DIR CAR_TEXTURE.tga
#include <cstdio>
#include <string>

#include "platform/max/host_scene.h"
#include "plugin/plugin_driver.h"
#include "samples.h"

namespace {

bool WriteText(const std::string& path, const char* text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plugin_samples OUT_DIR CAR_TEXTURE.tga\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  int failures = 0;
  {
    HostScene scene;
    BuildSampleCar(scene, argv[2]);
    if (!WriteText(dir + "car.ini", "[params]\r\ntype=0\r\n") ||
        PluginRunExport((dir + "car.qvt").c_str(), scene.Export(), scene.Host(), 1, 0, nullptr) != 0) {
      std::fprintf(stderr, "ERROR: the car was not exported to %scar.qvt\n", dir.c_str());
      ++failures;
    }
  }
  {
    HostScene scene;
    BuildSampleTrack(scene);
    if (!WriteText(dir + "track.ini", "[params]\r\ntype=3\r\n") ||
        PluginRunExport((dir + "track.qvt").c_str(), scene.Export(), scene.Host(), 1, 0, nullptr) != 0) {
      std::fprintf(stderr, "ERROR: the track was not exported to %strack.trp\n", dir.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
