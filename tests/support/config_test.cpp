/*
 * Exercises the block-structured config reader through files written to a scratch directory. Each
 * test opens a file with CfgOpen to get a handle and looks up slash-separated key paths, given as
 * printf-style formats, through the string, number and list getters. It then releases the slot
 * with CfgClose. Other tests cover the fixed table of handle slots, and the blank-skipping
 * helpers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/locale_util.h"
#include "common/scratch_dir.h"
#include "support/config.h"

namespace {

// One file, one key path: the expected result and value text.
struct LookupCase {
  // result is 0 when the path is found and 1 when not. value is what the buffer must hold
  // afterwards, empty on a miss even though the buffer starts filled.
  const char* what;
  const char* content;
  const char* path;
  int result;
  const char* value;
};

// Mixes LF and CR LF lines, tabs around the equals sign, an inline ';' comment and a block nested
// inside another, so one text serves many lookups.
const char kLights[] =
    "num_lights = 2 ; two of them\n"
    "light0\n"
    "{\n"
    "  type = 1\n"
    "  spot\n"
    "  {\n"
    "    innerangle = 30\n"
    "  }\n"
    "}\n"
    "light1\r\n"
    "{\r\n"
    "\ttype\t=\t2\t\r\n"
    "}\r\n";

TEST(Config, Lookups) {
  // The cases show how a '{' line opens the block named by the line before it. A key line in
  // between is passed over, but a blank or comment line takes the name's place, which is also how
  // "/k" finds a block with an empty name. Repeated blocks are each searched, and the first match
  // in the file wins.
  const LookupCase cases[] = {
      {"top-level key", kLights, "num_lights", 0, "2"},
      {"key in a block", kLights, "light0/type", 0, "1"},
      {"nested block", kLights, "light0/spot/innerangle", 0, "30"},
      {"second block, CR LF and tabs", kLights, "light1/type", 0, "2"},
      {"names and keys ignore case", kLights, "LIGHT0/Spot/InnerAngle", 0, "30"},
      {"key of a deeper block is passed over", kLights, "light0/innerangle", 1, ""},
      {"block key is not top-level", kLights, "type", 1, ""},
      {"missing block", kLights, "light2/type", 1, ""},
      {"block name is no key", kLights, "light0", 1, ""},
      {"Reflection/FactorMin", "REFLECTION\n{\nfactormin=0.25\n}\n", "Reflection/FactorMin", 0, "0.25"},
      {"blank line between name and brace", "blk\n\n{\nk = 1\n}\n", "blk/k", 1, ""},
      {"comment line between name and brace", "blk\n; note\n{\nk = 1\n}\n", "blk/k", 1, ""},
      {"key line between name and brace", "blk\nother = 5\n{\nk = 1\n}\n", "blk/k", 0, "1"},
      {"a/b with b only in a/x", "a\n{\nx\n{\nb = 1\n}\n}\n", "a/b", 1, ""},
      {"a/b directly in a", "a\n{\nx\n{\nb = 1\n}\nb = 2\n}\n", "a/b", 0, "2"},
      {"same block twice, key in both", "a\n{\nk = 1\n}\na\n{\nk = 2\nm = 3\n}\n", "a/k", 0, "1"},
      {"same block twice, key in the second", "a\n{\nk = 1\n}\na\n{\nk = 2\nm = 3\n}\n", "a/m", 0, "3"},
      {"first occurrence wins", "k = 1\nk = 2\n", "k", 0, "1"},
      {"value keeps further equals signs", "expr = a=b = c\n", "expr", 0, "a=b = c"},
      {"value after comment cut", "num = 3 ; three\n", "num", 0, "3"},
      {"empty value", "k =   \n", "k", 0, ""},
      {"brace after a name on one line is a name", "a {\nk = 1\n}\n", "a {/k", 1, ""},
      {"stray closing brace is ignored", "}\n}\nk = 1\na\n{\nm = 2\n}\n", "a/m", 0, "2"},
      {"stray closing brace before a key", "}\nk = 1\n", "k", 0, "1"},
      {"unclosed block", "a\n{\nk = 1\n", "a/k", 0, "1"},
      {"empty file", "", "k", 1, ""},
      {"no newline at the end", "k = 7", "k", 0, "7"},
      {"more than 8 parts", "k = 1\n", "a/b/c/d/e/f/g/h/k", 1, ""},
      {"part of 100 characters", "k = 1\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/k", 1, ""},
      {"empty path part", "\n{\nk = 1\n}\n", "/k", 0, "1"},
  };
  // Each case rewrites the same file name and closes its handle, so every case reuses the first
  // free slot.
  ScratchDir dir;
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    int handle = 0;
    ASSERT_EQ(CfgOpen(&handle, dir.Write("test.cfg", c.content).c_str()), 0);
    // The "untouched" filler shows that a miss clears the buffer instead of leaving it.
    char value[256] = "untouched";
    // The path goes in through "%s", so the getter's formatting step is part of every lookup.
    EXPECT_EQ(CfgGetString(handle, value, sizeof value, "%s", c.path), c.result);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(CfgClose(handle), 0);
  }
}

// A 3000-character block name and a 2000-character value must not shift later parsing: the block
// named b is still found after them.
TEST(Config, LongLinesAndNamesDoNotDisturbLookups) {
  std::string longName(3000, 'n');
  std::string content = longName + "\n{\nk = 1\n}\nb\n{\nk = 2\n}\nlong = " + std::string(2000, 'v') + "\n";
  ScratchDir dir;
  int handle = 0;
  ASSERT_EQ(CfgOpen(&handle, dir.Write("long.cfg", content).c_str()), 0);
  char value[64];
  EXPECT_EQ(CfgGetString(handle, value, sizeof value, "b/k"), 0);
  EXPECT_STREQ(value, "2");
  // A value is cut to the caller's buffer.
  EXPECT_EQ(CfgGetString(handle, value, sizeof value, "long"), 0);
  // 63 characters fill a 64-byte buffer with room for the terminator; small[4] likewise receives
  // 3.
  EXPECT_EQ(std::string(value), std::string(63, 'v'));
  char small[4];
  EXPECT_EQ(CfgGetString(handle, small, sizeof small, "long"), 0);
  EXPECT_STREQ(small, "vvv");
  // A formatted path longer than 111 characters is never found.
  EXPECT_EQ(CfgGetString(handle, value, sizeof value, "%s/k", std::string(200, 'b').c_str()), 1);
  EXPECT_STREQ(value, "");
  int number = 5;
  // A failed number lookup writes 0, replacing the 5.
  EXPECT_EQ(CfgGetInt(handle, &number, "%s", std::string(200, 'b').c_str()), 1);
  EXPECT_EQ(number, 0);
  CfgClose(handle);
}

// The key always exists here, so result is always 0. The numbers come from the value's leading
// numeric text: "abc" and "" give 0, "0,5" stops at the comma, and "1e3" gives 1 as an int but
// 1000 as a float. An int too large clamps to 2147483647.
struct NumberCase {
  const char* value;
  int result;
  int asInt;
  float asFloat;
};

TEST(Config, Numbers) {
  const NumberCase cases[] = {
      {"5, 7", 0, 5, 5.0f},
      {"  -12abc", 0, -12, -12.0f},
      {"abc", 0, 0, 0.0f},
      {"0,5", 0, 0, 0.0f},
      {"2.5", 0, 2, 2.5f},
      {"+3", 0, 3, 3.0f},
      {"1e3", 0, 1, 1000.0f},
      {"99999999999", 0, 2147483647, 1e11f},
      {"", 0, 0, 0.0f},
  };
  ScratchDir dir;
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.value);
    int handle = 0;
    ASSERT_EQ(CfgOpen(&handle, dir.Write("n.cfg", std::string("block\n{\nvalue = ") + c.value + "\n}\n").c_str()), 0);
    int i = -1;
    float f = -1;
    // The int lookup builds "block/value" through the format, while the float lookup passes it
    // literally; both must agree.
    EXPECT_EQ(CfgGetInt(handle, &i, "block/%s", "value"), c.result);
    EXPECT_EQ(CfgGetFloat(handle, &f, "block/value"), c.result);
    EXPECT_EQ(i, c.asInt);
    EXPECT_EQ(f, c.asFloat);
    CfgClose(handle);
  }
}

// One line's comma-separated items fill the array in order. An item that is not a number gives 0,
// and slots beyond the items are zeroed. For "1, 2.5,x, -4" into six ints that is 1, 2, 0, -4, 0,
// 0.
TEST(Config, Lists) {
  ScratchDir dir;
  int handle = 0;
  ASSERT_EQ(CfgOpen(&handle, dir.Write("l.cfg", "list = 1, 2.5,x, -4\nshort = 9\n").c_str()), 0);
  int ints[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(CfgGetIntList(handle, ints, 6, "list"), 0);
  EXPECT_EQ(std::vector<int>(ints, ints + 6), (std::vector<int>{1, 2, 0, -4, 0, 0}));
  float floats[3] = {9, 9, 9};
  EXPECT_EQ(CfgGetFloatList(handle, floats, 3, "short"), 0);
  EXPECT_EQ(std::vector<float>(floats, floats + 3), (std::vector<float>{9, 0, 0}));
  EXPECT_EQ(CfgGetFloatList(handle, floats, 2, "list"), 0);
  EXPECT_EQ(floats[1], 2.5f);
  floats[0] = 9;
  // A count of 0 fails with 1 and writes nothing.
  EXPECT_EQ(CfgGetFloatList(handle, floats, 0, "list"), 1);
  EXPECT_EQ(floats[0], 9);
  // A missing key fails with 1 but still zeroes every requested slot.
  EXPECT_EQ(CfgGetIntList(handle, ints, 2, "missing"), 1);
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 0);
  CfgClose(handle);
}

TEST(Config, FloatsIgnoreTheProcessLocale) {
  // ScopedCommaLocale makes the process read decimal commas. strtod then stops at the '.' in
  // "2.5", while the config reader must still read 2.5 and treat "0,5" as 0.
  ScopedCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  EXPECT_EQ(std::strtod("2.5", nullptr), 2.0);  // the process now reads "2,5"
  ScratchDir dir;
  int handle = 0;
  ASSERT_EQ(CfgOpen(&handle, dir.Write("f.cfg", "f = 2.5\ng = 0,5\n").c_str()), 0);
  float f = 0;
  EXPECT_EQ(CfgGetFloat(handle, &f, "f"), 0);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(CfgGetFloat(handle, &f, "g"), 0);
  EXPECT_EQ(f, 0.0f);
  CfgClose(handle);
}

// Handles are slot index plus one, so filling all kCfgSlots slots gives 1 to kCfgSlots. One more
// open fails and writes 0.
TEST(Config, SlotsAndHandles) {
  ScratchDir dir;
  std::string path = dir.Write("s.cfg", "k = 1\n");
  int handles[kCfgSlots];
  for (int k = 0; k < kCfgSlots; ++k) {
    ASSERT_EQ(CfgOpen(&handles[k], path.c_str()), 0);
    EXPECT_EQ(handles[k], k + 1);
  }
  int extra = 5;
  EXPECT_EQ(CfgOpen(&extra, path.c_str()), 1);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(CfgClose(4), 0);
  EXPECT_EQ(CfgClose(4), 1);
  // The freed slot 4 is the first free one and is handed out again. handles[3] and extra now name
  // the same slot, which the closing loop below releases.
  ASSERT_EQ(CfgOpen(&extra, path.c_str()), 0);
  EXPECT_EQ(extra, 4);
  for (int k = 0; k < kCfgSlots; ++k) EXPECT_EQ(CfgClose(handles[k]), 0);

  // Bad handles: strings untouched, numbers 0.
  for (int bad : {0, -1, 4, 11}) {
    char value[8] = "keep";
    EXPECT_EQ(CfgGetString(bad, value, sizeof value, "k"), 1);
    EXPECT_STREQ(value, "keep");
    int i = 7;
    float f = 7;
    EXPECT_EQ(CfgGetInt(bad, &i, "k"), 1);
    EXPECT_EQ(CfgGetFloat(bad, &f, "k"), 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(CfgClose(bad), 1);
  }
  int handle = 5;
  EXPECT_EQ(CfgOpen(&handle, dir.File("missing.cfg").c_str()), 1);
  EXPECT_EQ(handle, 0);
}

// CfgSkipBlanks returns the first byte that is not a space, tab, CR or LF. CfgTrimEnd returns the
// position just past the last such byte: text + 7 follows "abc". An empty string gives its start,
// and null passes through.
TEST(Config, BlankHelpers) {
  char text[] = " \t\r\nabc \t\r\n";
  EXPECT_EQ(CfgSkipBlanks(text), text + 4);
  EXPECT_EQ(CfgTrimEnd(text), text + 7);
  char empty[] = "";
  EXPECT_EQ(CfgTrimEnd(empty), empty);
  EXPECT_EQ(CfgSkipBlanks(nullptr), nullptr);
  EXPECT_EQ(CfgTrimEnd(nullptr), nullptr);
}

}  // namespace
