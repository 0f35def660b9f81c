#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

struct Record {
  int32_t a;
  float b;
  char name[8];
};

// Whether the mapping that holds address asks for large pages (its
// "VmFlags" in /proc/self/smaps hold "hg"); false also where there is no
// such file.
bool AsksForLargePages(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = at >= from && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

// Whether this system gives large pages to a program: a large-page block's
// first whole span asks for them.
bool LargePagesOffered() {
  const size_t span = size_t{1} << 21;
  void* reference = MemAllocLargePages(2 * span);
  const bool offered = AsksForLargePages(static_cast<char*>(reference) + span / 2);
  MemFreeLargePages(reference, 2 * span);
  return offered;
}

}  // namespace

// Every array helper takes a count of 0 as "nothing to hold": null, which is
// not a failure; negative and oversized counts give null without allocating.
TEST(Memory, EmptyNegativeAndOversizedArraysGiveNull) {
  const int64_t counts[] = {0, -1, INT64_MIN, int64_t(INT_MAX) / int64_t(sizeof(Record)) + 1, INT64_MAX};
  const Record source[1] = {};
  for (int64_t count : counts) {
    SCOPED_TRACE(count);
    EXPECT_EQ(MemArrayBytes<Record>(count), -1);
    EXPECT_EQ(MemAllocZeroed<Record>(count), nullptr);
    EXPECT_EQ(MemDuplicate(source, count), nullptr);
  }
  EXPECT_EQ(MemDuplicate<Record>(nullptr, 4), nullptr);
}

TEST(Memory, ArrayBytesUpToTheLargestSize) {
  EXPECT_EQ(MemArrayBytes<Record>(3), 3 * int(sizeof(Record)));
  EXPECT_EQ(MemArrayBytes<char>(INT_MAX), INT_MAX);
  EXPECT_EQ(MemArrayBytes<char>(int64_t(INT_MAX) + 1), -1);
  EXPECT_EQ(MemArrayBytes<int32_t>(INT_MAX / 4), INT_MAX / 4 * 4);
  EXPECT_EQ(MemArrayBytes<int32_t>(INT_MAX / 4 + 1), -1);
}

TEST(Memory, ZeroedArrayAndDuplicate) {
  Record* zeroed = MemAllocZeroed<Record>(5);
  ASSERT_NE(zeroed, nullptr);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(zeroed);
  for (size_t i = 0; i < 5 * sizeof(Record); ++i) ASSERT_EQ(bytes[i], 0u) << i;
  for (int i = 0; i < 5; ++i) zeroed[i] = Record{i, 0.5f * float(i), {'r', char('0' + i)}};

  Record* copy = MemDuplicate(zeroed, 5);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, zeroed);
  EXPECT_EQ(std::memcmp(copy, zeroed, 5 * sizeof(Record)), 0);
  copy[0].a = 99;
  EXPECT_EQ(zeroed[0].a, 0);  // a copy of its own
  MemFree(copy);
  MemFree(zeroed);
}

TEST(Memory, ZeroSizeBlockIsNotAFailure) {
  void* block = MemAlloc(0);
  EXPECT_NE(block, nullptr);
  MemFree(block);
  EXPECT_EQ(MemAlloc(-1), nullptr);
  MemFree(nullptr);
}

// Freeing many blocks at once, large ones included, on 1 thread and on
// several: the blocks allocated between them (in the same heap, and up
// against their first and last pages) keep every byte, and the blocks that
// were freed can be allocated again.
TEST(Memory, FreeBlocksLeavesTheBlocksBetweenThemWhole) {
  const int sizes[] = {1, 4096, 65535, 65536, 65537, 200000, 3 << 20, (5 << 20) + 123};
  const int threadCounts[] = {1, 4};
  for (int threads : threadCounts) {
    SCOPED_TRACE(threads);
    ThreadPoolSetThreadCount(threads);
    std::vector<void*> freed;
    std::vector<unsigned char*> kept;
    std::vector<int> keptSizes;
    for (int round = 0; round < 3; ++round) {
      for (int size : sizes) {
        void* gone = MemAlloc(size);
        auto* stays = static_cast<unsigned char*>(MemAlloc(size));
        ASSERT_NE(gone, nullptr);
        ASSERT_NE(stays, nullptr);
        std::memset(gone, 0xEE, static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) stays[i] = static_cast<unsigned char>(i * 7 + size);
        freed.push_back(gone);
        kept.push_back(stays);
        keptSizes.push_back(size);
      }
    }
    freed.push_back(nullptr);
    MemFreeBlocks(freed.data(), static_cast<int>(freed.size()));
    MemFreeBlocks(nullptr, 3);
    for (size_t k = 0; k < kept.size(); ++k) {
      const int size = keptSizes[k];
      int wrong = 0;
      for (int i = 0; i < size; ++i) wrong += kept[k][i] != static_cast<unsigned char>(i * 7 + size);
      EXPECT_EQ(wrong, 0) << "block of " << size << " bytes";
      void* again = MemAlloc(size);
      ASSERT_NE(again, nullptr);
      std::memset(again, 1, static_cast<size_t>(size));
      MemFree(again);
    }
    MemFreeBlocks(reinterpret_cast<void* const*>(kept.data()), static_cast<int>(kept.size()));
  }
  ThreadPoolSetThreadCount(0);
}

