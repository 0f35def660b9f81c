// Numbers in text files read alike on every system: the words for infinity
// and NaN too, which not every C library's strtod takes.
#include <cmath>

#include <gtest/gtest.h>

#include "support/numtext.h"

namespace {

TEST(NumText, NumbersAndTheWordsForInfinityAndNanReadAlikeEverywhere) {
  struct Case {
    const char* text;
    double value;  // NaN: a NaN of the sign of nanSign
    int nanSign;
    size_t used;  // characters read
  };
  const double inf = HUGE_VAL;
  const Case cases[] = {
      {"2.5", 2.5, 0, 3},
      {" -1e20 ", -1e20, 0, 6},
      {"inf", inf, 0, 3},
      {"\t-Infinity", -inf, 0, 10},
      {"+INF;", inf, 0, 4},
      {"infinite", inf, 0, 3},
      {"nan", 0, 1, 3},
      {"-NaN", 0, -1, 4},
      {"nan(12ab_c)x", 0, 1, 11},
      {"nan(12", 0, 1, 3},
      {"na", 0.0, 0, 0},
      {"word", 0.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    const double value = NumTextToDoubleEnd(c.text, &end);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    if (c.nanSign != 0) {
      EXPECT_TRUE(std::isnan(value));
      EXPECT_EQ(std::signbit(value), c.nanSign < 0);
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
