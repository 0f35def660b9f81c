#include "support/numtext.h"

#include <atomic>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "support/memory.h"
#include "support/text.h"

namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale MakeCLocale() { return _create_locale(LC_NUMERIC, "C"); }
void FreeCLocale(CLocale locale) { _free_locale(locale); }
double ToDouble(const char* text, char** end, CLocale locale) { return _strtod_l(text, end, locale); }
#else
using CLocale = locale_t;
CLocale MakeCLocale() { return newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0)); }
void FreeCLocale(CLocale locale) { freelocale(locale); }
double ToDouble(const char* text, char** end, CLocale locale) { return strtod_l(text, end, locale); }
#endif

// Made on first use and kept for the life of the process: the "C" locale
// never changes. Making it takes memory; without it the failure is counted
// (support/memory.h: the export fails rather than keep numbers read by the
// process locale, which may take ',' for the point), and the next number
// tries again. Any thread.
CLocale TheCLocale() {
  static std::atomic<CLocale> kept{CLocale()};
  CLocale locale = kept.load(std::memory_order_acquire);
  if (locale) return locale;
  locale = MakeCLocale();
  if (!locale) {
    MemNoteFailure();
    return locale;
  }
  CLocale first = CLocale();
  if (!kept.compare_exchange_strong(first, locale, std::memory_order_acq_rel)) {
    FreeCLocale(locale);
    return first;
  }
  return locale;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether text starts with word, compared without regard to case.
bool StartsWithWord(const char* text, const char* word) {
  for (; *word; ++text, ++word) {
    if (TextLowerAscii(*text) != *word) return false;
  }
  return true;
}

// "inf", "infinity" and "nan" (with an optional "(chars)"), after blanks and
// a sign, read as the C99 strtod reads them. Not every C library does so (the
// Windows one reads them as 0), and a value must read the same everywhere, so
// these words are read here on every system. Returns false for any other
// text.
bool ReadSpecialValue(const char* text, double& value, const char*& stop) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (StartsWithWord(p, "inf")) {
    p += StartsWithWord(p, "infinity") ? 8 : 3;
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  } else if (StartsWithWord(p, "nan")) {
    p += 3;
    if (*p == '(') {
      const char* q = p + 1;
      while ((*q >= '0' && *q <= '9') || (TextLowerAscii(*q) >= 'a' && TextLowerAscii(*q) <= 'z') || *q == '_') ++q;
      if (*q == ')') p = q + 1;
    }
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  } else {
    return false;
  }
  stop = p;
  return true;
}

}  // namespace

double NumTextToDouble(const char* text) { return NumTextToDoubleEnd(text, nullptr); }

double NumTextToDoubleEnd(const char* text, const char** end) {
  double special = 0.0;
  const char* after = nullptr;
  if (ReadSpecialValue(text, special, after)) {
    if (end != nullptr) *end = after;
    return special;
  }
  CLocale locale = TheCLocale();
  char* stop = nullptr;
  // Without the "C" locale (counted, above) the process locale is the best
  // there is.
  double value = locale ? ToDouble(text, &stop, locale) : std::strtod(text, &stop);
  if (end != nullptr) *end = stop;
  return value;
}

int NumTextToInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
