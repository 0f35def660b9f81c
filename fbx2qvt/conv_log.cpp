#include "fbx2qvt/conv_log.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/memory.h"

namespace {

int gQuiet = 0;

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at text[at] (of size bytes), or 0 when none does (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed).
size_t Utf8SequenceLength(const char* text, size_t size, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (size - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Hands the escaped form of text (size bytes) to emit(piece, length), piece
// by piece, in order.
template <typename Emit>
void Escape(const char* text, size_t size, Emit&& emit) {
  for (size_t at = 0; at < size;) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      emit(text + at, size_t{1});
      ++at;
      continue;
    }
    const size_t sequence = c >= 0x80 ? Utf8SequenceLength(text, size, at) : 0;
    if (sequence > 0) {
      emit(text + at, sequence);
      at += sequence;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    emit(escaped, sizeof escaped);
    ++at;
  }
}

// Formats, escapes and writes one line, then flushes the stream.
//
// Nothing here throws, and a line of ordinary length takes no memory at all:
// the log runs also after an output file was put in place, where nothing may
// fail the conversion any more, and while memory runs out. A line longer
// than the stack buffer takes a block through the checked path; without it
// (counted there, as any failure of it) the line is written cut to the
// buffer.
void WriteLine(std::FILE* stream, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[1024];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  const char* text = small;
  size_t size = 0;
  char* big = nullptr;
  if (length < 0) {
    text = format;
    size = std::strlen(format);
  } else if (static_cast<size_t>(length) < sizeof small) {
    size = static_cast<size_t>(length);
  } else {
    big = length < INT_MAX ? static_cast<char*>(MemAlloc(length + 1)) : nullptr;
    if (big != nullptr) {
      std::vsnprintf(big, static_cast<size_t>(length) + 1, format, again);
      text = big;
      size = static_cast<size_t>(length);
    } else {
      size = sizeof small - 1;
    }
  }
  va_end(again);
  // Written a buffer at a time: the bytes are those of the whole line.
  char out[1024];
  size_t used = 0;
  Escape(text, size, [&](const char* piece, size_t count) {
    if (used + count > sizeof out) {
      std::fwrite(out, 1, used, stream);
      used = 0;
    }
    std::memcpy(out + used, piece, count);
    used += count;
  });
  if (used + 1 > sizeof out) {
    std::fwrite(out, 1, used, stream);
    used = 0;
  }
  out[used++] = '\n';
  std::fwrite(out, 1, used, stream);
  MemFree(big);
  // Flushed per line: a run that ends abnormally still shows how far it got,
  // and lines printed around the log keep their order.
  std::fflush(stream);
}

}  // namespace

std::string ConvEscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  Escape(text.data(), text.size(), [&out](const char* piece, size_t count) { out.append(piece, count); });
  return out;
}

void ConvLogMessage(const char* format, ...) {
  if (gQuiet || !format) return;
  va_list args;
  va_start(args, format);
  WriteLine(stdout, format, args);
  va_end(args);
}

void ConvLogFailure(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  WriteLine(gQuiet ? stderr : stdout, format, args);
  va_end(args);
}

void ConvSetQuiet(int quiet) { gQuiet = quiet ? 1 : 0; }

int ConvIsQuiet() { return gQuiet; }
