// Texture look-ups of a conversion at growing sizes: the whole fbx2qvt
// program (a child process per run, output and log thrown away with -q) on
// scenes made here, at 1x, 10x and 100x, so the growth shows.
//
//   missing   N objects share one material whose texture is missing, in a
//             project folder of 10 N files in 10 N / 100 subfolders: the
//             texture is searched for under the input folder.
//             1x: 20 objects / 200 files; 100x: 2,000 / 20,000.
//   package   N textures (1 x 1 TGA files, each its own material and object)
//             in tex/, beside tex.pkz of 65.5 N members none of which is a
//             side file: each texture's .shd, .lyr and .flg are looked for
//             in the package. 1x: 10 / 655; 100x: 1,000 / 65,534.
//
//   bench_texture_lookup [case [fbx2qvt [rounds]]]
// case: missing, package or both (default); fbx2qvt: the program to time
// (default: the one built beside this benchmark), so the same scenes time
// another build too. Each figure is the best of rounds (default 3) runs; the
// scenes are made in a scratch folder, removed at the end (kept, for a
// profiler, when QVT_BENCH_KEEP is set).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A size whose run takes longer ends its series: the next would take 10 to
// 100 times as long where the growth is what this benchmark shows.
constexpr double kSlow = 30;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A 1 x 1 32-bit TGA.
std::string Tga1x1(int seed) {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 32;
  tga += std::string{static_cast<char>(seed), static_cast<char>(seed >> 8), 0x40, static_cast<char>(0xff)};
  return tga;
}

// An ASCII FBX scene of objects (one triangle each); object i uses material
// materialOf[i], material m has the diffuse texture textures[m].
std::string Scene(const std::vector<int>& materialOf, const std::vector<std::string>& textures) {
  std::ostringstream objects, links;
  const long long materialBase = 10000000, textureBase = 20000000;
  for (size_t m = 0; m < textures.size(); ++m) {
    objects << "\tMaterial: " << materialBase + m << ", \"Material::m" << m << "\", \"\" {\n"
            << "\t\tShadingModel: \"lambert\"\n\t}\n"
            << "\tTexture: " << textureBase + m << ", \"Texture::t" << m << "\", \"\" {\n"
            << "\t\tType: \"TextureVideoClip\"\n\t\tFileName: \"" << textures[m] << "\"\n"
            << "\t\tRelativeFilename: \"\"\n\t}\n";
    links << "\tC: \"OP\"," << textureBase + m << "," << materialBase + m << ", \"DiffuseColor\"\n";
  }
  for (size_t i = 0; i < materialOf.size(); ++i) {
    const long long model = 1000 + static_cast<long long>(i), geometry = 5000000 + static_cast<long long>(i);
    objects << "\tModel: " << model << ", \"Model::o" << i << "\", \"Mesh\" {\n\t}\n"
            << "\tGeometry: " << geometry << ", \"Geometry::o" << i << "\", \"Mesh\" {\n"
            << "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
            << "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n";
    links << "\tC: \"OO\"," << model << ",0\n\tC: \"OO\"," << geometry << "," << model << "\n"
          << "\tC: \"OO\"," << materialBase + materialOf[i] << "," << model << "\n";
  }
  std::ostringstream out;
  out << "; FBX 7.4.0 project file\n"
      << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
      << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t}\n}\n"
      << "Objects:  {\n" << objects.str() << "}\nConnections:  {\n" << links.str() << "}\n";
  return out.str();
}

void Put16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}

