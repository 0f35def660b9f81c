#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

// Sets the pool's thread count for one test and goes back to the default.
class ThreadCountScope {
 public:
  explicit ThreadCountScope(int count) { ThreadPoolSetThreadCount(count); }
  ~ThreadCountScope() { ThreadPoolSetThreadCount(0); }
};

// Each index's result is a function of the index alone, assembled in index
// order: the same vector whatever the thread count and range size.
std::vector<long long> Squares(int count, int grain) {
  std::vector<long long> out(count, -1);
  std::vector<std::atomic<int>> visits(count);
  ParallelFor(count, grain, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      out[i] = static_cast<long long>(i) * i;
      visits[i].fetch_add(1);
    }
  });
  for (int i = 0; i < count; ++i) EXPECT_EQ(visits[i].load(), 1) << "index " << i;
  return out;
}

TEST(ThreadPool, EveryIndexOnceAndTheSameResultsForEveryThreadCount) {
  std::vector<long long> expected;
  for (int threads : {1, 2, 3, 8}) {
    ThreadCountScope scope(threads);
    EXPECT_EQ(ThreadPoolThreadCount(), threads);
    for (int count : {0, 1, 7, 1000}) {
      for (int grain : {-5, 0, 1, 3, 64, 5000}) {
        std::vector<long long> got = Squares(count, grain);
        ASSERT_EQ(static_cast<int>(got.size()), count);
        for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], static_cast<long long>(i) * i);
      }
    }
  }
}

TEST(ThreadPool, RangesRunOnSeveralThreadsAtOnce) {
  ThreadCountScope scope(4);
  // The first range waits until a second range runs beside it: only a pool
  // that really runs ranges at the same time lets it see one (the wait gives
  // up after 20 s so a broken pool fails instead of hanging).
  std::atomic<int> running{0};
  std::atomic<bool> sawTwo{false};
  ParallelFor(8, 1, [&](int begin, int) {
    running.fetch_add(1);
    if (begin == 0) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (running.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      sawTwo = running.load() >= 2;
    }
  });
  EXPECT_TRUE(sawTwo.load());
}

TEST(ThreadPool, NestedCallsFinishAndKeepTheirResults) {
  for (int threads : {1, 2, 8}) {
    ThreadCountScope scope(threads);
    // Three levels, each range of each level starting a job of its own, more
    // ranges than threads everywhere: every worker ends up waiting inside a
    // nested call while its callers still have ranges to hand out.
    const int outer = 16, middle = 6, inner = 5;
    std::vector<int> cells(outer * middle * inner, 0);
    ParallelFor(outer, 1, [&](int a0, int a1) {
      for (int a = a0; a < a1; ++a) {
        ParallelFor(middle, 1, [&](int b0, int b1) {
          for (int b = b0; b < b1; ++b) {
            ParallelFor(inner, 2, [&](int c0, int c1) {
              for (int c = c0; c < c1; ++c) cells[(a * middle + b) * inner + c] += a * 100 + b * 10 + c;
            });
          }
        });
      }
    });
    for (int a = 0; a < outer; ++a)
      for (int b = 0; b < middle; ++b)
        for (int c = 0; c < inner; ++c) ASSERT_EQ(cells[(a * middle + b) * inner + c], a * 100 + b * 10 + c);
  }
}

// The body is called where it stands, never copied: a lambda that owns what
// it cannot share (a move-only capture) runs, as does a function object held
// const, and each is the same object in every range.
TEST(ThreadPool, BodiesAreUsedInPlace) {
  ThreadCountScope scope(4);
  auto owned = std::make_unique<int>(3);
  std::atomic<long long> sum{0};
  std::set<const void*> seen;
  std::mutex seenMutex;
  ParallelFor(1000, 10, [&sum, &seen, &seenMutex, factor = std::move(owned)](int begin, int end) {
    for (int i = begin; i < end; ++i) sum += *factor * i;
    std::lock_guard<std::mutex> lock(seenMutex);
    seen.insert(&factor);
  });
  EXPECT_EQ(sum.load(), 3LL * 999 * 1000 / 2);
  EXPECT_EQ(seen.size(), 1u);

  struct Counter {
    std::atomic<int>* ranges;
    void operator()(int, int) const { ranges->fetch_add(1); }
  };
  std::atomic<int> ranges{0};
  const Counter counter{&ranges};
  ParallelFor(95, 10, counter);
  EXPECT_EQ(ranges.load(), 10);
}

TEST(ThreadPool, StopsAndStartsAgain) {
  ThreadCountScope scope(3);
  EXPECT_EQ(Squares(100, 7)[99], 99 * 99);
  ThreadPoolStop();
  EXPECT_EQ(Squares(100, 7)[98], 98 * 98);
  ThreadPoolSetThreadCount(kThreadPoolMaxThreads + 10);
  EXPECT_EQ(ThreadPoolThreadCount(), kThreadPoolMaxThreads);
}

