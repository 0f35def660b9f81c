#include "common/temp_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

std::string MakeTempFolder(const char* prefix) {
  // mkdtemp is POSIX only. create_directory is atomic and reports whether it
  // made the folder, so a random name is retried until one is new. Tests run
  // as parallel processes: the name mixes the random device, the clock and a
  // counter so that two of them do not keep picking the same one.
  static std::atomic<unsigned> counter{0};
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long mix =
        (static_cast<unsigned long long>(device()) << 32) ^
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(counter++) << 20);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", mix);
    std::filesystem::path folder = temp / (std::string(prefix) + suffix);
    if (std::filesystem::create_directory(folder, error)) return folder.string();
    if (error) return std::string();
  }
  return std::string();
}
