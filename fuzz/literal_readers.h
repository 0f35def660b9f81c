// The ini and configuration lookups done the literal way, one scan of the
// file per key, as references for the indexed readers of support/ini.h and
// support/config.h: the tests and fuzz targets check that both find the same.
#pragma once

#include <cstring>
#include <string>

#include "support/config.h"
#include "support/file.h"

namespace literal {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal only at equal length, letters compared without ASCII case; bytes outside A-Z must match
// exactly.
inline bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Lower(a[k]) != Lower(b[k])) return false;
  return true;
}

inline bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline void TrimEnd(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsTrailingBlank(text[n - 1])) --n;
  text.resize(n);
}

inline std::string SkipSpacesAndTabs(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
  return text.substr(k);
}

// IniReadString scanning the file from its start for this one key.
inline int IniRead(const char* path, const char* section, const char* key, char* out, int outSize) {
  // An output with no room even for the terminator is refused before the file is opened; otherwise
  // the result stays 1 until the key is found.
  if (outSize < 1) return 1;
  int file = 0;
  if (FileOpen(&file, path) != 0) return 1;
  const std::string header = std::string("[") + section + "]";
  bool inSection = false;
  char raw[300];
  int result = 1;
  while (!FileAtEnd(file) && FileReadLine(file, sizeof raw, raw) == 0) {
    std::string text = raw;
    // Trailing blanks go first, then everything from the first ';' on, then leading blanks, so a
    // ';' inside a value ends it: "a = b ;c" gives the value "b".
    TrimEnd(text);
    const size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
    text = SkipSpacesAndTabs(text);
    if (text.empty()) continue;
    // A line starting with '[' that holds a ']' anywhere is a header, matched as a
    // case-insensitive prefix ("[params]x" opens params); the header after the first matching
    // section ends the search.
    if (text[0] == '[' && text.find(']') != std::string::npos) {
      if (inSection) break;
      inSection = text.size() >= header.size() && SameText(text.substr(0, header.size()), header);
      continue;
    }
    const size_t equals = text.find('=');
    if (!inSection || equals == std::string::npos) continue;
    std::string lineKey = text.substr(0, equals);
    TrimEnd(lineKey);
    std::string value = SkipSpacesAndTabs(text.substr(equals + 1));
    TrimEnd(value);
    if (SameText(lineKey, key)) {
      // The first matching key wins, cut to outSize - 1 bytes: with outSize 4, "abcdef" gives
      // "abc".
      const size_t n = value.size() < static_cast<size_t>(outSize - 1) ? value.size() : static_cast<size_t>(outSize - 1);
      std::memcpy(out, value.data(), n);
      out[n] = '\0';
      result = 0;
      break;
    }
  }
  FileClose(file);
  return result;
}

// CfgLookup scanning the file from its start for this one key path.
inline int CfgRead(const char* filePath, const char* path, char* out, int outSize) {
  // The key path is split at '/' into at most 8 parts of under 100 bytes each; a deeper or longer
  // path gives 1 with out left empty.
  constexpr int kLineMax = 1024, kMaxParts = 8, kPartMax = 100;
  if (outSize >= 1) out[0] = '\0';
  int file = 0;
  if (FileOpen(&file, filePath) != 0) return 1;
  char parts[kMaxParts][kPartMax];
  int partCount = 0;
  for (const char* p = path;;) {
    const char* slash = std::strchr(p, '/');
    const size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (partCount == kMaxParts || n >= static_cast<size_t>(kPartMax)) {
      FileClose(file);
      return 1;
    }
    std::memcpy(parts[partCount], p, n);
    parts[partCount][n] = '\0';
    ++partCount;
    if (!slash) break;
    p = slash + 1;
  }
  const int last = partCount - 1;
  auto same = [](const char* a, const char* b) { return SameText(a, b); };
  int depth = 0, matched = 0, result = 1;
  char name[kLineMax] = "";
  char line[kLineMax];
  while (!FileAtEnd(file)) {
    if (FileReadLine(file, kLineMax, line) != 0) break;
    if (char* comment = std::strchr(line, ';')) *comment = '\0';
    *CfgTrimEnd(line) = '\0';
    char* text = CfgSkipBlanks(line);
    if (std::strcmp(text, "{") == 0) {
      // A '{' opens the block named by the last plain line; matched counts the leading path parts
      // the open blocks follow, and grows only while every enclosing block matched and this one
      // names the next part, never the last part, which must be a key. For "a/b/c", blocks a and
      // b, then key c at depth 2.
      if (matched == depth && depth != last && same(name, parts[depth])) ++matched;
      ++depth;
    } else if (std::strcmp(text, "}") == 0) {
      // A stray '}' at the top is ignored; closing a matched block lowers matched so a later
      // sibling can match.
      if (depth == 0) continue;
      if (matched == depth) --matched;
      --depth;
    } else if (char* equals = std::strchr(text, '=')) {
      *equals = '\0';
      *CfgTrimEnd(text) = '\0';
      if (matched == depth && depth == last && same(text, parts[last])) {
        const char* value = CfgSkipBlanks(equals + 1);
        size_t n = std::strlen(value);
        if (outSize >= 1) {
          if (n > static_cast<size_t>(outSize - 1)) n = static_cast<size_t>(outSize - 1);
          std::memcpy(out, value, n);
          out[n] = '\0';
        }
        result = 0;
        break;
      }
    } else {
      // Any other line is kept as the name of a following '{'.
      std::strcpy(name, text);
    }
  }
  FileClose(file);
  return result;
}

}  // namespace literal
