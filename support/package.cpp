#include "support/package.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/file.h"
#include "support/memory.h"
#include "support/path.h"

// Every field read from a package is checked against the package's size before
// it is followed, so a hostile or truncated archive gives 1 after a bounded
// amount of work and allocation: at most 65535 directory entries are scanned,
// names are only read when their length equals the wanted one, and a member's
// buffer is only allocated once its data is known to lie inside the package.

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;  // "PK\5\6"
constexpr int kEndSize = 22;
constexpr int kDirHeaderSize = 46;
constexpr int kLocalHeaderSize = 30;
constexpr int kInputChunk = 10000;
// Deflate cannot expand data by more than about 1032:1; a larger declared
// size is a lie and is refused before its buffer is allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint32_t Le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (LowerAscii(a[k]) != LowerAscii(b[k])) return false;
  return true;
}

// A package opened for reading, closed when it goes out of scope.
class PackageFile {
 public:
  // Only a regular file opens: a folder, pipe or device named like a
  // package is passed over as a missing one, without waiting on it.
  explicit PackageFile(const char* path) : fp_(FileOpenRegular(path, nullptr)) {}
  ~PackageFile() {
    if (fp_) std::fclose(fp_);
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  bool IsOpen() const { return fp_ != nullptr; }
  // The package's size in bytes, or -1.
  long long Size() {
    if (!Seek(0, SEEK_END)) return -1;
#ifdef _WIN32
    return _ftelli64(fp_);
#else
    return ftello(fp_);
#endif
  }
  // Reads exactly n bytes at offset.
  bool ReadAt(long long offset, void* out, size_t n) { return Seek(offset, SEEK_SET) && Read(out, n); }
  bool Read(void* out, size_t n) { return std::fread(out, 1, n, fp_) == n; }

 private:
  bool Seek(long long offset, int whence) {
#ifdef _WIN32
    return _fseeki64(fp_, offset, whence) == 0;
#else
    return fseeko(fp_, static_cast<off_t>(offset), whence) == 0;
#endif
  }
  std::FILE* fp_;
};

// Reads the member whose local header is at localOffset into out (a stream
// of its own, freed here on failure).
int ReadMemberData(PackageFile& package, long long packageSize, std::uint32_t localOffset,
                   MemoryStream* out) {
  unsigned char local[kLocalHeaderSize];
  if (static_cast<long long>(localOffset) + kLocalHeaderSize > packageSize ||
      !package.ReadAt(localOffset, local, sizeof local))
    return 1;
  std::uint32_t method = Le16(local + 8);
  std::uint32_t crc = Le32(local + 14);
  std::uint32_t packedSize = Le32(local + 18);
  std::uint32_t size = Le32(local + 22);
  long long dataStart = static_cast<long long>(localOffset) + kLocalHeaderSize + Le16(local + 26) + Le16(local + 28);
  // Size 0 also covers members whose sizes follow in a data descriptor.
  if (size == 0 || size > static_cast<std::uint32_t>(INT_MAX)) return 1;
  if (dataStart + static_cast<long long>(packedSize) > packageSize) return 1;
  if (method == 0) {
    // A stored member's data is its content: any other packed size is damage.
    if (packedSize != size) return 1;
  } else if (method == 8) {
    if (size > static_cast<std::uint64_t>(packedSize) * kMaxDeflateRatio + 1024) return 1;
  } else {
    return 1;
  }

  MemoryStream stream = {};
  if (StreamAlloc(&stream, static_cast<int>(size)) != 0) return 1;
  bool ok = false;
  if (method == 0) {
    ok = package.ReadAt(dataStart, stream.data, size);
  } else if (package.ReadAt(dataStart, stream.data, 0)) {
    // zlib's memory comes through MemZlibAlloc, which counts its lack: a
    // member that cannot be inflated for it fails the export.
    z_stream z = {};
    z.zalloc = MemZlibAlloc;
    z.zfree = MemZlibFree;
    if (inflateInit2(&z, -15) == Z_OK) {
      std::vector<unsigned char> chunk(kInputChunk);
      z.next_out = stream.data;
      z.avail_out = size;
      std::uint32_t left = packedSize;
      int status = Z_OK;
      while (left > 0 && status == Z_OK) {
        uInt n = left < static_cast<std::uint32_t>(kInputChunk) ? left : kInputChunk;
        if (!package.Read(chunk.data(), n)) break;
        left -= n;
        z.next_in = chunk.data();
        z.avail_in = n;
        status = inflate(&z, Z_SYNC_FLUSH);
        // Input left over with no room to put it: more data than declared.
        if (status == Z_OK && z.avail_in != 0) break;
      }
      // Only a stream that ends, filling exactly the declared size, is whole;
      // a truncated stream would leave part of the buffer unwritten.
      ok = status == Z_STREAM_END && z.total_out == size;
      inflateEnd(&z);
    }
  }
  if (ok) ok = crc32(0L, stream.data, size) == crc;
  if (!ok) {
    StreamFree(&stream);
    return 1;
  }
  *out = stream;
  return 0;
}

}  // namespace

