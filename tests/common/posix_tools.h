// Some tests make or check their fixtures with POSIX command-line tools (zip,
// md5sum) run through std::system or popen. A Windows build has no POSIX
// shell to run them, so there such a test is skipped; the code under test is
// still covered on Windows by the tests whose fixtures are made in-process.
#pragma once

#include <gtest/gtest.h>

// Put first in a test body: skips the test where no POSIX shell runs `tool`.
#ifdef _WIN32
#define QVT_SKIP_WITHOUT_POSIX_SHELL(tool) GTEST_SKIP() << "needs a POSIX shell and the " tool " program"
#else
#define QVT_SKIP_WITHOUT_POSIX_SHELL(tool) static_cast<void>(0)
#endif
