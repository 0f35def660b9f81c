#include "core/output_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "support/memory.h"
#include "support/size_gate.h"
#include "support/temp_file.h"
#include "support/thread_pool.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

const char* Reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// rename() on Windows refuses an existing target; MoveFileEx replaces it.
int ReplaceFile(const char* from, const char* to, int& error) {
#ifdef _WIN32
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  error = 0;
  return 1;
#else
  if (std::rename(from, to) == 0) return 0;
  error = errno;
  return 1;
#endif
}

// Export runs and the files open in them. A fixed table, so that keeping
// track of a file never needs memory of its own; a file beyond it is simply
// not tracked (writers hold one or two files open at once).
struct TrackedOutput {
  std::FILE* stream;
  char temporary[kOutputNameMax + kTempFileSuffixLength + 1];
};
constexpr int kTrackedFiles = 16;
struct Runs {
  std::mutex mutex;
  int depth = 0;
  uint64_t base = 0;  // MemFailureCount when the outermost run began
  int placed = 0;     // files put in place since the outermost run began
  TrackedOutput open[kTrackedFiles] = {};
};

Runs& TheRuns() {
  static Runs runs;
  return runs;
}

void Track(const OutputFile& file) {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  for (TrackedOutput& slot : runs.open) {
    if (slot.stream == nullptr) {
      slot.stream = file.stream;
      std::memcpy(slot.temporary, file.temporary, sizeof slot.temporary);
      return;
    }
  }
}

void Untrack(const OutputFile& file) {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  for (TrackedOutput& slot : runs.open) {
    if (slot.stream == file.stream) slot.stream = nullptr;
  }
}

uint64_t FailureBase() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  return runs.depth > 0 ? runs.base : MemFailureCount();
}

void NotePlaced() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  if (runs.depth > 0) ++runs.placed;
}

void Fail(OutputFile& file) {
  if (!file.failed) {
    file.failed = 1;
    file.error = errno;
  }
}

void PutLittleEndian(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}


// Arrays go out in chunks through a buffer, so a stream of a million floats
// costs a few dozen fwrite calls, not a million. A chunk is larger than the
// stream's own buffer, so it goes to the system in one write.
//
// A large array (kLargeArray values or more: a mesh's vertex streams and
// indices) goes out a slab of at most kSlabBytes at a time, each slab handed
// to the system in one write (fewer and larger writes cost the system much
// less per byte than writes of a small chunk). On a little-endian host a word
// is stored as it is written unless it is a NaN to be made the one quiet
// NaN: the array is checked for such words on the thread pool (a piece of
// kPieceBytes per job), and when it has none its slabs go out straight from
// the array. Otherwise each slab's words are converted on the pool into a
// buffer first. The bytes are the same as the chunk by chunk path's: every
// word goes to its own place.
constexpr int kChunkBytes = 32768;
constexpr int kPieceBytes = 1 << 18;
constexpr int kSlabBytes = 1 << 20;
// With the small thresholds (the sanitizer build's tests) small arrays take
// the slab path too, which the allocation-failure sweep then reaches.
constexpr int kLargeArray = SizeGate<int>(1 << 16, 64);  // values

// Windows runs little-endian on every processor it supports; compilers that
// do not say their byte order take the conversion path (the same bytes).
#if (defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || \
    defined(_WIN32)
constexpr bool kStoredAsWritten = true;
#else
constexpr bool kStoredAsWritten = false;
#endif

template <typename T, typename ToBits>
void PutWords(unsigned char* out, const T* values, int count, ToBits toBits) {
  for (int i = 0; i < count; ++i) PutLittleEndian(out + 4 * i, toBits(values[i]));
}

// True when every word of the array is written with the bits it has in
// memory (on a little-endian host).
template <typename T, typename ToBits>
bool WrittenAsStored(const T* values, int count, ToBits toBits) {
  static_assert(sizeof(T) == 4, "words of 4 bytes");
  if (!kStoredAsWritten) return false;
  const int perPiece = kPieceBytes / 4;
  const int pieces = (count + perPiece - 1) / perPiece;
  std::vector<char> changed(static_cast<size_t>(pieces), 0);
  ParallelFor(pieces, 1, [&](int begin, int end) {
    for (int k = begin; k < end; ++k) {
      const int last = count - k * perPiece < perPiece ? count : (k + 1) * perPiece;
      for (int i = k * perPiece; i < last; ++i) {
        uint32_t stored;
        std::memcpy(&stored, &values[i], 4);
        if (toBits(values[i]) != stored) {
          changed[static_cast<size_t>(k)] = 1;
          break;
        }
      }
    }
  });
  for (char c : changed)
    if (c) return false;
  return true;
}

