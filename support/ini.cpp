#include "support/ini.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/file.h"
#include "support/numtext.h"
#include "support/stream.h"
#include "support/temp_file.h"

namespace {

constexpr int kLineMax = kIniLineMax + 1;  // lines of up to 299 characters, and the terminator
constexpr size_t kCommentColumn = 60;  // comments of written key lines start in column 61

bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (LowerAscii(a[k]) != LowerAscii(b[k])) return false;
  return true;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

void TrimEnd(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsTrailingBlank(text[n - 1])) --n;
  text.resize(n);
}

std::string SkipSpacesAndTabs(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
  return text.substr(k);
}

// One line cleaned as both the readers and the writer see it.
struct IniLine {
  std::string text;     // without comment, blanks cut at both ends of the line
  std::string comment;  // from the ';' to the end (trailing blanks cut), or empty
};

IniLine CleanLine(const char* raw) {
  IniLine line;
  line.text = raw;
  TrimEnd(line.text);
  size_t semicolon = line.text.find(';');
  if (semicolon != std::string::npos) {
    line.comment = line.text.substr(semicolon);
    line.text.resize(semicolon);
  }
  line.text = SkipSpacesAndTabs(line.text);
  return line;
}

bool IsHeader(const std::string& text) { return !text.empty() && text[0] == '[' && text.find(']') != std::string::npos; }

// Splits a key line; false when it holds no '='.
bool SplitKeyLine(const std::string& text, std::string& key, std::string& value) {
  size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  key = text.substr(0, equals);
  TrimEnd(key);
  value = SkipSpacesAndTabs(text.substr(equals + 1));
  TrimEnd(value);
  return true;
}

std::string HeaderText(const char* section) { return std::string("[") + section + "]"; }

// Writes bytes to a temporary file of its own beside path (support/
// temp_file.h: nothing already there is touched) and renames that over path.
// Returns 0, or 1 with the temporary file removed and path untouched.
int ReplaceFileContent(const char* path, const std::string& bytes) {
  std::vector<char> name(std::strlen(path) + kTempFileSuffixLength + 1);
  std::FILE* fp = TempFileCreate(path, name.data(), name.size());
  const char* temporary = name.data();
  if (!fp) return 1;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = std::fclose(fp) == 0 && ok;
#ifdef _WIN32
  ok = ok && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
  ok = ok && std::rename(temporary, path) == 0;
#endif
  if (!ok) TempFileRemove(temporary);
  return ok ? 0 : 1;
}

// Appends one line with the platform's text line end.
void AddLine(std::string& out, const std::string& line) {
  out += line;
#ifdef _WIN32
  out += "\r\n";
#else
  out += "\n";
#endif
}

}  // namespace

const char* IniSkipBlanks(const char* text) {
  if (!text) return nullptr;
  while (*text == ' ' || *text == '\t') ++text;
  return *text ? text : nullptr;
}

char* IniTrimEnd(char* text) {
  if (!text) return nullptr;
  char* end = text + std::strlen(text);
  while (end > text && IsTrailingBlank(end[-1])) --end;
  return end == text ? nullptr : end;
}

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// Whether the line of a piece read from position `start` to `end` of data
// goes on past it: the piece is as long as a reader takes and no line end
// follows.
bool LineGoesOn(const unsigned char* data, int size, int start, int end) {
  return end - start == kLineMax - 1 && end < size && data[end] != '\n';
}

// Whether what follows a cut at `at` leaves the value before it whole: the
// rest of the line is blank or starts a comment after blanks.
bool RestIsNoValue(const unsigned char* data, int size, int at) {
  while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r')) ++at;
  return at >= size || data[at] == '\n' || data[at] == ';';
}

