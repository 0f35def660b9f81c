// The fuzz targets: one per reader of outside files. Each target is a
// function that takes the bytes of one input, hands them to its reader the
// way the program would and returns 0; it never judges the result, only the
// reader's behaviour does (a crash, a sanitizer report, a hang, a leak or an
// allocation beyond the limits).
//
// Built two ways:
// - with QVT_LIBFUZZER (clang, -fsanitize=fuzzer, CMake option QVT_FUZZ),
//   each target source becomes a program of its own whose
//   LLVMFuzzerTestOneInput calls the target (scripts/fuzz.sh runs them);
// - without it, the targets are plain functions that the ordinary tests call
//   over the kept inputs (tests/fuzz), so that every input that once broke a
//   reader runs in every build, sanitizers included.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(QVT_LIBFUZZER)
#define QVT_FUZZ_TARGET(name)                                                     \
  int name(const uint8_t* data, size_t size);                                     \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {       \
    return name(data, size);                                                      \
  }                                                                               \
  int name(const uint8_t* data, size_t size)
#else
#define QVT_FUZZ_TARGET(name) int name(const uint8_t* data, size_t size)
#endif

// The targets, by the name of their folder of inputs (fuzz/seeds/<name>,
// tests/data/fuzz/<name>) and of their program (fuzz_<name>).
int FuzzFbxDocument(const uint8_t* data, size_t size);   // fbx_document
int FuzzFbxScene(const uint8_t* data, size_t size);      // fbx_scene
int FuzzImageTga(const uint8_t* data, size_t size);      // image_tga
int FuzzImageBmp(const uint8_t* data, size_t size);      // image_bmp
int FuzzImageJpeg(const uint8_t* data, size_t size);     // image_jpeg
int FuzzImageDds(const uint8_t* data, size_t size);      // image_dds
int FuzzPackage(const uint8_t* data, size_t size);       // package
int FuzzConfig(const uint8_t* data, size_t size);        // config
int FuzzIni(const uint8_t* data, size_t size);           // ini
int FuzzMeshAppend(const uint8_t* data, size_t size);    // mesh_append
int FuzzInflate(const uint8_t* data, size_t size);       // inflate

struct FuzzTargetEntry {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};
// Every target, in the order above.
extern const FuzzTargetEntry kFuzzTargets[];
extern const int kFuzzTargetCount;
