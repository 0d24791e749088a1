// The null-tolerant text and memory helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "diag/safe.h"

namespace {

// Mixes ordinary calls with null and empty arguments, and reads the buffers back to see what a
// call left alone; later checks build on the contents left by earlier calls.
TEST(SafeStrLen, CountsCharactersAndTakesNullAsEmpty) {
  EXPECT_EQ(SafeStrLen(nullptr), 0u);
  EXPECT_EQ(SafeStrLen(""), 0u);
  EXPECT_EQ(SafeStrLen("VELMOTOR.EXE"), 12u);
}

TEST(SafeStrCpy, CopiesUnlessEitherSideIsNull) {
  char dest[16] = "old";
  EXPECT_EQ(SafeStrCpy(dest, "new text"), dest);
  EXPECT_STREQ(dest, "new text");
  EXPECT_EQ(SafeStrCpy(dest, ""), dest);
  EXPECT_STREQ(dest, "");
  std::strcpy(dest, "kept");
  // A null source differs from an empty one: it returns null and keeps the old text, while ""
  // clears it.
  EXPECT_EQ(SafeStrCpy(dest, nullptr), nullptr);
  EXPECT_STREQ(dest, "kept");
  EXPECT_EQ(SafeStrCpy(nullptr, "x"), nullptr);
}

TEST(SafeStrCat, AppendsUnlessTheDestinationIsNull) {
  char dest[32] = "C:\\TEMP\\";
  EXPECT_EQ(SafeStrCat(dest, "mutex.sfx"), dest);
  EXPECT_STREQ(dest, "C:\\TEMP\\mutex.sfx");
  // Unlike SafeStrCpy, a null source still returns the destination.
  EXPECT_EQ(SafeStrCat(dest, nullptr), dest);
  EXPECT_EQ(SafeStrCat(dest, ""), dest);
  EXPECT_STREQ(dest, "C:\\TEMP\\mutex.sfx");
  EXPECT_EQ(SafeStrCat(nullptr, "x"), nullptr);
}

TEST(SafeMemCpyAndSet, TouchNothingForNullOrZeroCounts) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char source[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  SafeMemCpy(bytes, source, 3);
  EXPECT_EQ(bytes[2], 9);
  EXPECT_EQ(bytes[3], 4);
  SafeMemCpy(bytes, source, 0);
  SafeMemCpy(nullptr, source, 8);
  SafeMemCpy(bytes, nullptr, 8);
  EXPECT_EQ(bytes[7], 8);
  SafeMemSet(bytes + 4, 0xEE, 2);
  // The bytes are now 9 9 9 4 EE EE 7 8; the 7 shows that the fill stopped after two.
  EXPECT_EQ(bytes[4], 0xEE);
  EXPECT_EQ(bytes[5], 0xEE);
  EXPECT_EQ(bytes[6], 7);
  SafeMemSet(bytes, 0, 0);
  SafeMemSet(nullptr, 0, 8);
  EXPECT_EQ(bytes[0], 9);
}

}  // namespace
