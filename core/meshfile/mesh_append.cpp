#include "core/meshfile/mesh_append.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bitmap/bitmap_load.h"
#include "core/bitmap/bitmap_read.h"
#include "core/bitmap/bitmap_write.h"
#include "core/log.h"
#include "core/meshfile/mesh_input.h"
#include "core/meshfile/mesh_part.h"
#include "core/output_file.h"
#include "support/file.h"
#include "support/memory.h"

namespace {

constexpr unsigned char kMagic[4] = {'Q', 'V', 'T', 0};
constexpr unsigned char kTrailerMagic[4] = {'E', 'X', 'T', 0};
constexpr uint64_t kTableEntrySize = kNameSize + 4;
constexpr uint64_t kTrailerFixed = 16;
// Smallest bitmap record: name, flags, width, height, digest, frame count,
// image blob count, shader kind, layer count.
constexpr uint64_t kBitmapRecordMin = kNameSize + 4 + 4 + 4 + 16 + 4 + 4 + 4 + 4;

// The bytes of a file, held on the MemAlloc heap.
struct FileBytes {
  unsigned char* data = nullptr;
  uint64_t size = 0;
  ~FileBytes() { MemFree(data); }
};

enum class LoadResult { kLoaded, kCannotRead, kTooLarge };

LoadResult LoadFile(const char* path, FileBytes& bytes) {
  // Only a regular file is read: a pipe or device is not waited on.
  FILE* stream = FileOpenRegular(path, nullptr);
  if (stream == nullptr) return LoadResult::kCannotRead;
  LoadResult result = LoadResult::kLoaded;
  uint64_t capacity = 0;
  for (;;) {
    if (bytes.size == capacity) {
      if (capacity >= static_cast<uint64_t>(kMeshFileMaxSize)) {
        // One byte more than the limit tells a file of exactly the limit apart.
        unsigned char probe;
        if (std::fread(&probe, 1, 1, stream) == 1) result = LoadResult::kTooLarge;
        break;
      }
      uint64_t grown = capacity == 0 ? 1 << 16 : capacity * 2;
      if (grown > static_cast<uint64_t>(kMeshFileMaxSize)) grown = static_cast<uint64_t>(kMeshFileMaxSize);
      void* block = MemRealloc(bytes.data, static_cast<int>(grown));
      if (block == nullptr) {
        result = LoadResult::kCannotRead;
        break;
      }
      bytes.data = static_cast<unsigned char*>(block);
      capacity = grown;
    }
    const size_t got = std::fread(bytes.data + bytes.size, 1, static_cast<size_t>(capacity - bytes.size), stream);
    bytes.size += got;
    if (got == 0) {
      if (std::ferror(stream)) result = LoadResult::kCannotRead;
      break;
    }
  }
  std::fclose(stream);
  return result;
}

// Everything read from the existing file.
struct MeshFileContents {
  MeshPart part0{};
  std::vector<Bitmap> bitmaps;
  std::vector<MeshPart> parts;   // 1 .. N, in table order

