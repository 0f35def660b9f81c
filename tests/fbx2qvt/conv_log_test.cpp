// The converter's log sink: one line per message on standard output, nothing
// when quiet.
#include <gtest/gtest.h>

#include "fbx2qvt/conv_log.h"
#include "fixtures/conv_fixture.h"

namespace {

struct QuietReset {
  ~QuietReset() { ConvSetQuiet(0); }
};

TEST(ConvLog, EachMessageIsOneLine) {
  QuietReset reset;
  FixtureCaptureStdout();
  ConvLogMessage("NOTE:: Vertices merge %d %g", 1, 0.0001);
  ConvLogMessage("second");
  EXPECT_EQ(FixtureCapturedStdout(), "NOTE:: Vertices merge 1 0.0001\nsecond\n");
}

TEST(ConvLog, QuietWritesNothing) {
  QuietReset reset;
  ConvSetQuiet(1);
  EXPECT_EQ(ConvIsQuiet(), 1);
  FixtureCaptureStdout();
  ConvLogMessage("NOTE:: Starting log.");
  EXPECT_EQ(FixtureCapturedStdout(), "");
}

// Printable ASCII and well-formed UTF-8 pass; control characters, DEL and
// bytes outside well-formed UTF-8 are written as \xNN.
TEST(ConvLog, UnprintableBytesAreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain C:\\data\\car.fbx", "plain C:\\data\\car.fbx"},
      {"Z\xc3\xbcrich \xe6\x97\xa5\xf0\x9f\x9a\x97", "Z\xc3\xbcrich \xe6\x97\xa5\xf0\x9f\x9a\x97"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n\x1b[31m\x7f", "tab\\x09here\\x0d\\x0a\\x1b[31m\\x7f"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc3", "\\xc3"},                          // cut sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                 // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},        // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xe6\x97x", "\\xe6\\x97x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvEscapeText(c.in), c.out) << c.in;
  QuietReset reset;
  FixtureCaptureStdout();
  ConvLogMessage("WARNING: parent %s not found", "B\x01\xff");
  EXPECT_EQ(FixtureCapturedStdout(), "WARNING: parent B\\x01\\xff not found\n");
}

}  // namespace