// One range throws: every range that started also finished before
// ParallelFor gave the exception to the caller, no range ran twice, and the
// pool works on afterwards. The other ranges take a little while, so that
// workers are still inside them when the failing one throws.
TEST(ThreadPool, AFailingRangeReachesTheCallerOnceNoThreadTouchesTheJob) {
  for (int threads : {1, 2, 8}) {
    ThreadCountScope scope(threads);
    for (int failing : {0, 5, 31}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", failing range " + std::to_string(failing));
      constexpr int kRanges = 32;
      std::vector<std::atomic<int>> entered(kRanges), left(kRanges);
      std::atomic<int> inside{0};
      bool caught = false;
      try {
        ParallelFor(kRanges, 1, [&](int begin, int) {
          entered[begin].fetch_add(1);
          inside.fetch_add(1);
          if (begin == failing) {
            inside.fetch_sub(1);
            throw std::runtime_error("range failed");
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          left[begin].fetch_add(1);
          inside.fetch_sub(1);
        });
      } catch (const std::runtime_error& error) {
        caught = std::string(error.what()) == "range failed";
        EXPECT_EQ(inside.load(), 0);
      }
      EXPECT_TRUE(caught);
      EXPECT_EQ(entered[failing].load(), 1);
      for (int i = 0; i < kRanges; ++i) {
        EXPECT_LE(entered[i].load(), 1) << "range " << i;
        if (i != failing) {
          EXPECT_EQ(left[i].load(), entered[i].load()) << "range " << i;
        }
      }
      std::vector<long long> after = Squares(100, 3);
      for (int i = 0; i < 100; ++i) ASSERT_EQ(after[i], static_cast<long long>(i) * i);
    }
  }
}

// A failure inside a nested ParallelFor goes up through the outer one.
TEST(ThreadPool, AFailureOfANestedJobReachesTheOuterCaller) {
  for (int threads : {1, 2, 8}) {
    ThreadCountScope scope(threads);
    std::atomic<int> outerDone{0};
    bool caught = false;
    try {
      ParallelFor(8, 1, [&](int outer, int) {
        ParallelFor(8, 1, [&](int inner, int) {
          if (outer == 3 && inner == 6) throw std::runtime_error("nested");
        });
        outerDone.fetch_add(1);
      });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    EXPECT_TRUE(caught) << threads << " threads";
    EXPECT_LT(outerDone.load(), 8);
  }
}

// Worker threads that cannot start (the system has no room for their
// stacks): the pool runs with the workers it has, at worst the calling
// thread alone, nothing is thrown and the results are the same; once the
// pool is stopped, the next use starts the workers again. The threads that
// do start are checked by ranges running side by side: each waits (at most
// 20 s) until as many ranges run at once as threads are expected.
TEST(ThreadPool, WorkersThatCannotStartAreDoneWithout) {
  const struct {
    int failFrom;  // the first thread start that fails (0: none)
    int threads;   // threads that then run a job, the caller's included
  } cases[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {0, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE("thread starts failing from " + std::to_string(c.failFrom));
    ThreadCountScope scope(8);
    MemTestFailThreadStarts(c.failFrom);
    std::vector<long long> got;
    EXPECT_NO_THROW(got = Squares(1000, 7));
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], static_cast<long long>(i) * i);
    // The threads there are run ranges side by side.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    ParallelFor(c.threads, 1, [&](int, int) {
      const int now = running.fetch_add(1) + 1;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (most.load() < c.threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      running.fetch_sub(1);
    });
    EXPECT_EQ(most.load(), c.threads);
    // Nested use finishes as well.
    std::atomic<int> inner{0};
    EXPECT_NO_THROW(ParallelFor(8, 1, [&](int, int) { ParallelFor(8, 1, [&](int, int) { inner.fetch_add(1); }); }));
    EXPECT_EQ(inner.load(), 64);
    MemTestFailThreadStarts(0);
    // Stopped, the pool starts its workers again.
    ThreadPoolStop();
    EXPECT_EQ(Squares(100, 3)[99], 99 * 99);
  }
}

// The release of large blocks uses the pool and throws nothing, also when no
// worker can start.
TEST(ThreadPool, FreeingBlocksWithoutWorkersThrowsNothing) {
  ThreadCountScope scope(8);
  MemTestFailThreadStarts(1);
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(MemAlloc(1 << 20));
  EXPECT_NO_THROW(MemFreeBlocks(blocks.data(), static_cast<int>(blocks.size())));
  MemTestFailThreadStarts(0);
}

TEST(ThreadPool, ThreadCountText) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {{"8", 8},   {" 12 ", 12}, {"1", 1},      {"256", 256}, {"257", 0},  {"0", 0},
               {"-4", 0},  {"", 0},      {"   ", 0},    {"4x", 0},    {"x4", 0},   {"2 3", 0},
               {"+2", 0},  {"99999999999999999999", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(ThreadCountFromText(c.text), c.count) << (c.text ? c.text : "(null)");
}

}  // namespace
