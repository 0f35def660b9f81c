// Ini files: the parameters file and the dialog settings, read key by key,
// then one key written back into the file (which reads it whole again).
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/literal_readers.h"
#include "support/ini.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

QVT_FUZZ_TARGET(FuzzIni) {
  const std::string path = FuzzWriteFile("input.ini", data, size);
  char text[300];
  float real = 0;
  int number = 0;
  IniReadString(path.c_str(), "params", "outfilename", text, sizeof text);
  IniReadString(path.c_str(), "params", "appendname", text, 4);
  IniReadInt(path.c_str(), "params", "type", &number);
  IniReadFloat(path.c_str(), "params", "scale", &real);
  IniReadInt(path.c_str(), "Hierarchy", "Split", &number);
  IniReadString(path.c_str(), "animation", "config", text, sizeof text);
  IniReadString(path.c_str(), "input", "path", text, sizeof text);

  // The indexed lookups find what a literal scan of the file finds.
  IniFile ini;
  if (IniOpen(&ini, path.c_str()) == 0) {
    const char* sections[] = {"params", "Hierarchy", "animation", "input", "a]b", ""};
    const char* keys[] = {"type", "outfilename", "Split", "config", "path", "", "a b"};
    for (const char* section : sections) {
      for (const char* key : keys) {
        char expected[300] = "", indexed[300] = "";
        const int want = literal::IniRead(path.c_str(), section, key, expected, sizeof expected);
        if (IniFindString(&ini, section, key, indexed, sizeof indexed) != want || std::strcmp(expected, indexed) != 0)
          FuzzFail("ini key [%s] %s: the index finds \"%s\", the literal scan \"%s\"", section, key, indexed, expected);
        // The whole-value lookup finds the same key and value, whole or not.
        std::string value;
        const int whole = IniFindValue(&ini, section, key, value);
        if ((whole == 1) != (want == 1) || (whole != 1 && value.c_str() != std::string(indexed)))
          FuzzFail("ini key [%s] %s: the whole-value lookup gives %d \"%s\"", section, key, whole, value.c_str());
      }
    }
  }
  IniClose(&ini);

  // The writer keeps the rest of the file; written, the key reads back, and
  // writing it again changes nothing.
  if (IniWriteString(path.c_str(), "output", "path", "C:/data/") == 0) {
    char back[300] = "";
    if (IniReadString(path.c_str(), "output", "path", back, sizeof back) != 0 || std::strcmp(back, "C:/data/") != 0)
      FuzzFail("a key written into the ini file reads back as \"%s\"", back);
    const std::string once = ReadAll(path);
    if (IniWriteString(path.c_str(), "output", "path", "C:/data/") != 0 || ReadAll(path) != once)
      FuzzFail("writing the same ini key twice gave another file than writing it once");
  }
  FuzzClearScratch();
  return 0;
}
