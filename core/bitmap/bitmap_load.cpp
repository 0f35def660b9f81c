#include "core/bitmap/bitmap_load.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/config.h"
#include "support/file.h"
#include "support/image.h"
#include "support/md5.h"
#include "support/memory.h"

namespace {

// Values read from side files: a configuration line holds at most 1023
// characters, so a value is never cut; a name too long for a path then fails
// to form one instead of opening a shortened, different file.
constexpr int kValueMax = 1024;

constexpr int kBytesPerPixel = 4;

// The pieces of a path as the C runtime's path splitting gives them: folder =
// drive ("X:") and folders up to and including the last '/' or '\'; base =
// the file name up to its LAST '.'; extension = from that '.' on (with it).
// dir is the folder without the drive.
struct PathPieces {
  char folder[kPathSize];
  char dir[kPathSize];
  char base[kPathSize];
  char extension[kPathSize];
};

// False when the path is too long to be one of ours (kPathSize - 1 chars).
bool SplitPath(const char* path, PathPieces* out) {
  *out = PathPieces{};
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kPathSize)) return false;
  size_t driveEnd = (length >= 2 && path[1] == ':') ? 2 : 0;
  size_t nameStart = driveEnd;
  for (size_t k = driveEnd; k < length; ++k)
    if (path[k] == '/' || path[k] == '\\') nameStart = k + 1;
  size_t dot = length;
  for (size_t k = nameStart; k < length; ++k)
    if (path[k] == '.') dot = k;
  std::memcpy(out->folder, path, nameStart);
  std::memcpy(out->dir, path + driveEnd, nameStart - driveEnd);
  std::memcpy(out->base, path + nameStart, dot - nameStart);
  std::memcpy(out->extension, path + dot, length - dot);
  return true;
}

// printf into a path buffer; false when the result does not fit (the buffer
// then holds an empty string).
bool FormPath(char (&out)[kPathSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, sizeof out, format, args);
  va_end(args);
  if (n < 0 || n >= kPathSize) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// A side file of path: its folder, its base name and extension (".shd"...).
bool SideFilePath(char (&out)[kPathSize], const char* path, const char* extension) {
  PathPieces pieces;
  if (!SplitPath(path, &pieces)) return false;
  return FormPath(out, "%s%s%s", pieces.folder, pieces.base, extension);
}

// Copies a name into a record's name field, cut to fit.
void SetName(char (&field)[kNameSize], const char* name) {
  size_t length = std::strlen(name);
  if (length > static_cast<size_t>(kNameSize - 1)) length = kNameSize - 1;
  std::memcpy(field, name, length);
  std::memset(field + length, 0, kNameSize - length);
}

// Bytes of faces x width x height pixels, or -1 when that is no usable buffer
// size (a side below 1, or more than a signed 32-bit size can hold). Counted
// in 64 bits so that no product can wrap.
int64_t PixelBytes(int width, int height, int faces) {
  if (width < 1 || height < 1) return -1;
  const int64_t bytes = int64_t(width) * height * faces * kBytesPerPixel;
  return bytes > INT32_MAX ? -1 : bytes;
}

// An image opened header only; freed when it goes out of scope, so no return
// path can keep its file or pixels.
struct OpenImage {
  Image image = {};
  bool open = false;
  explicit OpenImage(const char* path) { open = ImageOpen(&image, path, 1) == 0; }
  ~OpenImage() { ImageFree(&image); }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
};

// Copies the whole image into dest (width x height pixels R, G, B, A), bottom
// row first or top row first. On failure the destination is zeroed again, so
// a damaged image never leaves undefined bytes behind.
bool CopyPixels(Image* image, uint8_t* dest, bool bottomUp) {
  if (ImageCopy(image, dest, 0, kImageLayoutRgba, bottomUp ? kImageCopyBottomUp : 0) == 0) return true;
  std::memset(dest, 0, static_cast<size_t>(int64_t(image->width) * image->height * kBytesPerPixel));
  return false;
}

// A new bottom-up R, G, B, A copy of the image, or null when it is too large,
// memory runs out or its pixels cannot be decoded.
uint8_t* CopyImage(Image* image) {
  const int64_t bytes = PixelBytes(image->width, image->height, 1);
  if (bytes < 0) return nullptr;
  auto* pixels = MemAllocZeroed<uint8_t>(bytes);
  if (!pixels) return nullptr;
  if (!CopyPixels(image, pixels, true)) {
    MemFree(pixels);
    return nullptr;
  }
  return pixels;
}

void DigestBytes(const uint8_t* bytes, int64_t count, uint8_t digest[16]) {
  Md5Context context;
  Md5Init(&context);
  if (count > 0) Md5Update(&context, bytes, static_cast<uint32_t>(count));
  Md5Final(digest, &context);
}

// MD5 of the fourth byte (alpha) of each of pixelCount pixels, in pixel order.
void DigestAlpha(const uint8_t* pixels, int64_t pixelCount, uint8_t digest[16]) {
  std::vector<uint8_t> alpha(static_cast<size_t>(pixelCount > 0 ? pixelCount : 0));
  for (size_t k = 0; k < alpha.size(); ++k) alpha[k] = pixels[k * kBytesPerPixel + 3];
  DigestBytes(alpha.data(), int64_t(alpha.size()), digest);
}

void DigestPixels(const uint8_t* pixels, int width, int height, bool alphaOnly, uint8_t digest[16]) {
  const int64_t count = int64_t(width) * height;
  if (alphaOnly)
    DigestAlpha(pixels, count, digest);
  else
    DigestBytes(pixels, count * kBytesPerPixel, digest);
}

bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

bool ContainsUpper(const char* text, const char* marker) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find(marker) != std::string::npos;
}

