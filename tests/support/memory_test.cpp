#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "support/memory.h"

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
