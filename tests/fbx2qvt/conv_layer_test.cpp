// The readers' shared helpers: corner order and name comparison.
#include <gtest/gtest.h>

#include "fbx2qvt/conv_layer.h"

TEST(ConvLayer, CornersOneAndTwoExchangedOnlyWithSwap) {
  for (int c = 0; c < 3; ++c) EXPECT_EQ(ConvDestCorner(c, 0), c);
  EXPECT_EQ(ConvDestCorner(0, 1), 0);
  EXPECT_EQ(ConvDestCorner(1, 1), 2);
  EXPECT_EQ(ConvDestCorner(2, 1), 1);
}

TEST(ConvLayer, SameTextIgnoresAsciiCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Bip01 L Thigh", "BIP01 l tHIGH", true},
      {"", "", true},
      {"uv", "uv1", false},
      {"uv1", "uv", false},
      {"[", "{", false},             // '[' + 32 is '{': not letters
      {"\xC9t\xE9", "\xE9T\xE9", false},  // bytes above ASCII compare as they are
      {"\xC9t\xE9", "\xC9T\xE9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvSameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}
