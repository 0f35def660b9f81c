// Loading of FBX documents and the value helpers. The two encodings live in
// fbx_binary.cpp and fbx_ascii.cpp; this file picks one and reports.
#include "platform/fbx/fbx_document.h"

#include "platform/fbx/fbx_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fbx {

std::string ReadContext::Format(const char* format, va_list args) {
  char buffer[512];
  vsnprintf(buffer, sizeof buffer, format, args);
  return fileName_ + ": " + buffer;
}

bool ReadContext::Fail(const char* format, ...) {
  if (failed_) return false;  // the first failure is the one that explains
  va_list args;
  va_start(args, format);
  message_ = Format(format, args);
  va_end(args);
  failed_ = true;
  return false;
}

bool ReadContext::FailMemory() {
  memoryUsed_ = memoryLimit_;  // whatever comes later fails too
  return Fail("the file would take more than %llu MB of memory to read, over %llu times its size: "
              "refused as damaged",
              static_cast<unsigned long long>((memoryLimit_ + (1u << 20) - 1) >> 20),
              static_cast<unsigned long long>(kMemoryPerByte));
}

void ReadContext::Warn(const char* format, ...) {
  if (!warnings_ || warnings_->size() >= 1000) return;  // bounded: hostile files warn a lot
  va_list args;
  va_start(args, format);
  warnings_->push_back(Format(format, args));
  va_end(args);
}

std::string DescribeValue(const Value& v) {
  char buffer[64];
  switch (v.type) {
    case 'S': case 'R': {
      std::string s = v.text.substr(0, 60);
      for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = '?';
      return "\"" + s + "\"";
    }
    case 'F': case 'D': snprintf(buffer, sizeof buffer, "%g", v.real); return buffer;
    default:
      if (ValueIsArray(v)) {
        snprintf(buffer, sizeof buffer, "array of %zu", v.reals.size() + v.ints.size());
        return buffer;
      }
      snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.integer));
      return buffer;
  }
}

int DocumentParse(const void* data, size_t size, const char* fileName, Document& doc,
                  std::string& error) {
  doc = Document();
  doc.fileName = fileName ? fileName : "";
  error.clear();
  ReadContext ctx(doc.fileName, &doc.warnings);
  const uint64_t perByteLimit = UINT64_MAX / kMemoryPerByte - kMemoryAllowance;
  ctx.SetMemoryLimit(kMemoryPerByte * std::min<uint64_t>(size, perByteLimit) + kMemoryAllowance);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  bool ok = IsBinary(bytes, size)
                ? ParseBinary(bytes, size, ctx, doc)
                : ParseAscii(static_cast<const char*>(data), size, ctx, doc);
  if (!ok) {
    error = ctx.failed() ? ctx.message() : doc.fileName + ": unreadable";
    return 1;
  }
  return 0;
}

namespace {

// What a file that is not a regular file is, for the message.
const char* KindOfFile(unsigned mode) {
  if ((mode & S_IFMT) == S_IFDIR) return "a folder";
  if ((mode & S_IFMT) == S_IFCHR) return "a device";
#ifndef _WIN32
  if ((mode & S_IFMT) == S_IFIFO) return "a pipe";
  if ((mode & S_IFMT) == S_IFBLK) return "a device";
  if ((mode & S_IFMT) == S_IFSOCK) return "a socket";
#endif
  return "not a regular file";
}

// Opens path for binary reading when it is a regular file. Folders, pipes and
// devices are refused before any byte is read: opening does not wait for a
// pipe's writer (non-blocking open), and the type is that of the file opened,
// not of whatever the name pointed to a moment before.
FILE* OpenRegularFile(const char* path, std::string& error) {
#ifdef _WIN32
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    // A folder cannot be opened: say so. (The runtime's _stat refuses a
    // folder name that ends with a separator.)
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') && name[name.size() - 2] != ':') {
      name.pop_back();
    }
    struct _stat info = {};
    if (_stat(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) {
      error = std::string(path) + ": cannot read " + KindOfFile(info.st_mode) + " as an FBX file";
    } else {
      error = std::string(path) + ": cannot open the file";
    }
    return nullptr;
  }
  struct _stat info = {};
  if (_fstat(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    error = std::string(path) + ": cannot read " + KindOfFile(info.st_mode) + " as an FBX file";
    _close(fd);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "rb");
  if (!file) _close(fd);
#else
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string(path) + ": cannot open the file";
    return nullptr;
  }
  struct stat info = {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = std::string(path) + ": cannot read " + KindOfFile(info.st_mode) + " as an FBX file";
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
#endif
  if (!file) error = std::string(path) + ": cannot open the file";
  return file;
}

}  // namespace