  ~MeshFileContents() {
    MeshFreePart(part0);
    for (Bitmap& bitmap : bitmaps) BitmapFree(&bitmap);
    for (MeshPart& part : parts) MeshFreePart(part);
  }
};

// Parts 1 .. N behind the bitmaps, when the file has a trailer that holds
// together. bitmapOffset is where the bitmap count is, partsBegin where the
// bitmaps end.
int ReadAppendedParts(MeshInput& input, uint64_t bitmapOffset, MeshFileContents& contents) {
  const uint64_t partsBegin = input.position;
  const uint64_t size = input.size;
  if (partsBegin == size) return 0;  // a plain file: nothing follows the bitmaps
  if (size - partsBegin < kTrailerFixed) return MeshInputFail(input, "bytes after the bitmaps without a part table");
  unsigned char tail[8];
  std::memcpy(tail, input.data + size - 8, 8);
  if (std::memcmp(tail, kTrailerMagic, 4) != 0)
    return MeshInputFail(input, "bytes after the bitmaps without a part table");
  const uint64_t trailerSize = static_cast<uint64_t>(tail[4]) | static_cast<uint64_t>(tail[5]) << 8 |
                               static_cast<uint64_t>(tail[6]) << 16 | static_cast<uint64_t>(tail[7]) << 24;
  if (trailerSize < kTrailerFixed || trailerSize > size - partsBegin ||
      (trailerSize - kTrailerFixed) % kTableEntrySize != 0)
    return MeshInputFail(input, "a trailer size that does not fit the file");
  const uint64_t tableBegin = size - trailerSize;

  MeshInputSeek(input, tableBegin);
  uint32_t storedOffset = 0, count = 0;
  MeshInputU32(input, storedOffset);
  MeshInputU32(input, count);
  if (input.failed) return 1;
  if (storedOffset != bitmapOffset) return MeshInputFail(input, "a bitmap offset that is not where the bitmaps are");
  if (count != (trailerSize - kTrailerFixed) / kTableEntrySize)
    return MeshInputFail(input, "a part count that does not match the trailer size");

  struct Entry {
    char name[kNameSize];
    uint32_t position;
  };
  std::vector<Entry> entries(count);
  for (Entry& entry : entries) {
    if (MeshInputName(input, entry.name, kNameSize) != 0 || MeshInputU32(input, entry.position) != 0) return 1;
  }

  // The parts are read by a reader that ends where the table begins: a body
  // cannot reach into the trailer.
  MeshInput parts;
  MeshInputInit(parts, input.data, tableBegin);
  uint64_t expected = partsBegin;
  for (const Entry& entry : entries) {
    if (entry.position != expected) return MeshInputFail(input, "a part position that does not follow the part before");
    MeshInputSeek(parts, entry.position);
    contents.parts.push_back(MeshPart{});
    MeshPart& part = contents.parts.back();
    if (MeshReadPart(parts, part) != 0) return MeshInputFail(input, parts.problem);
    std::memcpy(part.name, entry.name, kNameSize);
    expected = parts.position;
  }
  if (expected != tableBegin) return MeshInputFail(input, "bytes between the last part and the part table");
  return 0;
}

int ReadMeshFile(MeshInput& input, MeshFileContents& contents) {
  unsigned char magic[4];
  if (MeshInputBytes(input, magic, 4) != 0 || std::memcmp(magic, kMagic, 4) != 0)
    return MeshInputFail(input, "no mesh file magic");
  if (MeshReadPart(input, contents.part0) != 0) return 1;
  const uint64_t bitmapOffset = input.position;
  int32_t count = 0;
  if (MeshInputCount(input, count, kBitmapRecordMin) != 0) return 1;
  // No reserve: each record read takes at least kBitmapRecordMin bytes, so the
  // list grows only with what the file really holds.
  for (int b = 0; b < count; ++b) {
    contents.bitmaps.push_back(Bitmap{});
    if (BitmapRead(input, contents.bitmaps.back()) != 0) return 1;
  }
  return ReadAppendedParts(input, bitmapOffset, contents);
}

bool NamesEqualNoCase(const char* a, const char* b) {
  for (int i = 0; i < kNameSize; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

// The merge rule: name without regard to case, flags, size and the
// width x height pixels; frames, shader blocks and layers are not compared.
bool SameBitmap(const Bitmap& a, const Bitmap& b) {
  if (!NamesEqualNoCase(a.name, b.name) || a.flags != b.flags || a.width != b.width || a.height != b.height)
    return false;
  const uint64_t bytes = static_cast<uint64_t>(a.width > 0 ? a.width : 0) *
                         static_cast<uint64_t>(a.height > 0 ? a.height : 0) * 4;
  if (bytes == 0) return true;
  if (a.pixels == nullptr || b.pixels == nullptr) return a.pixels == b.pixels;
  return std::memcmp(a.pixels, b.pixels, static_cast<size_t>(bytes)) == 0;
}

void RemapReference(int& reference, const std::vector<int>& mapped) {
  if (reference >= 1 && static_cast<size_t>(reference) <= mapped.size()) reference = mapped[reference - 1] + 1;
}

int WriteAppended(const ExportScene& scene, const char* path, const char* appendName, MeshFileContents& contents,
                  LogCallback log) {
  // The shared bitmap list: the file's records, then the scene's that are new.
  std::vector<const Bitmap*> list;
  for (const Bitmap& bitmap : contents.bitmaps) list.push_back(&bitmap);
  const int sceneBitmaps = scene.bitmaps != nullptr && scene.bitmapCount > 0 ? scene.bitmapCount : 0;
  std::vector<int> mapped(static_cast<size_t>(sceneBitmaps));
  for (int i = 0; i < sceneBitmaps; ++i) {
    const Bitmap& bitmap = scene.bitmaps[i];
    size_t at = 0;
    while (at < list.size() && !SameBitmap(*list[at], bitmap)) ++at;
    if (at == list.size()) list.push_back(&bitmap);
    mapped[static_cast<size_t>(i)] = static_cast<int>(at);
  }

  // The new part lends the scene's geometry; only the materials are copied,
  // to point at the merged list. A reference outside the scene's bitmaps is
  // left as it is, as the clean-up leaves it.
  MeshPart part;
  MeshPartFromScene(part, scene);
  std::vector<Material> materials;
  if (scene.materials != nullptr && scene.materialCount > 0)
    materials.assign(scene.materials, scene.materials + scene.materialCount);
  for (Material& material : materials) {
    if (material.diffuseBitmap != 0) RemapReference(material.diffuseBitmap, mapped);
    if (material.opacityBitmap != 0) RemapReference(material.opacityBitmap, mapped);
    if (material.specularBitmap != 0) RemapReference(material.specularBitmap, mapped);
  }
  part.materials = materials.empty() ? nullptr : materials.data();
  part.materialCount = static_cast<int>(materials.size());

  OutputFile file;
  if (OutputFileOpen(file, path, log) != 0) return 1;
  OutputWriteBytes(file, kMagic, 4);
  MeshWritePart(file, contents.part0);
  const uint64_t bitmapOffset = file.written;
  OutputWriteI32(file, static_cast<int32_t>(list.size()));
  for (const Bitmap* bitmap : list) BitmapWrite(file, *bitmap);
  std::vector<uint64_t> positions;
  for (const MeshPart& old : contents.parts) {
    positions.push_back(file.written);
    MeshWritePart(file, old);
  }
  positions.push_back(file.written);
  MeshWritePart(file, part);

  // Positions are stored in 32 bits.
  if (file.written > UINT32_MAX) {
    OutputFileDiscard(file);
    if (log != nullptr) log("ERROR: %s would grow beyond the 4 GB a mesh file can address; it is left as it was", path);
    return 1;
  }
  const uint32_t count = static_cast<uint32_t>(positions.size());
  OutputWriteU32(file, static_cast<uint32_t>(bitmapOffset));
  OutputWriteU32(file, count);
  for (size_t p = 0; p < positions.size(); ++p) {
    OutputWriteName(file, p < contents.parts.size() ? contents.parts[p].name : appendName, kNameSize);
    OutputWriteU32(file, static_cast<uint32_t>(positions[p]));
  }
  OutputWriteBytes(file, kTrailerMagic, 4);
  OutputWriteU32(file, count * static_cast<uint32_t>(kTableEntrySize) + static_cast<uint32_t>(kTrailerFixed));
  return OutputFileClose(file);
}

}  // namespace

int MeshAppendFile(const ExportScene& scene, const char* outputPath, const char* appendName) {
  LogCallback log = CoreLogFunction();
  FileBytes bytes;
  const LoadResult loaded = LoadFile(outputPath, bytes);
  if (loaded == LoadResult::kCannotRead) {
    if (log != nullptr) log("ERROR: cannot read mesh file %s", outputPath);
    return 1;
  }
  MeshFileContents contents;
  MeshInput input;
  MeshInputInit(input, bytes.data, bytes.size);
  if (loaded == LoadResult::kTooLarge) MeshInputFail(input, "a file larger than the mesh file limit");
  if (input.failed || ReadMeshFile(input, contents) != 0) {
    if (log != nullptr) log("ERROR: %s is not a valid mesh file", outputPath);
    return 1;
  }
  const char* name = appendName != nullptr ? appendName : "";
  // The part table's name field is the format's: a longer name is cut to it.
  if (std::strlen(name) > static_cast<size_t>(kNameSize - 1) && log != nullptr) {
    log("WARNING: append name %s is longer than the %d characters of a part name; %.*s is used", name, kNameSize - 1,
        kNameSize - 1, name);
  }
  return WriteAppended(scene, outputPath, name, contents, log);
}

int MeshCheckFile(const unsigned char* data, uint64_t size, const char** problem) {
  MeshFileContents contents;
  MeshInput input;
  MeshInputInit(input, data, size);
  if (size > static_cast<uint64_t>(kMeshFileMaxSize)) MeshInputFail(input, "a file larger than the mesh file limit");
  const int result = input.failed || ReadMeshFile(input, contents) != 0 ? 1 : 0;
  if (problem != nullptr) *problem = result != 0 ? input.problem : nullptr;
  return result;
}
