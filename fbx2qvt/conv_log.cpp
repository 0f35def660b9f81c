#include "fbx2qvt/conv_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

int gQuiet = 0;

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at text[at], or 0 when none does (overlong forms, surrogates and
// code points above U+10FFFF are not well-formed).
size_t Utf8SequenceLength(const std::string& text, size_t at) {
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
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string Format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length < 0) {
    text = format;
  } else if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    text.assign(big.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

void WriteLine(std::FILE* stream, const std::string& text) {
  const std::string line = ConvEscapeText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  // Flushed per line: a run that ends abnormally still shows how far it got,
  // and lines printed around the log keep their order.
  std::fflush(stream);
}

}  // namespace

std::string ConvEscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    const size_t sequence = c >= 0x80 ? Utf8SequenceLength(text, at) : 0;
    if (sequence > 0) {
      out.append(text, at, sequence);
      at += sequence;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
    ++at;
  }
  return out;
}

void ConvLogMessage(const char* format, ...) {
  if (gQuiet || !format) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  WriteLine(stdout, text);
}

void ConvLogFailure(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  WriteLine(gQuiet ? stderr : stdout, text);
}

void ConvSetQuiet(int quiet) { gQuiet = quiet ? 1 : 0; }

int ConvIsQuiet() { return gQuiet; }
