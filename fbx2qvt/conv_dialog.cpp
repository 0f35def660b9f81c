#include "fbx2qvt/conv_dialog.h"

#include <cstring>

#include "core/scene.h"
#include "core/scene_setup.h"
#include "support/ini.h"

void ConvReadDialogFolders(const char* iniPath, char* inputFolder, char* outputFolder) {
  inputFolder[0] = '\0';
  outputFolder[0] = '\0';
  // IniReadString leaves the buffer untouched when the file or key is missing.
  IniReadString(iniPath, "input", "path", inputFolder, kPathSize);
  IniReadString(iniPath, "output", "path", outputFolder, kPathSize);
}

int ConvWriteDialogFolders(const char* iniPath, const char* inputFolder, const char* outputFolder) {
  if (IniWriteString(iniPath, "input", "path", inputFolder) != 0) return 1;
  if (IniWriteString(iniPath, "output", "path", outputFolder) != 0) return 1;
  return 0;
}

int ConvTakeChosenPath(const char* chosen, int fileOffset, char* path, char* folder) {
  // The file dialogs hold up to 511 characters; a path buffer holds 259. A
  // longer path cut to fit would name another file, so it is refused whole.
  const size_t length = std::strlen(chosen);
  if (length >= static_cast<size_t>(kPathSize)) return 1;
  if (fileOffset < 0 || static_cast<size_t>(fileOffset) > length) return 1;
  std::memcpy(path, chosen, length + 1);
  // The folder ends where the dialog says the file name begins: searching the
  // path for the name would stop early when a folder holds the same text
  // (C:\car.fbx.d\car.fbx).
  std::memcpy(folder, chosen, static_cast<size_t>(fileOffset));
  folder[fileOffset] = '\0';
  return 0;
}
