/*
 * Reads a whole .anm file into memory and parses it in order: a 4-byte magic, an animation count,
 * then per animation a 100-byte name, sample and track counts, and per track a name, sampleCount
 * keys of seven floats and a weight.
 */
#include "common/anm_file.h"

#include <cstdint>
#include <cstring>

#include "common/scratch_dir.h"

namespace {

// Little-endian reads with a bounds check.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // The only bounds check: each read below is preceded by a Has covering all of its bytes.
  bool Has(uint64_t n) const { return at_ + n <= bytes_.size(); }
  uint64_t at() const { return at_; }
  int32_t I32() {
    uint32_t v = 0;
    std::memcpy(&v, &bytes_[at_], 4);
    at_ += 4;
    return static_cast<int32_t>(v);
  }
  float F32() {
    float v = 0;
    std::memcpy(&v, &bytes_[at_], 4);
    at_ += 4;
    return v;
  }
  // A zero-terminated name in a field of 100 bytes; "" when not terminated.
  bool Name(std::string& out) {
    const unsigned char* field = &bytes_[at_];
    const void* end = std::memchr(field, 0, 100);
    at_ += 100;
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(field), static_cast<const unsigned char*>(end) - field);
    return true;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  uint64_t at_ = 0;
};

}  // namespace

std::string AnmReadFile(const std::string& path, std::vector<AnmAnimation>& animations) {
  animations.clear();
  bool exists = false;
  const std::vector<unsigned char> bytes = ReadFileBytes(path, &exists);
  if (!exists) return "no file " + path;
  Reader in(bytes);
  if (!in.Has(8) || std::memcmp(bytes.data(), "ANM", 4) != 0) return "no ANM magic";
  // Skips the magic word already compared above.
  in.I32();
  const int32_t count = in.I32();
  if (count < 0) return "negative animation count";
  for (int32_t a = 0; a < count; ++a) {
    AnmAnimation animation;
    // 108 bytes: the 100-byte name field plus the two 32-bit counts.
    if (!in.Has(108)) return "animation " + std::to_string(a) + " cut short";
    if (!in.Name(animation.name)) return "animation name not terminated";
    animation.sampleCount = in.I32();
    const int32_t tracks = in.I32();
    if (animation.sampleCount < 0 || tracks < 0) return "negative count in animation " + std::to_string(a);
    for (int32_t t = 0; t < tracks; ++t) {
      AnmTrack track;
      // A track is the 100-byte name and 4-byte weight plus 28 bytes (seven floats) per key: 10
      // samples need 104 + 280 = 384 bytes; the 64-bit product cannot overflow.
      if (!in.Has(104 + 28 * static_cast<uint64_t>(animation.sampleCount))) {
        return "track " + std::to_string(t) + " of animation " + std::to_string(a) + " cut short";
      }
      if (!in.Name(track.name)) return "track name not terminated";
      track.keys.resize(static_cast<size_t>(animation.sampleCount));
      for (AnmKey& key : track.keys) {
        for (float& r : key.rotation) r = in.F32();
        for (float& v : key.translation) v = in.F32();
      }
      track.weight = in.F32();
      animation.tracks.push_back(std::move(track));
    }
    animations.push_back(std::move(animation));
  }
  // Bytes left over mean the counts do not describe the whole file.
  if (in.at() != bytes.size()) return "bytes after the last animation";
  return "";
}