void FreeShaderMap(ShaderMap* map) {
  MemFree(map->pixels);
  for (int k = 0; k < map->frameCount; ++k) MemFree(map->frames[k].pixels);
  MemFree(map->frames);
  map->pixels = nullptr;
  map->frames = nullptr;
  map->frameCount = 0;
}

void FreeShaderContents(ShaderBlock* block) {
  FreeShaderMap(&block->reflectionMap);
  FreeShaderMap(&block->specularMap);
  FreeShaderMap(&block->bumpMap);
  MemFree(block->envMapPixels);
  block->envMapPixels = nullptr;
}

void FreeFrames(BitmapFrame* frames, int count) {
  for (int k = 0; k < count; ++k) MemFree(frames[k].pixels);
  MemFree(frames);
}

// Loads a reflection, specular or bump map: the image named by value (in
// folder), then its frames "<section>/frame%d/map", d from 1, up to the first
// key that is missing or image that does not open or differs in size, at
// most kBitmapMaxFrames. alphaOnly: digests of the alpha bytes only.
// Returns false, map untouched, when the map's own image cannot be used.
bool LoadShaderMap(int cfg, const char* folder, const char* value, const char* section, bool alphaOnly,
                   ShaderMap* map) {
  char path[kPathSize];
  PathPieces valuePieces;
  if (!FormPath(path, "%s%s", folder, value) || !SplitPath(value, &valuePieces)) return false;
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  {
    OpenImage image(path);
    if (!image.open) return false;
    pixels = CopyImage(&image.image);
    if (!pixels) return false;
    width = image.image.width;
    height = image.image.height;
  }
  SetName(map->name, valuePieces.base);
  map->width = width;
  map->height = height;
  map->pixels = pixels;
  DigestPixels(pixels, width, height, alphaOnly, map->digest);

  std::vector<ShaderMapFrame> frames;
  for (int d = 1; d <= kBitmapMaxFrames; ++d) {
    char frameValue[kValueMax];
    char framePath[kPathSize];
    if (CfgGetString(cfg, frameValue, sizeof frameValue, "%s/frame%d/map", section, d) != 0) break;
    if (!FormPath(framePath, "%s%s", folder, frameValue)) break;
    OpenImage frame(framePath);
    if (!frame.open || frame.image.width != width || frame.image.height != height) break;
    ShaderMapFrame entry = {};
    entry.pixels = CopyImage(&frame.image);
    if (!entry.pixels) break;
    DigestPixels(entry.pixels, width, height, alphaOnly, entry.digest);
    frames.push_back(entry);
  }
  if (!frames.empty()) {
    auto* array = MemDuplicate(frames.data(), int64_t(frames.size()));
    if (array) {
      map->frames = array;
      map->frameCount = static_cast<int>(frames.size());
    } else {
      for (ShaderMapFrame& f : frames) MemFree(f.pixels);
    }
  }
  return true;
}

