// Block configuration files and the readers built on them: the lights file,
// the animation weights of the animation configuration file, and the bitmap
// side files .shd (shader), .lyr (layers), .flg (flags) and the .txt frame
// list, all given the same input.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/anim/anim.h"
#include "core/bitmap/bitmap_load.h"
#include "core/export/core_entry.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/literal_readers.h"
#include "support/config.h"
#include "support/memory.h"

namespace {

// A 64 x 64 run-length TGA of one colour that the side files may name as
// "big.tga": a few frames or layers of it pass the pixel budget of the
// small-threshold build.
void WriteBigTexture() {
  std::string tga(18, '\0');
  tga[2] = 10;
  tga[12] = 64;
  tga[14] = 64;
  tga[16] = 32;
  for (int packet = 0; packet < 64 * 64 / 128; ++packet) tga += std::string("\xff\x10\x20\x30\x40", 5);
  FuzzWriteFile("big.tga", reinterpret_cast<const uint8_t*>(tga.data()), tga.size());
}

// A 4 x 4 TGA that the side files may name as "tex.tga".
void WriteTexture() {
  uint8_t tga[18 + 4 * 4 * 4] = {};
  tga[2] = 2;
  tga[12] = 4;
  tga[14] = 4;
  tga[16] = 32;
  for (size_t i = 18; i < sizeof tga; ++i) tga[i] = static_cast<uint8_t>(i * 7);
  FuzzWriteFile("tex.tga", tga, sizeof tga);
}

void NoLog(const char*, ...) {}

// Formats each message as a log sink would, and drops it.
void FormatLog(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

void ReadGeneric(const std::string& path) {
  int handle = 0;
  if (CfgOpen(&handle, path.c_str()) != 0) return;
  char text[1024];
  int number = 0;
  float real = 0;
  int numbers[4];
  float reals[4];
  CfgGetString(handle, text, sizeof text, "num_lights");
  CfgGetInt(handle, &number, "num_animations");
  for (int i = 0; i < 3; ++i) {
    CfgGetInt(handle, &number, "light%d/type", i);
    CfgGetFloat(handle, &real, "light%d/spot/innerangle", i);
    CfgGetString(handle, text, sizeof text, "animation%d/name", i);
  }
  CfgGetIntList(handle, numbers, 4, "a/b/c/d/e/f/g/h");
  CfgGetFloatList(handle, reals, 4, "reflection/factormin");
  CfgGetString(handle, text, 8, "a");

  // The indexed lookups find what a literal scan of the file finds.
  const char* paths[] = {"num_lights", "light0/type", "light1/spot/innerangle", "a", "a/b", "a/b/c/d/e/f/g/h",
                         "a//b", "", "/", "animation0/Bip01 Spine"};
  for (const char* key : paths) {
    char expected[1024] = "", indexed[1024] = "";
    const int want = literal::CfgRead(path.c_str(), key, expected, sizeof expected);
    if (CfgGetString(handle, indexed, sizeof indexed, "%s", key) != want || std::strcmp(expected, indexed) != 0)
      FuzzFail("configuration key %s: the index finds \"%s\", the literal scan \"%s\"", key, indexed, expected);
  }
  CfgClose(handle);
}

void ReadWeights(const std::string& path) {
  constexpr int kObjects = 3;
  constexpr int kAnimations = 2;
  ExportObject objects[kObjects];
  std::memset(objects, 0, sizeof objects);
  int children[kObjects] = {1, 2, 0};  // 0 -> 1 -> 2 -> 0: a loop the walk must survive
  float weights[kObjects][kAnimations] = {};
  const char* names[kObjects] = {"root", "Child", "Bip01 Spine"};
  for (int i = 0; i < kObjects; ++i) {
    std::strcpy(objects[i].name, names[i]);
    objects[i].childCount = 1;
    objects[i].children = &children[i];
    objects[i].weights = weights[i];
  }
  Animation animations[kAnimations];
  std::memset(animations, 0, sizeof animations);
  std::strcpy(animations[0].name, "walk");
  std::strcpy(animations[1].name, "animation0");
  AnimReadWeights(path.c_str(), kObjects, objects, kAnimations, animations);
}

}  // namespace

QVT_FUZZ_TARGET(FuzzConfig) {
  WriteTexture();
  WriteBigTexture();
  const std::string path = FuzzWriteFile("input.cfg", data, size);
  ReadGeneric(path);

  ExportOptions options;
  std::memset(&options, 0, sizeof options);
  std::strcpy(options.lightsFile, path.c_str());
  options.lightDirection = Vec3{1, 1, 1};
  CoreLoadLights(options, NoLog);

  ReadWeights(path);

  // The side files of tex.tga.
  for (const char* extension : {"shd", "lyr", "flg", "txt"})
    FuzzWriteFile((std::string("tex.") + extension).c_str(), data, size);
  const std::string texture = FuzzScratchFolder() + "tex.tga";
  ShaderBlock* shader = nullptr;
  BitmapLoadShader(&shader, texture.c_str());
  BitmapFreeShader(shader);
  int layerCount = 0;
  TextureLayer* layers = nullptr;
  if (BitmapLoadLayers(&layerCount, &layers, texture.c_str()) == 0) {
    Bitmap holder;
    std::memset(&holder, 0, sizeof holder);
    holder.layerCount = layerCount;
    holder.layers = layers;
    BitmapFree(&holder);
  }
  Bitmap bitmap;
  std::memset(&bitmap, 0, sizeof bitmap);
  if (BitmapLoad(&bitmap, texture.c_str()) == 0) BitmapFree(&bitmap);
  // Twice in one session: the second load gets what the first left of the
  // budget, and its messages are formatted.
  BitmapLoadSession session(FormatLog);
  for (int k = 0; k < 2; ++k) {
    std::memset(&bitmap, 0, sizeof bitmap);
    if (BitmapLoad(&bitmap, texture.c_str(), session) == 0) BitmapFree(&bitmap);
  }
  FuzzClearScratch();
  return 0;
}
