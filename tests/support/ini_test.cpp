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

// A reader takes lines of up to 299 characters: a value whose line goes on
// past that is not whole unless the cut falls in blanks or a comment after
// it, and a key line made of the rest of a longer line never is.
TEST(Ini, ValuesOfLongLinesAreWholeOnlyWhenTheCutMissesThem) {
  const std::string path200(200, 'p');
  struct Case {
    const char* what;
    std::string line;
    std::string key;
    int result;
    std::string value;
  };
  const Case cases[] = {
      {"a line of 299", "k=" + std::string(297, 'v'), "k", 0, std::string(297, 'v')},
      {"a line of 299 and CR LF", "k=" + std::string(297, 'v') + "\r", "k", 0, std::string(297, 'v')},
      {"cut inside the value", "k=" + std::string(298, 'v'), "k", 2, std::string(297, 'v')},
      {"a long key and a path", std::string(200, 'n') + "=" + path200, std::string(200, 'n'), 2,
       std::string(98, 'p')},
      {"padded with blanks", "k=" + std::string(300, ' ') + "out.qvt", "k", 2, ""},
      {"cut in the blanks before a comment", "k=v" + std::string(300, ' ') + "; note", "k", 0, "v"},
      {"cut in the comment", "k=v ;" + std::string(400, 'c'), "k", 0, "v"},
      {"cut in blanks after the value", "k=v" + std::string(400, ' '), "k", 0, "v"},
      {"the rest of a longer line", "; " + std::string(297, 'c') + "late=1", "late", 2, "1"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("p.ini", "[s]\n" + c.line + "\nnext=2\n");
    IniFile ini;
    ASSERT_EQ(IniOpen(&ini, path.c_str()), 0);
    std::string value = "keep";
    EXPECT_EQ(IniFindValue(&ini, "s", c.key.c_str(), value), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(IniFindValue(&ini, "s", "next", value), 0);
    EXPECT_EQ(value, "2");
    // The cut value as the line reader gives it, as before.
    char out[300];
    EXPECT_EQ(IniFindString(&ini, "s", c.key.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), c.value);
  }
  // The keys of a section as spelled, in the order of their first lines.
  const std::string path = dir.Write("p.ini", "[s]\nB=1\na=2\nb=3\n[t]\nc=4\n");
  IniFile ini;
  ASSERT_EQ(IniOpen(&ini, path.c_str()), 0);
  const IniSection* section = IniFindSection(&ini, "S");
  ASSERT_NE(section, nullptr);
  ASSERT_EQ(section->entries.size(), 2u);
  EXPECT_EQ(section->entries[0].key, "B");
  EXPECT_EQ(section->entries[0].value, "1");
  EXPECT_EQ(section->entries[1].key, "a");
  EXPECT_EQ(IniFindSection(&ini, "none"), nullptr);
  std::string value = "keep";
  EXPECT_EQ(IniFindValue(&ini, "s", "none", value), 1);
  EXPECT_EQ(value, "keep");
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
