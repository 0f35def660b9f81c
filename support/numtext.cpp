#include "support/numtext.h"

#include <climits>
#include <clocale>
#include <cstdlib>

#include <locale.h>

namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale MakeCLocale() { return _create_locale(LC_NUMERIC, "C"); }
double ToDouble(const char* text, char** end, CLocale locale) { return _strtod_l(text, end, locale); }
#else
using CLocale = locale_t;
CLocale MakeCLocale() { return newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0)); }
double ToDouble(const char* text, char** end, CLocale locale) { return strtod_l(text, end, locale); }
#endif

// Made once and kept for the life of the process: the "C" locale never changes.
CLocale TheCLocale() {
  static CLocale locale = MakeCLocale();
  return locale;
}

}  // namespace

double NumTextToDouble(const char* text) { return NumTextToDoubleEnd(text, nullptr); }

double NumTextToDoubleEnd(const char* text, const char** end) {
  CLocale locale = TheCLocale();
  char* stop = nullptr;
  // Creating the "C" locale does not fail in practice; should it, the
  // process locale is the best there is.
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