// The keys of the lines from body up to the next header, each with the
// value of its first line and whether that value is whole.
void ReadSectionKeys(int file, int body, IniSection& keys) {
  const unsigned char* data = nullptr;
  int size = 0;
  FileGetContent(file, &data, &size);
  MemoryStream view = {const_cast<unsigned char*>(data), size, body};
  char raw[kLineMax];
  bool rest = false;  // the piece is the rest of a longer line
  while (!StreamAtEnd(&view)) {
    const int start = view.position;
    if (StreamReadLine(&view, kLineMax, raw) != 0) break;
    const bool goesOn = LineGoesOn(data, size, start, view.position);
    const bool isRest = rest;
    rest = goesOn;
    IniLine line = CleanLine(raw);
    if (line.text.empty()) continue;
    if (IsHeader(line.text)) break;
    std::string lineKey, value;
    if (!SplitKeyLine(line.text, lineKey, value)) continue;
    std::string lowered = Lowered(lineKey);
    if (keys.byKey.count(lowered) != 0) continue;
    IniEntry entry;
    entry.key = std::move(lineKey);
    entry.value = std::move(value);
    entry.whole = !isRest && (!goesOn || !line.comment.empty() || RestIsNoValue(data, size, view.position));
    keys.byKey.emplace(std::move(lowered), keys.entries.size());
    keys.entries.push_back(std::move(entry));
  }
}

// The keys of section (see IniFile): read at the first lookup, null when no
// header belongs to the section.
const IniSection* SectionKeys(IniFile* ini, const char* section) {
  const std::string header = Lowered(HeaderText(section));
  auto found = ini->sections.find(header);
  if (found != ini->sections.end()) return found->second.get();
  std::unique_ptr<IniSection> keys;
  for (size_t h = 0; h < ini->headers.size(); ++h) {
    if (ini->headers[h].compare(0, header.size(), header) == 0) {
      keys.reset(new IniSection());
      ReadSectionKeys(ini->file, ini->bodies[h], *keys);
      break;
    }
  }
  return ini->sections.emplace(header, std::move(keys)).first->second.get();
}

const IniEntry* FindEntry(IniFile* ini, const char* section, const char* key) {
  if (ini->file == 0) return nullptr;
  const IniSection* keys = SectionKeys(ini, section);
  if (!keys) return nullptr;
  auto found = keys->byKey.find(Lowered(key));
  return found == keys->byKey.end() ? nullptr : &keys->entries[found->second];
}

}  // namespace

int IniOpen(IniFile* ini, const char* path) {
  IniClose(ini);
  int file = 0;
  if (FileOpen(&file, path) != 0) return 1;
  // One pass for the headers; a section's key lines are read when it is
  // first looked up, so a large file costs one pass plus one per section used.
  const unsigned char* data = nullptr;
  int size = 0;
  FileGetContent(file, &data, &size);
  MemoryStream view = {const_cast<unsigned char*>(data), size, 0};
  char raw[kLineMax];
  while (!StreamAtEnd(&view) && StreamReadLine(&view, kLineMax, raw) == 0) {
    // Only a line that starts with '[' after blanks can be a header.
    const char* first = raw;
    while (*first == ' ' || *first == '\t') ++first;
    if (*first != '[') continue;
    IniLine line = CleanLine(raw);
    if (!IsHeader(line.text)) continue;
    ini->headers.push_back(Lowered(std::move(line.text)));
    ini->bodies.push_back(view.position);
  }
  ini->file = file;
  return 0;
}