// The environment map named by value: six faces "<folder><dir><base><suffix>
// <extension>" (a drive in value is dropped), copied top row first into one
// buffer. The "_right" face fixes the size; a later face of another size, or
// any face that opens when "_right" did not, ends the faces and clears keep.
// Faces that do not open stay zero.
void LoadEnvironmentMap(const char* folder, const char* value, ShaderBlock* block, bool* keep) {
  static const char* const kFaces[6] = {"_right", "_left", "_top", "_bottom", "_front", "_back"};
  PathPieces pieces;
  const bool named = SplitPath(value, &pieces);  // a value too long for a path names no face
  SetName(block->envMapName, pieces.base);
  int64_t faceBytes = 0;
  for (int face = 0; named && face < 6; ++face) {
    char path[kPathSize];
    if (!FormPath(path, "%s%s%s%s%s", folder, pieces.dir, pieces.base, kFaces[face], pieces.extension)) continue;
    OpenImage image(path);
    if (!image.open) continue;
    if (face == 0) {
      // The whole six-face buffer must be a usable size; otherwise the face
      // counts as not opened.
      if (PixelBytes(image.image.width, image.image.height, 6) < 0) continue;
      faceBytes = PixelBytes(image.image.width, image.image.height, 1);
      block->envMapPixels = MemAllocZeroed<uint8_t>(faceBytes * 6);
      if (!block->envMapPixels) continue;
      block->envMapWidth = image.image.width;
      block->envMapHeight = image.image.height;
    } else if (!block->envMapPixels || image.image.width != block->envMapWidth ||
               image.image.height != block->envMapHeight) {
      *keep = false;
      break;
    }
    CopyPixels(&image.image, block->envMapPixels + faceBytes * face, false);
  }
  DigestBytes(block->envMapPixels, block->envMapPixels ? faceBytes * 6 : 0, block->envMapDigest);
}

// The path of the .txt frame list's next white-space-separated name. A name
// longer than a path is consumed whole and reported as such (overlong), so it
// can neither overrun the buffer nor be opened shortened.
bool NextToken(FILE* file, char (&token)[kPathSize], bool* overlong) {
  auto isBlank = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  int c;
  do c = std::fgetc(file);
  while (c != EOF && isBlank(c));
  if (c == EOF) return false;
  size_t length = 0;
  *overlong = false;
  for (; c != EOF && !isBlank(c); c = std::fgetc(file)) {
    if (length + 1 < sizeof token)
      token[length++] = static_cast<char>(c);
    else
      *overlong = true;
  }
  token[length] = '\0';
  return true;
}

}  // namespace

int BitmapLoad(Bitmap* bitmap, const char* path) {
  // The frames and side files are read with the C++ library's strings:
  // memory that runs out there (std::bad_alloc) leaves the record holding
  // nothing, as a load that fails, for the caller counts it only once loaded.
  try {
    const int result = BitmapLoadImage(bitmap, path);
    if (result != 0) return result;
    BitmapLoadShader(&bitmap->shader, path);
    BitmapLoadLayers(&bitmap->layerCount, &bitmap->layers, path);
    BitmapLoadFlags(bitmap, path);
  } catch (...) {
    BitmapFree(bitmap);
    throw;
  }
  return 0;
}

void BitmapNameOfPath(char (&name)[kNameSize], const char* path) {
  PathPieces pieces;
  if (!path || !SplitPath(path, &pieces)) {
    SetName(name, "");
    return;
  }
  SetName(name, pieces.base);
}

