// Runs a function when its scope ends, however it ends: a return, or an
// exception unwinding through (the C++ library's std::bad_alloc on its way to
// a boundary of the failure model, support/memory.h). For the blocks of the
// checked path that a stage holds in plain records: the unwinding then frees
// them too. Dismiss() when the stage has released them itself.
#pragma once

#include <utility>

template <typename F>
class OnExit {
 public:
  explicit OnExit(F run) : run_(std::move(run)) {}
  ~OnExit() {
    if (armed_) run_();
  }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  F run_;
  bool armed_ = true;
};
