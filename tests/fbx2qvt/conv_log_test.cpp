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

}  // namespace
