#include "fbx2qvt/conv_entry.h"

#include <cstdio>
#include <cstring>

#include "core/output_file.h"
#include "core/scene.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_dialog.h"
#include "fbx2qvt/conv_driver.h"
#include "fbx2qvt/conv_log.h"
#include "support/memory.h"

#ifndef QVT_CONV_DIALOG
#define QVT_CONV_DIALOG 0
#endif

namespace {

bool IsQuietSwitch(const char* argument) {
  return (argument[0] == '-') && (argument[1] == 'q' || argument[1] == 'Q') && argument[2] == '\0';
}

void PrintBannerAndUsage() {
  std::printf("%s\n", kConvBanner);
  std::printf("\n");
  std::printf("%s", kConvUsage);
  std::fflush(stdout);
}

}  // namespace

int ConvMain(int argc, char** argv) {
  if (argc < 2) {
#if QVT_CONV_DIALOG
    return ConvRunDialog();
#else
    PrintBannerAndUsage();
    std::printf("\nThe dialog mode (no arguments) is part of the Windows build.\n");
    std::fflush(stdout);
    return kConvExitUsage;
#endif
  }
  if (argc == 2) {
    PrintBannerAndUsage();
    return kConvExitUsage;
  }

  for (int i = 1; i < argc; ++i) {
    if (IsQuietSwitch(argv[i])) ConvSetQuiet(1);
  }
  if (!ConvIsQuiet()) {
    std::printf("%s\n", kConvBanner);
    std::printf("\n");
    std::fflush(stdout);
  }

  ExportOptions options;
  std::memset(&options, 0, sizeof(options));
  SceneInitCommandLineOptions(options);
  if (argc > 3) {
    // Cut to fit, the path would name another file.
    if (std::strlen(argv[3]) > sizeof(options.paramsFile) - 1) {
      ConvLogFailure("ERROR: the parameters file path is longer than %d characters: %s",
                     static_cast<int>(sizeof(options.paramsFile) - 1), argv[3]);
      return kConvExitFailed;
    }
    SceneCopyName(options.paramsFile, argv[3]);
  }

  // The last boundary of the failure model (support/memory.h): what the
  // conversion's own boundary does not cover (the parameters file).
  // The export run starts here: memory that runs out while the parameters
  // file is read fails the conversion too (its settings could be lost).
  OutputRunBegin();
  int result = 1;
  if (!MemRunCatching([&] { result = ConvRunConversion(argv[1], options, argv[2], ""); })) {
    OutputDiscardOpenFiles();
    if (options.hierarchySplit == 0 && OutputRunFilesPlaced() > 0) {
      // The output file was put in place: the conversion wrote what it was
      // asked to, whatever failed after it.
      result = 0;
    } else {
      ConvLogFailure("ERROR: out of memory during the conversion of %s", argv[1]);
      result = 1;
    }
  }
  OutputRunEnd();
  return result == 0 ? kConvExitSuccess : kConvExitFailed;
}