int BitmapLoadImage(Bitmap* bitmap, const char* path) {
  PathPieces pieces;
  if (!SplitPath(path, &pieces)) return 1;
  // Memory that runs out while the image is read (the checked path, or a C
  // library's own: the file's stream, zlib in a package, libjpeg) is counted
  // there; a load that fails with it is told apart by the count.
  const uint64_t failuresBefore = MemFailureCount();
  const auto failed = [&] { return MemFailureCount() != failuresBefore ? 3 : 1; };
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  {
    OpenImage image(path);
    if (!image.open) return failed();
    width = image.image.width;
    height = image.image.height;
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
      SetName(bitmap->name, pieces.base);
      return 2;
    }
    // A copy that fails (too large, no memory, pixel data that does not
    // decode) fails the load: the record keeps nothing.
    pixels = CopyImage(&image.image);
    if (!pixels) return failed();
  }
  SetName(bitmap->name, pieces.base);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels = pixels;
  DigestPixels(pixels, width, height, false, bitmap->digest);
  BitmapLoadFrames(bitmap, pieces.folder, pieces.base);
  return 0;
}

int BitmapLoadFrames(Bitmap* bitmap, const char* folder, const char* baseName) {
  char listPath[kPathSize];
  if (!FormPath(listPath, "%s%s.txt", folder, baseName)) return 0;
  // A folder, pipe or device named like the list counts as no list.
  FILE* list = FileOpenRegular(listPath, nullptr);
  if (!list) return 0;
  std::vector<BitmapFrame> frames;
  char name[kPathSize];
  bool overlong = false;
  // Reading stops at the end of the names: a list ending in blanks or a line
  // break adds no frame of its own.
  while (frames.size() < static_cast<size_t>(kBitmapMaxFrames) && NextToken(list, name, &overlong)) {
    char framePath[kPathSize];
    if (overlong || !FormPath(framePath, "%s%s", folder, name)) continue;
    OpenImage frame(framePath);
    if (!frame.open || frame.image.width != bitmap->width || frame.image.height != bitmap->height) continue;
    BitmapFrame entry = {};
    entry.pixels = CopyImage(&frame.image);
    if (!entry.pixels) continue;
    DigestPixels(entry.pixels, bitmap->width, bitmap->height, false, entry.digest);
    frames.push_back(entry);
  }
  std::fclose(list);
  if (frames.empty()) return 0;
  auto* array = MemDuplicate(frames.data(), int64_t(frames.size()));
  if (!array) {
    for (BitmapFrame& f : frames) MemFree(f.pixels);
    return 0;
  }
  bitmap->frames = array;
  bitmap->frameCount = static_cast<int>(frames.size());
  return 0;
}