int DocumentLoadFile(const char* path, Document& doc, std::string& error) {
  doc = Document();
  FILE* file = OpenRegularFile(path, error);
  if (!file) return 1;
  // One read of the whole file: no stdio buffer is needed, and the bytes
  // need no zero fill before fread overwrites them.
  setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  bool ok = fseek(file, 0, SEEK_END) == 0;
  long length = ok ? ftell(file) : -1;
  ok = ok && length >= 0 && fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    size = static_cast<size_t>(length);
    data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    ok = data && (size == 0 || fread(data.get(), 1, size, file) == size);
  }
  fclose(file);
  if (!ok) {
    error = std::string(path) + ": cannot read the file";
    return 1;
  }
  return DocumentParse(data.get(), size, path, doc, error);
}

bool ValueIsNumber(const Value& v) {
  return v.type == 'Y' || v.type == 'C' || v.type == 'I' || v.type == 'L' || v.type == 'F' ||
         v.type == 'D';
}

bool ValueIsArray(const Value& v) {
  return v.type == 'f' || v.type == 'd' || v.type == 'l' || v.type == 'i' || v.type == 'b' ||
         v.type == 'c';
}

static int64_t RealToInt(double d, int64_t fallback) {
  if (std::isnan(d)) return fallback;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

double ValueGetDouble(const Value& v, double fallback) {
  if (v.type == 'F' || v.type == 'D') return v.real;
  if (ValueIsNumber(v)) return static_cast<double>(v.integer);
  return fallback;
}

int64_t ValueGetInt(const Value& v, int64_t fallback) {
  if (v.type == 'F' || v.type == 'D') return RealToInt(v.real, fallback);
  if (ValueIsNumber(v)) return v.integer;
  return fallback;
}

const std::string& ValueGetString(const Value& v) {
  static const std::string empty;
  return (v.type == 'S' || v.type == 'R') ? v.text : empty;
}

const Node* NodeFindChild(const Node& node, const char* name) {
  // Lengths first: most names differ in length, and the comparison then
  // needs neither strlen per child nor a byte compare.
  const size_t length = strlen(name);
  for (const Node& child : node.children)
    if (child.name.size() == length && memcmp(child.name.data(), name, length) == 0) return &child;
  return nullptr;
}

const Node* NodeFindPath(const Node& node, const char* path) {
  const Node* at = &node;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == 0) {
      at = NodeFindChild(*at, part.c_str());
      if (!at || *p == 0) return at;
      part.clear();
    } else {
      part += *p;
    }
  }
}

void NodeGetDoubles(const Node& node, std::vector<double>& out) {
  out.clear();
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) out.push_back(ValueGetDouble(v));
    out.insert(out.end(), v.reals.begin(), v.reals.end());
    for (int64_t i : v.ints) out.push_back(static_cast<double>(i));
  }
}

void NodeGetInts(const Node& node, std::vector<int64_t>& out) {
  out.clear();
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) out.push_back(ValueGetInt(v));
    for (double d : v.reals) out.push_back(RealToInt(d, 0));
    out.insert(out.end(), v.ints.begin(), v.ints.end());
  }
}

double NodeGetNumber(const Node& node, size_t i, double fallback) {
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) {
      if (i == 0) return ValueGetDouble(v);
      --i;
    } else if (ValueIsArray(v)) {
      if (i < v.reals.size()) return v.reals[i];
      if (i < v.ints.size()) return static_cast<double>(v.ints[i]);
      i -= v.reals.size() + v.ints.size();
    }
  }
  return fallback;
}

int64_t NodeGetInteger(const Node& node, size_t i, int64_t fallback) {
  for (const Value& v : node.values) {
    if (ValueIsNumber(v)) {
      if (i == 0) return ValueGetInt(v, fallback);
      --i;
    } else if (ValueIsArray(v)) {
      if (i < v.reals.size()) return RealToInt(v.reals[i], fallback);
      if (i < v.ints.size()) return v.ints[i];
      i -= v.reals.size() + v.ints.size();
    }
  }
  return fallback;
}

const std::string& NodeGetString(const Node& node, size_t i) {
  static const std::string empty;
  return i < node.values.size() ? ValueGetString(node.values[i]) : empty;
}

}  // namespace fbx
