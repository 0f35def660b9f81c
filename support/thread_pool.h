// The thread pool of the system: every parallel stage runs its work through
// ParallelFor.
//
// The pool has ThreadPoolThreadCount() threads in all: the thread that calls
// ParallelFor works too, beside count - 1 worker threads that the pool starts
// on first use and keeps for later calls. A worker that cannot start (no room
// for another thread, or no memory for its record) is done without until the
// pool is stopped: the jobs run on the threads there are, at worst on the
// calling thread alone, with the same results; nothing is thrown for it. The count comes from the
// environment variable QVT_THREADS (a whole number from 1 to
// kThreadPoolMaxThreads), read once on first use; unset, empty or anything
// else gives the number of cores (std::thread::hardware_concurrency, at
// least 1).
//
// Determinism: ParallelFor hands out index ranges in no fixed order and to no
// fixed thread. A body writes only results that belong to its own indices
// (slot i of an array made beforehand); the caller assembles them in index
// order after ParallelFor returns, so the output never depends on the thread
// count. Anything that must happen in order (logging, allocation that can
// fail and must be reported) stays on the calling thread, outside the body.
//
// Nesting: a body may call ParallelFor itself. The calling thread of every
// ParallelFor keeps taking ranges of its own job until none is left, so a job
// finishes even when every worker is busy elsewhere: nested use cannot
// deadlock.
//
// Failure: a body may throw (a std::vector that runs out of memory throws
// std::bad_alloc; see support/memory.h). The ranges that other threads run
// finish; ranges not yet started are skipped; ParallelFor waits until no
// thread touches the job and then rethrows the first exception on the
// calling thread. Which other ranges ran is then undefined, so the caller
// treats its whole result as lost.
#pragma once

#include <memory>
#include <type_traits>

// Upper limit of QVT_THREADS and of ThreadPoolSetThreadCount.
constexpr int kThreadPoolMaxThreads = 256;

// The body of a ParallelFor: any callable taking (int begin, int end), held
// by reference. ParallelFor returns only when every range is done, so the
// callable (a lambda written in the call) outlives every use; nothing is
// copied or allocated, which matters where small meshes call ParallelFor
// thousands of times.
class ParallelBody {
 public:
  template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, ParallelBody>::value>>
  ParallelBody(F&& body)  // NOLINT: made from the lambda in the call
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(body)))),
        call_([](void* object, int begin, int end) { (*static_cast<std::remove_reference_t<F>*>(object))(begin, end); }) {}
  void operator()(int begin, int end) const { call_(object_, begin, end); }

 private:
  void* object_;
  void (*call_)(void* object, int begin, int end);
};

// Runs body(begin, end) over [0, count) cut into ranges of grain indices (the
// last one shorter; grain below 1 counts as 1), on up to
// ThreadPoolThreadCount() threads at once, and returns when every range is
// done. count below 1 does nothing. With one thread, or with a single range,
// everything runs on the calling thread in index order (a range that throws
// ends the loop there). An exception of a range is rethrown once the job is
// done (see Failure above).
void ParallelFor(int count, int grain, ParallelBody body);

// Threads a ParallelFor uses, the calling thread included: at least 1.
int ThreadPoolThreadCount();

// Sets the thread count (tests and benchmarks compare counts); 0 goes back to
// QVT_THREADS or the number of cores; other values are clamped to
// 1..kThreadPoolMaxThreads. Stops the workers (they start again on the next
// ParallelFor). Must not be called while a ParallelFor runs.
void ThreadPoolSetThreadCount(int count);

// Stops and joins the workers; the next ParallelFor starts them again. A
// program that ends calls it implicitly; a library that its host can unload
// calls it before it is unloaded.
void ThreadPoolStop();

// The thread count that the text of QVT_THREADS asks for: a whole decimal
// number from 1 to kThreadPoolMaxThreads, surrounding blanks allowed. Returns
// 0 for null, empty or any other text (the caller then uses the default).
int ThreadCountFromText(const char* text);