// A ZIP of count stored one-byte members "<folder>/m<k>.dat".
std::string Package(const std::string& folder, int count) {
  std::string zip, directory;
  for (int k = 0; k < count; ++k) {
    const std::string name = folder + "/m" + std::to_string(k) + ".dat";
    const unsigned char byte = static_cast<unsigned char>(k);
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, &byte, 1));
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x04034b50);
    Put16(zip, 10), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, crc), Put32(zip, 1), Put32(zip, 1);
    Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0);
    zip += name;
    zip += static_cast<char>(byte);
    Put32(directory, 0x02014b50);
    Put16(directory, 20), Put16(directory, 10), Put16(directory, 0), Put16(directory, 0);
    Put16(directory, 0), Put16(directory, 0);
    Put32(directory, crc), Put32(directory, 1), Put32(directory, 1);
    Put16(directory, static_cast<uint32_t>(name.size())), Put16(directory, 0), Put16(directory, 0);
    Put16(directory, 0), Put16(directory, 0), Put32(directory, 0), Put32(directory, offset);
    directory += name;
  }
  const uint32_t start = static_cast<uint32_t>(zip.size());
  zip += directory;
  Put32(zip, 0x06054b50);
  Put16(zip, 0), Put16(zip, 0);
  Put16(zip, static_cast<uint32_t>(count)), Put16(zip, static_cast<uint32_t>(count));
  Put32(zip, static_cast<uint32_t>(directory.size())), Put32(zip, start), Put16(zip, 0);
  return zip;
}

// The missing-texture scene at scale: objects, files.
fs::path MakeMissing(const fs::path& root, int objects, int files) {
  const fs::path folder = root / ("missing-" + std::to_string(objects));
  for (int k = 0; k < files; ++k) {
    WriteFile(folder / ("d" + std::to_string(k % (files / 100 + 1))) / ("f" + std::to_string(k) + ".txt"), "x");
  }
  WriteFile(folder / "scene.fbx", Scene(std::vector<int>(static_cast<size_t>(objects), 0), {"/nowhere/lost.tga"}));
  return folder / "scene.fbx";
}

// The package scene at scale: textures, package members.
fs::path MakePackage(const fs::path& root, int textures, int members) {
  const fs::path folder = root / ("package-" + std::to_string(textures));
  std::vector<int> materialOf;
  std::vector<std::string> names;
  for (int k = 0; k < textures; ++k) {
    const fs::path tga = folder / "tex" / ("t" + std::to_string(k) + ".tga");
    WriteFile(tga, Tga1x1(k));
    materialOf.push_back(k);
    names.push_back(tga.string());
  }
  WriteFile(folder / "tex.pkz", Package("tex", members));
  WriteFile(folder / "scene.fbx", Scene(materialOf, names));
  return folder / "scene.fbx";
}

// Wall seconds of one run of program on input (best of rounds).
double TimeConversion(const std::string& program, const fs::path& input, int rounds) {
  double best = 1e30;
  const std::string output = (input.parent_path() / "out.qvt").string();
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::string> args = {program, input.string(), output, "-q"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot run %s\n", program.c_str());
      std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

double LoadAverage() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as soon as it is measured: a long series may be stopped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string which = argc > 1 ? argv[1] : "both";
  const std::string program = argc > 2 ? argv[2] : QVT_BENCH_FBX2QVT;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path root = fs::temp_directory_path() / ("bench-texture-lookup-" + std::to_string(getpid()));
  std::printf("program %s, best of %d, load average %.1f\n", program.c_str(), rounds, LoadAverage());
  const int scales[] = {1, 10, 100};
  if (which == "missing" || which == "both") {
    std::printf("\nmissing texture   objects    files    seconds   per object\n");
    for (int scale : scales) {
      const int objects = 20 * scale, files = 200 * scale;
      const double s = TimeConversion(program, MakeMissing(root, objects, files), rounds);
      std::printf("%8dx %16d %8d %10.3f %9.2f ms\n", scale, objects, files, s, 1000 * s / objects);
      if (s > kSlow) {
        std::printf("(slower than %.0f s: the larger sizes are not run)\n", kSlow);
        break;
      }
    }
  }
  if (which == "package" || which == "both") {
    std::printf("\npackage           textures  members    seconds   per texture\n");
    for (int scale : scales) {
      const int textures = 10 * scale, members = scale == 100 ? 65534 : 655 * scale;
      const double s = TimeConversion(program, MakePackage(root, textures, members), rounds);
      std::printf("%8dx %16d %8d %10.3f %9.2f ms\n", scale, textures, members, s, 1000 * s / textures);
      if (s > kSlow) {
        std::printf("(slower than %.0f s: the larger sizes are not run)\n", kSlow);
        break;
      }
    }
  }
  if (std::getenv("QVT_BENCH_KEEP")) {
    std::printf("\nscenes kept in %s\n", root.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