template <typename T, typename ToBits>
void WriteWords(OutputFile& file, const T* values, int count, ToBits toBits) {
  if (values == nullptr || count <= 0) return;
  if (count >= kLargeArray && file.stream != nullptr && !file.failed) {
    const int perSlab = count < kSlabBytes / 4 ? count : kSlabBytes / 4;
    if (WrittenAsStored(values, count, toBits)) {
      for (int first = 0; first < count && !file.failed; first += perSlab) {
        const int n = count - first < perSlab ? count - first : perSlab;
        OutputWriteBytes(file, values + first, static_cast<size_t>(n) * 4);
      }
      return;
    }
    std::unique_ptr<unsigned char[]> slab(new (std::nothrow) unsigned char[4 * static_cast<size_t>(perSlab)]);
    if (slab != nullptr) {
      const int perPiece = kPieceBytes / 4;
      for (int first = 0; first < count && !file.failed; first += perSlab) {
        const int n = count - first < perSlab ? count - first : perSlab;
        ParallelFor(n, perPiece, [&](int begin, int end) {
          PutWords(slab.get() + 4 * static_cast<size_t>(begin), values + first + begin, end - begin, toBits);
        });
        OutputWriteBytes(file, slab.get(), static_cast<size_t>(n) * 4);
      }
      return;
    }
  }
  unsigned char buffer[kChunkBytes];
  const int perChunk = static_cast<int>(sizeof buffer / 4);
  for (int first = 0; first < count; first += perChunk) {
    int n = count - first < perChunk ? count - first : perChunk;
    PutWords(buffer, values + first, n, toBits);
    OutputWriteBytes(file, buffer, static_cast<size_t>(n) * 4);
  }
}

}  // namespace

uint32_t OutputFloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Exponent all ones and a mantissa: a NaN (tested on the bits, so that no
  // compiler option about NaNs can change the answer).
  if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0) return kOutputNaNBits;
  return bits;
}

int OutputFormName(char (&name)[kOutputNameMax + 1], const char* path, const char* extension,
                   LogCallback log) {
  name[0] = '\0';
  // Drive, folder and base name end where the file name's last '.' is, as the
  // C runtime's path splitting has it: the file name begins after the drive's
  // ':' or the last separator, and a '.' in a folder name is no extension.
  size_t length = std::strlen(path);
  size_t nameStart = (length >= 2 && path[1] == ':') ? 2 : 0;
  for (size_t i = nameStart; i < length; ++i) {
    if (path[i] == '/' || path[i] == '\\') nameStart = i + 1;
  }
  const char* dot = std::strrchr(path + nameStart, '.');
  size_t stemLength = dot != nullptr ? static_cast<size_t>(dot - path) : length;
  size_t extensionLength = std::strlen(extension);
  if (stemLength + 1 + extensionLength > static_cast<size_t>(kOutputNameMax)) {
    if (log != nullptr) {
      log("ERROR: output file name longer than %d characters: %.*s...", kOutputNameMax, 200, path);
    }
    return 1;
  }
  if (dot == nullptr || !EqualNoCase(dot + 1, extension)) {
    if (log != nullptr) log("WARNING:: extension corrected");
  }
  std::memcpy(name, path, stemLength);
  name[stemLength] = '.';
  std::memcpy(name + stemLength + 1, extension, extensionLength + 1);
  return 0;
}

