#include "support/config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/file.h"
#include "support/numtext.h"

namespace {

constexpr int kLineMax = 1024;     // lines of up to 1023 characters
constexpr int kPathTextMax = 112;  // formatted key paths of up to 111 characters
constexpr int kMaxParts = 8;
constexpr int kPartMax = 100;  // path parts of up to 99 characters

ConfigSlot g_slots[kCfgSlots];

ConfigSlot* SlotOf(int handle) {
  if (handle < 1 || handle > kCfgSlots || !g_slots[handle - 1].inUse) return nullptr;
  return &g_slots[handle - 1];
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void CopyBounded(char* out, int outSize, const char* text) {
  if (outSize < 1) return;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(outSize - 1)) n = static_cast<size_t>(outSize - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Formats the key path; false when it does not fit its limit (such a path
// could only be found by a cut, wrong key).
bool FormatPath(char* path, const char* format, va_list args) {
  int n = std::vsnprintf(path, kPathTextMax, format, args);
  return n >= 0 && n < kPathTextMax;
}

// Splits the value at commas and converts up to count items with convert.
template <typename T, typename Convert>
void ConvertList(const char* value, T* out, int count, Convert convert) {
  const char* item = value;
  for (int k = 0; k < count; ++k) {
    out[k] = convert(item);
    const char* comma = std::strchr(item, ',');
    if (!comma) break;
    item = comma + 1;
  }
}

template <typename T, typename Convert>
int GetList(int handle, T* out, int count, const char* path, Convert convert) {
  if (count < 1) return 1;
  for (int k = 0; k < count; ++k) out[k] = 0;
  ConfigSlot* slot = SlotOf(handle);
  if (!slot) return 1;
  char value[kLineMax];
  if (CfgLookup(slot, value, sizeof value, path) != 0) return 1;
  ConvertList(value, out, count, convert);
  return 0;
}

}  // namespace

char* CfgSkipBlanks(char* text) {
  if (!text) return nullptr;
  while (IsBlank(*text)) ++text;
  return text;
}

char* CfgTrimEnd(char* text) {
  if (!text) return nullptr;
  char* end = text + std::strlen(text);
  while (end > text && IsBlank(end[-1])) --end;
  return end;
}

namespace {

std::string Lowered(const char* text) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerAscii(c);
  return lowered;
}

std::string BlockKey(int block, const char* name) { return std::to_string(block) + "/" + Lowered(name); }

// Reads every line of the loaded file once into the slot's index. Only what a
// lookup can find is kept: blocks and keys up to kMaxParts parts deep, names
// and keys shorter than kPartMax; a block that cannot be named (-1) keeps
// nothing of what it holds.
void IndexFile(ConfigSlot& slot, int file) {
  std::vector<int> open;  // the blocks open, outermost first
  int current = 0;        // the innermost open block (0: none open)
  int next = 1;
  char name[kLineMax] = "";
  char line[kLineMax];
  while (!FileAtEnd(file)) {
    if (FileReadLine(file, kLineMax, line) != 0) break;
    if (char* comment = std::strchr(line, ';')) *comment = '\0';
    *CfgTrimEnd(line) = '\0';
    char* text = CfgSkipBlanks(line);
    if (std::strcmp(text, "{") == 0) {
      int block = -1;
      if (current >= 0 && open.size() + 1 < static_cast<size_t>(kMaxParts) && std::strlen(name) < static_cast<size_t>(kPartMax)) {
        block = slot.blocks.emplace(BlockKey(current, name), next).first->second;
        if (block == next) ++next;
      }
      open.push_back(block);
      current = block;
    } else if (std::strcmp(text, "}") == 0) {
      // A "}" with no block open is a stray: ignoring it keeps the levels sound.
      if (open.empty()) continue;
      open.pop_back();
      current = open.empty() ? 0 : open.back();
    } else if (char* equals = std::strchr(text, '=')) {
      *equals = '\0';
      *CfgTrimEnd(text) = '\0';
      if (current >= 0 && std::strlen(text) < static_cast<size_t>(kPartMax)) {
        slot.keys.emplace(BlockKey(current, text), CfgSkipBlanks(equals + 1));
      }
    } else {
      std::strcpy(name, text);
    }
  }
}

}  // namespace

int CfgOpen(int* handle, const char* path) {
  const int result = CfgOpen(handle, path, FileLookup{});
  return result == 0 ? 0 : 1;
}

int CfgOpen(int* handle, const char* path, const FileLookup& lookup) {
  *handle = 0;
  int slot = 0;
  while (slot < kCfgSlots && g_slots[slot].inUse) ++slot;
  if (slot == kCfgSlots) return 1;
  int file = 0;
  const int opened = FileOpen(&file, path, lookup);
  if (opened != 0) return opened;
  // The index holds all a lookup needs: the file's bytes go at once.
  IndexFile(g_slots[slot], file);
  FileClose(file);
  g_slots[slot].inUse = 1;
  *handle = slot + 1;
  return 0;
}

int CfgLookup(const ConfigSlot* slot, char* out, int outSize, const char* path) {
  if (outSize >= 1) out[0] = '\0';

  // Split the key path; a path beyond the limits can never be found.
  char parts[kMaxParts][kPartMax];
  int partCount = 0;
  for (const char* p = path;;) {
    const char* slash = std::strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (partCount == kMaxParts || n >= static_cast<size_t>(kPartMax)) return 1;
    std::memcpy(parts[partCount], p, n);
    parts[partCount][n] = '\0';
    ++partCount;
    if (!slash) break;
    p = slash + 1;
  }
  const int last = partCount - 1;

  int block = 0;
  for (int k = 0; k < last; ++k) {
    auto found = slot->blocks.find(BlockKey(block, parts[k]));
    if (found == slot->blocks.end()) return 1;
    block = found->second;
  }
  auto found = slot->keys.find(BlockKey(block, parts[last]));
  if (found == slot->keys.end()) return 1;
  CopyBounded(out, outSize, found->second.c_str());
  return 0;
}

int CfgGetString(int handle, char* out, int outSize, const char* format, ...) {
  ConfigSlot* slot = SlotOf(handle);
  if (!slot) return 1;
  char path[kPathTextMax];
  va_list args;
  va_start(args, format);
  bool fits = FormatPath(path, format, args);
  va_end(args);
  if (!fits) {
    if (outSize >= 1) out[0] = '\0';
    return 1;
  }
  return CfgLookup(slot, out, outSize, path);
}

int CfgGetIntList(int handle, int* out, int count, const char* path) {
  return GetList(handle, out, count, path, NumTextToInt);
}

int CfgGetFloatList(int handle, float* out, int count, const char* path) {
  return GetList(handle, out, count, path, [](const char* item) { return static_cast<float>(NumTextToDouble(item)); });
}

int CfgGetInt(int handle, int* out, const char* format, ...) {
  char path[kPathTextMax];
  va_list args;
  va_start(args, format);
  bool fits = FormatPath(path, format, args);
  va_end(args);
  if (!fits) {
    *out = 0;
    return 1;
  }
  return CfgGetIntList(handle, out, 1, path);
}

int CfgGetFloat(int handle, float* out, const char* format, ...) {
  char path[kPathTextMax];
  va_list args;
  va_start(args, format);
  bool fits = FormatPath(path, format, args);
  va_end(args);
  if (!fits) {
    *out = 0;
    return 1;
  }
  return CfgGetFloatList(handle, out, 1, path);
}

int CfgClose(int handle) {
  ConfigSlot* slot = SlotOf(handle);
  if (!slot) return 1;
  slot->inUse = 0;
  // Swapped out rather than cleared: the index's memory goes with it.
  std::unordered_map<std::string, int>().swap(slot->blocks);
  std::unordered_map<std::string, std::string>().swap(slot->keys);
  return 0;
}
