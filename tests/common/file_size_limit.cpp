/*
 * Lowers the soft RLIMIT_FSIZE for the object's lifetime and ignores SIGXFSZ meanwhile; the
 * destructor restores the old limit and handler only when the constructor's setrlimit succeeded.
 */
#include "common/file_size_limit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  previous_ = limit.rlim_cur;
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  // A failed setrlimit puts the old handler back here, since the destructor then does nothing.
  if (!active_) std::signal(SIGXFSZ, previousHandler_);
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}
#else
FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() {}
#endif
