#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/locale_util.h"
#include "common/scratch_dir.h"
#include "support/ini.h"

namespace {

struct ReadCase {
  const char* what;
  const char* content;
  const char* section;
  const char* key;
  int result;
  const char* value;  // out after the call ("keep" when untouched)
};

const char kParams[] =
    "; parameters\n"
    "early = 1\n"
    "[Params] trailing text\n"
    "  Scale = 2.5 ; the scale\r\n"
    "type=map\n"
    "blank =   \t\n"
    "eq = a=b\n"
    "noequals\n"
    "[other]\n"
    "late = 3\n"
    "[params]\n"
    "again = 4\n";

TEST(Ini, Read) {
  const ReadCase cases[] = {
      {"key with comment and CR LF", kParams, "params", "SCALE", 0, "2.5"},
      {"plain key", kParams, "PARAMS", "type", 0, "map"},
      {"blank value", kParams, "params", "blank", 0, ""},
      {"value keeps further equals", kParams, "params", "eq", 0, "a=b"},
      {"key before the first header", kParams, "params", "early", 1, "keep"},
      {"key in another section", kParams, "params", "late", 1, "keep"},
      {"key in a repeat of the section", kParams, "params", "again", 1, "keep"},
      {"other section", kParams, "other", "late", 0, "3"},
      {"missing section", kParams, "none", "type", 1, "keep"},
      {"[param] is not [params]", "[param]\nk=1\n", "params", "k", 1, "keep"},
      {"[ params] is not [params]", "[ params]\nk=1\n", "params", "k", 1, "keep"},
      {"indented header", "  [params]\nk=1\n", "params", "k", 0, "1"},
      {"empty file", "", "params", "k", 1, "keep"},
  };
  ScratchDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Write("p.ini", c.content);
    char out[64] = "keep";
    EXPECT_EQ(IniReadString(path.c_str(), c.section, c.key, out, sizeof out), c.result);
    EXPECT_STREQ(out, c.value);
  }
  char out[8] = "keep";
  EXPECT_EQ(IniReadString(dir.File("missing.ini").c_str(), "params", "type", out, sizeof out), 1);
  EXPECT_STREQ(out, "keep");
}

TEST(Ini, ValueIsCutToTheBuffer) {
  ScratchDir dir;
  std::string path = dir.Write("p.ini", "[s]\nk = 0123456789\n");
  char out[4];
  EXPECT_EQ(IniReadString(path.c_str(), "s", "k", out, sizeof out), 0);
  EXPECT_STREQ(out, "012");
}

TEST(Ini, Numbers) {
  ScratchDir dir;
  std::string path = dir.Write("p.ini", "[Params]\nScale = 2.5 ; c\ncount = -12abc\nword = abc\nhalf = 0,5\n");
  float f = -1;
  EXPECT_EQ(IniReadFloat(path.c_str(), "params", "SCALE", &f), 0);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(IniReadFloat(path.c_str(), "params", "word", &f), 0);
  EXPECT_EQ(f, 0.0f);
  int i = -1;
  EXPECT_EQ(IniReadInt(path.c_str(), "params", "count", &i), 0);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(IniReadInt(path.c_str(), "params", "word", &i), 0);
  EXPECT_EQ(i, 0);
  i = 9;
  f = 9;
  EXPECT_EQ(IniReadInt(path.c_str(), "params", "missing", &i), 1);
  EXPECT_EQ(IniReadFloat(path.c_str(), "params", "missing", &f), 1);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(f, 9.0f);

  ScopedCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  EXPECT_EQ(IniReadFloat(path.c_str(), "params", "scale", &f), 0);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(IniReadFloat(path.c_str(), "params", "half", &f), 0);
  EXPECT_EQ(f, 0.0f);
}

