// The sizes from which a faster or parallel path is taken (reading in parts,
// work on the thread pool, large-page blocks, work deferred and batched).
//
// A build with QVT_SMALL_THRESHOLDS defined (CMake option of the same name,
// always on in the fuzz build) takes every such path from a few hundred
// bytes or items on, so that small inputs (a fuzzer's, a test's) reach the
// same code as large files; an ordinary build uses the sizes at which each
// path pays for itself. Results never depend on which: only speed and memory
// do.
#pragma once

template <typename T>
constexpr T SizeGate(T normal, T small) {
#if defined(QVT_SMALL_THRESHOLDS)
  (void)normal;
  return small;
#else
  (void)small;
  return normal;
#endif
}
