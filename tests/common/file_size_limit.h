// A full disk for a test: while a FileSizeLimit lives, writing a regular file
// beyond the given size fails (the process's file size limit; the signal the
// system would send for it is ignored meanwhile, so the write returns an
// error). POSIX only: on Windows active() is false and the test skips.
#pragma once

#include <cstdint>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  uint64_t previous_ = 0;
  void (*previousHandler_)(int) = nullptr;
};
