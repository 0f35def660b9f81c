/*
 * Checks the indexed ini and configuration readers against the literal readers. Random files are
 * built from pieces chosen to hit edge cases and written to a scratch folder. Every lookup must
 * give the same return value and the same buffer text from both readers. Fixed seeds make each
 * run, and any failure, repeat exactly.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fuzz/literal_readers.h"
#include "support/config.h"
#include "support/ini.h"

namespace {

// A random file made of lines drawn from pieces, some of them joined.
std::string RandomFile(std::mt19937& random, const std::vector<std::string>& pieces, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // A line holds two joined pieces one time in three (1 + true = 2), otherwise one. One line in
    // four ends in "\r\n".
    const int joined = 1 + static_cast<int>(random() % 3 == 0);
    for (int j = 0; j < joined; ++j) text += pieces[random() % pieces.size()];
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  return text;
}

}  // namespace

// The indexed ini readers find what the literal scan of the file finds, key
// by key: first header of a section, first key in it, case, comments, long
// lines that read as two.
TEST(ReaderIndex, IniLookupsMatchTheLiteralScan) {
  const std::vector<std::string> pieces = {
      "[params]", "[Params] ; c", "[params]x", "  [other]", "[", "]", "[a]b]", "key=1", " KEY = two ;c", "key",
      "=v", "k2 = 3 = 4", ";comment", "", "\t", "x y=5", std::string(290, 'p') + "key=long", "[ params]"};
  const char* sections[] = {"params", "PARAMS", "other", "", "a]b", "a", "missing"};
  const char* keys[] = {"key", "KEY", "k2", "", "x y", "missing"};
  std::mt19937 random(42);
  ScratchDir dir;
  for (int round = 0; round < 40; ++round) {
    // Between 0 and 13 lines, so empty files are covered too.
    const std::string path = dir.Write("random.ini", RandomFile(random, pieces, static_cast<int>(random() % 14)));
    IniFile ini;
    ASSERT_EQ(0, IniOpen(&ini, path.c_str()));
    for (const char* section : sections) {
      for (const char* key : keys) {
        for (int size : {300, 3}) {
          // Buffers start as "untouched", so a reader that writes nothing must match the literal
          // one in leaving that text as it was. Size 3 forces every longer value to be cut.
          char expected[300] = "untouched", indexed[300] = "untouched", single[300] = "untouched";
          const int want = literal::IniRead(path.c_str(), section, key, expected, size);
          ASSERT_EQ(want, IniFindString(&ini, section, key, indexed, size)) << section << "/" << key;
          ASSERT_STREQ(expected, indexed) << section << "/" << key;
          // IniReadString takes the path rather than the IniFile opened above, and must agree as
          // well.
          ASSERT_EQ(want, IniReadString(path.c_str(), section, key, single, size));
          ASSERT_STREQ(expected, single);
        }
      }
    }
  }
}

// The same for the configuration reader: blocks, names, stray "}", depth and
// part limits, first occurrence.
TEST(ReaderIndex, ConfigLookupsMatchTheLiteralScan) {
  const std::vector<std::string> pieces = {
      "{", "}", " { ", "a", "A", "b", "", "k=1", "K = 2 ;c", "k=", "=3", "a/b", ";c", "x = y = z", "{}",
      std::string(120, 'n'), std::string(99, 'm'), std::string(99, 'm') + "=deep", std::string(1030, 'k') + "=w"};
  const std::string m99(99, 'm');
  // Paths with seven and eight levels of "a/", and with parts of 99 and 120 characters, match the
  // long pieces above and test how depth and part length are handled.
  const std::vector<std::string> paths = {"k", "a/k", "A/b/k", "a/a/k", "", "/", "a//k", "b/k", "a/b/k", "a/b",
                                          "/k", "a/a/a/a/a/a/a/k", "a/a/a/a/a/a/a/a/k", m99, "a/" + m99,
                                          "a/" + std::string(120, 'n') + "/k", "x"};
  std::mt19937 random(7);
  ScratchDir dir;
  for (int round = 0; round < 80; ++round) {
    const std::string path = dir.Write("random.cfg", RandomFile(random, pieces, static_cast<int>(random() % 24)));
    int handle = 0;
    ASSERT_EQ(0, CfgOpen(&handle, path.c_str()));
    for (const std::string& key : paths) {
      for (int size : {64, 2}) {
        char expected[64] = "untouched", indexed[64] = "untouched";
        const int want = literal::CfgRead(path.c_str(), key.c_str(), expected, size);
        // The key goes in as the argument of "%s" rather than as the format itself.
        ASSERT_EQ(want, CfgGetString(handle, indexed, size, "%s", key.c_str())) << key;
        ASSERT_STREQ(expected, indexed) << key;
      }
    }
    // Each round opens a new handle, so each is closed before the next file is written.
    CfgClose(handle);
  }
}
