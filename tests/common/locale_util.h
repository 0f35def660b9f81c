// Switches the process to a locale whose decimal point is a comma (German),
// generating one with localedef when none is installed, and back to "C" when
// it goes.
#pragma once

class ScopedCommaLocale {
 public:
  ScopedCommaLocale();
  ~ScopedCommaLocale();
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
  // True when the process's decimal point is now ','.
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};
