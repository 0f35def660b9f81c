#include "support/numtext.h"

#include <climits>
#include <clocale>
#include <cstdlib>

#include <locale.h>

namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale MakeCLocale() { return _create_locale(LC_NUMERIC, "C"); }
double ToDouble(const char* text, CLocale locale) { return _strtod_l(text, nullptr, locale); }
#else
using CLocale = locale_t;
CLocale MakeCLocale() { return newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0)); }
double ToDouble(const char* text, CLocale locale) { return strtod_l(text, nullptr, locale); }
#endif

// Made once and kept for the life of the process: the "C" locale never changes.
CLocale TheCLocale() {
  static CLocale locale = MakeCLocale();
  return locale;
}

}  // namespace

double NumTextToDouble(const char* text) {
  CLocale locale = TheCLocale();
  // Creating the "C" locale does not fail in practice; should it, the
  // process locale is the best there is.
  return locale ? ToDouble(text, locale) : std::strtod(text, nullptr);
}

int NumTextToInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