struct WriteCase {
  const char* what;
  std::string before;  // "<none>": no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

const std::string kPad = std::string(60 - 6, ' ');  // "path=a" padded to column 60

// The writer writes text lines: "\n" in the expected texts is the platform's
// line end, CR LF on Windows.
std::string TextLines(const std::string& text) {
#ifdef _WIN32
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
#else
  return text;
#endif
}

TEST(Ini, Write) {
  const WriteCase cases[] = {
      {"new file", "<none>", "output", "path", "C:/data/", "\n[output]\npath=C:/data/\n"},
      {"empty file", "", "output", "path", "x", "\n[output]\npath=x\n"},
      {"key added to a later section", "[input]\npath = a ; last input\n[output]\n", "output", "path", "b",
       "\n[input]\npath=a" + kPad + "; last input\n\n[output]\npath=b\n"},
      {"existing key replaced, spelling kept", "[Output]\n  PATH = old\nother=1\n", "output", "path", "new",
       "\n[Output]\nPATH=new\nother=1\n"},
      {"missing key goes before the next header", "[a]\nx=1\n[b]\ny=2\n", "a", "k", "v",
       "\n[a]\nx=1\nk=v\n\n[b]\ny=2\n"},
      {"missing section appended", "[a]\nx=1\n", "b", "k", "v", "\n[a]\nx=1\n\n[b]\nk=v\n"},
      {"blank, comment-only and malformed lines dropped", "; top\n\n[a] rest ; c\nnoequals\n = 5\nx = 1\n", "a",
       "x", "2", "\n[a]\nx=2\n"},
      {"only the first copy of the section", "[a]\n[b]\n[a]\nk=old\n", "a", "k", "v",
       "\n[a]\nk=v\n\n[b]\n\n[a]\nk=old\n"},
      {"only the first line with the key", "[a]\nk=1\nk=2\n", "a", "k", "3", "\n[a]\nk=3\nk=2\n"},
      {"long text before a comment", "[a]\nkey=" + std::string(70, 'v') + ";c\n", "a", "other", "1",
       "\n[a]\nkey=" + std::string(70, 'v') + ";c\nother=1\n"},
      {"CR LF lines", "[a]\r\nk = 1\r\n", "a", "k", "2", "\n[a]\nk=2\n"},
      // Padded only as far as the line stays within the 299 characters a
      // line is read as, so that rewriting does not cut it in two.
      {"long comment", "[a]\nk = v ;" + std::string(280, 'c') + "\n", "a", "x", "1",
       "\n[a]\nk=v" + std::string(15, ' ') + ";" + std::string(280, 'c') + "\nx=1\n"},
      {"comment at the line length", "[a]\nk=v;" + std::string(295, 'c') + "\n", "a", "x", "1",
       "\n[a]\nk=v;" + std::string(295, 'c') + "\nx=1\n"},
      // A longer value cuts the comment to the line length (and the blanks
      // at the cut), for the same reason.
      {"longer value before a comment at the line length", "[a]\nk=v;" + std::string(295, 'c') + "\n", "a", "k",
       "longer", "\n[a]\nk=longer;" + std::string(290, 'c') + "\n"},
      {"comment cut in its blanks", "[a]\nk=v;" + std::string(285, 'c') + "   dd\n", "a", "k", "longer!!!",
       "\n[a]\nk=longer!!!  ;" + std::string(285, 'c') + "\n"},
  };
  ScratchDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("w.ini");
    std::filesystem::remove(path);
    if (c.before != "<none>") dir.Write("w.ini", c.before);
    ASSERT_EQ(IniWriteString(path.c_str(), c.section, c.key, c.value), 0);
    EXPECT_EQ(ReadFileString(path), TextLines(c.after));
    // Writing the same key again changes nothing.
    ASSERT_EQ(IniWriteString(path.c_str(), c.section, c.key, c.value), 0);
    EXPECT_EQ(ReadFileString(path), TextLines(c.after));
    char out[128];
    EXPECT_EQ(IniReadString(path.c_str(), c.section, c.key, out, sizeof out), 0);
    EXPECT_STREQ(out, c.value);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

TEST(Ini, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  EXPECT_EQ(IniWriteString(dir.File("no/such/folder/w.ini").c_str(), "a", "k", "v"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
  // A file or folder of the user's named like a temporary file is not ours:
  // it stays as it was, and the write uses a name of its own.
  std::string path = dir.Write("w.ini", "[a]\nk=1\n");
  std::filesystem::create_directories(path + ".tmp/inside");
  dir.Write("w.ini.tmp.keep", "mine");
  EXPECT_EQ(IniWriteString(path.c_str(), "a", "k", "2"), 0);
  EXPECT_EQ(ReadFileString(path), TextLines("\n[a]\nk=2\n"));
  EXPECT_TRUE(std::filesystem::exists(path + ".tmp/inside"));
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"w.ini", "w.ini.tmp", "w.ini.tmp.keep"}));
  // The old content cannot be read (a folder stands where the file is).
  std::string folder = dir.File("f.ini");
  std::filesystem::create_directories(folder + "/inside");
  EXPECT_EQ(IniWriteString(folder.c_str(), "a", "k", "2"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
}

TEST(Ini, BlankHelpers) {
  EXPECT_STREQ(IniSkipBlanks(" \tab "), "ab ");
  EXPECT_EQ(IniSkipBlanks(" \t"), nullptr);
  EXPECT_EQ(IniSkipBlanks(""), nullptr);
  EXPECT_EQ(IniSkipBlanks(nullptr), nullptr);
  char text[] = "ab \t\r\n";
  EXPECT_EQ(IniTrimEnd(text), text + 2);
  char none[] = "ab";
  EXPECT_EQ(IniTrimEnd(none), none + 2);
  char blank[] = " \r\n";
  EXPECT_EQ(IniTrimEnd(blank), nullptr);
  char empty[] = "";
  EXPECT_EQ(IniTrimEnd(empty), nullptr);
  EXPECT_EQ(IniTrimEnd(nullptr), nullptr);
}

}  // namespace
