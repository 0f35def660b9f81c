#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/memory.h"
#include "support/thread_pool.h"

namespace {

struct Record {
  int32_t a;
  float b;
  char name[8];
};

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
