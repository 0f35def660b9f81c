#include "support/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "support/memory.h"

namespace {

// One ParallelFor call. It lives on the caller's stack; workers reach it only
// through the pool's queue and only under the pool's mutex, and the caller
// returns (or throws) only once every range it handed out is done or
// skipped, so no worker holds it afterwards.
struct Job {
  const ParallelBody* body;
  int count;
  int grain;
  int ranges;    // number of ranges
  int next;      // next range to hand out
  int done;      // ranges finished or skipped
  // The first exception a range threw; the ranges handed out after it are
  // skipped, and the caller rethrows it once the job is done.
  std::exception_ptr error;
};

class Pool {
 public:
  ~Pool() { Stop(); }

  // Read without the lock once chosen: meshes read side by side ask for it
  // at every step.
  int ThreadCount() {
    const int known = chosen_.load(std::memory_order_acquire);
    if (known != 0) return known;
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked();
  }

  void SetThreadCount(int count) {
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    chosen_.store(count <= 0 ? 0 : (count > kThreadPoolMaxThreads ? kThreadPoolMaxThreads : count),
                  std::memory_order_release);
  }

  void Run(int count, int grain, const ParallelBody& body) {
    if (count < 1) return;
    if (grain < 1) grain = 1;
    const int ranges = static_cast<int>((static_cast<long long>(count) + grain - 1) / grain);
    auto runHere = [&] {
      for (int begin = 0; begin < count; begin += grain) body(begin, count - begin < grain ? count : begin + grain);
    };
    if (ranges == 1 || ThreadCount() == 1) {
      runHere();
      return;
    }
    Job job{&body, count, grain, ranges, 0, 0, nullptr};
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      StartWorkersLocked();
      // Without a worker, or without memory to queue the job, the calling
      // thread runs it alone.
      if (!workers_.empty()) {
        try {
          queue_.push_back(&job);
          queued = true;
        } catch (const std::bad_alloc&) {
        }
      }
    }
    if (!queued) {
      runHere();
      return;
    }
    work_.notify_all();
    // The caller works on its own job until every range is handed out, then
    // waits for the ranges that workers still run.
    std::unique_lock<std::mutex> lock(mutex_);
    while (job.next < job.ranges) RunOneRange(job, lock);
    finished_.wait(lock, [&job] { return job.done == job.ranges; });
    // No thread touches the job any more: a failure of any range (a worker's
    // included) reaches the caller here, as the one-thread path's would.
    if (job.error) {
      std::exception_ptr error = job.error;
      lock.unlock();
      std::rethrow_exception(error);
    }
  }

  void Stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    work_.notify_all();
    for (std::thread& worker : workers) worker.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    startFailed_ = false;
  }

 private:
  int CountLocked() {
    if (chosen_ == 0) {
      int count = ThreadCountFromText(std::getenv("QVT_THREADS"));
      if (count == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        count = cores == 0 ? 1 : (cores > kThreadPoolMaxThreads ? kThreadPoolMaxThreads : static_cast<int>(cores));
      }
      chosen_.store(count, std::memory_order_release);
    }
    return chosen_;
  }

  // Starts the workers still missing. A worker that cannot start (the
  // system has no room for its stack: std::system_error; or no memory for
  // its record: std::bad_alloc) is done without: the job's ranges are taken
  // by the threads there are, at worst by the calling thread alone, with the
  // same result. The pool then stops trying until it is stopped (the next
  // export starts afresh), so that a run short of memory does not pay for a
  // failing start at every ParallelFor.
  void StartWorkersLocked() {
    if (startFailed_) return;
    const int wanted = CountLocked() - 1;
    try {
      workers_.reserve(static_cast<size_t>(wanted));
      while (static_cast<int>(workers_.size()) < wanted) {
        if (MemTestThreadStartFails()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        workers_.emplace_back([this] { WorkerLoop(); });
      }
    } catch (const std::system_error&) {
      startFailed_ = true;
    } catch (const std::bad_alloc&) {
      startFailed_ = true;
    }
  }

  // Takes the job's next range, runs it without the lock and counts it done.
  // A job whose last range is handed out leaves the queue. A range that
  // throws is counted done too, its exception kept in the job; a range taken
  // after a failure is skipped. Nothing escapes: a worker's exception would
  // end the process, the caller's would leave the job queued on its stack.
  void RunOneRange(Job& job, std::unique_lock<std::mutex>& lock) {
    const int range = job.next++;
    if (job.next == job.ranges) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it == &job) {
          queue_.erase(it);
          break;
        }
      }
    }
    const bool skip = job.error != nullptr;
    lock.unlock();
    const int begin = range * job.grain;
    const int end = job.count - begin < job.grain ? job.count : begin + job.grain;
    std::exception_ptr error;
    if (!skip) {
      try {
        (*job.body)(begin, end);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error && !job.error) job.error = error;
    if (++job.done == job.ranges) finished_.notify_all();
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      RunOneRange(*queue_.front(), lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;      // a job was queued, or the pool stops
  std::condition_variable finished_;  // a job's last range is done
  std::deque<Job*> queue_;            // jobs with ranges left to hand out
  std::vector<std::thread> workers_;
  // Thread count; 0 until first asked. Written under mutex_, read without
  // it once set.
  std::atomic<int> chosen_{0};
  bool stopping_ = false;
  // A worker could not be started since the pool last stopped.
  bool startFailed_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void ParallelFor(int count, int grain, ParallelBody body) {
  ThePool().Run(count, grain, body);
}

int ThreadPoolThreadCount() { return ThePool().ThreadCount(); }

void ThreadPoolSetThreadCount(int count) { ThePool().SetThreadCount(count); }

void ThreadPoolStop() { ThePool().Stop(); }

int ThreadCountFromText(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  int value = 0, digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    value = value * 10 + (*text - '0');
    if (value > kThreadPoolMaxThreads) return 0;
  }
  while (*text == ' ' || *text == '\t') ++text;
  if (digits == 0 || *text != '\0' || value < 1) return 0;
  return value;
}