int IniFindString(IniFile* ini, const char* section, const char* key, char* out, int outSize) {
  if (outSize < 1) return 1;
  const IniEntry* entry = FindEntry(ini, section, key);
  if (!entry) return 1;
  const std::string& value = entry->value;
  size_t n = value.size() < static_cast<size_t>(outSize - 1) ? value.size() : static_cast<size_t>(outSize - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return 0;
}

int IniFindValue(IniFile* ini, const char* section, const char* key, std::string& value) {
  const IniEntry* entry = FindEntry(ini, section, key);
  if (!entry) return 1;
  value = entry->value;
  return entry->whole ? 0 : 2;
}

const IniSection* IniFindSection(IniFile* ini, const char* section) {
  return ini->file == 0 ? nullptr : SectionKeys(ini, section);
}

int IniFindFloat(IniFile* ini, const char* section, const char* key, float* out) {
  char value[kLineMax];
  if (IniFindString(ini, section, key, value, sizeof value) != 0) return 1;
  *out = static_cast<float>(NumTextToDouble(value));
  return 0;
}

int IniFindInt(IniFile* ini, const char* section, const char* key, int* out) {
  char value[kLineMax];
  if (IniFindString(ini, section, key, value, sizeof value) != 0) return 1;
  *out = NumTextToInt(value);
  return 0;
}

IniFile::~IniFile() { IniClose(this); }

void IniClose(IniFile* ini) {
  if (ini->file != 0) FileClose(ini->file);
  ini->file = 0;
  ini->headers.clear();
  ini->bodies.clear();
  ini->sections.clear();
}

int IniReadString(const char* path, const char* section, const char* key, char* out, int outSize) {
  if (outSize < 1) return 1;
  IniFile ini;
  if (IniOpen(&ini, path) != 0) return 1;
  const int result = IniFindString(&ini, section, key, out, outSize);
  IniClose(&ini);
  return result;
}

int IniReadFloat(const char* path, const char* section, const char* key, float* out) {
  char value[kLineMax];
  if (IniReadString(path, section, key, value, sizeof value) != 0) return 1;
  *out = static_cast<float>(NumTextToDouble(value));
  return 0;
}

int IniReadInt(const char* path, const char* section, const char* key, int* out) {
  char value[kLineMax];
  if (IniReadString(path, section, key, value, sizeof value) != 0) return 1;
  *out = NumTextToInt(value);
  return 0;
}

int IniWriteString(const char* path, const char* section, const char* key, const char* value) {
  // The old content straight from disk: no packages, no cipher trailer. A file
  // that exists but cannot be read whole is left alone rather than replaced.
  MemoryStream old = {};
  int loaded = FileLoadDisk(&old, path);
  if (loaded == 2) return 1;

  const std::string header = HeaderText(section);
  const std::string keyLine = std::string(key) + "=" + value;
  std::string out;
  int state = 0;  // 0 section not seen, 1 in the section, 2 key written
  char raw[kLineMax];
  while (loaded == 0 && !StreamAtEnd(&old)) {
    StreamReadLine(&old, kLineMax, raw);
    IniLine line = CleanLine(raw);
    if (line.text.empty()) continue;  // blank and comment-only lines do not survive
    if (IsHeader(line.text)) {
      std::string text = line.text.substr(0, line.text.rfind(']') + 1);
      if (state == 0) {
        if (StartsWithIgnoringCase(text, header)) state = 1;
      } else if (state == 1) {
        // The section ends without the key: it goes right before this header.
        AddLine(out, keyLine);
        state = 2;
      }
      AddLine(out, "");
      AddLine(out, text);
      continue;
    }
    std::string lineKey, lineValue;
    if (!SplitKeyLine(line.text, lineKey, lineValue) || lineKey.empty()) continue;
    if (state == 1 && EqualIgnoringCase(lineKey, key)) {
      lineValue = value;
      state = 2;
    }
    std::string text = lineKey + "=" + lineValue;
    if (!line.comment.empty()) {
      // Padded towards column 61, but never past the line length the readers
      // take: the tail of a longer line would come back as a line of its own
      // (a key line, when it holds '='), and every rewrite would change the file.
      // For the same reason a comment that a longer value would carry past
      // the line length is cut there first, with the blanks at the cut
      // (which a reader would not keep).
      const size_t lineMax = static_cast<size_t>(kLineMax - 1);
      std::string comment = line.comment;
      if (text.size() + comment.size() > lineMax) {
        comment.resize(text.size() < lineMax ? lineMax - text.size() : 0);
        TrimEnd(comment);
      }
      const size_t room = lineMax - std::min(comment.size(), lineMax);
      const size_t column = std::min(kCommentColumn, room);
      if (text.size() < column) text.resize(column, ' ');
      text += comment;
    }
    AddLine(out, text);
  }
  StreamFree(&old);
  if (state == 0) {
    AddLine(out, "");
    AddLine(out, header);
  }
  if (state != 2) AddLine(out, keyLine);
  return ReplaceFileContent(path, out);
}