// After MemHeapOnLargePages the heap's small blocks lie in memory that asks
// for large pages, also after MemReleaseFree has given the heap's free end
// back and the heap has grown again; what the blocks hold stays. (Only where
// large-page blocks ask for them: not under AddressSanitizer, not off
// Linux.)
TEST(Memory, HeapOnLargePagesKeepsBlocksAndHoldsAfterATrim) {
  const bool offered = LargePagesOffered();

  std::vector<std::vector<int>> before;
  for (int i = 0; i < 2000; ++i) before.emplace_back(50, i);
  MemHeapOnLargePages();
  MemHeapOnLargePages();  // a second call changes nothing
  std::vector<int*> blocks;
  for (int i = 0; i < 20000; ++i) {
    blocks.push_back(static_cast<int*>(MemAlloc(100)));
    ASSERT_NE(blocks.back(), nullptr);
    blocks.back()[0] = i;
  }
  if (offered) {
    EXPECT_TRUE(AsksForLargePages(blocks.back()));
  }
  for (size_t i = 0; i < blocks.size(); i += 2) MemFree(blocks[i]);
  MemReleaseFree();
  std::vector<int*> later;
  for (int i = 0; i < 100000; ++i) later.push_back(static_cast<int*>(MemAlloc(1000)));
  if (offered) {
    EXPECT_TRUE(AsksForLargePages(later.back()));
  }
  size_t wrong = 0;
  for (size_t i = 1; i < blocks.size(); i += 2) wrong += blocks[i][0] != static_cast<int>(i);
  for (size_t i = 0; i < before.size(); ++i) wrong += before[i][49] != static_cast<int>(i);
  EXPECT_EQ(wrong, 0u);
  for (size_t i = 1; i < blocks.size(); i += 2) MemFree(blocks[i]);
  for (int* block : later) MemFree(block);
  if (!offered) GTEST_SKIP() << "this system gives no large pages to a program";
}

// After MemWorkerHeapsOnLargePages the pool's workers' own heaps ask for
// large pages, and their blocks hold what is written to them while the heaps
// grow, shrink and grow again.
TEST(Memory, WorkerHeapsOnLargePagesKeepTheirBlocks) {
  const bool offered = LargePagesOffered();
  ThreadPoolSetThreadCount(4);
  MemWorkerHeapsOnLargePages();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> wrong{0}, onWorkers{0}, asking{0};
  for (int round = 0; round < 2; ++round) {
    ParallelFor(32, 1, [&](int begin, int) {
      std::vector<int*> blocks;
      for (int i = 0; i < 4000; ++i) {
        const int count = 1 + (i * 37 + begin) % 700;
        int* block = static_cast<int*>(MemAlloc(count * static_cast<int>(sizeof(int))));
        if (!block) {
          wrong.fetch_add(1);
          break;
        }
        for (int k = 0; k < count; ++k) block[k] = begin * 100000 + i;
        blocks.push_back(block);
      }
      if (std::this_thread::get_id() != caller && !blocks.empty()) {
        onWorkers.fetch_add(1);
        if (AsksForLargePages(blocks.back())) asking.fetch_add(1);
      }
      for (size_t i = 0; i < blocks.size(); ++i) {
        const int count = 1 + (static_cast<int>(i) * 37 + begin) % 700;
        for (int k = 0; k < count; k += 97) wrong += blocks[i][k] != begin * 100000 + static_cast<int>(i);
        MemFree(blocks[i]);
      }
    });
    MemReleaseFree();
  }
  ThreadPoolSetThreadCount(0);
  EXPECT_EQ(wrong.load(), 0);
  if (!offered) GTEST_SKIP() << "this system gives no large pages to a program";
  EXPECT_GT(onWorkers.load(), 0);
  EXPECT_EQ(asking.load(), onWorkers.load());
}

// Large-page blocks of sizes around the 2 MB span: each holds what is
// written to it, none overlaps another, and each is counted while held.
TEST(Memory, LargePageBlocksHoldTheirBytes) {
  static std::ptrdiff_t held = 0;
  MemSetLargePageCounter([](std::ptrdiff_t bytes) { held += bytes; });
  const size_t span = size_t{1} << 21;
  const std::vector<size_t> sizes = {1, 4096, span - 1, span, span + 1, 3 * span + 12345};
  std::vector<unsigned char*> blocks;
  size_t total = 0;
  for (size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(MemAllocLargePages(size));
    ASSERT_NE(block, nullptr) << size;
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 13 + size);
    blocks.push_back(block);
    total += size;
  }
  EXPECT_EQ(held, static_cast<std::ptrdiff_t>(total));
  for (size_t k = 0; k < sizes.size(); ++k) {
    size_t wrong = 0;
    for (size_t i = 0; i < sizes[k]; ++i) wrong += blocks[k][i] != static_cast<unsigned char>(i * 13 + sizes[k]);
    EXPECT_EQ(wrong, 0u) << "block of " << sizes[k] << " bytes";
    MemFreeLargePages(blocks[k], sizes[k]);
  }
  MemFreeLargePages(nullptr, 10);
  EXPECT_EQ(held, 0);
  MemSetLargePageCounter(nullptr);
}
