/*
 * Checks the handle table: HandleAdd hands out the smallest free id starting at 1, writes it
 * through its id pointer and returns a zero-filled object of the asked size, and HandleFind looks
 * objects up by id. HandleRemove takes entries out and sets the table back to null once the last
 * one goes. The table starts as a null HandleTable that the add and remove calls update through
 * its address.
 */
#include <gtest/gtest.h>

#include "support/handle.h"

namespace {

TEST(Handle, SmallestFreeIdIsReusedAndEmptyTableIsNull) {
  HandleTable table = nullptr;
  int ids[4] = {};
  // Each add gets an 8-byte object and writes its id into ids[k], giving 1, 2 and 3.
  for (int k = 0; k < 3; ++k) ASSERT_NE(HandleAdd(&table, &ids[k], 8), nullptr);
  HandleRemove(&table, 2);
  // With id 2 freed, this add takes 2 again instead of 4, and HandleEntries stays ordered by id
  // (1, 2, 3) as the loop below checks.
  ASSERT_NE(HandleAdd(&table, &ids[3], 8), nullptr);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  EXPECT_EQ(ids[3], 2);
  ASSERT_EQ(table->count, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(HandleEntries(table)[k].id, k + 1);
  HandleRemove(&table, 1);
  HandleRemove(&table, 3);
  HandleRemove(&table, 2);
  // Removing the last entry empties the table to null; a fresh add on it starts again at id 1.
  EXPECT_EQ(table, nullptr);
  int id = 0;
  ASSERT_NE(HandleAdd(&table, &id, 8), nullptr);
  EXPECT_EQ(id, 1);
  HandleRemove(&table, 1);
  EXPECT_EQ(table, nullptr);
}

TEST(Handle, ObjectsAreZeroFilledAndFoundById) {
  HandleTable table = nullptr;
  unsigned char* objects[20] = {};
  for (int k = 0; k < 20; ++k) {
    int id = 0;
    objects[k] = static_cast<unsigned char*>(HandleAdd(&table, &id, 32));
    ASSERT_NE(objects[k], nullptr);
    ASSERT_EQ(id, k + 1);
    // Every byte of each new 32-byte object must read 0.
    for (int b = 0; b < 32; ++b) ASSERT_EQ(objects[k][b], 0);
  }
  for (int k = 0; k < 20; ++k) EXPECT_EQ(HandleFind(table, k + 1), objects[k]);
  // Ids 0, 21 and -1 were never handed out, and a null table finds nothing.
  EXPECT_EQ(HandleFind(table, 0), nullptr);
  EXPECT_EQ(HandleFind(table, 21), nullptr);
  EXPECT_EQ(HandleFind(table, -1), nullptr);
  EXPECT_EQ(HandleFind(nullptr, 1), nullptr);
  // Removing ids that are not present leaves all 20 entries in place.
  HandleRemove(&table, 0);
  HandleRemove(&table, 99);
  EXPECT_EQ(table->count, 20);
  // Removes the even ids from 20 down to 2, so only the odd ones must still be found.
  for (int k = 20; k >= 1; k -= 2) HandleRemove(&table, k);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(HandleFind(table, k) != nullptr, k % 2 == 1) << k;
  for (int k = 1; k <= 20; k += 2) HandleRemove(&table, k);
  EXPECT_EQ(table, nullptr);
  HandleRemove(&table, 1);  // empty table: nothing happens
}

TEST(Handle, NegativeSizeFails) {
  HandleTable table = nullptr;
  int id = 7;
  // A negative size fails: the id is set to 0 and the table stays null.
  EXPECT_EQ(HandleAdd(&table, &id, -1), nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(table, nullptr);
}

}  // namespace
