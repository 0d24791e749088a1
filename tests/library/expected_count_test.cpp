/*
 * Checks how ExpectedMemberCount turns a global text, overwritten in place, into a number: the
 * built digits give kNoMemberCount, other text gives its leading decimal number, 0 when it has
 * none, capped at 2147483647.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library/records.h"

TEST(ExpectedCount, TheTextAsBuiltMeansNoCount) {
  EXPECT_STREQ(expectedCountText, "0123456789");
  EXPECT_EQ(ExpectedMemberCount(), kNoMemberCount);
}

TEST(ExpectedCount, TheTextIsReadWithTheOrdinaryDecimalConversion) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0000000003", 3},   {"17", 17},          {"   42", 42},   {"\t\n 8", 8},
      {"-7", -7},          {"+15x", 15},        {"12 34", 12},   {"abc", 0},
      {"", 0},             {"9999999999", 2147483647},          {"-999999999", -999999999},
  };
  // The test above needs the built digits, so they are saved here and put back after the cases;
  // otherwise a repeated or shuffled run would fail.
  char saved[sizeof expectedCountText];
  std::memcpy(saved, expectedCountText, sizeof saved);
  for (const Case& c : cases) {
    // The packaging step writes over the text in place, as here.
    std::memset(expectedCountText, 0, sizeof expectedCountText);
    std::strncpy(expectedCountText, c.text, sizeof expectedCountText - 1);
    EXPECT_EQ(ExpectedMemberCount(), c.value) << '"' << c.text << '"';
  }
  std::memcpy(expectedCountText, saved, sizeof saved);
}
