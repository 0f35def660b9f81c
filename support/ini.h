// Ini files: header lines holding a section name in square brackets, each
// followed by key lines key=value. The parameters file of both front ends
// and the converter's dialog settings are such files.
//
// How the readers see a line (lines of up to 299 characters; the rest of a
// longer line reads as a line of its own): trailing blanks (space, tab,
// carriage return, line feed) are removed, the line is cut at its first ';'
// (comment), leading spaces and tabs are skipped, and an empty line is passed
// over. A header starts with '[' and holds a ']'; it belongs to a section
// when it begins with "[section]" without regard to case (anything may
// follow the ']'). A key line holds '=': key = the text before the first '='
// without trailing blanks (compared without regard to case), value = the
// text after it without leading or trailing blanks.
//
// A key is searched from the first header of its section up to the next
// header: a key before it, or in a later repeat of the section, is not found.
// Reading goes through FileOpen (disk, .pkz packages, cipher trailer). The
// IniRead* calls open, scan and close the file each; an IniFile reads a
// file once for any number of lookups, with the same results.
// Single-threaded; nothing is logged.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// 0 and the value in out (at most outSize - 1 characters, terminated); 1 when
// the file cannot be loaded or the key is not in the section (out untouched).
int IniReadString(const char* path, const char* section, const char* key, char* out, int outSize);
// The value read as a float with '.' as the decimal point whatever the
// process locale (no number gives 0 with result 0); 1 as above (out untouched).
int IniReadFloat(const char* path, const char* section, const char* key, float* out);
// The value read as a base-10 integer (no number gives 0 with result 0); 1 as
// above (out untouched).
int IniReadInt(const char* path, const char* section, const char* key, int* out);

// The longest line the readers take whole, in characters.
constexpr int kIniLineMax = 299;

// One key of a section as read: the key as spelled, the value of its first
// line in the section, and whether that value is whole. A value is not whole
// when its line is longer than kIniLineMax characters and the cut falls
// before the value ends (not in blanks or a comment after it), and a key line
// that is itself the rest of a longer line (a piece past the cut) never holds
// a whole key or value.
struct IniEntry {
  std::string key;
  std::string value;
  bool whole = true;
};

// The keys of one section, in the order of their first lines.
struct IniSection {
  std::vector<IniEntry> entries;
  std::unordered_map<std::string, size_t> byKey;  // lower-case key -> entry
};

// An ini file loaded for many lookups: one pass over the file finds its
// headers, and the first lookup in a section reads that section's lines once
// (the lines of the section's first header, up to the next header). Each
// lookup after that costs about one hash of its key.
struct IniFile {
  IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  ~IniFile();  // IniClose

  int file = 0;                      // FileOpen handle; 0 when nothing is loaded
  std::vector<std::string> headers;  // every header's text, in lower case, in file order
  std::vector<int> bodies;           // where the line after each header starts
  // By "[section]" in lower case: the section's keys; null when the file has
  // no such section.
  std::unordered_map<std::string, std::unique_ptr<IniSection>> sections;
};

// Loads the file at path into ini (closing what ini held): 0; 1 when the file
// cannot be loaded (ini then holds nothing).
int IniOpen(IniFile* ini, const char* path);
// As IniReadString, IniReadFloat and IniReadInt on the loaded file; 1 too
// for an ini that holds nothing.
int IniFindString(IniFile* ini, const char* section, const char* key, char* out, int outSize);
int IniFindFloat(IniFile* ini, const char* section, const char* key, float* out);
int IniFindInt(IniFile* ini, const char* section, const char* key, int* out);
// The value of key in section whole, for a caller that must not take a cut
// value for another one (a path cut to fit names another file): 0 and the
// value; 1 when the key is not in the section (value untouched); 2 when the
// value is not whole (IniEntry): value then holds the part that was read.
int IniFindValue(IniFile* ini, const char* section, const char* key, std::string& value);
// The keys of section (IniEntry, in the order of their first lines), or null
// when the file has no such section (or ini holds nothing).
const IniSection* IniFindSection(IniFile* ini, const char* section);
// Frees what ini holds; it holds nothing after.
void IniClose(IniFile* ini);

// Sets key=value in the first occurrence of section of the disk file at path,
// creating the file or the section when missing, and rewrites the whole file
// in a normal form: every header preceded by one empty line, key lines
// without blanks around '=', comments of key lines moved to column 61, no
// blank, comment-only or malformed lines. A key missing from its section is
// added right before the next header. Writing the same key twice gives the
// same file as writing it once.
// The new content goes to a temporary file of its own beside path
// (support/temp_file.h) and is renamed over the file only when all of it was
// written: 0. On any failure (the old file cannot be read, the
// new one cannot be written) returns 1 and the file is left as it was.
int IniWriteString(const char* path, const char* section, const char* key, const char* value);

// First character that is not a space or tab; null when there is none (empty
// or blank text) or for null.
const char* IniSkipBlanks(const char* text);
// Start of the trailing run of spaces, tabs, carriage returns and line feeds
// (the terminator when there is none); null when text is empty, entirely
// blank, or null.
char* IniTrimEnd(char* text);