int FileReadPackageMember(MemoryStream* stream, const char* packagePath, const char* member) {
  PackageFile package(packagePath);
  if (!package.IsOpen()) return 1;
  long long packageSize = package.Size();
  unsigned char end[kEndSize];
  if (packageSize < kEndSize || !package.ReadAt(packageSize - kEndSize, end, sizeof end)) return 1;
  if (Le32(end) != kEndSignature) return 1;
  std::uint32_t entries = Le16(end + 10);
  std::uint32_t directorySize = Le32(end + 12);
  // The central directory is taken to end where the end record begins.
  long long directoryEnd = packageSize - kEndSize;
  if (directorySize > directoryEnd) return 1;

  std::string wanted(member);
  for (char& c : wanted)
    if (c == '\\') c = '/';
  // ZIP names are at most 65535 bytes: a longer wanted name cannot match.
  if (wanted.size() > 0xffff) return 1;

  std::vector<char> name(wanted.size() + 1);
  long long position = directoryEnd - directorySize;
  for (std::uint32_t k = 0; k < entries; ++k) {
    unsigned char header[kDirHeaderSize];
    if (position + kDirHeaderSize > directoryEnd || !package.ReadAt(position, header, sizeof header)) return 1;
    std::uint32_t nameLength = Le16(header + 28);
    long long next = position + kDirHeaderSize + nameLength + Le16(header + 30) + Le16(header + 32);
    if (next > directoryEnd) return 1;
    if (nameLength == wanted.size() && package.Read(name.data(), nameLength) &&
        SameNameIgnoringCase(name.data(), wanted.data(), nameLength)) {
      // The first entry with the name decides; later ones are not looked at.
      return ReadMemberData(package, packageSize, Le32(header + 42), stream);
    }
    position = next;
  }
  return 1;
}

int FileFindInPackages(MemoryStream* stream, const char* path) {
  size_t pathLength = std::strlen(path);
  if (pathLength >= static_cast<size_t>(kPathMax)) return 1;
  char working[kPathMax];
  std::strcpy(working, PathGetFolder(path));
  for (;;) {
    // Each cut drops one more folder; the text after the cut position is the
    // part of the path the member name continues with.
    char* cut = std::strrchr(working, '/');
    if (!cut) return 1;
    *cut = '\0';
    size_t cutPosition = static_cast<size_t>(cut - working);
    if (working[0] == '\0' || std::strcmp(working, ".") == 0 || std::strcmp(working, "..") == 0) return 1;
    const char* slash = std::strrchr(working, '/');
    const char* folderName = slash ? slash + 1 : working;
    std::string package = std::string(working) + ".pkz";
    std::string member = std::string(folderName) + "/" + (path + cutPosition + 1);
    if (FileReadPackageMember(stream, package.c_str(), member.c_str()) == 0) return 0;
  }
}