int OutputFileOpen(OutputFile& file, const char* target, LogCallback log) {
  std::memset(&file, 0, sizeof file);
  file.log = log;
  size_t length = std::strlen(target);
  if (length > static_cast<size_t>(kOutputNameMax)) {
    if (log != nullptr) {
      log("ERROR: output file name longer than %d characters: %.*s...", kOutputNameMax, 200,
          target);
    }
    return 1;
  }
  std::memcpy(file.target, target, length + 1);
  errno = 0;
  file.stream = TempFileCreate(file.target, file.temporary, sizeof file.temporary);
  if (file.stream == nullptr) {
    int error = errno;
    if (log != nullptr) log("ERROR: cannot create output file %s (%s)", file.target, Reason(error));
    return 1;
  }
  std::setvbuf(file.stream, nullptr, _IOFBF, 1 << 16);
  file.memFailures = FailureBase();
  Track(file);
  return 0;
}

void OutputRunBegin() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  if (runs.depth++ == 0) {
    runs.base = MemFailureCount();
    runs.placed = 0;
  }
}

int OutputRunFilesPlaced() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  return runs.depth > 0 ? runs.placed : 0;
}

int OutputRunEnd() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  const int ranOut = MemFailureCount() != runs.base ? 1 : 0;
  if (runs.depth > 0) --runs.depth;
  return ranOut;
}

void OutputDiscardOpenFiles() {
  Runs& runs = TheRuns();
  std::lock_guard<std::mutex> lock(runs.mutex);
  for (TrackedOutput& slot : runs.open) {
    if (slot.stream == nullptr) continue;
    std::fclose(slot.stream);
    TempFileRemove(slot.temporary);
    slot.stream = nullptr;
  }
}

void OutputWriteBytes(OutputFile& file, const void* data, size_t size) {
  if (file.stream == nullptr || file.failed || size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, file.stream) != size) {
    Fail(file);
    return;
  }
  file.written += size;
}

void OutputWriteU32(OutputFile& file, uint32_t value) {
  unsigned char bytes[4];
  PutLittleEndian(bytes, value);
  OutputWriteBytes(file, bytes, 4);
}

void OutputWriteI32(OutputFile& file, int32_t value) {
  OutputWriteU32(file, static_cast<uint32_t>(value));
}

void OutputWriteF32(OutputFile& file, float value) { OutputWriteU32(file, OutputFloatBits(value)); }

void OutputWriteI32s(OutputFile& file, const int32_t* values, int count) {
  WriteWords(file, values, count, [](int32_t v) { return static_cast<uint32_t>(v); });
}

void OutputWriteF32s(OutputFile& file, const float* values, int count) {
  WriteWords(file, values, count, [](float v) { return OutputFloatBits(v); });
}

void OutputWriteName(OutputFile& file, const char* name, int fieldSize) {
  if (fieldSize <= 0) return;
  std::vector<unsigned char> field(static_cast<size_t>(fieldSize), 0);
  if (name != nullptr) {
    for (int i = 0; i < fieldSize - 1 && name[i] != '\0'; ++i) {
      field[static_cast<size_t>(i)] = static_cast<unsigned char>(name[i]);
    }
  }
  OutputWriteBytes(file, field.data(), field.size());
}

int OutputFileClose(OutputFile& file) {
  if (file.stream == nullptr) return 1;
  Untrack(file);
  errno = 0;
  if (std::fflush(file.stream) != 0) Fail(file);
  errno = 0;
  if (std::fclose(file.stream) != 0) Fail(file);
  file.stream = nullptr;
  // Memory that ran out anywhere in the export may have left out a part of
  // what this file holds (a stage that logs and goes on): the file is not
  // put in place.
  const bool ranOut = MemFailureCount() != file.memFailures;
  if (file.failed || ranOut) {
    if (file.log != nullptr) {
      file.log("ERROR: cannot write output file %s (%s)", file.target,
               file.failed ? Reason(file.error) : "out of memory during the export");
    }
    TempFileRemove(file.temporary);
    return 1;
  }
  int error = 0;
  if (ReplaceFile(file.temporary, file.target, error) != 0) {
    if (file.log != nullptr) {
      file.log("ERROR: cannot replace output file %s (%s)", file.target,
               error != 0 ? std::strerror(error) : "rename failed");
    }
    TempFileRemove(file.temporary);
    return 1;
  }
  NotePlaced();
  return 0;
}

void OutputFileDiscard(OutputFile& file) {
  if (file.stream != nullptr) {
    Untrack(file);
    std::fclose(file.stream);
    file.stream = nullptr;
    TempFileRemove(file.temporary);
  }
}