// Which parts make a block worth keeping ("keep"): the specular shininess, a
// bump map whose image opened, emission, or all three reflection factors with
// no environment face of a mismatched size. The alpha mask alone, or a
// reflection map without all three factors, keeps nothing. The environment
// map is only looked at when "reflection/factormin" is present.
int BitmapLoadShader(ShaderBlock** block, const char* imagePath) {
  char shaderPath[kPathSize];
  PathPieces pieces;
  if (!SideFilePath(shaderPath, imagePath, ".shd") || !SplitPath(imagePath, &pieces)) return 1;
  int cfg = 0;
  if (CfgOpen(&cfg, shaderPath) != 0) return 1;

  ShaderBlock loaded = {};
  bool keep = false;
  char value[kValueMax];
  if (CfgGetFloat(cfg, &loaded.reflectionFactorMin, "reflection/factormin") == 0) {
    loaded.flags |= kShaderReflectionFactors;
    const bool hasMax = CfgGetFloat(cfg, &loaded.reflectionFactorMax, "reflection/factormax") == 0;
    const bool hasExp = CfgGetFloat(cfg, &loaded.reflectionFactorExp, "reflection/factorexp") == 0;
    keep = hasMax && hasExp;
    if (CfgGetString(cfg, value, sizeof value, "reflection/map") == 0) {
      loaded.flags |= kShaderReflectionMap;
      LoadShaderMap(cfg, pieces.folder, value, "reflection", true, &loaded.reflectionMap);
    }
    if (CfgGetString(cfg, value, sizeof value, "reflection/envmap") == 0) {
      int additive = 0;
      CfgGetInt(cfg, &additive, "reflection/envmap_add");
      loaded.flags |= additive != 0 ? kShaderEnvMapAdd : kShaderEnvMap;
      LoadEnvironmentMap(pieces.folder, value, &loaded, &keep);
    }
  }
  if (CfgGetFloat(cfg, &loaded.specularShininess, "specular/shininess") == 0) {
    loaded.flags |= kShaderSpecularShininess;
    keep = true;
    if (CfgGetString(cfg, value, sizeof value, "specular/map") == 0) {
      loaded.flags |= kShaderSpecularMap;
      LoadShaderMap(cfg, pieces.folder, value, "specular", true, &loaded.specularMap);
    }
  }
  if (CfgGetString(cfg, value, sizeof value, "bump/map") == 0) {
    loaded.flags |= kShaderBumpMap;
    if (LoadShaderMap(cfg, pieces.folder, value, "bump", false, &loaded.bumpMap)) {
      if (CfgGetFloat(cfg, &loaded.bumpRepetitions, "bump/repetitions") != 0) loaded.bumpRepetitions = 1.0f;
      keep = true;
    }
  }
  if (CfgGetFloat(cfg, &loaded.emission[0], "emission/red") == 0) {
    loaded.flags |= kShaderEmission;
    CfgGetFloat(cfg, &loaded.emission[1], "emission/green");
    CfgGetFloat(cfg, &loaded.emission[2], "emission/blue");
    keep = true;
  }
  if (CfgGetString(cfg, value, sizeof value, "alphamask") == 0) loaded.flags |= kShaderAlphaMask;
  CfgClose(cfg);

  ShaderBlock* kept = keep ? MemDuplicate(&loaded, 1) : nullptr;
  if (!kept) {
    FreeShaderContents(&loaded);
    return 0;
  }
  *block = kept;
  return 0;
}

int BitmapLoadLayers(int* count, TextureLayer** layers, const char* path) {
  *count = 0;
  *layers = nullptr;
  char layerFile[kPathSize];
  PathPieces pieces;
  if (!SideFilePath(layerFile, path, ".lyr") || !SplitPath(path, &pieces)) return 1;
  int cfg = 0;
  if (CfgOpen(&cfg, layerFile) != 0) return 1;

  int layerCount = 0;
  CfgGetInt(cfg, &layerCount, "numlayers");
  // A negative count reads as none; so does one beyond the limit, which only
  // a damaged file declares (each layer may hold an image and its frames).
  if (layerCount < 0 || layerCount > kBitmapMaxLayers) layerCount = 0;
  auto* array = MemAllocZeroed<TextureLayer>(layerCount);
  if (!array) layerCount = 0;

  for (int k = 1; k <= layerCount; ++k) {
    TextureLayer& layer = array[k - 1];
    for (int c = 0; c < 3; ++c) layer.material.color1[c] = layer.material.color2[c] = 1.0f;

    char value[kValueMax];
    CfgGetString(cfg, value, sizeof value, "layer%d/map", k);
    char layerPath[kPathSize];
    const bool pathFits = FormPath(layerPath, "%s%s", pieces.folder, value);
    if (pathFits && !ContainsUpper(value, "NOBASE_")) {
      OpenImage image(layerPath);
      if (image.open) {
        layer.pixels = CopyImage(&image.image);
        if (layer.pixels) {
          layer.width = image.image.width;
          layer.height = image.image.height;
          DigestPixels(layer.pixels, layer.width, layer.height, false, layer.digest);
        }
      }
    }

    int frameCount = 0;
    CfgGetInt(cfg, &frameCount, "layer%d/numframes", k);
    // Every frame holds the layer's pixels, also one that does not open: a
    // count beyond the limit is refused rather than filled.
    if (frameCount < 0 || frameCount > kBitmapMaxFrames) frameCount = 0;
    layer.frames = MemAllocZeroed<BitmapFrame>(frameCount);
    if (!layer.frames) frameCount = 0;
    layer.frameCount = frameCount;
    // Every frame holds exactly the layer's width x height pixels. A layer
    // without an image of its own takes its size from the first frame that
    // opens; a frame of another size, or one that does not open or decode,
    // gets zero pixels, filled in once the size is known.
    for (int j = 0; j < frameCount; ++j) {
      char frameValue[kValueMax];
      char framePath[kPathSize];
      CfgGetString(cfg, frameValue, sizeof frameValue, "layer%d/frame%d", k, j);
      if (!FormPath(framePath, "%s%s", pieces.folder, frameValue)) continue;
      OpenImage frame(framePath);
      if (!frame.open) continue;
      if (!layer.pixels && layer.width == 0 && layer.height == 0 &&
          PixelBytes(frame.image.width, frame.image.height, 1) >= 0) {
        layer.width = frame.image.width;
        layer.height = frame.image.height;
      }
      if (frame.image.width == layer.width && frame.image.height == layer.height)
        layer.frames[j].pixels = CopyImage(&frame.image);
    }
    for (int j = 0; j < layer.frameCount; ++j) {
      BitmapFrame& entry = layer.frames[j];
      // A layer that never got a size has nothing to hold: its frames keep
      // no pixels.
      const int64_t bytes = layer.width > 0 ? PixelBytes(layer.width, layer.height, 1) : 0;
      if (!entry.pixels && bytes > 0) {
        entry.pixels = MemAllocZeroed<uint8_t>(bytes);
        if (!entry.pixels) {
          // Out of memory: the layer keeps the frames before this one.
          for (int rest = j + 1; rest < layer.frameCount; ++rest) MemFree(layer.frames[rest].pixels);
          layer.frameCount = j;
          break;
        }
      }
      DigestPixels(entry.pixels, layer.width, layer.height, false, entry.digest);
    }

    // The layer's .shd lies next to the name given, also for a layer
    // without an image of its own.
    if (pathFits) BitmapLoadShader(&layer.shader, layerPath);
  }
  CfgClose(cfg);
  *count = layerCount;
  *layers = array;
  return 0;
}

int BitmapLoadFlags(Bitmap* bitmap, const char* path) {
  char flagPath[kPathSize];
  if (!SideFilePath(flagPath, path, ".flg")) return 1;
  int cfg = 0;
  if (CfgOpen(&cfg, flagPath) != 0) return 1;
  static const struct {
    const char* key;
    uint32_t flag;
  } kKeys[] = {{"nocompress", kBitmapNoCompression}, {"clampu", kBitmapClampU}, {"clampv", kBitmapClampV}};
  for (const auto& key : kKeys) {
    int value = 0;
    CfgGetInt(cfg, &value, "%s", key.key);
    if (value != 0) bitmap->flags |= key.flag;
  }
  CfgClose(cfg);
  return 0;
}

void BitmapFreeShader(ShaderBlock* block) {
  if (!block) return;
  FreeShaderContents(block);
  MemFree(block);
}

void BitmapFree(Bitmap* bitmap) {
  MemFree(bitmap->pixels);
  bitmap->pixels = nullptr;
  FreeFrames(bitmap->frames, bitmap->frameCount);
  bitmap->frames = nullptr;
  bitmap->frameCount = 0;
  BitmapFreeShader(bitmap->shader);
  bitmap->shader = nullptr;
  for (int k = 0; k < bitmap->layerCount; ++k) {
    TextureLayer& layer = bitmap->layers[k];
    MemFree(layer.pixels);
    FreeFrames(layer.frames, layer.frameCount);
    BitmapFreeShader(layer.shader);
  }
  MemFree(bitmap->layers);
  bitmap->layers = nullptr;
  bitmap->layerCount = 0;
}
